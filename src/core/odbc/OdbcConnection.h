#pragma once
#include <QString>
#include <memory>

namespace kelvaro {

class OdbcEnvironment;

// One open connection to a server, over an ODBC connection handle. Move-only; the destructor
// closes it quietly. Each catalog call opens its own and lets it go before it returns:
//
//     OdbcConnection conn;
//     conn.open(cs, database);              // throws DbError; e.isRefused() for 4060/916
//     OdbcStatement st(conn);
//     st.execute(QStringLiteral("SELECT Name FROM sysobjects WHERE (Type = 'U') "));
//     while (st.fetch()) names << st.text(0);
//
// Several connections may be open at once (the detail listing keeps three).
class OdbcConnection {
public:
    static constexpr int DefaultLoginTimeout = 15;  // seconds; FreeTDS has no limit of its own
    // Seconds past the login time-out after which a login is abandoned whatever the driver does.
    static constexpr int LoginDeadlineMargin = 5;

    OdbcConnection();                                    // with an environment of its own
    explicit OdbcConnection(std::shared_ptr<OdbcEnvironment> environment);
    ~OdbcConnection();
    OdbcConnection(OdbcConnection&& other) noexcept;
    OdbcConnection& operator=(OdbcConnection&& other) noexcept;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Opens the connection string (SQLDriverConnect, no prompt). A login time-out of 0 means
    // none. Throws DbError (Phase::Connect numbering, see DbError.h). Opening an open connection
    // closes it first. A string without TDS_Version gets "TDS_Version=7.4" appended, unless it
    // names a data source whose entry names a version: with FreeTDS's "auto" a listener that
    // never answers hangs the login for ever. An integrated login (KerberosCredential) without a
    // usable Kerberos ticket throws DbError (ErrorCode::NoCredentials) before the driver is asked.
    //
    // Whatever the driver does, the login is given up LoginDeadlineMargin seconds after its
    // time-out and reported as a server that cannot be reached (ErrorCode::Unspecified); the
    // abandoned handle is freed by the thread that waits for the driver. Called on the program's
    // main thread, a login that takes longer than a moment lets the windows repaint and timers
    // fire while it waits; input events wait until it is over.
    void open(const QString& connectionString, int loginTimeoutSeconds = DefaultLoginTimeout);
    // Opens the connection string followed by ";Database=" and the name, the name brace-quoted
    // when the connection-string syntax needs it. A database the login may not open throws a
    // DbError whose isRefused() is true. A name holding "};", which FreeTDS cannot take in a
    // connection string, is entered with "USE [name]" right after the login instead.
    void open(const QString& connectionString, const QString& database,
              int loginTimeoutSeconds = DefaultLoginTimeout);

    bool isOpen() const { return m_open; }
    // Closes the connection; never throws. Statements made on it must be gone by then. With
    // autocommit off, what the open transaction did is rolled back first.
    void close() noexcept;

    // Autocommit (SQL_ATTR_AUTOCOMMIT, on after open). Off, every statement runs inside a
    // transaction that lasts until rollback(); the driver starts the next one at once. Throws
    // DbError when the driver refuses.
    void setAutoCommit(bool on);
    bool autoCommit() const { return m_autoCommit; }
    // Undoes the open transaction (SQLEndTran with SQL_ROLLBACK). Throws DbError.
    void rollback();

    // The completed connection string of the open connection: what the driver reported, with
    // "Server=" (the server's own name, SQL_SERVER_NAME) and "WSID=" (this machine's host name)
    // appended when it lacks them. It may hold the password: never show or log it.
    const QString& connectionString() const { return m_completed; }
    // The server's own name as the driver reports it (SQL_SERVER_NAME).
    const QString& serverName() const { return m_serverName; }

    void* handle() const { return m_handle; }   // SQLHDBC, for the statements made on it

private:
    std::shared_ptr<OdbcEnvironment> m_environment;
    void* m_handle = nullptr;
    bool m_open = false;
    bool m_autoCommit = true;
    QString m_completed;
    QString m_serverName;
};

} // namespace kelvaro
