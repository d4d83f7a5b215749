#pragma once
#include "core/odbc/ServerCertificate.h"

#include <QString>
#include <chrono>

namespace kelvaro {

// Reads a SQL Server's certificate the way a TDS 7.x client meets it: a PRELOGIN that asks for
// encryption, then the TLS handshake inside PRELOGIN packets; the connection ends before any
// login is sent. The driver reports a refused certificate only as "connection failed", so the
// program asks for the certificate itself to say why, and to show it before trusting it on first use.
class CertificateProbe {
public:
    // Throws DbError (ErrorCode::Unspecified) when the server cannot be reached, does not answer
    // as SQL Server does, offers no encryption or breaks off the handshake.
    static ServerCertificate fetch(const QString& host, quint16 port,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // Why the certificate is not to be trusted for `hostName`, in a sentence; empty when it is.
    // `caFile` names the authorities to trust (PEM); empty: the system's.
    static QString verify(const ServerCertificate& certificate, const QString& caFile,
                          const QString& hostName);
};

} // namespace kelvaro
