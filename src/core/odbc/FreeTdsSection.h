#pragma once
#include <QString>

namespace kelvaro {

// One server entry of a freetds.conf, for a connection that must be encrypted: FreeTDS takes a
// CA file and the host name check only from such an entry, never from a connection string.
struct FreeTdsSection {
    QString host;
    quint16 port = 0; // 0: none written (the instance's port, or FreeTDS's default)
    QString instance;
    QString caFile; // "system": the system's authorities
    bool checkHostName = true;
    QString displayName; // the server as the user wrote it, for the window's label

    // The entry's lines after its "[name]" line.
    QString body() const;
};

} // namespace kelvaro
