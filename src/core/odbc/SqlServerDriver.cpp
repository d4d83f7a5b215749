#include "core/odbc/SqlServerDriver.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcEnvironment.h"

#include <QFileInfo>

#include <utility>

namespace kelvaro {

const QString SqlServerDriver::Name = QStringLiteral("SQL Server");

SqlServerDriver::SqlServerDriver(QList<DriverInfo> registered) : m_registered(std::move(registered))
{ }

SqlServerDriver SqlServerDriver::registered()
{
    try {
        return SqlServerDriver(OdbcEnvironment().drivers());
    } catch (const DbError&) {
        return SqlServerDriver({});
    }
}

bool SqlServerDriver::isFreeTdsLibrary(const QString& library)
{
    // libtdsodbc.so, libtdsodbc.so.0, libtdsodbc.so.0.0.0
    const QString file = QFileInfo(library.trimmed()).fileName();
    return file == QLatin1String("libtdsodbc.so")
           || file.startsWith(QLatin1String("libtdsodbc.so."));
}

bool SqlServerDriver::isFreeTds(const DriverInfo& driver)
{
    if (!driver.library.trimmed().isEmpty())
        return isFreeTdsLibrary(driver.library);
    return driver.name.trimmed().compare(QLatin1String("FreeTDS"), Qt::CaseInsensitive) == 0;
}

QString SqlServerDriver::connectionName() const
{
    for (const DriverInfo& driver : m_registered)
        if (driver.name.trimmed() == Name)
            return Name;
    for (const DriverInfo& driver : m_registered)
        if (isFreeTds(driver))
            return driver.name;
    return QString();
}

bool SqlServerDriver::servesDataSource(const QString& driver) const
{
    const QString name = driver.trimmed();
    if (name == Name)
        return true;
    for (const DriverInfo& registered : m_registered)
        if (registered.name.trimmed() == Name)
            return false;
    if (isFreeTdsLibrary(name) && QFileInfo(name).isAbsolute())
        return true;
    for (const DriverInfo& registered : m_registered)
        if (registered.name.trimmed() == name && isFreeTds(registered))
            return true;
    return false;
}

QString SqlServerDriver::missingText()
{
    return QStringLiteral("No ODBC driver for SQL Server is registered: there is neither a driver "
                          "named \"SQL Server\" "
                          "nor FreeTDS's driver. Install FreeTDS's ODBC driver (on Debian: sudo "
                          "apt-get install tdsodbc), "
                          "or register an installed one with: sudo odbcinst -i -d -f "
                          "/usr/share/tdsodbc/odbcinst.ini");
}

} // namespace kelvaro
