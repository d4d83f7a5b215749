#pragma once
// The sessions logged in now, as sys.dm_exec_connections lists them (2019 flavour): one entry per
// session, added by its login and taken away when the session ends. Shared by all sessions.

#include <string>
#include <vector>

namespace ts {

struct ConnectionEntry {
    int sessionId = 0;
    std::string connectTime;    // 'YYYY-MM-DD hh:mm:ss.mmm', as the engine keeps datetime
    bool encrypted = false;     // the whole session, not only the login
    std::string authScheme;     // SQL or KERBEROS
    int packetSize = 4096;
};

namespace connections {
void add(const ConnectionEntry& entry);
void remove(int sessionId);
std::vector<ConnectionEntry> all();
} // namespace connections

} // namespace ts
