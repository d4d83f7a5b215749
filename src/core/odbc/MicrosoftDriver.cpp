#include "core/odbc/MicrosoftDriver.h"
#include "core/odbc/ConnectionString.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <odbcinst.h>

namespace kelvaro {

bool MicrosoftDriver::isMicrosoft(const QString& driver)
{
    static const QRegularExpression name(
        QStringLiteral("\\A\\s*ODBC Driver \\d+ for SQL Server\\s*\\z"),
        QRegularExpression::CaseInsensitiveOption);
    if (name.match(driver).hasMatch())
        return true;
    return QFileInfo(driver.trimmed())
        .fileName()
        .startsWith(QLatin1String("libmsodbcsql"), Qt::CaseInsensitive);
}

bool MicrosoftDriver::serves(const QString& connectionString)
{
    if (ConnectionString::hasAttribute(connectionString, QStringLiteral("Driver")))
        return isMicrosoft(ConnectionString::attribute(connectionString, QStringLiteral("Driver")));
    if (!ConnectionString::hasAttribute(connectionString, QStringLiteral("DSN")))
        return false;
    char driver[1024] = {};
    const QByteArray dsn =
        ConnectionString::attribute(connectionString, QStringLiteral("DSN")).toLocal8Bit();
    if (SQLGetPrivateProfileString(dsn.constData(), "Driver", "", driver, int(sizeof(driver)),
                                   "odbc.ini")
        <= 0)
        return false;
    return isMicrosoft(QString::fromLocal8Bit(driver));
}

} // namespace kelvaro
