#include "core/odbc/KerberosCredential.h"

#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"

#include <QtGlobal>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>

#include <pwd.h>
#include <unistd.h>

namespace kelvaro {

namespace {

bool isYes(const QString& value)
{
    const QString v = value.trimmed();
    return v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
           || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

// A principal to show in the advice: this computer's user in the configured default realm.
QString examplePrincipal()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        // Both sides of a comparison may log in at once: the reentrant form.
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
            user = QString::fromLocal8Bit(found->pw_name);
    }
    if (user.isEmpty())
        user = QStringLiteral("alice");
    QString realm = QStringLiteral("EXAMPLE.COM");
    krb5_context context = nullptr;
    if (krb5_init_context(&context) == 0) {
        char* name = nullptr;
        if (krb5_get_default_realm(context, &name) == 0 && name) {
            realm = QString::fromUtf8(name);
            krb5_free_default_realm(context, name);
        }
        krb5_free_context(context);
    }
    return user + QLatin1Char('@') + realm;
}

QString nameOf(gss_name_t name)
{
    OM_uint32 minor = 0;
    gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_name(&minor, name, &text, nullptr)))
        return QString();
    const QString s =
        QString::fromUtf8(static_cast<const char*>(text.value), qsizetype(text.length));
    gss_release_buffer(&minor, &text);
    return s;
}

QString noTicket()
{
    return QStringLiteral("There is no Kerberos ticket. Get one with kinit (for example kinit %1) "
                          "and try again.")
        .arg(examplePrincipal());
}

QString expired(const QString& principal)
{
    const QString who = principal.isEmpty() ? examplePrincipal() : principal;
    return QStringLiteral("The Kerberos ticket of %1 has expired. Get a new one with kinit (kinit "
                          "%1) and try again.")
        .arg(who);
}

} // namespace

bool KerberosCredential::isIntegrated(const QString& connectionString)
{
    if (isYes(ConnectionString::attribute(connectionString, QStringLiteral("Trusted_Connection"))))
        return true;
    if (ConnectionString::hasAttribute(connectionString, QStringLiteral("Authentication")))
        return false;
    // FreeTDS reads the user name from UID alone.
    return ConnectionString::attribute(connectionString, QStringLiteral("UID")).isEmpty();
}

QString KerberosCredential::problem()
{
    gss_OID_set_desc kerberos{1, const_cast<gss_OID>(gss_mech_krb5)};
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    OM_uint32 minor = 0;
    const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &kerberos,
                                             GSS_C_INITIATE, &credential, nullptr, nullptr);
    if (GSS_ERROR(major))
        return GSS_ROUTINE_ERROR(major) == GSS_S_CREDENTIALS_EXPIRED ? expired(QString())
                                                                     : noTicket();
    gss_name_t name = GSS_C_NO_NAME;
    OM_uint32 lifetime = 0;
    const OM_uint32 inquired =
        gss_inquire_cred(&minor, credential, &name, &lifetime, nullptr, nullptr);
    QString principal;
    if (name != GSS_C_NO_NAME) {
        principal = nameOf(name);
        gss_release_name(&minor, &name);
    }
    gss_release_cred(&minor, &credential);
    if (GSS_ROUTINE_ERROR(inquired) == GSS_S_CREDENTIALS_EXPIRED
        || (!GSS_ERROR(inquired) && lifetime == 0))
        return expired(principal);
    if (GSS_ERROR(inquired))
        return noTicket();
    return QString();
}

void KerberosCredential::requireFor(const QString& connectionString)
{
    if (!isIntegrated(connectionString))
        return;
    const QString why = problem();
    if (!why.isEmpty())
        throw DbError(ErrorInfo{ErrorCode::NoCredentials, why}, {});
}

} // namespace kelvaro
