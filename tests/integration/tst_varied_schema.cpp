// kelvaro-servers: none
// The generated databases of support/VariedSchema.h, loaded into the test server of each flavour,
// described through the real FreeTDS driver as SQL Server describes them, read both ways the
// catalog reads them (each table alone, and the whole database at once): sp_columns per table
// with its owner and sp_columns N'%' per owner (TYPE_NAME, PRECISION, LENGTH, NULLABLE, in
// column order), the primary and unique key columns in sysindexes/sysindexkeys with INDEX_COL,
// the foreign-key column pairs in sysforeignkeys. The expectations are the generator's, worked
// out from the documented rules, never read back from a server.
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/SqlQuote.h"
#include "support/FixtureServer.h"
#include "support/VariedSchema.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTest>

using namespace kelvaro;
using test::VariedColumn;
using test::VariedDatabase;
using test::VariedTable;

namespace {

// A name as sp_columns' LIKE pattern matches only itself.
QString likeLiteral(const QString& name)
{
    // Each LIKE wildcard is put in brackets, which makes it an ordinary character: Order_1 becomes
    // Order[_]1 and a[b becomes a[[]b. Unescaped, Order_1 would bring the rows of a table OrderX1
    // as well. A closing bracket on its own has no meaning in a pattern and stays as it is.
    QString escaped;
    for (const QChar c : name) {
        if (c == QLatin1Char('_') || c == QLatin1Char('%') || c == QLatin1Char('['))
            escaped += QLatin1Char('[') + QString(c) + QLatin1Char(']');
        else
            escaped += c;
    }
    // Quoting comes last, on the finished pattern, as the escapes belong inside the literal.
    return quoteUnicodeLiteral(escaped);
}

// Quoted twice, for OBJECT_ID: owner and name each as an identifier, then the pair as a string
// literal. A dot or bracket inside a name thus stays part of that name when the server takes the
// string apart.
QString objectLiteral(const VariedTable& t)
{
    return quoteUnicodeLiteral(quoteIdentifier(t.owner) + QLatin1Char('.')
                               + quoteIdentifier(t.name));
}

// The start of a fault line, naming the table as owner.name.
QString where(const VariedTable& t)
{
    return t.owner + QLatin1Char('.') + t.name + QStringLiteral(": ");
}

// A table's key in the maps below: owner and name, apart.
QString tableKey(const QString& owner, const QString& name)
{
    // A dot would not do as separator: owner "a.b" with table "c" and owner "a" with table "b.c"
    // would both give "a.b.c".
    return owner + QChar(0) + name;
}

// One row of sp_columns, the fields compared.
struct SpColumn {
    // Numbers are kept as the text the driver gives, and compareColumns turns the wanted numbers
    // into text to match.
    QString owner, table, column, typeName, precision, length, nullable, isNullable, ordinal;
};

// Runs a statement that returns sp_columns' result and reads the fields by name. The rows stay in
// the order the server sent them, which both callers rely on to check the column order.
QList<SpColumn> spColumns(OdbcConnection& conn, const QString& statement)
{
    OdbcStatement st(conn);
    st.execute(statement);
    QList<SpColumn> rows;
    while (st.fetch())
        rows << SpColumn{
            st.text(QStringLiteral("TABLE_OWNER")),     st.text(QStringLiteral("TABLE_NAME")),
            st.text(QStringLiteral("COLUMN_NAME")),     st.text(QStringLiteral("TYPE_NAME")),
            st.text(QStringLiteral("PRECISION")),       st.text(QStringLiteral("LENGTH")),
            st.text(QStringLiteral("NULLABLE")),        st.text(QStringLiteral("IS_NULLABLE")),
            st.text(QStringLiteral("ORDINAL_POSITION"))};
    return rows;
}

// The rows of one table against its generated columns, in column order.
void compareColumns(const VariedTable& t, const QList<SpColumn>& rows, QStringList& faults)
{
    // Goes only as far as both lists reach, so a missing or extra column cannot index past the
    // end; the count check after the loop reports it. Rows pair with columns by position, so one
    // column missing in the middle also gives faults for those after it.
    for (int k = 0; k < rows.size() && k < t.columns.size(); ++k) {
        const SpColumn& r = rows.at(k);
        const VariedColumn& c = t.columns.at(k);
        // Adds a fault instead of stopping, so one run shows every field that differs, with the
        // column's declared type beside it.
        auto expect = [&](const char* field, const QString& got, const QString& want) {
            if (got != want)
                faults << where(t) + c.name + QLatin1Char(' ') + c.typeSql + QStringLiteral(": ")
                              + QString::fromLatin1(field) + QStringLiteral(" is '") + got
                              + QStringLiteral("', SQL Server's is '") + want + QLatin1Char('\'');
        };
        expect("TABLE_OWNER", r.owner, t.owner);
        expect("TABLE_NAME", r.table, t.name);
        expect("COLUMN_NAME", r.column, c.name);
        // Ordinals count from 1, k from 0.
        expect("ORDINAL_POSITION", r.ordinal, QString::number(k + 1));
        // Type name, precision and length are compared only where the generator marks its value as
        // documented. For the others there is no expectation to hold the server to, and whatever
        // it returns passes.
        if (c.typeNameDocumented)
            expect("TYPE_NAME", r.typeName, c.typeName);
        if (c.precisionDocumented)
            expect("PRECISION", r.precision, QString::number(c.spPrecision));
        if (c.lengthDocumented)
            expect("LENGTH", r.length, QString::number(c.spLength));
        // The same fact in two forms, a number and a word; both must agree with the generated
        // column.
        expect("NULLABLE", r.nullable, c.nullable ? QStringLiteral("1") : QStringLiteral("0"));
        expect("IS_NULLABLE", r.isNullable,
               c.nullable ? QStringLiteral("YES") : QStringLiteral("NO"));
    }
    // A table the server did not list at all comes here with no rows and is reported as "0
    // columns".
    if (rows.size() != t.columns.size())
        faults << where(t)
                      + QStringLiteral("%1 columns, the table has %2")
                            .arg(rows.size())
                            .arg(t.columns.size());
}

// sp_columns of each table, with its owner, as the per-table reading asks.
void checkTableColumns(OdbcConnection& conn, const VariedDatabase& db, QStringList& faults)
{
    // The procedure takes the table first and the owner second. Both are patterns, hence the
    // escaping. Rows of any other table that slipped in would show as a wrong TABLE_NAME or as a
    // wrong count.
    for (const VariedTable& t : db.tables)
        compareColumns(t,
                       spColumns(conn, QStringLiteral("sp_columns ") + likeLiteral(t.name)
                                           + QStringLiteral(", ") + likeLiteral(t.owner)),
                       faults);
}

// sp_columns N'%' of each owner, as the whole-database reading asks: every table of the owner,
// each once, its columns together in column order (the order of the tables is the collation's,
// not compared).
void checkOwnerColumns(OdbcConnection& conn, const VariedDatabase& db, QStringList& faults)
{
    // SQL Server 2000's system tables are dbo's objects: its sp_columns lists them as well.
    QSet<QString> system;
    {
        // The block ends this statement's life before spColumns runs others on the same
        // connection.
        OdbcStatement st(conn);
        // The keys are built with tableKey like those of the rows below, so the two can be looked
        // up against each other.
        st.execute(QStringLiteral("SELECT USER_NAME(uid), name FROM sysobjects WHERE xtype = 'S'"));
        while (st.fetch())
            system.insert(tableKey(st.text(0), st.text(1)));
    }
    for (const QString& owner : db.owners) {
        QHash<QString, QList<SpColumn>> byTable;
        QStringList order;
        for (const SpColumn& r :
             spColumns(conn, QStringLiteral("sp_columns N'%', ") + likeLiteral(owner))) {
            const QString key = tableKey(r.owner, r.table);
            // A key unlike the last one starts a new table. If it has been seen before, the
            // table's rows were split: in the order A, A, B, A the last row finds A already listed
            // and is a fault. Its row is still added, so the column comparison goes on.
            if (order.isEmpty() || order.last() != key) {
                if (order.contains(key))
                    faults << owner + QStringLiteral(": the columns of ") + r.table
                                  + QStringLiteral(" are apart");
                order << key;
            }
            byTable[key] << r;
        }
        for (const VariedTable& t : db.tables) {
            if (t.owner != owner)
                continue;
            // take removes the table from the map, so that only tables nobody generated are left
            // for the loop below. For a table the server left out it gives an empty list, which
            // compareColumns reports.
            compareColumns(t, byTable.take(tableKey(t.owner, t.name)), faults);
        }
        // What remains must be a system table. Each list here has at least one row, since an entry
        // is made only when a row is added, so first() is valid.
        for (auto it = byTable.cbegin(); it != byTable.cend(); ++it)
            if (!system.contains(it.key()))
                faults << owner + QStringLiteral(": sp_columns lists a table not generated: ")
                              + it.value().first().owner + QLatin1Char('.')
                              + it.value().first().table;
    }
}

// An empty name becomes "*", the mark for a constraint the script left unnamed: "PK_Orders (Id,
// Line)" against "* (Id, Line)". The columns keep their key order, so the same columns in another
// order do not match.
QString keyText(const QString& name, const QStringList& columns)
{
    return (name.isEmpty() ? QStringLiteral("*") : name) + QStringLiteral(" (")
           + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The generated keys of a table as text: "PK name (a, b)", "UQ * (c)" for one the server named.
QStringList wantedKeys(const VariedTable& t)
{
    QStringList want;
    // No columns means the table has no primary key, and nothing is expected for it.
    if (!t.primaryKey.columns.isEmpty())
        want << QStringLiteral("PK ") + keyText(t.primaryKey.name, t.primaryKey.columns);
    for (const test::VariedKey& u : t.uniques)
        want << QStringLiteral("UQ ") + keyText(u.name, u.columns);
    // Sorted because the server returns keys by index number, which need not be the order they
    // were generated in; compareKeys sorts the other side too.
    want.sort();
    return want;
}

// The primary and unique keys in sysindexes and sysindexkeys, with INDEX_COL beside each key
// column, of the tables the condition on sysobjects AS o picks; by table.
QHash<QString, QStringList> readKeys(OdbcConnection& conn, const VariedDatabase& db,
                                     const QString& condition, QStringList& faults)
{
    // In SQL Server 2019 the uid of sysobjects is a schema's id, in 2000 a user's, so the function
    // that names it differs.
    const QString owner =
        db.version == 2019 ? QStringLiteral("SCHEMA_NAME") : QStringLiteral("USER_NAME");
    OdbcStatement st(conn);
    // The status mask 0x1800 joins 0x800, read below as a primary key, and 0x1000, a unique
    // constraint, so ordinary indexes drop out. The order by table, index and key number matters:
    // the loop takes each run of rows with the same index as one key and expects its columns in
    // sequence.
    st.execute(
        QStringLiteral("SELECT ") + owner
        + QStringLiteral("(o.uid), o.name, i.indid, i.status, i.name, k.keyno, ")
        + QStringLiteral("c.name, INDEX_COL(QUOTENAME(") + owner
        + QStringLiteral("(o.uid)) + N'.' + QUOTENAME(o.name), i.indid, k.keyno) ")
        + QStringLiteral("FROM sysobjects AS o ")
        + QStringLiteral("INNER JOIN sysindexes AS i ON i.id = o.id ")
        + QStringLiteral("INNER JOIN sysindexkeys AS k ON k.id = i.id AND k.indid = i.indid ")
        + QStringLiteral("INNER JOIN syscolumns AS c ON c.id = k.id AND c.colid = k.colid ")
        + QStringLiteral("WHERE ") + condition
        + QStringLiteral(" AND (i.status & 0x1800) <> 0 ORDER BY o.id, i.indid, k.keyno"));
    // One key while its rows are being read; columns grows by one per row.
    struct Key {
        QString table, kind, name;
        QStringList columns;
    };
    QList<Key> keys;
    QString at;
    while (st.fetch()) {
        const QString table = tableKey(st.text(0), st.text(1));
        // The index number alone would not do, as it starts again in each table: two neighbouring
        // tables may both have an index 1.
        const QString here = table + QChar(0) + st.text(2);
        // The text always contains separators and so differs from the empty start value. The first
        // row therefore adds a key, and keys.last() below is valid.
        if (here != at)
            keys << Key{table,
                        (st.text(3).toLongLong() & 0x800) ? QStringLiteral("PK")
                                                          : QStringLiteral("UQ"),
                        st.text(4),
                        {}};
        at = here;
        Key& key = keys.last();
        const QString label =
            st.text(0) + QLatin1Char('.') + st.text(1) + QStringLiteral(": index ") + st.text(4);
        // Key numbers count from 1 without gaps: after two columns the next row must say 3. A
        // skipped or repeated number is a fault, but its column is still added.
        if (st.text(5).toInt() != key.columns.size() + 1)
            faults << label
                          + QStringLiteral(" has key number %1 after %2 keys")
                                .arg(st.text(5))
                                .arg(key.columns.size());
        // The server names the column in two ways, through INDEX_COL and through syscolumns; the
        // two must agree. The second is the one kept.
        if (st.text(7) != st.text(6))
            faults << label
                          + QStringLiteral(": INDEX_COL of key %1 is '%2', sysindexkeys names '%3'")
                                .arg(st.text(5), st.text(7), st.text(6));
        key.columns << st.text(6);
    }
    QHash<QString, QStringList> out;
    // A table can have several keys, so they are gathered in a list under its name.
    for (const Key& k : keys)
        out[k.table] << k.kind + QLatin1Char(' ') + keyText(k.name, k.columns);
    return out;
}

// The keys read against the generated ones; a constraint the script left unnamed has the
// server's name, so only its columns compare.
void compareKeys(const VariedDatabase& db, QHash<QString, QStringList> got, bool wholeDatabase,
                 QStringList& faults)
{
    // The map is passed by value because the tables are taken out of it as they are compared. A
    // table with no keys read gives an empty list, which is right only if none were generated.
    for (const VariedTable& t : db.tables) {
        const QStringList want = wantedKeys(t);
        QStringList have = got.take(tableKey(t.owner, t.name));
        for (QString& h : have) {
            // Three characters take the kind with its blank, "PK " or "UQ ", so that the star can
            // follow directly.
            const QString kind = h.left(3);
            const QString cols = h.mid(h.indexOf(QStringLiteral(" (")));
            // The server's own name is dropped only if an unnamed key of that kind with those
            // columns was generated: "UQ UQ__Orders__1A (c)" becomes "UQ * (c)" when that is
            // wanted. In any other case the name stays and has to match.
            if (want.contains(kind + QLatin1Char('*') + cols))
                h = kind + QLatin1Char('*') + cols;
        }
        have.sort();
        if (have != want)
            faults << where(t) + QStringLiteral("keys ") + have.join(QStringLiteral("; "))
                          + QStringLiteral(", generated ") + want.join(QStringLiteral("; "));
    }
    // Tables still in the map were never generated. This is asked only of the reading that covered
    // all user tables; the other asked for the generated ones by name.
    if (wholeDatabase)
        for (auto it = got.cbegin(); it != got.cend(); ++it)
            faults << QStringLiteral("keys of a table not generated: ")
                          + it.value().join(QStringLiteral("; "));
}

// Reads the keys twice, table by table and all in one query, and holds both against the same
// expectations, so a condition that works for one table but not for many shows up.
void checkKeys(OdbcConnection& conn, const VariedDatabase& db, QStringList& faults)
{
    QHash<QString, QStringList> perTable;
    for (const VariedTable& t : db.tables) {
        // If OBJECT_ID does not find the table, the query returns no rows, and the table's
        // generated keys are then reported as missing.
        const QHash<QString, QStringList> one = readKeys(
            conn, db, QStringLiteral("o.id = OBJECT_ID(") + objectLiteral(t) + QLatin1Char(')'),
            faults);
        for (auto it = one.cbegin(); it != one.cend(); ++it)
            perTable[it.key()] << it.value();
    }
    compareKeys(db, perTable, false, faults);
    compareKeys(db, readKeys(conn, db, QStringLiteral("o.xtype = 'U'"), faults), true, faults);
}

// Gives "FK_a (x, y) -> dbo.T (p, q)". Columns pair by position, x with p and y with q, so a pair
// put together wrongly changes the text.
QString foreignKeyText(const QString& name, const QStringList& columns, const QString& refOwner,
                       const QString& refTable, const QStringList& refColumns)
{
    return name + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
           + QStringLiteral(") -> ") + refOwner + QLatin1Char('.') + refTable + QStringLiteral(" (")
           + refColumns.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The foreign keys in sysforeignkeys, one row per column pair, of the tables the condition on
// sysobjects AS o picks; by table.
QHash<QString, QStringList> readForeignKeys(OdbcConnection& conn, const VariedDatabase& db,
                                            const QString& condition, QStringList& faults)
{
    // The same choice as in readKeys, used here for the owner of the referencing table and of the
    // referenced one.
    const QString owner =
        db.version == 2019 ? QStringLiteral("SCHEMA_NAME") : QStringLiteral("USER_NAME");
    OdbcStatement st(conn);
    // o is the table that has the foreign key and r the one it refers to; each side joins its own
    // syscolumns row. Sorting by constraint and key number keeps the pairs of one constraint
    // together and in order for the loop below.
    st.execute(
        QStringLiteral("SELECT ") + owner
        + QStringLiteral("(o.uid), o.name, f.constid, OBJECT_NAME(f.constid), ")
        + QStringLiteral("f.keyno, fc.name, ") + owner + QStringLiteral("(r.uid), r.name, rc.name ")
        + QStringLiteral("FROM sysforeignkeys AS f ")
        + QStringLiteral("INNER JOIN sysobjects AS o ON o.id = f.fkeyid ")
        + QStringLiteral("INNER JOIN syscolumns AS fc ON fc.id = f.fkeyid AND fc.colid = f.fkey ")
        + QStringLiteral("INNER JOIN sysobjects AS r ON r.id = f.rkeyid ")
        + QStringLiteral("INNER JOIN syscolumns AS rc ON rc.id = f.rkeyid AND rc.colid = f.rkey ")
        + QStringLiteral("WHERE ") + condition + QStringLiteral(" ORDER BY f.constid, f.keyno"));
    struct Key {
        QString table, name, refOwner, refTable;
        QStringList columns, refColumns;
    };
    QList<Key> keys;
    QString at;
    while (st.fetch()) {
        // The constraint's id is unique in the database, so a change of id is enough to start a
        // new key. The test for an empty list covers the first row, so keys.last() is valid.
        if (keys.isEmpty() || st.text(2) != at)
            keys << Key{
                tableKey(st.text(0), st.text(1)), st.text(3), st.text(6), st.text(7), {}, {}};
        at = st.text(2);
        Key& key = keys.last();
        // The same rule as for the other keys: pairs are numbered from 1 without gaps.
        if (st.text(4).toInt() != key.columns.size() + 1)
            faults << st.text(0) + QLatin1Char('.') + st.text(1) + QStringLiteral(": foreign key ")
                          + key.name
                          + QStringLiteral(" has key number %1 after %2")
                                .arg(st.text(4))
                                .arg(key.columns.size());
        // Both lists grow together, so the same position in each makes one pair.
        key.columns << st.text(5);
        key.refColumns << st.text(8);
    }
    QHash<QString, QStringList> out;
    for (const Key& k : keys)
        out[k.table] << foreignKeyText(k.name, k.columns, k.refOwner, k.refTable, k.refColumns);
    return out;
}

void compareForeignKeys(const VariedDatabase& db, QHash<QString, QStringList> got,
                        bool wholeDatabase, QStringList& faults)
{
    for (const VariedTable& t : db.tables) {
        QStringList want;
        // The names the script gave in this table; any other name read back is taken for one the
        // server made up.
        QSet<QString> named;
        for (const test::VariedForeignKey& fk : t.foreignKeys) {
            want << foreignKeyText(fk.name.isEmpty() ? QStringLiteral("*") : fk.name, fk.columns,
                                   fk.refOwner, fk.refTable, fk.refColumns);
            named.insert(fk.name);
        }
        QStringList have = got.take(tableKey(t.owner, t.name));
        for (QString& h : have) {
            const QString name = h.left(h.indexOf(QStringLiteral(" (")));
            // A name not given by the script turns into the star: "FK__Lines__Ord__2B (a) -> ..."
            // becomes "* (a) -> ...". A key that was named but read back under another name gets
            // the star too, and then fails to match its wanted text.
            if (!named.contains(name))
                h = QLatin1Char('*') + h.mid(name.size());
        }
        want.sort();
        have.sort();
        if (have != want)
            faults << where(t) + QStringLiteral("foreign keys\n      ")
                          + have.join(QStringLiteral("\n      "))
                          + QStringLiteral("\n    generated\n      ")
                          + want.join(QStringLiteral("\n      "));
    }
    // As with the keys, leftovers count only for the reading of the whole database.
    if (wholeDatabase)
        for (auto it = got.cbegin(); it != got.cend(); ++it)
            faults << QStringLiteral("foreign keys of a table not generated: ")
                          + it.value().join(QStringLiteral("; "));
}

void checkForeignKeys(OdbcConnection& conn, const VariedDatabase& db, QStringList& faults)
{
    // Collects the per-table readings into one map, so that both readings go through the same
    // comparison.
    QHash<QString, QStringList> perTable;
    for (const VariedTable& t : db.tables) {
        const QHash<QString, QStringList> one = readForeignKeys(
            conn, db, QStringLiteral("f.fkeyid = OBJECT_ID(") + objectLiteral(t) + QLatin1Char(')'),
            faults);
        for (auto it = one.cbegin(); it != one.cend(); ++it)
            perTable[it.key()] << it.value();
    }
    compareForeignKeys(db, perTable, false, faults);
    // Restricted to user tables by the referencing side; the referenced table is not filtered, so
    // an unexpected target shows in the text.
    compareForeignKeys(db, readForeignKeys(conn, db, QStringLiteral("o.xtype = 'U'"), faults), true,
                       faults);
}

// What makes a name need quoting, or test a reader's handling of names.
QStringList nameClasses(const QString& name)
{
    // A name can fall into several classes, and one class can be listed more than once; the caller
    // puts them in a set, where repeats vanish.
    QStringList out;
    // Each character is its own class name, except the blank, which would be unreadable in a
    // failure message.
    for (const char* c : {" ", "]", "'", "\"", "_", "%", "["})
        if (name.contains(QLatin1String(c)))
            out << (QLatin1String(c) == QLatin1String(" ") ? QStringLiteral("blank")
                                                           : QString::fromLatin1(c));
    // The whole name must be the word, in any case: "ORDER" counts, "Orders" does not.
    if (name.compare(QLatin1String("Select"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Order"), Qt::CaseInsensitive) == 0)
        out << QStringLiteral("keyword");
    if (!name.isEmpty() && name.front().isDigit())
        out << QStringLiteral("leading digit");
    // A Cyrillic letter such as U+0416 is above 127 and within 0x400 to 0x4FF, so it counts as
    // both "non-ASCII" and "Cyrillic".
    for (const QChar ch : name) {
        if (ch.unicode() > 127)
            out << QStringLiteral("non-ASCII");
        if (ch.unicode() >= 0x400 && ch.unicode() <= 0x4FF)
            out << QStringLiteral("Cyrillic");
    }
    return out;
}

} // namespace

// The data-driven test needs a server for each row; the other one looks only at what the generator
// returns and needs none.
class TestVariedSchema : public QObject {
    Q_OBJECT
private slots:
    void describedAsSqlServer_data();
    void describedAsSqlServer();
    void coversWhatItPromises();
};

void TestVariedSchema::describedAsSqlServer_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("tables");
    // Two flavours with four seeds of 40 tables and one larger database each: ten rows.
    for (const int version : {2000, 2019}) {
        // coversWhatItPromises repeats these seeds. One changed here has to be changed there too,
        // or the promises are checked on databases this test does not load.
        for (const quint32 seed : {1u, 2u, 3u, 20270102u})
            QTest::addRow("%d seed %u", version, seed) << version << seed << 40;
        // Names drawn again and again, with numbers: many tables of one name under the owners.
        QTest::addRow("%d seed 9, 250 tables", version) << version << 9u << 250;
    }
}

void TestVariedSchema::describedAsSqlServer()
{
    QFETCH(int, version);
    QFETCH(quint32, seed);
    QFETCH(int, tables);
    // The expectations and the script come from two separate calls, so version, seed and table
    // count must be the same in both; otherwise the server is held to a different database.
    const VariedDatabase db = test::variedDatabase(version, seed, tables);
    test::FixtureServer server;
    QVERIFY2(server.startScript(test::variedSchemaFixture(version, seed, tables), version),
             qPrintable(server.error()));

    // Filled by all four checks before anything is judged, so one wrong column does not hide a
    // wrong key.
    QStringList faults;
    try {
        OdbcConnection conn;
        conn.open(ConnectionString::forServer(server.address(), QStringLiteral("sa"),
                                              test::VariedPassword),
                  test::VariedDatabaseName);
        checkTableColumns(conn, db, faults);
        checkOwnerColumns(conn, db, faults);
        checkKeys(conn, db, faults);
        checkForeignKeys(conn, db, faults);
    } catch (const DbError& e) {
        // A driver error ends the remaining checks but keeps the faults found so far, and goes
        // through the same report, so the script is saved for it too.
        faults << QStringLiteral("the driver failed: ") + e.description();
    }
    // Version and seed make the name, as in varied-2000-9.sql, so rows of the table do not
    // overwrite one another's script.
    const QString kept =
        QDir::temp().filePath(QStringLiteral("varied-%1-%2.sql").arg(version).arg(seed));
    if (!faults.isEmpty()) {
        // The script goes with the failure: the seed rebuilds it, but reading it is quicker.
        QFile::remove(kept);
        // QFile::copy does not replace an existing file, so one left by an earlier run has to be
        // gone first.
        QFile::copy(server.fixture(), kept);
    }
    // The count covers all faults while the list stops at 40: with 100 faults the message says 100
    // and shows the first 40.
    QVERIFY2(
        faults.isEmpty(),
        qPrintable(QStringLiteral("%1 faults (the script is %2):\n  ").arg(faults.size()).arg(kept)
                   + faults.mid(0, 40).join(QStringLiteral("\n  "))));
}

// The generator's promises, over the seeds the test above loads: without them that test would
// pass on a schema that has lost what it is there to show.
void TestVariedSchema::coversWhatItPromises()
{
    for (const int version : {2000, 2019}) {
        // Starts empty for each flavour and gathers labels over all the seeds: every feature must
        // occur in 2000 and in 2019, but not in each single database.
        QSet<QString> seen;
        for (const quint32 seed : {1u, 2u, 3u, 20270102u}) {
            const VariedDatabase db = test::variedDatabase(version, seed);
            // Two calls with the same arguments must give the same script. Rebuilding a failure
            // from its seed depends on it, and so does matching the script with expectations made
            // in another call.
            QCOMPARE(test::variedSchemaFixture(version, seed),
                     test::variedSchemaFixture(version, seed));
            QSet<QString> owners;
            QHash<QString, QStringList> spellings; // case-folded owner-less name -> as written
            for (const VariedTable& t : db.tables) {
                owners.insert(t.owner);
                for (const QString& k : nameClasses(t.name))
                    seen.insert(QStringLiteral("table ") + k);
                for (const QString& k : nameClasses(t.owner))
                    seen.insert(QStringLiteral("owner ") + k);
                // Case-folding puts Orders and ORDERS under one entry, while the value keeps owner
                // and spelling for the check after the loop.
                spellings[t.name.toCaseFolded()] << t.owner + QLatin1Char('.') + t.name;
                for (const VariedColumn& c : t.columns) {
                    // A computed column counts only under its own label, such as "computed isnull
                    // int not null". Skipping the rest keeps it from standing in for an ordinary
                    // column of that type, name class or nullability.
                    if (!c.computedSql.isEmpty()) {
                        seen.insert(QStringLiteral("computed ") + c.computedForm + QLatin1Char(' ')
                                    + c.baseType
                                    + (c.nullable ? QStringLiteral(" nullable")
                                                  : QStringLiteral(" not null")));
                        continue;
                    }
                    // The type as the script writes it, without its size: "decimal(10,2)" counts
                    // as "type decimal". User-defined aliases share one label, while sysname keeps
                    // its own.
                    seen.insert(QStringLiteral("type ")
                                + (c.aliasType.isEmpty() || c.aliasType == QLatin1String("sysname")
                                       ? c.typeSql.section(QLatin1Char('('), 0, 0)
                                       : QStringLiteral("alias")));
                    // A negative size marks a max type.
                    if (c.size < 0)
                        seen.insert(QStringLiteral("type max ") + c.baseType);
                    if (!c.aliasType.isEmpty() && c.aliasType != QLatin1String("sysname"))
                        seen.insert(QStringLiteral("alias ")
                                    + (c.nullable ? QStringLiteral("nullable")
                                                  : QStringLiteral("not null")));
                    if (c.identity)
                        seen.insert(QStringLiteral("identity ") + c.baseType);
                    // Columns of an alias type or sysname where the script says neither NULL nor
                    // NOT NULL, so the nullability must come from elsewhere than the column's own
                    // text. Identity columns are left out, as they are never nullable in SQL
                    // Server.
                    if (!c.aliasType.isEmpty() && c.nullSpec.isEmpty() && !c.identity)
                        seen.insert(QStringLiteral("unsaid ")
                                    + (c.aliasType == QLatin1String("sysname")
                                           ? QStringLiteral("sysname")
                                           : QStringLiteral("alias"))
                                    + (c.nullable ? QStringLiteral(" nullable")
                                                  : QStringLiteral(" not null")));
                    // Here the column's own NULL contradicts the alias type's NOT NULL, so the
                    // type has to be looked up by name to tell.
                    if (!c.aliasType.isEmpty() && c.nullSpec == QLatin1String("NULL"))
                        for (const test::VariedAliasType& a : db.aliasTypes)
                            if (a.name == c.aliasType && a.notNull)
                                seen.insert(QStringLiteral("NULL over a NOT NULL alias"));
                    for (const QString& k : nameClasses(c.name))
                        seen.insert(QStringLiteral("column ") + k);
                    seen.insert(c.nullable ? QStringLiteral("nullable")
                                           : QStringLiteral("not null"));
                }
                // "primary key of 0" is a table without a primary key.
                seen.insert(QStringLiteral("primary key of %1").arg(t.primaryKey.columns.size()));
                if (!t.uniques.isEmpty())
                    seen.insert(QStringLiteral("unique"));
                QHash<QString, int> inForeignKeys;
                for (const test::VariedForeignKey& fk : t.foreignKeys) {
                    seen.insert(QStringLiteral("foreign key of %1").arg(fk.columns.size()));
                    if (fk.refOwner != t.owner)
                        seen.insert(QStringLiteral("foreign key across owners"));
                    if (fk.refOwner == t.owner && fk.refTable == t.name)
                        seen.insert(QStringLiteral("foreign key to itself"));
                    // The referenced table is looked up by owner and name. If the columns referred
                    // to are not its primary key, in the same order, the reference is counted as
                    // one to a unique key.
                    for (const VariedTable& r : db.tables)
                        if (r.owner == fk.refOwner && r.name == fk.refTable
                            && r.primaryKey.columns != fk.refColumns)
                            seen.insert(QStringLiteral("foreign key to a unique key"));
                    // Adds the label when a column's count reaches two; a third foreign key on it
                    // changes nothing.
                    for (const QString& c : fk.columns)
                        if (++inForeignKeys[c] == 2)
                            seen.insert(QStringLiteral("a column in two foreign keys"));
                }
            }
            // Asked of every generated database separately, unlike the labels, which add up over
            // the seeds.
            QVERIFY(owners.size() >= 5);
            for (const QStringList& names : spellings) {
                if (names.size() < 2)
                    continue;
                QSet<QString> written;
                // Takes everything after the first dot, so a table name that contains dots itself
                // stays whole.
                for (const QString& n : names)
                    written.insert(n.section(QLatin1Char('.'), 1));
                // "dbo.Orders" with "sales.Orders" leaves one spelling, so the name is shared by
                // owners; "dbo.Orders" with "dbo.ORDERS" leaves two, which differ only in case.
                seen.insert(written.size() == 1 ? QStringLiteral("one name, two owners")
                                                : QStringLiteral("names apart only in case"));
            }
        }
        // These texts must equal the labels put together above letter for letter; rewording one
        // side alone makes the check fail.
        QStringList wanted = {QStringLiteral("type alias"),
                              QStringLiteral("alias nullable"),
                              QStringLiteral("alias not null"),
                              QStringLiteral("nullable"),
                              QStringLiteral("not null"),
                              QStringLiteral("primary key of 0"),
                              QStringLiteral("primary key of 1"),
                              QStringLiteral("primary key of 2"),
                              QStringLiteral("primary key of 3"),
                              QStringLiteral("unique"),
                              QStringLiteral("foreign key of 1"),
                              QStringLiteral("foreign key of 2"),
                              QStringLiteral("foreign key of 3"),
                              QStringLiteral("foreign key across owners"),
                              QStringLiteral("foreign key to itself"),
                              QStringLiteral("foreign key to a unique key"),
                              QStringLiteral("a column in two foreign keys"),
                              QStringLiteral("one name, two owners"),
                              QStringLiteral("names apart only in case")};
        wanted << QStringLiteral("unsaid sysname not null")
               << QStringLiteral("NULL over a NOT NULL alias")
               << QStringLiteral("unsaid alias nullable")
               << QStringLiteral("unsaid alias not null");
        // Three places times eleven classes, 33 labels: a class seen in table names does not
        // excuse its absence from column or owner names.
        for (const char* where : {"table", "column", "owner"})
            for (const char* k : {"blank", "]", "'", "\"", "_", "%", "[", "keyword",
                                  "leading digit", "non-ASCII", "Cyrillic"})
                wanted << QString::fromLatin1(where) + QLatin1Char(' ') + QString::fromLatin1(k);
        // Synonyms are listed beside the usual names because the label is the written spelling:
        // "integer" must occur as such and is not covered by "int".
        for (const char* t : {"char",          "character",
                              "varchar",       "char varying",
                              "nchar",         "national character",
                              "nvarchar",      "national char varying",
                              "text",          "ntext",
                              "image",         "binary",
                              "varbinary",     "bit",
                              "tinyint",       "smallint",
                              "int",           "integer",
                              "bigint",        "decimal",
                              "dec",           "numeric",
                              "money",         "smallmoney",
                              "float",         "double precision",
                              "real",          "datetime",
                              "smalldatetime", "uniqueidentifier",
                              "timestamp",     "rowversion",
                              "sysname"})
            wanted << QStringLiteral("type ") + QString::fromLatin1(t);
        // These go by the base type, not by the spelling in the script.
        for (const char* t : {"tinyint", "smallint", "int", "bigint", "decimal", "numeric"})
            wanted << QStringLiteral("identity ") + QString::fromLatin1(t);
        // Computed columns: the expression's type and nullability, each form over both flavours.
        wanted << QStringLiteral("computed arithmetic int nullable")
               << QStringLiteral("computed arithmetic smallint nullable")
               << QStringLiteral("computed concatenation varchar nullable")
               << QStringLiteral("computed concatenation nvarchar nullable")
               << QStringLiteral("computed isnull varchar not null")
               << QStringLiteral("computed isnull nvarchar not null")
               << QStringLiteral("computed isnull int not null");
        // Max types and persisted computed columns do not exist in SQL Server 2000, so only the
        // newer flavour has to show them.
        if (version == 2019)
            wanted << QStringLiteral("type max varchar") << QStringLiteral("type max nvarchar")
                   << QStringLiteral("type max varbinary")
                   << QStringLiteral("computed persisted int nullable")
                   << QStringLiteral("computed persisted not null int not null");
        // Stops at the first label not found and names it with its flavour, for example "2019: no
        // type bigint".
        for (const QString& w : wanted)
            QVERIFY2(seen.contains(w), qPrintable(QStringLiteral("%1: no %2").arg(version).arg(w)));
        // The reverse check: the older flavour's script must not use what that server would
        // reject. The prefix covers both persisted forms.
        if (version == 2000) {
            QVERIFY(!seen.contains(QStringLiteral("type max varchar")));
            for (const QString& s : std::as_const(seen))
                QVERIFY2(!s.startsWith(QLatin1String("computed persisted")), qPrintable(s));
        }
    }
}

// Runs with a QCoreApplication, as nothing here opens a window. The moc file is included because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestVariedSchema)
#include "tst_varied_schema.moc"
