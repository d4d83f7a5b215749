#include "core/odbc/ServerTrustStore.h"
#include "core/odbc/ServerEndpoint.h"
#include "core/shell/SettingsStore.h"

#include <QUrl>

namespace kelvaro {

QString ServerTrustStore::key(const QString& what, const QString& server)
{
    // "/" and "\" mean groups to the settings file: the server part goes in percent-encoded.
    return what + QLatin1Char('_')
           + QString::fromLatin1(
               QUrl::toPercentEncoding(ServerEndpoint::parse(server).key(), ",.:-()"));
}

std::optional<EncryptionMode> ServerTrustStore::rememberedMode(const QString& server) const
{
    return EncryptionModes::fromName(
        m_settings.ReadSetting(key(QStringLiteral("EncryptConnection"), server), QString()));
}

EncryptionMode ServerTrustStore::mode(const QString& server, EncryptionMode fallback) const
{
    if (const auto remembered = rememberedMode(server))
        return *remembered;
    return EncryptionModes::fromName(
               m_settings.ReadSetting(QStringLiteral("EncryptConnection"), QString()))
        .value_or(fallback);
}

void ServerTrustStore::setMode(const QString& server, EncryptionMode mode)
{
    m_settings.WriteSetting(key(QStringLiteral("EncryptConnection"), server),
                            EncryptionModes::name(mode));
}

QString ServerTrustStore::caFile(const QString& server) const
{
    return m_settings.ReadSetting(key(QStringLiteral("CAFile"), server), QString());
}

void ServerTrustStore::setCaFile(const QString& server, const QString& caFile)
{
    m_settings.WriteSetting(key(QStringLiteral("CAFile"), server), caFile);
}

ServerCertificate ServerTrustStore::pinned(const QString& server) const
{
    const QString stored =
        m_settings.ReadSetting(key(QStringLiteral("TrustedCertificate"), server), QString());
    ServerCertificate out;
    if (stored.isEmpty())
        return out;
    const QByteArray der = QByteArray::fromBase64(stored.toLatin1());
    if (der.isEmpty())
        return out;
    out.chain << der;
    out.sha256 = ServerCertificate::fingerprintOf(der);
    out.subject =
        m_settings.ReadSetting(key(QStringLiteral("TrustedCertificateSubject"), server), QString());
    return out;
}

void ServerTrustStore::pin(const QString& server, const ServerCertificate& certificate)
{
    m_settings.WriteSetting(key(QStringLiteral("TrustedCertificate"), server),
                            QString::fromLatin1(certificate.chain.value(0).toBase64()));
    m_settings.WriteSetting(key(QStringLiteral("TrustedCertificateSubject"), server),
                            certificate.subject);
    m_settings.sync();
}

bool ServerTrustStore::forget(const QString& server)
{
    const bool had = !pinned(server).isEmpty();
    m_settings.WriteSetting(key(QStringLiteral("TrustedCertificate"), server), QString());
    m_settings.WriteSetting(key(QStringLiteral("TrustedCertificateSubject"), server), QString());
    m_settings.sync();
    return had;
}

} // namespace kelvaro
