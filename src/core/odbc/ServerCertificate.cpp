#include "core/odbc/ServerCertificate.h"

namespace kelvaro {

QByteArray ServerCertificate::pem() const
{
    if (chain.isEmpty())
        return {};
    QByteArray out = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray b64 = chain.first().toBase64();
    for (qsizetype at = 0; at < b64.size(); at += 64)
        out += b64.mid(at, 64) + '\n';
    out += "-----END CERTIFICATE-----\n";
    return out;
}

} // namespace kelvaro
