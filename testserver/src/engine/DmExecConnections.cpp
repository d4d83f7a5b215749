// sys.dm_exec_connections (2019 flavour) as an eponymous SQLite virtual table over the sessions
// logged in now; each database's sys view of that name selects from it.
#include "engine/ConnectionRegistry.h"
#include "engine/DmExecConnections.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace ts {

namespace {

struct Table {
    sqlite3_vtab base{};
};

struct Cursor {
    sqlite3_vtab_cursor base{};
    std::vector<ConnectionEntry> rows;
    size_t at = 0;
};

enum Column {
    SessionId, MostRecentSessionId, ConnectTime, NetTransport, ProtocolType, ProtocolVersion, EncryptOption,
    AuthScheme, NetPacketSize, ClientNetAddress, LocalNetAddress
};

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**)
{
    const int rc = sqlite3_declare_vtab(
        db, "CREATE TABLE x(session_id, most_recent_session_id, connect_time, net_transport, protocol_type, "
            "protocol_version, encrypt_option, auth_scheme, net_packet_size, client_net_address, local_net_address)");
    if (rc != SQLITE_OK)
        return rc;
    *out = &(new Table)->base;
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab* t)
{
    delete reinterpret_cast<Table*>(t);
    return SQLITE_OK;
}

int bestIndex(sqlite3_vtab*, sqlite3_index_info* info)
{
    info->estimatedCost = 10;
    return SQLITE_OK;
}

int open(sqlite3_vtab*, sqlite3_vtab_cursor** out)
{
    *out = &(new Cursor)->base;
    return SQLITE_OK;
}

int close(sqlite3_vtab_cursor* c)
{
    delete reinterpret_cast<Cursor*>(c);
    return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* c, int, const char*, int, sqlite3_value**)
{
    auto* cur = reinterpret_cast<Cursor*>(c);
    cur->rows = connections::all();
    cur->at = 0;
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* c)
{
    ++reinterpret_cast<Cursor*>(c)->at;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* c)
{
    auto* cur = reinterpret_cast<Cursor*>(c);
    return cur->at >= cur->rows.size();
}

void text(sqlite3_context* ctx, const std::string& s)
{
    sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

int column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int n)
{
    const ConnectionEntry& e = reinterpret_cast<Cursor*>(c)->rows[reinterpret_cast<Cursor*>(c)->at];
    switch (n) {
    case SessionId:
    case MostRecentSessionId: sqlite3_result_int(ctx, e.sessionId); break;
    case ConnectTime: text(ctx, e.connectTime); break;
    case NetTransport: text(ctx, "TCP"); break;
    case ProtocolType: text(ctx, "TSQL"); break;
    case ProtocolVersion: sqlite3_result_int64(ctx, 0x74000004); break;
    // A session whose login alone was encrypted reports FALSE, as SQL Server does.
    case EncryptOption: text(ctx, e.encrypted ? "TRUE" : "FALSE"); break;
    case AuthScheme: text(ctx, e.authScheme); break;
    case NetPacketSize: sqlite3_result_int(ctx, e.packetSize); break;
    case ClientNetAddress:
    case LocalNetAddress: text(ctx, "127.0.0.1"); break;
    default: sqlite3_result_null(ctx);
    }
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* c, sqlite3_int64* out)
{
    *out = static_cast<sqlite3_int64>(reinterpret_cast<Cursor*>(c)->at);
    return SQLITE_OK;
}

sqlite3_module makeModule()
{
    sqlite3_module m;
    std::memset(&m, 0, sizeof m);
    m.xConnect = connect;     // no xCreate: eponymous only
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xOpen = open;
    m.xClose = close;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = column;
    m.xRowid = rowid;
    return m;
}

const sqlite3_module g_module = makeModule();

} // namespace

const char* const kDmExecConnectionsModule = "kelvaro_dm_exec_connections";

void registerDmExecConnections(sqlite3* db)
{
    sqlite3_create_module(db, kDmExecConnectionsModule, &g_module, nullptr);
}

} // namespace ts
