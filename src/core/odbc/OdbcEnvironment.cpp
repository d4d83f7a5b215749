#include "core/odbc/OdbcEnvironment.h"
#include "core/odbc/OdbcSupport.h"

#include <utility>

namespace kelvaro {

using namespace odbc;

OdbcEnvironment::OdbcEnvironment()
{
    SQLHENV env = SQL_NULL_HENV;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw DbError(ErrorInfo{ErrorCode::Unspecified,
                                QStringLiteral("The ODBC driver manager could not allocate an environment.")},
                      {});
    m_handle = env;
    const SQLRETURN rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                       reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!succeeded(rc)) {
        const QList<DiagnosticRecord> records = diagnostics(SQL_HANDLE_ENV, env);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        m_handle = nullptr;
        throw DbError::fromDiagnostics(records, DbError::Phase::Connect,
                                       QStringLiteral("The ODBC version could not be set."));
    }
}

OdbcEnvironment::~OdbcEnvironment()
{
    if (m_handle)
        SQLFreeHandle(SQL_HANDLE_ENV, m_handle);
}

OdbcEnvironment::OdbcEnvironment(OdbcEnvironment&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

OdbcEnvironment& OdbcEnvironment::operator=(OdbcEnvironment&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            SQLFreeHandle(SQL_HANDLE_ENV, m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

namespace {

// One step of the enumeration: SQLDataSources in the given direction, the entry into `source`.
SQLRETURN fetchDataSource(SQLHENV environment, SQLUSMALLINT direction, DataSourceInfo& source)
{
    SQLWCHAR name[SQL_MAX_DSN_LENGTH * 4 + 1] = {};
    SQLWCHAR driver[1024] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT driverLength = 0;
    const SQLRETURN rc = SQLDataSourcesW(environment, direction, name, SQLSMALLINT(std::size(name)),
                                         &nameLength, driver, SQLSMALLINT(std::size(driver)), &driverLength);
    if (SQL_SUCCEEDED(rc)) {
        source.name = fromWide(name, qMin<qsizetype>(nameLength, qsizetype(std::size(name)) - 1));
        source.driver = fromWide(driver, qMin<qsizetype>(driverLength, qsizetype(std::size(driver)) - 1));
    }
    return rc;
}

} // namespace

QList<DataSourceInfo> OdbcEnvironment::dataSources() const
{
    QList<DataSourceInfo> result;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        DataSourceInfo source;
        const SQLRETURN rc = fetchDataSource(m_handle, direction, source);
        direction = SQL_FETCH_NEXT;
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_ENV, m_handle, DbError::Phase::Connect, "SQLDataSources");
        result.append(source);
    }
    return result;
}

bool OdbcEnvironment::forEachDataSource(const std::function<void(const DataSourceInfo&)>& take) const
{
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        DataSourceInfo source;
        const SQLRETURN rc = fetchDataSource(m_handle, direction, source);
        direction = SQL_FETCH_NEXT;
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            return false;
        take(source);
    }
}

QList<DriverInfo> OdbcEnvironment::drivers() const
{
    QList<DriverInfo> result;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[1024] = {};
        // "key=value" pairs, each ended by a NUL, the list by a second one.
        SQLWCHAR attributes[4096] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc =
            SQLDriversW(m_handle, direction, name, SQLSMALLINT(std::size(name)), &nameLength,
                        attributes, SQLSMALLINT(std::size(attributes)), &attributesLength);
        direction = SQL_FETCH_NEXT;
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_ENV, m_handle, DbError::Phase::Connect, "SQLDrivers");
        DriverInfo driver;
        driver.name = fromWide(name, qMin<qsizetype>(nameLength, qsizetype(std::size(name)) - 1));
        const qsizetype end = qsizetype(std::size(attributes)) - 1;
        for (qsizetype at = 0; at < end && attributes[at] != 0;) {
            qsizetype stop = at;
            while (stop < end && attributes[stop] != 0)
                ++stop;
            const QString pair = fromWide(attributes + at, stop - at);
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq > 0
                && pair.left(eq).trimmed().compare(QLatin1String("Driver"), Qt::CaseInsensitive)
                       == 0)
                driver.library = pair.mid(eq + 1).trimmed();
            at = stop + 1;
        }
        result.append(driver);
    }
    return result;
}

} // namespace kelvaro
