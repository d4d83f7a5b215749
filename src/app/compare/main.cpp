// kelvaroscan-compare: the schema comparison of the desktop program, without a display, for
// scripts and CI. Exit status as diff has it: 0 no differences, 1 differences, 2 trouble.
#include "app/compare/FilteredCompareSource.h"
#include "app/compare/TableArgument.h"
#include "app/compare/TableFilter.h"
#include "app/compare/TerminalProgress.h"
#include "app/compare/TerminalTrust.h"
#include "core/browser/ComboList.h"
#include "core/browser/ItemList.h"
#include "core/browser/ListExporter.h"
#include "core/browser/SafeFile.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CatalogCompareSource.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/SnapshotCompareSource.h"
#include "core/compare/SnapshotError.h"
#include "core/compare/SnapshotFile.h"
#include "core/compare/SnapshotWriter.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"
#include "core/odbc/EncryptedLogin.h"
#include "core/odbc/FreeTdsConfig.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/ServerTrustStore.h"
#include "core/report/CompareReport.h"
#include "core/report/CompareReportData.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "core/shell/SettingsStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

using namespace kelvaro;

namespace {

constexpr int NoDifferences = 0;
constexpr int Differences = 1;
constexpr int Trouble = 2;

const char* const Program = "kelvaroscan-compare";

const char* const HelpText = R"(Usage: kelvaroscan-compare SYSTEM-1 [SYSTEM-2] [OPTIONS]

Compares the tables and columns of two SQL Server databases (and, when asked, their
indexes, check constraints and foreign keys) as the Compare window of Kelvaroscan does,
and writes a report. It only reads the catalogs; nothing on either server is changed.

Each system is a data source name or a server, a database and, optionally, one table:
  --dsn1 NAME, --dsn2 NAME          an ODBC data source (its server and port)
  --server1 HOST, --server2 HOST    a server: "host", "host,port" or "host\instance"
  --database1 NAME, --database2 NAME
  --table1 NAME, --table2 NAME      one table on each side (compared whatever their names);
                                    without them, all tables, paired by name
System 2 takes system 1's data source or server, database, table and login unless given;
at least one of them must be given (naming the same database compares it with itself).

Login, per side (SQL Server authentication with a user, Windows (Kerberos) without):
  --user1 NAME, --user2 NAME        SQL Server authentication as this login
  --password-env1 VAR, --password-env2 VAR
                                    the environment variable holding the password
                                    (default KELVAROSCAN_PASSWORD1 / KELVAROSCAN_PASSWORD2;
                                    system 2 on system 1's server and login uses system 1's
                                    password when its own variable is not set)
  Passwords are never taken as arguments, where other users can read them. Without the
  variable the password is asked for on the terminal, without echo.
  --login-timeout SECONDS           give up a login after this long (default 15)
  --query-timeout SECONDS           give up when a server has not answered a catalog
                                    statement for this long (default 120)

Encryption, per server side (a data source encrypts as its odbc.ini entry says):
  --encrypt1 MODE, --encrypt2 MODE  verify: encrypted, the certificate checked against the
                                    system's certificate authorities (or --ca-file) and the
                                    host name; trust: encrypted, the server's own certificate
                                    trusted on first use and remembered; optional: encrypted
                                    only if the server asks, not checked (servers without TLS).
                                    Default: the login dialog's choice for the server, else
                                    verify with --ca-file, trust with --trust-certificate,
                                    else optional, as before these options existed (nightly
                                    jobs should say verify). A refused certificate is never
                                    bypassed.
  --ca-file1 FILE, --ca-file2 FILE  the certificate authorities (PEM) to check against
  --trust-certificate1 SHA256, --trust-certificate2 SHA256
                                    under trust, the fingerprint of a certificate not trusted
                                    yet: trusted when the server's is this one (without the
                                    option, asked on a terminal, else refused)
  --forget-certificate SERVER       forget the certificate trusted for SERVER, and end

What to compare:
  --indexes, --constraints, --foreign-keys
                                    also compare indexes, check constraints, foreign keys
  --all-details                     all three
  --views, --procedures, --functions, --triggers
                                    also compare views, stored procedures, functions,
                                    triggers: paired by owner and name, equal when their
                                    texts are the same T-SQL (layout, brackets, letter case,
                                    CREATE or ALTER and the object's own name do not count)
  --all-objects                     all four
  --ignore-comments                 comments in definitions do not count, and check
                                    constraints compare as T-SQL instead of letter for letter
  --include PATTERN, --exclude PATTERN
                                    compare only tables matching an include pattern (any
                                    table when none is given) and no exclude pattern;
                                    shell-style (* ? [abc] [!abc]), case-sensitive, each
                                    option may be given several times; all-tables runs only

Report:
  --format html|csv|json|text       default: from the --output file's extension (.html,
                                    .htm, .csv, .json, .txt; another one is an error), else
                                    text (text: the differences only, one a line, sorted)
  --output FILE                     write the report to FILE (whole, or not at all) instead
                                    of standard output; "-" is standard output
  --differences-only                leave matched rows out of html, csv and json (the
                                    counts stay those of the whole result)
  --quiet                           no progress on standard error, even on a terminal
  --help                            this text
  --version                         the program's version

Schema snapshots (a database's schema in a file, to compare against without its server):
  --save-snapshot FILE              save system 1 (all its tables and, with --indexes,
                                    --constraints, --foreign-keys or --all-details, its
                                    details, with --views ... --all-objects those kinds of
                                    objects) to FILE instead of comparing; exit 0 when saved
  --snapshot1 FILE, --snapshot2 FILE
                                    take system 1 or system 2 from a snapshot file instead
                                    of a server (its database is the snapshot's; --table1 /
                                    --table2 choose among its tables); a system 2 beside a
                                    snapshot of system 1 names its own server, and takes
                                    the snapshot's database unless --database2 is given

Exit status: 0 no differences, 1 differences, 2 trouble (bad arguments, a failed login, a
catalog that could not be read, a server silent past --query-timeout, an interrupted run
(SIGINT, SIGTERM: the running statements are cancelled at once), a closed output pipe):
then no report is written.

Example: compare last year's database with the current one, everything, as HTML:
  KELVAROSCAN_PASSWORD1='...' kelvaroscan-compare --server1 dbhost,1433 --user1 sa \
      --database1 OrderEntry_v1 --database2 OrderEntry --all-details \
      --exclude 'tmp*' --output changes.html

Example: the nightly drift check of production against the released schema:
  kelvaroscan-compare --server1 dbhost --user1 sa --database1 OrderEntry \
      --save-snapshot release.json --all-details --all-objects       # at the release
  kelvaroscan-compare --server1 dbhost --user1 monitor --database1 OrderEntry \
      --snapshot2 release.json --all-details --all-objects --output drift.html
)";

std::atomic<bool> g_interrupted{false};
// Set by whichever thread ends the program first, so that only one of them says why.
std::atomic<bool> g_ending{false};
// True while the comparison runs: then an interrupt first cancels its statements.
std::atomic<bool> g_running{false};

// The terminal's settings while the password prompt has turned echo off, to put back on the way out.
std::mutex g_terminalMutex;
std::optional<termios> g_savedTerminal;

// How long an interrupted run may take to cancel its statements before the program ends anyway.
constexpr int InterruptGraceMs = 1000;

[[noreturn]] void endInterrupted()
{
    if (!g_ending.exchange(true)) {
        {
            std::lock_guard lock(g_terminalMutex);
            if (g_savedTerminal)
                tcsetattr(STDIN_FILENO, TCSANOW, &*g_savedTerminal);
        }
        std::fprintf(stderr, "%s: interrupted: no report written\n", Program);
        std::fflush(stderr);
    }
    // Workers may still wait on a silent server: nothing is torn down under them.
    std::_Exit(2);
}

// SIGINT and SIGTERM are taken by a thread of their own (blocked everywhere else): the run is
// told to stop, which cancels its statements, and the program ends at once, whatever it waits for.
void watchSignals(sigset_t set)
{
    int signal = 0;
    if (sigwait(&set, &signal) != 0)
        return;
    g_interrupted.store(true);
    for (int waited = 0; g_running.load() && waited < InterruptGraceMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    endInterrupted();
}

void printErr(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", Program, text.toLocal8Bit().constData());
}

// The system's reason as the end of a sentence: "Permission denied" becomes "permission denied".
QString asSentenceEnd(QString reason)
{
    if (reason.size() > 1 && reason.at(0).isUpper() && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    return reason;
}

int usageError(const QString& text)
{
    printErr(text);
    std::fprintf(stderr, "Try '%s --help'.\n", Program);
    return Trouble;
}

// Every message the core would put in a box goes to standard error; any of them means the
// result cannot be trusted.
class StderrSink : public MessageSink {
public:
    explicit StderrSink(TerminalProgress*& progress) : m_progress(progress) {}
    MessageAnswer show(const MessageRequest& request) override
    {
        ++m_count;
        if (m_progress)
            m_progress->finish();
        QString text = request.text.trimmed();
        text.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
        printErr(CompareReport::textField(text));
        return request.buttons == MessageButtons::YesNo || request.buttons == MessageButtons::YesNoCancel
                   ? MessageAnswer::No
                   : MessageAnswer::Cancel;
    }
    int count() const { return m_count; }

private:
    TerminalProgress*& m_progress;
    int m_count = 0;
};

// A catalog list wanted before the run (one table on each side), read on a thread of its own so
// that the statement deadline holds there too: the fillers have none, and a silent server would
// hold the program for ever. The thread touches only what it shares here; its messages are
// replayed by the caller.
struct TableListing {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
    QStringList names;
    QStringList owners;
    QList<MessageRequest> messages;
};

class BufferSink : public MessageSink {
public:
    explicit BufferSink(QList<MessageRequest>& out) : m_out(out) {}
    MessageAnswer show(const MessageRequest& request) override
    {
        m_out << request;
        return request.buttons == MessageButtons::YesNo || request.buttons == MessageButtons::YesNoCancel
                   ? MessageAnswer::No
                   : MessageAnswer::Cancel;
    }

private:
    QList<MessageRequest>& m_out;
};

// The user tables of the database, as FillCbTable lists them, or nothing when the deadline
// passed first.
std::shared_ptr<TableListing> listTables(const DBConnection& connection, const QString& database,
                                         std::chrono::seconds deadline)
{
    auto listing = std::make_shared<TableListing>();
    auto run = [listing, copy = DBConnection(connection), database]() mutable {
        ComboList names;
        QList<MessageRequest> messages;
        BufferSink sink(messages);
        const bool ok = copy.FillCbTable(names, database, sink);
        std::lock_guard lock(listing->mutex);
        listing->ok = ok;
        listing->names = names.items();
        for (int i = 0; i < names.ListCount(); ++i)
            listing->owners << names.ItemTag(i);
        listing->messages = messages;
        listing->done = true;
        listing->finished.notify_all();
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        run();
    }
    std::unique_lock lock(listing->mutex);
    if (!listing->finished.wait_for(lock, deadline, [&] { return listing->done; }))
        return nullptr;
    return listing;
}

// A password-looking argument is refused before anything else is read, and never echoed.
bool looksLikePassword(const QString& arg)
{
    static const QRegularExpression re(
        QStringLiteral("\\A--?(p|pw|pwd|pass|passwd|password)(-?[12])?(=.*)?\\z"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(arg).hasMatch();
}

std::optional<QString> promptPassword(const QString& prompt)
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
    std::fflush(stderr);
    termios old {};
    const bool haveTerm = tcgetattr(STDIN_FILENO, &old) == 0;
    if (haveTerm) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        std::lock_guard lock(g_terminalMutex);
        g_savedTerminal = old;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    if (haveTerm) {
        std::lock_guard lock(g_terminalMutex);
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        g_savedTerminal.reset();
    }
    if (!ok)
        return std::nullopt;
    return QString::fromLocal8Bit(line.c_str());
}

struct Side {
    QString dsn;
    QString server;
    QString database;
    QString table;
    QString user;
    QString passwordEnv;
    QString password;
    std::optional<EncryptionMode> encryption;
    QString caFile;
    QString fingerprint;
    QString secured; // the connection string EncryptedLogin made for a server

    QString label() const { return dsn.isEmpty() ? server : QStringLiteral("DSN=") + dsn; }
    QString connectionString() const
    {
        if (!dsn.isEmpty())
            return user.isEmpty() ? ConnectionString::forDataSource(dsn)
                                  : ConnectionString::forDataSource(dsn, user, password);
        if (!secured.isEmpty())
            return secured;
        return ConnectionString::forServer(server, user, password);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (| head) makes the write fail, which is told and ends in status 2.
    std::signal(SIGPIPE, SIG_IGN);
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        // Before any other thread exists, so that every thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(watchSignals, set).detach();
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(Program));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (looksLikePassword(arguments[i]))
            return usageError(QStringLiteral(
                "passwords are not taken on the command line, where other users of this computer can "
                "read them: put the password in KELVAROSCAN_PASSWORD1 (and KELVAROSCAN_PASSWORD2), or "
                "leave them unset to be asked on the terminal"));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    auto valueOption = [](const char* name) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    };
    auto flag = [](const char* name) { return QCommandLineOption(QString::fromLatin1(name)); };
    const char* const valueNames[] = {"dsn1", "dsn2", "server1", "server2", "database1", "database2",
                                      "table1", "table2", "user1", "user2", "password-env1", "password-env2",
                                      "login-timeout", "query-timeout", "include", "exclude", "format", "output",
                                      "encrypt1", "encrypt2", "ca-file1", "ca-file2", "trust-certificate1",
                                      "trust-certificate2", "forget-certificate"};
    const char* const flagNames[] = {"indexes", "constraints", "foreign-keys", "all-details",
                                     "differences-only", "quiet", "help", "version",
                                     "views", "procedures", "functions", "triggers", "all-objects",
                                     "ignore-comments"};
    for (const char* name : valueNames)
        parser.addOption(valueOption(name));
    const char* const snapshotNames[] = {"snapshot1", "snapshot2", "save-snapshot"};
    for (const char* name : snapshotNames)
        parser.addOption(valueOption(name));
    for (const char* name : flagNames)
        parser.addOption(flag(name));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(HelpText, stdout);
        return NoDifferences;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", Program, KELVARO_VERSION);
        return NoDifferences;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '") + parser.positionalArguments().first()
                          + QStringLiteral("'"));
    for (const char* name : valueNames) {
        const QString option = QString::fromLatin1(name);
        if (option != QLatin1String("include") && option != QLatin1String("exclude")
            && parser.values(option).size() > 1)
            return usageError(QStringLiteral("--") + option + QStringLiteral(" given more than once"));
    }
    auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };

    // The pinned certificates and the dialog's choices live in the program's settings.
    SettingsStore settings;
    ServerTrustStore trust(settings);
    if (isSet("forget-certificate")) {
        const QString server = value("forget-certificate").trimmed();
        if (server.isEmpty())
            return usageError(QStringLiteral("--forget-certificate needs a server"));
        printErr(trust.forget(server)
                     ? QStringLiteral("the certificate trusted for %1 is forgotten").arg(server)
                     : QStringLiteral("no certificate is trusted for %1").arg(server));
        return NoDifferences;
    }
    // Snapshot files in place of either system, or system 1 saved to one.
    for (const char* name : snapshotNames) {
        if (parser.values(QString::fromLatin1(name)).size() > 1)
            return usageError(QStringLiteral("--") + QString::fromLatin1(name)
                              + QStringLiteral(" given more than once"));
        if (isSet(name) && value(name).isEmpty())
            return usageError(QStringLiteral("--") + QString::fromLatin1(name)
                              + QStringLiteral(" needs a file name"));
    }
    const QString snapshotFile[2] = {value("snapshot1"), value("snapshot2")};
    const QString saveSnapshot = value("save-snapshot");
    for (int s = 0; s < 2; ++s) {
        if (snapshotFile[s].isEmpty())
            continue;
        const QByteArray n = QByteArray::number(s + 1);
        for (const QByteArray& option :
             {"dsn" + n, "server" + n, "database" + n, "user" + n, "password-env" + n})
            if (isSet(option.constData()))
                return usageError(
                    QStringLiteral(
                        "system %1 comes from its snapshot: --%2 does not go with --snapshot%1")
                        .arg(s + 1)
                        .arg(QString::fromLatin1(option)));
    }
    if (!saveSnapshot.isEmpty()) {
        for (const char* option :
             {"snapshot1", "snapshot2", "dsn2", "server2", "database2", "table1", "table2", "user2",
              "password-env2", "include", "exclude", "format", "output", "differences-only"})
            if (isSet(option))
                return usageError(
                    QStringLiteral(
                        "--save-snapshot saves all tables of system 1 and compares nothing: "
                        "--%1 does not go with it")
                        .arg(QString::fromLatin1(option)));
    }
    SchemaSnapshot snapshot[2];
    for (int s = 0; s < 2; ++s) {
        if (snapshotFile[s].isEmpty())
            continue;
        try {
            snapshot[s] = SnapshotFile::read(snapshotFile[s]);
        } catch (const SnapshotError& e) {
            printErr(e.description());
            return Trouble;
        }
    }

    Side sides[2];
    for (int s = 0; s < 2; ++s) {
        const QByteArray n = QByteArray::number(s + 1);
        sides[s].dsn = value(("dsn" + n).constData());
        sides[s].server = value(("server" + n).constData());
        sides[s].database = value(("database" + n).constData());
        sides[s].table = value(("table" + n).constData());
        sides[s].user = value(("user" + n).constData());
        sides[s].passwordEnv = isSet(("password-env" + n).constData())
                                   ? value(("password-env" + n).constData())
                                   : QStringLiteral("KELVAROSCAN_PASSWORD") + QString::fromLatin1(n);
    }
    for (int s = 0; s < 2; ++s) {
        const QByteArray n = QByteArray::number(s + 1);
        Side& side = sides[s];
        if (isSet(("encrypt" + n).constData())) {
            side.encryption = EncryptionModes::fromName(value(("encrypt" + n).constData()));
            if (!side.encryption)
                return usageError(
                    QStringLiteral("--encrypt%1 takes verify, trust or optional, not '%2'")
                        .arg(s + 1)
                        .arg(value(("encrypt" + n).constData())));
        }
        side.caFile = value(("ca-file" + n).constData());
        if (isSet(("trust-certificate" + n).constData())) {
            side.fingerprint = ServerCertificate::normalizedFingerprint(
                value(("trust-certificate" + n).constData()));
            if (side.fingerprint.isEmpty())
                return usageError(
                    QStringLiteral(
                        "--trust-certificate%1 takes a SHA-256 fingerprint: 64 hex digits, "
                        "with or without colons")
                        .arg(s + 1));
        }
        if (!side.dsn.isEmpty()
            && (side.encryption || !side.caFile.isEmpty() || !side.fingerprint.isEmpty()))
            return usageError(
                QStringLiteral(
                    "system %1: a data source encrypts as its odbc.ini entry says; "
                    "--encrypt%1, --ca-file%1 and --trust-certificate%1 go with --server%1")
                    .arg(s + 1));
    }
    for (int s = 0; s < 2; ++s) {
        if (snapshotFile[s].isEmpty())
            continue;
        sides[s].server = snapshotFile[s];
        sides[s].database = snapshot[s].origin.database;
    }
    if (!snapshotFile[0].isEmpty() && snapshotFile[1].isEmpty() && sides[1].dsn.isEmpty()
        && sides[1].server.isEmpty())
        return usageError(QStringLiteral(
            "system 1 is a snapshot: system 2 needs --dsn2, --server2 or --snapshot2"));
    if (!sides[0].dsn.isEmpty() && !sides[0].server.isEmpty())
        return usageError(QStringLiteral("system 1: give --dsn1 or --server1, not both"));
    if (!sides[1].dsn.isEmpty() && !sides[1].server.isEmpty())
        return usageError(QStringLiteral("system 2: give --dsn2 or --server2, not both"));
    if (sides[0].dsn.isEmpty() && sides[0].server.isEmpty())
        return usageError(QStringLiteral("system 1: --dsn1 or --server1 is needed"));
    if (sides[0].database.isEmpty())
        return usageError(QStringLiteral("system 1: --database1 is needed"));
    if (!sides[1].table.isEmpty() && sides[0].table.isEmpty())
        return usageError(QStringLiteral("--table2 needs --table1"));
    const bool sameServer = sides[1].dsn.isEmpty() && sides[1].server.isEmpty();
    if (sameServer) {
        sides[1].dsn = sides[0].dsn;
        sides[1].server = sides[0].server;
        if (!isSet("user2"))
            sides[1].user = sides[0].user;
        if (!sides[1].encryption)
            sides[1].encryption = sides[0].encryption;
        if (sides[1].caFile.isEmpty())
            sides[1].caFile = sides[0].caFile;
        if (sides[1].fingerprint.isEmpty())
            sides[1].fingerprint = sides[0].fingerprint;
    }
    if (sides[1].database.isEmpty())
        sides[1].database = sides[0].database;
    if (sides[0].table.isEmpty())
        sides[0].table = sides[1].table = QStringLiteral("(All Tables)");
    else if (sides[1].table.isEmpty())
        sides[1].table = sides[0].table;
    const bool allTables = sides[0].table.toUpper() == QLatin1String("(ALL TABLES)");
    if (allTables && sides[1].table.toUpper() != QLatin1String("(ALL TABLES)"))
        return usageError(QStringLiteral("--table2 needs --table1 to name a table as well"));
    if (!allTables && sides[1].table.toUpper() == QLatin1String("(ALL TABLES)"))
        return usageError(QStringLiteral("--table1 names a table: --table2 must name one too"));
    const bool anySnapshot = !snapshotFile[0].isEmpty() || !snapshotFile[1].isEmpty();
    // Only a system 2 made of system 1's values alone is a mistake; one the user named, even as
    // system 1, is compared (as diff compares a file with itself).
    const bool system2Given = isSet("dsn2") || isSet("server2") || isSet("database2")
                              || isSet("table2") || isSet("user2");
    if (!system2Given && !anySnapshot && saveSnapshot.isEmpty())
        return usageError(QStringLiteral("both systems are the same database: give --database2, --server2 or --dsn2"));

    const QStringList include = parser.values(QStringLiteral("include"));
    const QStringList exclude = parser.values(QStringLiteral("exclude"));
    if ((!include.isEmpty() || !exclude.isEmpty()) && !allTables)
        return usageError(QStringLiteral("--include and --exclude choose among all tables; they do not go with --table1"));
    for (const QString& p : include + exclude)
        if (p.isEmpty())
            return usageError(QStringLiteral("an empty table pattern"));

    int loginTimeout = OdbcConnection::DefaultLoginTimeout;
    if (isSet("login-timeout")) {
        bool ok = false;
        loginTimeout = value("login-timeout").toInt(&ok);
        if (!ok || loginTimeout < 1 || loginTimeout > 3600)
            return usageError(QStringLiteral("--login-timeout takes whole seconds from 1 to 3600"));
    }

    int queryTimeout = 120;
    if (isSet("query-timeout")) {
        bool ok = false;
        queryTimeout = value("query-timeout").toInt(&ok);
        if (!ok || queryTimeout < 1 || queryTimeout > 86400)
            return usageError(
                QStringLiteral("--query-timeout takes whole seconds from 1 to 86400"));
    }

    CompareOptions options;
    options.compareIndex = isSet("indexes") || isSet("all-details");
    options.compareConstraint = isSet("constraints") || isSet("all-details");
    options.compareForeignKey = isSet("foreign-keys") || isSet("all-details");
    options.compareViews = isSet("views") || isSet("all-objects");
    options.compareProcedures = isSet("procedures") || isSet("all-objects");
    options.compareFunctions = isSet("functions") || isSet("all-objects");
    options.compareTriggers = isSet("triggers") || isSet("all-objects");
    options.ignoreComments = isSet("ignore-comments");
    for (int s = 0; s < 2; ++s) {
        if (snapshotFile[s].isEmpty())
            continue;
        const QString missing = SnapshotCompareSource::unsupported(snapshot[s], options);
        if (!missing.isEmpty()) {
            printErr(snapshotFile[s] + QStringLiteral(": ") + missing);
            return Trouble;
        }
    }

    const QString output = value("output");
    // "-" is standard output, as for most tools.
    const bool toStdout = output.isEmpty() || output == QLatin1String("-");
    ReportFormat format = ReportFormat::Text;
    if (isSet("format")) {
        const auto named = ReportFormats::fromName(value("format"));
        if (!named)
            return usageError(QStringLiteral("--format takes html, csv, json or text, not '") + value("format")
                              + QStringLiteral("'"));
        format = *named;
    } else if (!toStdout && !QFileInfo(output).suffix().isEmpty()) {
        const auto byName = ReportFormats::fromFileName(output);
        if (!byName)
            return usageError(
                QStringLiteral("--output ") + CompareReport::textField(output)
                + QStringLiteral(": the extension .")
                + CompareReport::textField(QFileInfo(output).suffix())
                + QStringLiteral(
                    " names no report format; use .html, .csv, .json or .txt, or give --format"));
        format = *byName;
    }
    if (isSet("output") && output.isEmpty())
        return usageError(QStringLiteral("--output needs a file name"));

    // Passwords: the side's variable, system 1's for the same login, or the terminal.
    for (int s = 0; s < 2; ++s) {
        Side& side = sides[s];
        if (side.user.isEmpty() || !snapshotFile[s].isEmpty()
            || (s == 1 && !saveSnapshot.isEmpty()))
            continue; // Windows (Kerberos) authentication, a snapshot, or nobody
        const QByteArray env = side.passwordEnv.toLocal8Bit();
        if (qEnvironmentVariableIsSet(env.constData())) {
            side.password = qEnvironmentVariable(env.constData());
            continue;
        }
        if (s == 1 && sides[0].label() == side.label() && sides[0].user == side.user && !isSet("password-env2")) {
            side.password = sides[0].password;
            continue;
        }
        const auto typed = promptPassword(QStringLiteral("Password for %1 on %2 (system %3): ")
                                              .arg(side.user, side.label())
                                              .arg(s + 1));
        if (!typed) {
            printErr(QStringLiteral("system %1: no password: set %2, or run on a terminal to be asked")
                         .arg(s + 1)
                         .arg(side.passwordEnv));
            return Trouble;
        }
        side.password = *typed;
    }

    // Encrypted as each side asks, the certificate read and checked before any login; one side
    // after the other, since either may ask on the terminal.
    try {
        FreeTdsConfig::shared();
    } catch (const DbError& e) {
        printErr(e.description());
        return Trouble;
    }
    for (int s = 0; s < 2; ++s) {
        Side& side = sides[s];
        if (!side.dsn.isEmpty() || !snapshotFile[s].isEmpty())
            continue;
        // Scripts written before the choice existed keep working: without an option or a choice
        // remembered for the server, a side encrypts as it always did, when the server asks. A CA
        // file or a fingerprint given for the side says what the user wants checked.
        const EncryptionMode fallback = !side.fingerprint.isEmpty() ? EncryptionMode::Trust
                                        : !side.caFile.isEmpty()    ? EncryptionMode::Verify
                                                                    : EncryptionMode::Optional;
        const EncryptionMode mode = side.encryption.value_or(trust.mode(side.server, fallback));
        const QString caFile = side.caFile.isEmpty() ? trust.caFile(side.server) : side.caFile;
        TerminalTrust ask(s + 1, side.fingerprint);
        try {
            side.secured =
                EncryptedLogin::prepare(side.server, side.user, side.password, mode, caFile, trust,
                                        std::ref(ask), std::chrono::seconds(loginTimeout))
                    .connectionString;
        } catch (const DbError& e) {
            const QString hint = ask.refusalHint();
            QString text = hint.isEmpty() ? e.description() : hint;
            text.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
            printErr(QStringLiteral("system %1 (%2): ").arg(s + 1).arg(side.label()) + text);
            return Trouble;
        }
    }

    const bool showProgress = !isSet("quiet") && isatty(STDERR_FILENO);
    ProgramValues values;
    TerminalProgress progress(values, showProgress);
    TerminalProgress* progressPointer = &progress;
    StderrSink sink(progressPointer);

    // Log in to each side once before the run, so that a wrong password or a server out of reach
    // is told as such, and no comparison of empty lists passes for a result. Both at once: the
    // run should not wait for two logins in a row.
    bool live[2];
    for (int s = 0; s < 2; ++s)
        live[s] = snapshotFile[s].isEmpty() && (s == 0 || saveSnapshot.isEmpty());
    if (live[0] && live[1])
        progress.note(QStringLiteral("Connecting to ") + sides[0].label() + QStringLiteral(" and ")
                      + sides[1].label());
    else if (live[0] || live[1])
        progress.note(QStringLiteral("Connecting to ") + sides[live[0] ? 0 : 1].label());
    QString loginFailure[2];
    bool failed[2] = {false, false};
    auto login = [&](int s) {
        if (!live[s])
            return;
        try {
            OdbcConnection connection;
            connection.open(sides[s].connectionString(), sides[s].database, loginTimeout);
        } catch (const DbError& e) {
            failed[s] = true;
            loginFailure[s] =
                (e.isRefused() ? QStringLiteral("the login may not open database ")
                                     + sides[s].database + QStringLiteral(": ")
                               : QString())
                + QString(e.description()).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        } catch (const std::exception& e) {
            failed[s] = true;
            loginFailure[s] = QString::fromLocal8Bit(e.what());
        }
        if (failed[s] && loginFailure[s].isEmpty())
            loginFailure[s] = QStringLiteral("the login failed");
    };
    {
        std::thread second(login, 1);
        login(0);
        second.join();
    }
    for (int s = 0; s < 2; ++s) {
        if (!failed[s])
            continue;
        progress.finish();
        printErr(QStringLiteral("system %1 (%2): ").arg(s + 1).arg(sides[s].label())
                 + CompareReport::textField(loginFailure[s]));
        return Trouble;
    }

    DBConnection conn[2];
    for (int s = 0; s < 2; ++s) {
        conn[s].setDSN(!sides[s].dsn.isEmpty());
        conn[s].setServer(sides[s].label());
        conn[s].setDatabase(sides[s].database);
        conn[s].setTable(sides[s].table);
        conn[s].setConnectionString(live[s] ? sides[s].connectionString() : QString());
    }

    if (!saveSnapshot.isEmpty()) {
        progress.note(QStringLiteral("Saving a snapshot of ") + sides[0].label()
                      + QStringLiteral(" - ") + sides[0].database);
        SnapshotWriter::Options writing;
        writing.details = options.any();
        writing.objectKinds.clear();
        for (const ObjectKind kind : AllObjectKinds)
            if (options.compareObjects(kind))
                writing.objectKinds << kind;
        writing.tuning.statementTimeout = std::chrono::seconds(queryTimeout);
        writing.cancelled = [] { return g_interrupted.load(); };
        // An interrupt stops the reading (its statements cancelled) and ends the program.
        g_running.store(true);
        if (g_interrupted.load())
            endInterrupted();
        const std::optional<SchemaSnapshot> taken = SnapshotWriter::take(conn[0], sink, writing);
        if (g_interrupted.load())
            endInterrupted();
        g_running.store(false);
        progress.finish();
        if (!taken) {
            printErr(QStringLiteral("the database could not be read whole: no snapshot written"));
            return Trouble;
        }
        try {
            SnapshotFile::write(saveSnapshot, *taken);
        } catch (const SnapshotError& e) {
            printErr(e.description());
            return Trouble;
        }
        if (showProgress)
            std::fprintf(stderr, "%lld tables saved to %s\n",
                         static_cast<long long>(taken->tables.size()),
                         saveSnapshot.toLocal8Bit().constData());
        return NoDifferences;
    }

    // One table on each side: it must be there, or two empty definitions would pass for equal.
    if (!allTables) {
        for (int s = 0; s < 2; ++s) {
            ComboList names;
            if (!live[s]) {
                for (const SnapshotTable& table : snapshot[s].tables)
                    names.AddItem(table.name, table.owner);
            } else {
                const std::shared_ptr<TableListing> listing =
                    listTables(conn[s], sides[s].database,
                               std::chrono::seconds(loginTimeout + OdbcConnection::LoginDeadlineMargin + queryTimeout));
                if (!listing) {
                    progress.finish();
                    printErr(QStringLiteral("system %1 (%2): the server did not answer within %3 seconds: no report written")
                                 .arg(s + 1)
                                 .arg(sides[s].label())
                                 .arg(queryTimeout));
                    std::fflush(stderr);
                    // The listing thread still waits on the server: nothing is torn down under it.
                    std::_Exit(Trouble);
                }
                for (const MessageRequest& message : listing->messages)
                    sink.show(message);
                for (qsizetype i = 0; i < listing->names.size(); ++i)
                    names.AddItem(listing->names[i], listing->owners.value(i));
                if (!listing->ok || sink.count() > 0)
                    return Trouble;
            }
            const TableArgument chosen = TableArgument::choose(names, sides[s].table);
            if (chosen.outcome == TableArgument::Outcome::Missing) {
                printErr(QStringLiteral("system %1: database %2 has no user table %3")
                             .arg(s + 1)
                             .arg(CompareReport::textField(sides[s].database), CompareReport::textField(sides[s].table)));
                return Trouble;
            }
            if (chosen.outcome == TableArgument::Outcome::Ambiguous) {
                QStringList choices;
                for (const QString& owner : chosen.owners)
                    choices << CompareReport::textField(owner + QLatin1Char('.') + sides[s].table);
                printErr(QStringLiteral("system %1: database %2 has several tables named %3; name one of %4")
                             .arg(s + 1)
                             .arg(CompareReport::textField(sides[s].database), CompareReport::textField(sides[s].table),
                                  choices.join(QStringLiteral(", "))));
                return Trouble;
            }
            // Named as owner.table: the connection object holds the two apart.
            if (chosen.name.compare(sides[s].table, Qt::CaseInsensitive) != 0)
                conn[s].setTable(chosen.name);
            conn[s].setTableOwner(chosen.owner);
        }
    }

    auto yield = [&values] {
        if (g_interrupted.load())
            values.UserCancelled = true;
    };

    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    CompareEngine engine(conn[0], conn[1], values, sink);
    engine.setOptions(options);
    engine.setYield(yield);
    CompareTuning tuning = engine.tuning();
    tuning.statementTimeout = std::chrono::seconds(queryTimeout);
    engine.setTuning(tuning);
    std::unique_ptr<CatalogCompareSource> catalog;
    std::unique_ptr<FilteredCompareSource> filtered;
    std::unique_ptr<SnapshotCompareSource> fromSnapshots;
    CompareSource* source = nullptr;
    const auto stopTest = [&values] { return g_interrupted.load() || values.UserCancelled; };
    if (anySnapshot) {
        // The live side, if any, fetched alone; the snapshot side read from its file.
        if (live[0] || live[1]) {
            catalog = std::make_unique<CatalogCompareSource>(conn[live[0] ? 0 : 1], sink,
                                                             engine.tuning(), yield);
            catalog->setStopTest(stopTest);
        }
        fromSnapshots = std::make_unique<SnapshotCompareSource>(
            live[0] ? nullptr : &snapshot[0], live[1] ? nullptr : &snapshot[1], catalog.get());
        source = fromSnapshots.get();
    }
    if (!include.isEmpty() || !exclude.isEmpty()) {
        if (!source) {
            catalog = std::make_unique<CatalogCompareSource>(conn[0], conn[1], sink,
                                                             engine.tuning(), yield);
            catalog->setStopTest(stopTest);
            source = catalog.get();
        }
        filtered = std::make_unique<FilteredCompareSource>(*source, TableFilter(include, exclude));
        source = filtered.get();
    }
    if (source)
        engine.setSource(source);
    ItemList lvSystem1;
    ItemList lvSystem2;
    const QString title1 = sides[0].label() + QStringLiteral(" - ") + sides[0].database + QStringLiteral(" - ") + sides[0].table;
    const QString title2 = sides[1].label() + QStringLiteral(" - ") + sides[1].database + QStringLiteral(" - ") + sides[1].table;
    g_running.store(true);
    if (g_interrupted.load())
        endInterrupted();
    const CompareOutcome outcome = engine.CompareDatabases(lvSystem1, lvSystem2, progress, title1, title2);
    if (g_interrupted.load()) {
        // The cancel requests are under way on threads of their own: a moment for them to leave.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        endInterrupted();
    }
    g_running.store(false);
    progress.finish();
    if (outcome != CompareOutcome::Finished || sink.count() > 0) {
        printErr(QStringLiteral("the comparison did not complete: no report written"));
        return Trouble;
    }

    CompareReportInput input;
    input.system1 = &lvSystem1;
    input.system2 = &lvSystem2;
    for (int s = 0; s < 2; ++s)
        input.sides[s] = {sides[s].label(), sides[s].database, sides[s].table};
    input.options = options;
    input.startedAt = startedAt;
    input.outcome = outcome;
    input.differencesOnly = isSet("differences-only");
    input.includePatterns = include;
    input.excludePatterns = exclude;
    input.objects = &engine.objectPairs();
    const CompareReportData data(input);
    if (toStdout) {
        // The report goes out as it is written, never whole in memory.
        QFile out;
        errno = 0;
        bool written = out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered)
                       && CompareReport::write(out, data, format);
        const int error = errno;
        written = std::fflush(stdout) == 0 && written;
        if (!written) {
            printErr(QStringLiteral("could not write the report to standard output")
                     + (error ? QStringLiteral(": ")
                                    + asSentenceEnd(QString::fromLocal8Bit(std::strerror(error)))
                              : QString()));
            return Trouble;
        }
    } else {
        try {
            SafeFile::write(output,
                            [&](QIODevice& device) { CompareReport::write(device, data, format); });
        } catch (const ExportError& e) {
            printErr(QStringLiteral("could not write ") + CompareReport::textField(output)
                     + QStringLiteral(": ")
                     + asSentenceEnd(e.reason().isEmpty() ? e.description() : e.reason()));
            return Trouble;
        } catch (const std::exception& e) {
            printErr(QStringLiteral("could not write ") + CompareReport::textField(output)
                     + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
            return Trouble;
        }
    }
    if (showProgress)
        std::fprintf(stderr, "%d matched, %d unmatched\n", data.matched(), data.unmatched());
    return data.hasDifferences() ? Differences : NoDifferences;
}
