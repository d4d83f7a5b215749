#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kelvaro {

// The certificate a server presented in its TLS handshake, as the user is shown it.
struct ServerCertificate {
    QList<QByteArray> chain;    // DER, the server's own certificate first
    QString sha256;             // of the server's certificate: "AB:CD:...", 32 pairs
    QString subject;            // RFC 4514 text
    QString issuer;
    QDateTime notBefore;
    QDateTime notAfter;

    bool isEmpty() const { return chain.isEmpty(); }
    // The server's certificate as one PEM block, as a CA file holds it.
    QByteArray pem() const;
};

} // namespace kelvaro
