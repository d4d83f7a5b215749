#pragma once
#include "core/odbc/DriverInfo.h"

#include <QList>
#include <QString>

namespace kelvaro {

// Which registered ODBC driver speaks to SQL Server. The program asks for the driver "SQL Server";
// Debian's tdsodbc registers FreeTDS as "FreeTDS" instead, and a user may have registered it under
// any name. So "SQL Server" is taken when it is registered, otherwise FreeTDS's driver under the
// name it is registered with.
class SqlServerDriver {
public:
    static const QString Name; // "SQL Server"

    explicit SqlServerDriver(QList<DriverInfo> registered);
    // The drivers the driver manager lists now; none when it cannot be asked.
    static SqlServerDriver registered();

    // Whether the driver is FreeTDS's: its library is libtdsodbc, or it is registered as "FreeTDS"
    // (case ignored) with no library named.
    static bool isFreeTds(const DriverInfo& driver);
    // Whether a library name or path is FreeTDS's driver library.
    static bool isFreeTdsLibrary(const QString& library);

    // The driver name to put into a connection string in place of "SQL Server": that name when
    // it is registered, else the first FreeTDS driver listed, else empty (no driver at all).
    QString connectionName() const;
    // Whether a data source whose driver is `driver` (as SQLDataSources describes it) goes through
    // SQL Server's driver: "SQL Server"; and, when no driver has that name, FreeTDS's under any
    // name it is registered with, or its library named by path.
    bool servesDataSource(const QString& driver) const;

    // The text of the failure when no driver for SQL Server is registered.
    static QString missingText();

private:
    QList<DriverInfo> m_registered;
};

} // namespace kelvaro
