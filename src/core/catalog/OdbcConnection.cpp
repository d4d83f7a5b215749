#include "OdbcConnection.h"
#include "OdbcEnvironment.h"
#include "OdbcSupport.h"
#include "connection/ConnectionString.h"
#include "SqlQuote.h"

#include <QSysInfo>
#include <utility>

namespace kelvaro {

using namespace odbc;

OdbcConnection::OdbcConnection() : OdbcConnection(std::make_shared<OdbcEnvironment>()) {}

OdbcConnection::OdbcConnection(std::shared_ptr<OdbcEnvironment> environment)
    : m_environment(std::move(environment))
{
}

OdbcConnection::~OdbcConnection()
{
    close();
}

OdbcConnection::OdbcConnection(OdbcConnection&& other) noexcept
    : m_environment(std::move(other.m_environment)),
      m_handle(std::exchange(other.m_handle, nullptr)),
      m_open(std::exchange(other.m_open, false)),
      m_completed(std::move(other.m_completed)),
      m_serverName(std::move(other.m_serverName))
{
}

OdbcConnection& OdbcConnection::operator=(OdbcConnection&& other) noexcept
{
    if (this != &other) {
        close();
        m_environment = std::move(other.m_environment);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_open = std::exchange(other.m_open, false);
        m_completed = std::move(other.m_completed);
        m_serverName = std::move(other.m_serverName);
    }
    return *this;
}

void OdbcConnection::open(const QString& connectionString, int loginTimeoutSeconds)
{
    close();
    SQLHDBC dbc = SQL_NULL_HDBC;
    check(SQLAllocHandle(SQL_HANDLE_DBC, m_environment->handle(), &dbc), SQL_HANDLE_ENV,
          m_environment->handle(), DbError::Phase::Connect, "SQLAllocHandle");
    m_handle = dbc;

    SQLRETURN rc = SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                      reinterpret_cast<SQLPOINTER>(SQLULEN(qMax(0, loginTimeoutSeconds))),
                                      SQL_IS_UINTEGER);
    if (!succeeded(rc)) {
        const QList<DiagnosticRecord> records = diagnostics(SQL_HANDLE_DBC, dbc);
        close();
        throw DbError::fromDiagnostics(records, DbError::Phase::Connect);
    }

    // FreeTDS hands the input back; a real driver may hand back more. Leave room for both.
    QList<SQLWCHAR> out(qMax<qsizetype>(4096, connectionString.size() * 2 + 512), 0);
    SQLSMALLINT outLength = 0;
    rc = SQLDriverConnectW(dbc, nullptr, wide(connectionString), SQL_NTS, out.data(),
                           SQLSMALLINT(qMin<qsizetype>(out.size(), 32767)), &outLength,
                           SQL_DRIVER_NOPROMPT);
    if (!succeeded(rc)) {
        const QList<DiagnosticRecord> records = diagnostics(SQL_HANDLE_DBC, dbc);
        close();
        throw DbError::fromDiagnostics(records, DbError::Phase::Connect,
                                       QStringLiteral("The connection could not be opened."));
    }
    m_open = true;
    m_completed = fromWide(out.constData(), qBound<qsizetype>(0, qsizetype(outLength), out.size() - 1));
    if (m_completed.isEmpty())
        m_completed = connectionString;

    SQLWCHAR name[256] = {};
    SQLSMALLINT nameBytes = 0;
    if (succeeded(SQLGetInfoW(dbc, SQL_SERVER_NAME, name, SQLSMALLINT(sizeof(name)), &nameBytes)))
        m_serverName = fromWide(name, qMin<qsizetype>(nameBytes / qsizetype(sizeof(SQLWCHAR)),
                                                      qsizetype(std::size(name)) - 1));

    // The server label is read from these two attributes; FreeTDS reports neither.
    if (!ConnectionString::hasAttribute(m_completed, QStringLiteral("Server"))) {
        if (!m_completed.isEmpty() && !m_completed.endsWith(QLatin1Char(';')))
            m_completed += QLatin1Char(';');
        m_completed += QLatin1String("Server=") + quoteConnectionValue(m_serverName) + QLatin1Char(';');
    }
    if (!ConnectionString::hasAttribute(m_completed, QStringLiteral("WSID"))) {
        if (!m_completed.endsWith(QLatin1Char(';')))
            m_completed += QLatin1Char(';');
        m_completed += QLatin1String("WSID=") + quoteConnectionValue(QSysInfo::machineHostName())
                       + QLatin1Char(';');
    }
}

void OdbcConnection::open(const QString& connectionString, const QString& database,
                          int loginTimeoutSeconds)
{
    open(ConnectionString::withDatabase(connectionString, database), loginTimeoutSeconds);
}

void OdbcConnection::close() noexcept
{
    if (!m_handle)
        return;
    if (m_open)
        SQLDisconnect(m_handle);
    SQLFreeHandle(SQL_HANDLE_DBC, m_handle);
    m_handle = nullptr;
    m_open = false;
    m_completed.clear();
    m_serverName.clear();
}

} // namespace kelvaro
