// The test server through tedious, a TDS client written against SQL Server and independent of
// FreeTDS: what only a client's own framing and metadata show (the attention acknowledgement,
// DONEPROC and RETURNSTATUS, the column types and flags in COLMETADATA, RPC requests,
// transaction-manager requests).
//
// Run by CTest (testserver_tedious) as: node --test wire.test.js, with KELVARO_TESTSERVER naming
// the server binary and KELVARO_WIRE_FIXTURE its fixture (tests/wire_test.sql).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { Connection, Request, TYPES, ISOLATION_LEVEL } = require('tedious');

const serverBinary = process.env.KELVARO_TESTSERVER;
const fixture = process.env.KELVARO_WIRE_FIXTURE || path.join(__dirname, '..', 'wire_test.sql');

let server;
let port;
let server2000;
let port2000;

// Starts the server on the fixture; resolves with the child and its port.
function startServer(args) {
  const child = spawn(serverBinary, ['--fixture', fixture, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (chunk) => {
      seen += chunk.toString();
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(seen);
      if (m) resolve({ child, port: Number(m[1]) });
    });
    child.on('exit', (code) => reject(new Error('server ended with ' + code)));
  });
}

// The tests speak TDS 7.4 with the 2019 flavour; the 2000 flavour answers 7.1, as SQL Server 2000
// does, and has tests of its own at the end.
before(async () => {
  assert.ok(serverBinary, 'KELVARO_TESTSERVER names the server binary');
  ({ child: server, port } = await startServer(['--version', '2019']));
  ({ child: server2000, port: port2000 } = await startServer(['--version', '2000']));
});

after(() => {
  if (server) server.kill('SIGTERM');
  if (server2000) server2000.kill('SIGTERM');
});

function connect(user = 'wire', password = 'Wire-pw#1', options = {}) {
  return new Promise((resolve, reject) => {
    const c = new Connection({
      server: '127.0.0.1',
      authentication: { type: 'default', options: { userName: user, password } },
      options: {
        port,
        database: 'wire',
        encrypt: false,
        trustServerCertificate: true,
        connectTimeout: 5000,
        cancelTimeout: 2000,
        tdsVersion: '7_4',
        debug: { packet: !!process.env.KELVARO_TDS_DEBUG, token: false },
        ...options,
      },
    });
    c.on('error', () => {});
    if (process.env.KELVARO_TDS_DEBUG) c.on('debug', (m) => console.log('debug', m.slice(0, 160)));
    c.connect((err) => (err ? reject(err) : resolve(c)));
  });
}

function close(c) {
  return new Promise((resolve) => {
    if (c.closed) return resolve();
    c.on('end', resolve);
    c.close();
  });
}

// Runs a batch; resolves with its rows, column metadata, DONEPROC events and the error, if any.
function run(c, sql, { timeout, setup } = {}) {
  return new Promise((resolve) => {
    const out = { rows: [], columns: [], doneProc: [], doneInProc: [], error: null };
    const r = new Request(sql, (err) => {
      out.error = err || null;
      resolve(out);
    });
    if (timeout !== undefined) r.setTimeout(timeout);
    r.on('columnMetadata', (cols) => out.columns.push(cols));
    r.on('row', (cols) => out.rows.push(cols.map((x) => x.value)));
    r.on('doneProc', (rowCount, more, returnStatus) => out.doneProc.push({ rowCount, more, returnStatus }));
    r.on('doneInProc', (rowCount, more) => out.doneInProc.push({ rowCount, more }));
    if (setup) setup(r);
    c.execSqlBatch(r);
  });
}

// Calls a procedure by RPC; resolves as run() does, plus the output parameters.
function call(c, proc, params) {
  return new Promise((resolve) => {
    const out = { rows: [], columns: [], doneProc: [], output: {}, error: null };
    const r = new Request(proc, (err) => {
      out.error = err || null;
      resolve(out);
    });
    for (const [name, type, value, opts] of params) {
      if (opts && opts.output) r.addOutputParameter(name, type, value, opts);
      else r.addParameter(name, type, value, opts);
    }
    r.on('columnMetadata', (cols) => out.columns.push(cols));
    r.on('row', (cols) => out.rows.push(cols.map((x) => x.value)));
    r.on('doneProc', (rowCount, more, returnStatus) => out.doneProc.push({ rowCount, more, returnStatus }));
    r.on('returnValue', (name, value) => {
      out.output[name] = value;
    });
    c.callProcedure(r);
  });
}

async function scalar(c, sql) {
  const r = await run(c, sql);
  if (r.error) throw r.error;
  return r.rows.length ? r.rows[0][0] : undefined;
}

const endlessCount =
  'SELECT COUNT(*) FROM digits d0' + Array.from({ length: 9 }, (_, i) => `, digits d${i + 1}`).join('');

// ---------------------------------------------------------------------------------------------
// Protocol details

test('a timed-out WAITFOR is acknowledged in a message of its own; the connection lives on', async () => {
  const c = await connect();
  try {
    const t0 = Date.now();
    const r = await run(c, "WAITFOR DELAY '00:00:05'", { timeout: 300 });
    assert.equal(r.error && r.error.code, 'ETIMEOUT');
    assert.ok(Date.now() - t0 < 1500, 'the cancel is acknowledged at once');
    assert.equal(c.closed, false);
    assert.equal(await scalar(c, 'SELECT 42'), 42);
  } finally {
    await close(c);
  }
});

test('a timed-out long join stops and is acknowledged; the connection lives on', async () => {
  const c = await connect();
  try {
    const t0 = Date.now();
    const r = await run(c, endlessCount, { timeout: 300 });
    assert.equal(r.error && r.error.code, 'ETIMEOUT');
    assert.ok(Date.now() - t0 < 1500, 'the cancel is acknowledged at once');
    assert.equal(await scalar(c, 'SELECT 43'), 43);
  } finally {
    await close(c);
  }
});

test('a cancel while rows stream is acknowledged after the cancelled response', async () => {
  // The client first reads what the socket already holds of the cancelled response: give it time.
  const c = await connect('wire', 'Wire-pw#1', { cancelTimeout: 20000 });
  try {
    const big = 'SELECT d0.n FROM digits d0, digits d1, digits d2, digits d3, digits d4, digits d5, digits d6';
    const r = await run(c, big, {
      setup: (req) => {
        let n = 0;
        req.on('row', () => {
          if (++n === 10) c.cancel();
        });
      },
    });
    assert.equal(r.error && r.error.code, 'ECANCEL');
    assert.ok(r.rows.length < 10000000);
    assert.equal(await scalar(c, 'SELECT 44'), 44);
  } finally {
    await close(c);
  }
});

test('EXEC of a procedure answers DONEINPROC, RETURNSTATUS 0 and DONEPROC', async () => {
  const c = await connect();
  try {
    const r = await run(c, "EXEC sp_columns 'digits'; SELECT 1");
    assert.equal(r.error, null);
    assert.equal(r.rows.length, 2);
    assert.equal(r.rows[0][3], 'n');
    assert.deepEqual(r.doneInProc.map((d) => d.rowCount), [1]);
    assert.equal(r.doneProc.length, 1);
    assert.equal(r.doneProc[0].returnStatus, 0);
    assert.equal(r.doneProc[0].more, true);
  } finally {
    await close(c);
  }
});

test('NOT NULL columns come with the fixed-width types, the identity with its flag', async () => {
  const c = await connect();
  try {
    const r = await run(c, 'SELECT id, qty, small, big, tiny, flag, price, weight, added, note, maybe FROM items WHERE id = 1');
    assert.equal(r.error, null);
    const cols = r.columns[0];
    assert.deepEqual(
      cols.map((x) => x.type.name),
      ['Int', 'Int', 'SmallInt', 'BigInt', 'TinyInt', 'Bit', 'Money', 'Float', 'DateTime', 'VarChar', 'IntN'],
    );
    const identity = cols.map((x) => (x.flags & 0x10) !== 0);
    assert.deepEqual(identity, [true, false, false, false, false, false, false, false, false, false, false]);
    const nullable = cols.map((x) => (x.flags & 0x01) !== 0);
    assert.deepEqual(nullable, [false, false, false, false, false, false, false, false, false, true, true]);
    const row = r.rows[0];
    assert.deepEqual(row.slice(0, 8), [1, 10, 1, '2', 3, false, 1.25, 0.5]);
    assert.equal(row[8].toISOString().slice(0, 10), '2024-01-01');
    assert.equal(row[9], 'steel');
    assert.equal(row[10], null);
  } finally {
    await close(c);
  }
});

// ---------------------------------------------------------------------------------------------
// RPC requests

test('sp_executesql binds typed parameters by name', async () => {
  const c = await connect();
  try {
    const r = await new Promise((resolve) => {
      const out = { rows: [], doneProc: [], error: null };
      const req = new Request(
        'SELECT name FROM items WHERE id = @id AND name = @name AND note = @note AND qty = @qty AND flag = @flag ' +
          'AND price = @price AND weight = @weight AND added = @added AND tiny = @tiny AND big = @big',
        (err) => {
          out.error = err || null;
          resolve(out);
        },
      );
      req.addParameter('id', TYPES.Int, 1);
      req.addParameter('name', TYPES.NVarChar, 'bolt');
      req.addParameter('note', TYPES.VarChar, 'steel');
      req.addParameter('qty', TYPES.SmallInt, 10);
      req.addParameter('flag', TYPES.Bit, false);
      req.addParameter('price', TYPES.Money, 1.25);
      req.addParameter('weight', TYPES.Float, 0.5);
      req.addParameter('added', TYPES.DateTime, new Date(Date.UTC(2024, 0, 1)));
      req.addParameter('tiny', TYPES.TinyInt, 3);
      req.addParameter('big', TYPES.BigInt, 2);
      req.on('row', (cols) => out.rows.push(cols.map((x) => x.value)));
      req.on('doneProc', (rowCount, more, returnStatus) => out.doneProc.push({ more, returnStatus }));
      c.execSql(req);
    });
    assert.equal(r.error, null);
    assert.deepEqual(r.rows, [['bolt']]);
    assert.deepEqual(r.doneProc, [{ more: false, returnStatus: 0 }]);
  } finally {
    await close(c);
  }
});

test('sp_executesql with NULL parameters; the connection after', async () => {
  const c = await connect();
  try {
    const none = await new Promise((resolve) => {
      const rows = [];
      const req = new Request('SELECT COUNT(*) FROM items WHERE note = @note', (err) => resolve({ err, rows }));
      req.addParameter('note', TYPES.VarChar, null);
      req.on('row', (cols) => rows.push(cols[0].value));
      c.execSql(req);
    });
    assert.equal(none.err, undefined);
    assert.deepEqual(none.rows, [0]);
    const nullTest = await new Promise((resolve) => {
      const rows = [];
      const req = new Request('SELECT name FROM items WHERE @note IS NULL AND id = 3', (err) => resolve({ err, rows }));
      req.addParameter('note', TYPES.NVarChar, null);
      req.on('row', (cols) => rows.push(cols[0].value));
      c.execSql(req);
    });
    assert.deepEqual(nullTest.rows, ['washer']);
    assert.equal(await scalar(c, 'SELECT 45'), 45);
  } finally {
    await close(c);
  }
});

test('prepare, execute twice, unprepare (sp_prepare, sp_execute, sp_unprepare)', async () => {
  const c = await connect();
  try {
    const rows = [];
    const req = new Request('SELECT name FROM items WHERE id = @id', () => {});
    req.addParameter('id', TYPES.Int);
    req.on('row', (cols) => rows.push(cols[0].value));
    await new Promise((resolve, reject) => {
      req.once('prepared', resolve);
      req.once('error', reject);
      c.prepare(req);
    });
    assert.equal(typeof req.handle, 'number');
    for (const id of [3, 1]) {
      await new Promise((resolve) => {
        req.callback = (err) => {
          assert.equal(err, undefined);
          resolve();
        };
        c.execute(req, { id });
      });
    }
    assert.deepEqual(rows, ['washer', 'bolt']);
    await new Promise((resolve) => {
      req.callback = (err) => {
        assert.equal(err, undefined);
        resolve();
      };
      c.unprepare(req);
    });
    // The handle is gone: executing it again is SQL Server's 8179.
    const again = await new Promise((resolve) => {
      req.callback = (err) => resolve(err);
      c.execute(req, { id: 2 });
    });
    assert.equal(again && again.number, 8179);
    assert.equal(await scalar(c, 'SELECT 46'), 46);
  } finally {
    await close(c);
  }
});

test('sp_columns called by RPC answers its rows, RETURNSTATUS 0 and DONEPROC', async () => {
  const c = await connect();
  try {
    const r = await call(c, 'sp_columns', [['table_name', TYPES.NVarChar, 'digits']]);
    assert.equal(r.error, null);
    assert.equal(r.rows.length, 1);
    assert.equal(r.rows[0][2], 'digits');
    assert.equal(r.rows[0][3], 'n');
    assert.equal(r.doneProc.length, 1);
    assert.equal(r.doneProc[0].returnStatus, 0);
    const missing = await call(c, 'sp_no_such_procedure', []);
    assert.equal(missing.error && missing.error.number, 2812);
    assert.equal(await scalar(c, 'SELECT 47'), 47);
  } finally {
    await close(c);
  }
});

// ---------------------------------------------------------------------------------------------
// Transactions through the transaction manager

function tm(c, method, ...args) {
  return new Promise((resolve, reject) => c[method]((err) => (err ? reject(err) : resolve()), ...args));
}

test('transaction-manager begin, save point, rollback and commit, seen from a second session', async () => {
  const c = await connect();
  const watcher = await connect('watcher', 'Watch-pw#1');
  try {
    const count = (conn) => scalar(conn, "SELECT COUNT(*) FROM ledger WHERE who LIKE 'ted%'");
    assert.equal(await count(watcher), 0);

    await tm(c, 'beginTransaction', 'tx1');
    assert.equal(c.inTransaction, true);
    const descriptor = c.transactionDescriptors[c.transactionDescriptors.length - 1];
    assert.notDeepEqual(descriptor, Buffer.alloc(8), 'the ENVCHANGE gave the transaction a descriptor');
    assert.equal((await run(c, "INSERT INTO ledger (who, amount) VALUES ('ted1', 7)")).error, null);
    assert.equal(await count(c), 1);
    const t0 = Date.now();
    assert.equal(await count(watcher), 0, 'the open transaction is unseen elsewhere');
    assert.ok(Date.now() - t0 < 2000, 'and does not block a reader');

    await tm(c, 'saveTransaction', 'sp1');
    assert.equal((await run(c, "INSERT INTO ledger (who, amount) VALUES ('ted2', 8)")).error, null);
    assert.equal(await count(c), 2);
    await tm(c, 'rollbackTransaction', 'sp1');
    assert.equal(c.inTransaction, true, 'a rollback to a save point keeps the transaction');
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 1);
    assert.equal(await count(c), 1);

    await tm(c, 'rollbackTransaction');
    assert.equal(c.inTransaction, false);
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 0);
    assert.equal(await count(c), 0, 'the rollback undid the insert');

    await tm(c, 'beginTransaction', 'tx2');
    assert.equal((await run(c, "INSERT INTO ledger (who, amount) VALUES ('ted3', 9)")).error, null);
    await tm(c, 'commitTransaction');
    assert.equal(c.inTransaction, false);
    assert.equal(await count(watcher), 1, 'the committed row is seen elsewhere');
    assert.equal((await run(c, "DELETE FROM ledger WHERE who LIKE 'ted%'")).error, null);
  } finally {
    await close(watcher);
    await close(c);
  }
});

test('a transaction-manager begin inside a transaction nests; its commit only counts down', async () => {
  const c = await connect();
  const watcher = await connect('watcher', 'Watch-pw#1');
  try {
    const count = (conn) => scalar(conn, "SELECT COUNT(*) FROM ledger WHERE who LIKE 'nest%'");
    await tm(c, 'beginTransaction', 'outer');
    const descriptors = c.transactionDescriptors.length;
    assert.equal((await run(c, "INSERT INTO ledger (who, amount) VALUES ('nest1', 1)")).error, null);
    await tm(c, 'beginTransaction', 'inner');
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 2);
    assert.equal(c.transactionDescriptors.length, descriptors, 'no second begin ENVCHANGE');

    await tm(c, 'commitTransaction');
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 1, 'the inner commit only counts down');
    assert.equal(c.transactionDescriptors.length, descriptors, 'and sends no commit ENVCHANGE');
    assert.equal(c.inTransaction, true);
    assert.equal(await count(watcher), 0, 'the inner commit committed nothing');

    // The outer transaction is still there: a save point and a rollback to it work.
    await tm(c, 'saveTransaction', 'sp');
    assert.equal((await run(c, "INSERT INTO ledger (who, amount) VALUES ('nest2', 2)")).error, null);
    await tm(c, 'rollbackTransaction', 'sp');
    assert.equal(await count(c), 1);

    // A rollback without a save point's name undoes every level.
    await tm(c, 'beginTransaction', 'again');
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 2);
    await tm(c, 'rollbackTransaction');
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 0);
    assert.equal(c.inTransaction, false);
    assert.equal(await count(c), 0, 'the rollback undid the outer insert too');
  } finally {
    await close(watcher);
    await close(c);
  }
});

test('T-SQL BEGIN TRAN and COMMIT send the transaction ENVCHANGEs too', async () => {
  const c = await connect();
  try {
    const r = await run(c, 'BEGIN TRAN SELECT @@TRANCOUNT');
    assert.equal(r.error, null);
    assert.deepEqual(r.rows, [[1]]);
    assert.equal(c.inTransaction, true);
    const done = await run(c, 'COMMIT SELECT @@TRANCOUNT');
    assert.deepEqual(done.rows, [[0]]);
    assert.equal(c.inTransaction, false);
  } finally {
    await close(c);
  }
});

// ---------------------------------------------------------------------------------------------
// The 2000 flavour: TDS 7.1 to a client that asks for 7.4

test('the 2000 flavour answers TDS 7.1; errors, procedures and transactions work at 7.1', async () => {
  const c = await connect('wire', 'Wire-pw#1', { port: port2000 });
  try {
    assert.equal(c.config.options.tdsVersion, '7_1', 'the LOGINACK said 7.1');
    assert.match(await scalar(c, 'SELECT @@VERSION'), /^Microsoft SQL Server {2}2000 - 8\.00\./);
    // An error's line number is 2 bytes at 7.1.
    const failed = await run(c, 'SELECT 1\nSELECT * FROM nosuch');
    assert.equal(failed.error && failed.error.number, 208);
    assert.equal(failed.error.lineNumber, 2);
    const r = await call(c, 'sp_columns', [['table_name', TYPES.NVarChar, 'digits']]);
    assert.equal(r.error, null);
    assert.equal(r.rows.length, 1);
    assert.equal(r.doneProc[0].returnStatus, 0);
    // tedious begins and commits with T-SQL at 7.1: no ENVCHANGE descriptors.
    await tm(c, 'beginTransaction', 'outer');
    await tm(c, 'beginTransaction', 'inner');
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 2);
    assert.equal(c.transactionDescriptors.length, 1);
    await tm(c, 'commitTransaction', 'inner');
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 1);
    await tm(c, 'rollbackTransaction', 'outer');
    assert.equal(await scalar(c, 'SELECT @@TRANCOUNT'), 0);
  } finally {
    await close(c);
  }
});
