#include "core/odbc/ServerCertificate.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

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

QString ServerCertificate::fingerprintOf(const QByteArray& der)
{
    const QByteArray hash = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
    QStringList pairs;
    for (char c : hash)
        pairs << QStringLiteral("%1")
                     .arg(static_cast<std::uint8_t>(c), 2, 16, QLatin1Char('0'))
                     .toUpper();
    return pairs.join(QLatin1Char(':'));
}

QString ServerCertificate::normalizedFingerprint(const QString& typed)
{
    QString hex = typed.trimmed().toUpper();
    if (hex.startsWith(QLatin1String("SHA256:")) || hex.startsWith(QLatin1String("SHA-256:")))
        hex = hex.mid(hex.indexOf(QLatin1Char(':')) + 1);
    hex.remove(QLatin1Char(':'));
    static const QRegularExpression sixtyFourHex(QStringLiteral("\\A[0-9A-F]{64}\\z"));
    if (!sixtyFourHex.match(hex).hasMatch())
        return QString();
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs << hex.mid(i, 2);
    return pairs.join(QLatin1Char(':'));
}

} // namespace kelvaro
