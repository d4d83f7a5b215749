#include "core/odbc/OdbcConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/KerberosCredential.h"
#include "core/odbc/OdbcEnvironment.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/OdbcSupport.h"
#include "core/odbc/ServerAddress.h"
#include "core/odbc/SqlQuote.h"
#include "core/odbc/SqlServerDriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <odbcinst.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace kelvaro {

using namespace odbc;

namespace {

// Whether the data source's own entry names a protocol version.
bool dataSourceNamesVersion(const QString& dsn)
{
    char value[64] = {};
    const QByteArray name = dsn.toLocal8Bit();
    return SQLGetPrivateProfileString(name.constData(), "TDS_Version", "", value, int(sizeof(value)),
                                      "odbc.ini")
               > 0
           && value[0] != '\0';
}

// FreeTDS's default protocol version "auto" tries 7.4 and, when that login times out, starts
// again with 5.0 (Sybase) and then never returns, whatever the login time-out says: a listener
// that does not answer would hang the program. Pinning 7.4 keeps the time-out working and loses
// nothing against Microsoft's servers, which auto reaches with 7.4 as well. A data source that
// names a version, a TDS_Version of the caller's or the TDSVER variable keeps its own choice
// (and the login deadline still holds). An attribute in the string wins over the data source's
// entry, so the pin is added only when that entry names none.
QString withProtocolVersion(const QString& connectionString)
{
    if (ConnectionString::hasAttribute(connectionString, QStringLiteral("TDS_Version"))
        || !qEnvironmentVariableIsEmpty("TDSVER"))
        return connectionString;
    if (ConnectionString::hasAttribute(connectionString, QStringLiteral("DSN"))) {
        if (dataSourceNamesVersion(ConnectionString::attribute(connectionString, QStringLiteral("DSN"))))
            return connectionString;
    } else if (!ConnectionString::hasAttribute(connectionString, QStringLiteral("Driver"))) {
        return connectionString;
    }
    QString pinned = connectionString;
    if (!pinned.isEmpty() && !pinned.endsWith(QLatin1Char(';')))
        pinned += QLatin1Char(';');
    return pinned + QLatin1String("TDS_Version=7.4");
}

// SQL Server's names for this machine, "(local)" and ".", mean nothing to FreeTDS: the driver gets
// "localhost" in their place.
QString forDriver(const QString& connectionString)
{
    const QString server = ConnectionString::attribute(connectionString, QStringLiteral("Server"));
    if (!ServerAddress::isLocal(server))
        return connectionString;
    return ConnectionString::withAttribute(connectionString, QStringLiteral("Server"),
                                           ServerAddress::forDriver(server));
}

// A string that asks for the driver "SQL Server" gets the driver registered for SQL Server in
// its place (FreeTDS's, under whatever name it is registered); without any, the login cannot
// start, and saying so beats the driver manager's "file not found".
QString withRegisteredDriver(const QString& connectionString)
{
    if (ConnectionString::attribute(connectionString, QStringLiteral("Driver"))
            .trimmed()
            .compare(SqlServerDriver::Name, Qt::CaseInsensitive)
        != 0)
        return connectionString;
    const QString name = SqlServerDriver::registered().connectionName();
    if (name.isEmpty())
        throw DbError(ErrorInfo{ErrorCode::DriverMissing, SqlServerDriver::missingText()}, {});
    if (name == SqlServerDriver::Name)
        return connectionString;
    return ConnectionString::withAttribute(connectionString, QStringLiteral("Driver"), name);
}

// One login on a thread of its own, and what it hands back to the thread that waits for it.
// Once the waiter has given up (abandoned), the login thread owns the connection handle: it
// disconnects and frees it whenever the driver returns, and touches nothing of the waiter's.
struct LoginAttempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    QAbstractEventDispatcher* waiter = nullptr;   // woken when done, unless abandoned
    SQLRETURN rc = SQL_ERROR;
    SQLSMALLINT outLength = 0;
    QList<SQLWCHAR> out;
    QList<DiagnosticRecord> records;
};

void runLogin(const std::shared_ptr<LoginAttempt>& attempt,
              const std::shared_ptr<OdbcEnvironment>& environment, SQLHDBC dbc, const QString& sent)
{
    Q_UNUSED(environment);   // held only so that it outlives the handle made on it
    QList<SQLWCHAR> out(qMax<qsizetype>(4096, sent.size() * 2 + 512), 0);
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, wide(sent), SQL_NTS, out.data(),
                                           SQLSMALLINT(qMin<qsizetype>(out.size(), 32767)), &outLength,
                                           SQL_DRIVER_NOPROMPT);
    QList<DiagnosticRecord> records;
    if (!succeeded(rc))
        records = diagnostics(SQL_HANDLE_DBC, dbc);
    std::unique_lock lock(attempt->mutex);
    if (attempt->abandoned) {
        lock.unlock();
        if (succeeded(rc))
            SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return;
    }
    attempt->rc = rc;
    attempt->outLength = outLength;
    attempt->out = std::move(out);
    attempt->records = std::move(records);
    attempt->done = true;
    if (attempt->waiter)
        attempt->waiter->wakeUp();
    attempt->finished.notify_all();
}

// Waits for the login until the deadline (none when it is zero or less); false when it passed
// and the attempt was abandoned. On the program's main thread the windows keep repainting and
// timers keep firing meanwhile; the user's input waits until the login is over, so nothing
// can start another action underneath it. A login that answers at once never enters the event
// loop at all.
bool waitForLogin(LoginAttempt& attempt, std::chrono::milliseconds deadline)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds QuietWait(150);
    const bool limited = deadline.count() > 0;
    const Clock::time_point end = Clock::now() + deadline;
    auto expired = [&] { return limited && Clock::now() >= end; };

    std::unique_lock lock(attempt.mutex);
    const Clock::time_point quietEnd = Clock::now() + (limited ? qMin(QuietWait, deadline) : QuietWait);
    attempt.finished.wait_until(lock, quietEnd, [&] { return attempt.done; });
    if (attempt.done)
        return true;

    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (app && dispatcher && QThread::currentThread() == app->thread()) {
        attempt.waiter = dispatcher;
        lock.unlock();
        QTimer wake;   // its firing ends the wait for events at the deadline
        if (limited) {
            wake.setSingleShot(true);
            wake.setTimerType(Qt::PreciseTimer);
            wake.start(int(qMax<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               end - Clock::now()).count())));
        }
        for (;;) {
            lock.lock();
            if (attempt.done)
                return true;
            if (expired()) {
                attempt.abandoned = true;
                return false;
            }
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    if (!limited) {
        attempt.finished.wait(lock, [&] { return attempt.done; });
        return true;
    }
    if (attempt.finished.wait_until(lock, end, [&] { return attempt.done; }))
        return true;
    attempt.abandoned = true;
    return false;
}

} // namespace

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
      m_autoCommit(std::exchange(other.m_autoCommit, true)),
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
        m_autoCommit = std::exchange(other.m_autoCommit, true);
        m_completed = std::move(other.m_completed);
        m_serverName = std::move(other.m_serverName);
    }
    return *this;
}

void OdbcConnection::open(const QString& connectionString, int loginTimeoutSeconds)
{
    close();
    KerberosCredential::requireFor(connectionString);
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
    QString driverString;
    try {
        driverString = forDriver(withRegisteredDriver(connectionString));
    } catch (const DbError&) {
        close();
        throw;
    }
    const QString standard = withProtocolVersion(driverString);
#ifdef Q_OS_WIN
    const QString sent = standard;
#else
    // FreeTDS, our driver here, reads braced values its own way.
    const std::optional<QString> freeTdsString = ConnectionString::inFreeTdsSyntax(standard);
    if (!freeTdsString) {
        close();
        throw DbError(ErrorInfo{ErrorCode::Unspecified,
                                QStringLiteral("A value of the connection string holds \"};\", which the "
                                               "driver cannot read.")},
                      {});
    }
    const QString sent = *freeTdsString;
#endif
    // The driver's own time-out does not always hold (see withProtocolVersion): the login runs on
    // a thread of its own, and past the deadline it is abandoned and reported as a server that
    // cannot be reached.
    auto attempt = std::make_shared<LoginAttempt>();
    const int timeout = qMax(0, loginTimeoutSeconds);
    try {
        std::thread(runLogin, attempt, m_environment, dbc, sent).detach();
    } catch (const std::system_error&) {
        runLogin(attempt, m_environment, dbc, sent);   // no thread to be had: wait in place
    }
    if (!waitForLogin(*attempt, std::chrono::seconds(timeout > 0 ? timeout + LoginDeadlineMargin : 0))) {
        m_handle = nullptr;   // the login thread frees it
        throw DbError(ErrorInfo{ErrorCode::Unspecified,
                                QStringLiteral("Login timeout expired: the server did not answer within ")
                                    + QString::number(timeout) + QStringLiteral(" seconds.")},
                      {});
    }
    rc = attempt->rc;
    if (!succeeded(rc)) {
        close();
        throw DbError::fromDiagnostics(attempt->records, DbError::Phase::Connect,
                                       QStringLiteral("The connection could not be opened."));
    }
    const QList<SQLWCHAR>& out = attempt->out;
    const SQLSMALLINT outLength = attempt->outLength;
    m_open = true;
    m_completed = fromWide(out.constData(), qBound<qsizetype>(0, qsizetype(outLength), out.size() - 1));
    // The label is derived from what the user gave: "(local)" stays "(local)" there. What FreeTDS
    // hands back is the string in its own syntax, which the readers here would misread.
    if (m_completed.isEmpty() || m_completed == sent)
        m_completed = standard;
    if (ConnectionString::attribute(driverString, QStringLiteral("Server"))
        != ConnectionString::attribute(connectionString, QStringLiteral("Server")))
        m_completed = ConnectionString::withAttribute(
            m_completed, QStringLiteral("Server"),
            ConnectionString::attribute(connectionString, QStringLiteral("Server")));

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
#ifndef Q_OS_WIN
    // FreeTDS cannot read a value holding "};" in a connection string: such a database is
    // entered after the login, by name, as a USE statement does it.
    if (database.contains(QLatin1String("};"))) {
        open(connectionString, loginTimeoutSeconds);
        try {
            OdbcStatement use(*this);
            use.execute(QStringLiteral("USE ") + quoteIdentifier(database));
        } catch (const DbError& e) {
            close();
            // Read as the open of a named database: a refusal (916, 4060) stays one.
            throw DbError::fromDiagnostics(e.records(), DbError::Phase::Connect, e.description());
        }
        return;
    }
#endif
    open(ConnectionString::withDatabase(connectionString, database), loginTimeoutSeconds);
}

void OdbcConnection::close() noexcept
{
    if (!m_handle)
        return;
    if (m_open) {
        // A driver may refuse to disconnect in the middle of a transaction (25000).
        if (!m_autoCommit)
            SQLEndTran(SQL_HANDLE_DBC, m_handle, SQL_ROLLBACK);
        SQLDisconnect(m_handle);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, m_handle);
    m_handle = nullptr;
    m_open = false;
    m_autoCommit = true;
    m_completed.clear();
    m_serverName.clear();
}

void OdbcConnection::setAutoCommit(bool on)
{
    if (!m_open)
        throw DbError(ErrorInfo{ErrorCode::Unspecified, QStringLiteral("The connection is not open.")}, {});
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    check(SQLSetConnectAttrW(m_handle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value),
                             SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, m_handle, DbError::Phase::Statement, "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
    m_autoCommit = on;
}

void OdbcConnection::rollback()
{
    if (!m_open)
        throw DbError(ErrorInfo{ErrorCode::Unspecified, QStringLiteral("The connection is not open.")}, {});
    check(SQLEndTran(SQL_HANDLE_DBC, m_handle, SQL_ROLLBACK), SQL_HANDLE_DBC, m_handle,
          DbError::Phase::Statement, "SQLEndTran(SQL_ROLLBACK)");
}

} // namespace kelvaro
