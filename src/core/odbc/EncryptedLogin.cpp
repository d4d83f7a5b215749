#include "core/odbc/EncryptedLogin.h"
#include "core/odbc/CertificateProbe.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"
#include "core/odbc/FreeTdsConfig.h"
#include "core/odbc/ServerEndpoint.h"
#include "core/odbc/ServerTrustStore.h"

#include <QDateTime>
#include <QFileInfo>

namespace kelvaro {

namespace {

const QString CrLf = QStringLiteral("\r\n");

[[noreturn]] void fail(const QString& text)
{
    throw DbError(ErrorInfo{ErrorCode::CertificateRefused, text}, {});
}

ServerCertificate fetchOrFail(const QString& server, const ServerEndpoint& at,
                              std::chrono::milliseconds timeout)
{
    try {
        return CertificateProbe::fetch(at.host, at.effectivePort(), timeout);
    } catch (const DbError& e) {
        fail(QStringLiteral("The connection to %1 must be encrypted, and it cannot be: %2 "
                            "Nothing was sent to the server. If this server has no encryption, "
                            "choose \"Only if the server asks\" for it.")
                 .arg(server, e.description()));
    }
}

} // namespace

EncryptedLogin::Plan EncryptedLogin::prepare(const QString& server, const QString& user,
                                             const QString& password, EncryptionMode mode,
                                             const QString& caFile, ServerTrustStore& store,
                                             const FirstUse& firstUse,
                                             std::chrono::milliseconds timeout)
{
    // The program's freetds.conf only when there is something to write into it.
    if (mode == EncryptionMode::Optional) {
        Plan plan;
        plan.connectionString = ConnectionString::forServer(server, user, password);
        plan.description = description(mode, caFile, {});
        return plan;
    }
    return prepare(server, user, password, mode, caFile, store, firstUse, FreeTdsConfig::shared(),
                   timeout);
}

EncryptedLogin::Plan EncryptedLogin::prepare(const QString& server, const QString& user,
                                             const QString& password, EncryptionMode mode,
                                             const QString& caFile, ServerTrustStore& store,
                                             const FirstUse& firstUse, FreeTdsConfig& config,
                                             std::chrono::milliseconds timeout)
{
    Plan plan;
    if (mode == EncryptionMode::Optional) {
        plan.connectionString = ConnectionString::forServer(server, user, password);
        plan.description = description(mode, caFile, {});
        return plan;
    }
    const ServerEndpoint at = ServerEndpoint::parse(server);
    if (!at.isValid())
        fail(QStringLiteral("The server name \"%1\" cannot be read: write it as host, host,port or "
                            "host\\instance.")
                 .arg(server));
    // An instance's port is known only to the server's browser service: the driver finds it,
    // and then checks the certificate alone.
    const bool canRead = at.port != 0 || at.instance.isEmpty();
    FreeTdsSection section;
    section.host = at.host;
    section.port =
        at.port != 0 ? at.port : (at.instance.isEmpty() ? ServerEndpoint::DefaultPort : 0);
    section.instance = at.port != 0 ? QString() : at.instance;
    section.displayName = server;

    if (mode == EncryptionMode::Verify) {
        if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable())
            fail(QStringLiteral("The certificate authority file %1 cannot be read.").arg(caFile));
        if (canRead) {
            plan.certificate = fetchOrFail(server, at, timeout);
            const QString why = CertificateProbe::verify(plan.certificate, caFile, at.host);
            if (!why.isEmpty())
                fail(QStringLiteral(
                         "The connection to %1 was refused. %2 Nothing was sent to the server.")
                         .arg(server, why));
        }
        section.caFile =
            caFile.isEmpty() ? QStringLiteral("system") : QFileInfo(caFile).absoluteFilePath();
        section.checkHostName = true;
    } else {
        if (!canRead)
            fail(QStringLiteral("A certificate can be trusted on first use only where its port "
                                "is known: write the server as %1,port.")
                     .arg(at.host));
        plan.certificate = fetchOrFail(server, at, timeout);
        // The driver would refuse it as well, without a word.
        if (plan.certificate.notAfter.isValid()
            && plan.certificate.notAfter < QDateTime::currentDateTimeUtc())
            fail(QStringLiteral("The connection to %1 was refused. Its certificate expired on "
                                "%2. Nothing was sent to the server.")
                     .arg(server, plan.certificate.notAfter.toString(Qt::ISODate)));
        const ServerCertificate trusted = store.pinned(server);
        if (!trusted.isEmpty() && trusted.sha256 != plan.certificate.sha256)
            fail(changedCertificateText(server, trusted, plan.certificate));
        if (trusted.isEmpty()) {
            if (!firstUse || !firstUse(server, plan.certificate))
                fail(QStringLiteral("The certificate of %1 (SHA-256 %2) was not trusted. "
                                    "Nothing was sent to the server.")
                         .arg(server, plan.certificate.sha256));
            store.pin(server, plan.certificate);
        }
        // The driver checks the certificate against this one alone; its name is what was
        // trusted, whatever the host is called.
        section.caFile = config.privateFile(QStringLiteral("trusted-"), plan.certificate.pem());
        section.checkHostName = false;
    }
    plan.connectionString = ConnectionString::forSection(config.section(section), user, password);
    plan.description = description(mode, caFile, plan.certificate);
    return plan;
}

QString EncryptedLogin::firstUseQuestion(const QString& server,
                                         const ServerCertificate& certificate)
{
    return QStringLiteral("The server %1 presented a certificate that is not trusted yet.")
               .arg(server)
           + CrLf + CrLf + QStringLiteral("Subject: ") + certificate.subject + CrLf
           + QStringLiteral("Issued by: ") + certificate.issuer + CrLf
           + QStringLiteral("SHA-256 fingerprint: ") + certificate.sha256 + CrLf + CrLf
           + QStringLiteral(
                 "Compare the fingerprint with the one the server's administrator gives you. Trust "
                 "this certificate for %1 from now on?")
                 .arg(server);
}

QString EncryptedLogin::description(EncryptionMode mode, const QString& caFile,
                                    const ServerCertificate& certificate)
{
    switch (mode) {
    case EncryptionMode::Verify:
        return caFile.isEmpty() ? QStringLiteral(
                   "Encrypted; certificate checked against the system's certificate authorities "
                   "and the host name")
                                : QStringLiteral(
                                      "Encrypted; certificate checked against %1 and the host name")
                                      .arg(caFile);
    case EncryptionMode::Trust:
        return QStringLiteral("Encrypted; certificate trusted on first use (SHA-256 %1)")
            .arg(certificate.sha256);
    case EncryptionMode::Optional:
        break;
    }
    return QStringLiteral("Encrypted only if the server asks; certificate not checked");
}

QString EncryptedLogin::dataSourceDescription()
{
    return QStringLiteral("Encryption as the data source's settings say");
}

QString EncryptedLogin::changedCertificateText(const QString& server,
                                               const ServerCertificate& trusted,
                                               const ServerCertificate& presented)
{
    return QStringLiteral(
               "The connection to %1 was refused: its certificate is not the one trusted for it. "
               "Someone may be reading the connection, or the server was given a new certificate.")
               .arg(server)
           + CrLf + QStringLiteral("Trusted: SHA-256 ") + trusted.sha256 + CrLf
           + QStringLiteral("Presented: SHA-256 ") + presented.sha256 + QStringLiteral(" (")
           + presented.subject + QStringLiteral(")") + CrLf
           + QStringLiteral(
                 "If the administrator confirms the new certificate, forget the old one (\"Forget "
                 "Certificate\" in the login dialog, or kelvaroscan-compare --forget-certificate "
                 "%1) and connect again.")
                 .arg(server);
}

} // namespace kelvaro
