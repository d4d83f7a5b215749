#pragma once
#include "core/odbc/ServerCertificate.h"

#include <QString>

// Trust on first use for one side of the command line: a certificate is trusted when its
// fingerprint is the one given (--trust-certificateN), else when the user says so on the
// terminal; with no terminal it is refused and kept, for the message that tells how to pin it.
class TerminalTrust {
public:
    TerminalTrust(int side, const QString& fingerprint) : m_side(side), m_fingerprint(fingerprint)
    { }

    bool operator()(const QString& server, const kelvaro::ServerCertificate& certificate);

    // After a refused first use: the certificate and the option that trusts it; empty when
    // nothing was refused here.
    QString refusalHint() const;

private:
    int m_side;
    QString m_fingerprint;
    QString m_server;
    kelvaro::ServerCertificate m_refused;
};
