#pragma once
#include <QString>

namespace kelvaro {

// Where a server box text points: "host", "host,port" or "host\instance", with SQL Server's names
// for this machine ("(local)", ".") read as "localhost".
struct ServerEndpoint {
    static constexpr quint16 DefaultPort = 1433;

    QString host;
    quint16 port = 0; // 0: none given (the instance's, or the default)
    QString instance;

    static ServerEndpoint parse(const QString& serverText);
    bool isValid() const { return !host.isEmpty(); }
    // The port a connection without an instance goes to.
    quint16 effectivePort() const { return port != 0 ? port : DefaultPort; }
    // One text for one server whatever way it was written ("Db1", "db1,1433"): host in lower
    // case, then ",port" or "\instance".
    QString key() const;
};

} // namespace kelvaro
