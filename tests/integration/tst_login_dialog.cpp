// kelvaro-servers: login
// kelvaro-link: kelvaro_ui
// The login dialog and the browser window end to end: the main window's own login step shows
// the dialog modally, and it logs in through the real FreeTDS driver to the test server.
#include "catalog_support.h"
#include "core/browser/ItemList.h"
#include "core/browser/TreeNode.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/shell/SettingsStore.h"
#include "core/odbc/OdbcConnection.h"
#include "support/ExtraDataSources.h"
#include "support/NoDbError.h"
#include "support/SilentListener.h"
#include "support/TestServer.h"
#include "ui/browser/frmDocument.h"
#include "ui/connection/frmConnection.h"
#include "ui/shell/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelvaro;
using kelvaro::test::RecordingSink;
using kelvaro::test::describeTree;

namespace {

const QString Fixture = QStringLiteral("login");
const QString LoginHint = QStringLiteral("Please make sure your User ID and Password have been entered correctly.");
const QString ServerHint = QStringLiteral("Please make sure that the Server Name has been entered correctly and the "
                                          "SQL Server has started successfully.");

QString locationBlock(const QString& procedure, const QString& module)
{
    return QStringLiteral("Debug Information: Error occured in subroutine ") + procedure
           + QStringLiteral(" of module ") + module + QStringLiteral(".     \r\n\r\n");
}

// A loopback port on which nothing listens: bound once by the system's choice, then let go.
int deadPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

struct Login {
    int dsn = 0;  // position in the data source list; 0 is "(None)"
    QString server;
    bool sqlAuthentication = true;
    QString user;
    QString password;
};

// What one run of the login step left behind.
struct Outcome {
    bool dialogSeen = false;
    bool stayedOpen = false;  // after OK; the run then cancels the dialog
    QString captionWhileOpen;
};

struct Main {
    explicit Main(const QString& dir)
        : store(dir + QStringLiteral("/settings.ini"),
                PasswordProtector(dir + QStringLiteral("/key"), dir + QStringLiteral("/machine-id"))),
          main(store)
    {
        main.setMessageSink(&sink);
        main.setExitHandler([] {});
        main.show();
    }

    // Runs a command of the main window that shows the login dialog; fills the dialog in as
    // the user would and presses OK; cancels it when it stays open.
    Outcome run(const std::function<void()>& command, const Login& login)
    {
        Outcome outcome;
        QTimer::singleShot(0, &main, [&] {
            auto* d = qobject_cast<frmConnection*>(QApplication::activeModalWidget());
            outcome.dialogSeen = d != nullptr;
            if (!d)
                return;
            d->cbDSN->setCurrentIndex(login.dsn);
            if (d->chkSQLAuthentication->isChecked() != login.sqlAuthentication)
                d->chkSQLAuthentication->click();
            d->cbServer->setEditText(login.server);
            d->txtUserName->setText(login.user);
            d->txtPassword->setText(login.password);
            d->cmdOK->click();
            outcome.stayedOpen = d->isVisible();
            if (outcome.stayedOpen) {
                outcome.captionWhileOpen = main.activeDocument()->windowTitle();
                d->cmdCancel->click();
            }
        });
        command();
        return outcome;
    }

    SettingsStore store;
    RecordingSink sink;
    frmMain main;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QStringLiteral("<missing>");
}

} // namespace

class TestLoginDialog : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString dir()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QFile id(m_dir->filePath(QStringLiteral("machine-id")));
        if (id.open(QIODevice::WriteOnly))
            id.write("6c1d0f3a9b8e4d2c8f7a6b5c4d3e2f1a\n");
        return m_dir->path();
    }
    QString address() const { return kelvaro::test::serverAddress(Fixture); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(kelvaro::test::serverPort(Fixture) > 0, qPrintable(kelvaro::test::missingServer(Fixture)));
    }

    void goodLoginFillsTheTree()
    {
        Main m(dir());
        const Outcome o = m.run([&] { m.main.NewConnection(); },
                                {0, address(), true, QStringLiteral("browser"), QStringLiteral("secret")});
        QVERIFY(o.dialogSeen);
        QVERIFY2(!o.stayedOpen, qPrintable(m.sink.texts().join(QStringLiteral("|"))));
        QCOMPARE(m.sink.texts(), QStringList());
        frmDocument* doc = m.main.activeDocument();
        QVERIFY(doc->isConnected());
        QCOMPARE(m.main.values().ConnectedDocumentCount, 1);
        QVERIFY(!m.main.values().LoginCancelled);
        QVERIFY(m.main.mnuToolQuery->isEnabled());
        QVERIFY(m.main.toolbarButton(QStringLiteral("Compare"))->isEnabled());
        QCOMPARE(doc->windowTitle(), QStringLiteral("Connected to ") + address());
        QCOMPARE(describeTree(doc->tvDB()),
                 (QStringList{QStringLiteral("/R:") + address() + QStringLiteral(":1"),
                              QStringLiteral("R/Archive:Archive:2"), QStringLiteral("Archive/ArchiveOldOrders:OldOrders:3"),
                              QStringLiteral("R/Semi;Colon:Semi;Colon:2"),
                              QStringLiteral("Semi;Colon/Semi;Colon<No Permission>:<No Permission>:3"),
                              QStringLiteral("R/Shop:Shop:2"), QStringLiteral("Shop/ShopCustomers:Customers:3"),
                              QStringLiteral("Shop/ShopOrders:Orders:3"), QStringLiteral("R/Vault:Vault:2"),
                              QStringLiteral("Vault/Vault<No Permission>:<No Permission>:3")}));
        // The view shows the databases: the root is expanded.
        QVERIFY(doc->tvDBView()->isExpanded(doc->tvDBView()->model()->index(0, 0)));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // The server typed is remembered, the password is not (the box was off).
        QCOMPARE(m.store.ReadSetting(QStringLiteral("Server1"), QString()), address());
        QVERIFY(m.store.ReadPassword().isEmpty());
    }

    // Blanks typed around the server name are no part of it: the login works and the name is
    // remembered without them.
    void blanksAroundTheServerName()
    {
        Main m(dir());
        const Outcome o = m.run([&] { m.main.NewConnection(); },
                                {0, QStringLiteral("  ") + address() + QStringLiteral(" "), true,
                                 QStringLiteral("browser"), QStringLiteral("secret")});
        QVERIFY(o.dialogSeen);
        QVERIFY2(!o.stayedOpen, qPrintable(m.sink.texts().join(QStringLiteral("|"))));
        QVERIFY(m.main.activeDocument()->isConnected());
        QCOMPARE(m.main.activeDocument()->windowTitle(), QStringLiteral("Connected to ") + address());
        QCOMPARE(m.store.ReadSetting(QStringLiteral("Server1"), QString()), address());
    }

    // A folder where the key file belongs: the password is not remembered, the user is told so
    // once, and the next dialog does not claim otherwise.
    void keyFileThatIsAFolder()
    {
        const QString folder = dir();
        QVERIFY(QDir(folder).mkdir(QStringLiteral("key")));
        Main m(folder);
        QTimer::singleShot(0, &m.main, [&] {
            auto* d = qobject_cast<frmConnection*>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->chkSQLAuthentication->click();
            d->chkSavePassword->click();
            d->cbServer->setEditText(address());
            d->txtUserName->setText(QStringLiteral("browser"));
            d->txtPassword->setText(QStringLiteral("secret"));
            d->cmdOK->click();
            if (d->isVisible())
                d->cmdCancel->click();
        });
        m.main.NewConnection();
        QVERIFY(m.main.activeDocument()->isConnected());
        QCOMPARE(m.sink.requests.size(), 1);
        const QString text = m.sink.requests.constFirst().text;
        QVERIFY2(text.startsWith(QStringLiteral("Your password cannot be remembered: ")), qPrintable(text));
        QVERIFY2(text.contains(folder + QStringLiteral("/key is a folder")), qPrintable(text));
        QVERIFY(m.store.ReadSetting(QStringLiteral("Password"), QString()).isEmpty());

        frmConnection next(m.main);
        QVERIFY(!next.chkSavePassword->isChecked());
        QVERIFY(next.txtPassword->text().isEmpty());
        next.cmdCancel_Click();
        QCOMPARE(m.sink.requests.size(), 1);
        QVERIFY(QFileInfo(folder + QStringLiteral("/key")).isDir());
    }

    // A data source whose server accepts the connection and never answers: the login ends with
    // the time-out, reported as a server that cannot be reached, and the windows go on
    // repainting under the hourglass while it waits.
    void silentDataSourceEndsInTime()
    {
        const kelvaro::test::SilentListener silent;
        QVERIFY(silent.port() > 0);
        const QString name = QStringLiteral("kelvaro-silent-dialog-") + QString::number(silent.port());
        const kelvaro::test::ExtraDataSources sources(kelvaro::test::ExtraDataSources::section(name, silent.port()));
        Main m(dir());
        PaintCounter counter;
        int hourglassTicks = 0;
        qint64 waited = -1;
        QTimer::singleShot(0, &m.main, [&] {
            auto* d = qobject_cast<frmConnection*>(QApplication::activeModalWidget());
            QVERIFY(d);
            const int index = d->cbDSN->findText(name);
            QVERIFY(index > 0);
            d->cbDSN->setCurrentIndex(index);
            d->chkSQLAuthentication->click();
            d->txtUserName->setText(QStringLiteral("browser"));
            d->txtPassword->setText(QStringLiteral("secret"));
            d->installEventFilter(&counter);
            QTimer repaint;
            connect(&repaint, &QTimer::timeout, d, [&] {
                d->update();
                const QCursor* cursor = QApplication::overrideCursor();
                if (cursor && cursor->shape() == Qt::WaitCursor)
                    ++hourglassTicks;
            });
            repaint.start(50);
            QElapsedTimer clock;
            clock.start();
            d->cmdOK->click();
            waited = clock.elapsed();
            repaint.stop();
            d->removeEventFilter(&counter);
            if (d->isVisible())
                d->cmdCancel->click();
        });
        m.main.NewConnection();
        const qint64 limit = (OdbcConnection::DefaultLoginTimeout + OdbcConnection::LoginDeadlineMargin) * 1000;
        QVERIFY2(waited > 0 && waited < limit + 2000, qPrintable(QString::number(waited)));
        QVERIFY(!m.main.activeDocument()->isConnected());
        QCOMPARE(m.sink.requests.size(), 1);
        QVERIFY2(m.sink.requests.constFirst().text.contains(ServerHint), qPrintable(m.sink.requests.constFirst().text));
        // One repaint for every 50 ms but the first moment, with room for a loaded machine.
        QVERIFY2(counter.paints >= (waited - 1000) / 50 / 4, qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(waited)));
        QVERIFY2(hourglassTicks >= (waited - 1000) / 50 / 4, qPrintable(QString::number(hourglassTicks)));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void passwordWithConnectionStringCharacters()
    {
        Main m(dir());
        const Outcome o = m.run([&] { m.main.NewConnection(); },
                                {0, address(), true, QStringLiteral("semi"), QStringLiteral("pa;ss=w{rd")});
        QVERIFY2(!o.stayedOpen, qPrintable(m.sink.texts().join(QStringLiteral("|"))));
        QCOMPARE(m.sink.texts(), QStringList());
        frmDocument* doc = m.main.activeDocument();
        QVERIFY(doc->isConnected());
        QCOMPARE(doc->tvDB().Find(QStringLiteral("VaultSecrets"))->Text(), QStringLiteral("Secrets"));
        QCOMPARE(doc->tvDB().Find(QStringLiteral("Archive<No Permission>"))->Text(), QStringLiteral("<No Permission>"));
    }

    // The characters of the connection-string syntax in a password and in a database name that
    // ends the string, directly and through a data source.
    void connectionStringCharacters_data()
    {
        QTest::addColumn<bool>("dataSource");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("direct, ; and } in the password") << false << "curly" << "a;b}c";
        QTest::newRow("data source, ; and } in the password") << true << "curly" << "a;b}c";
        QTest::newRow("data source, ; and { in the password") << true << "semi" << "pa;ss=w{rd";
        // The label is read from the opened string: no part of the password may pass for a server.
        QTest::newRow("direct, Server= after } in the password") << false << "leak" << "a}b;Server=evil";
        QTest::newRow("data source, Server= after } in the password") << true << "leak" << "a}b;Server=evil";
    }

    void connectionStringCharacters()
    {
        QFETCH(bool, dataSource);
        QFETCH(QString, user);
        QFETCH(QString, password);
        Main m(dir());
        Login login{0, address(), true, user, password};
        if (dataSource) {
            frmConnection probe(m.main);
            login.dsn = probe.cbDSN->findText(kelvaro::test::dsnName(Fixture));
            probe.cmdCancel_Click();
            QVERIFY(login.dsn > 0);
        }
        const Outcome o = m.run([&] { m.main.NewConnection(); }, login);
        QVERIFY2(!o.stayedOpen, qPrintable(m.sink.texts().join(QStringLiteral("|"))));
        QCOMPARE(m.sink.texts(), QStringList());
        frmDocument* doc = m.main.activeDocument();
        QVERIFY(doc->isConnected());
        QCOMPARE(doc->tvDB().Find(QStringLiteral("Semi;ColonNotes"))->Text(), QStringLiteral("Notes"));
        QVERIFY2(!doc->windowTitle().contains(QStringLiteral("evil")), qPrintable(doc->windowTitle()));
        if (!dataSource)
            QCOMPARE(doc->windowTitle(), QStringLiteral("Connected to ") + address());
    }

    void dataSourceLogin()
    {
        Main m(dir());
        const QString dsn = kelvaro::test::dsnName(Fixture);
        Login login{0, QString(), true, QStringLiteral("browser"), QStringLiteral("secret")};
        // Find the data source's place in the dialog's list.
        {
            frmConnection probe(m.main);
            login.dsn = probe.cbDSN->findText(dsn);
            probe.cmdCancel_Click();
        }
        QVERIFY2(login.dsn > 0, qPrintable(dsn + QStringLiteral(" is not in the data source list")));
        const Outcome o = m.run([&] { m.main.NewConnection(); }, login);
        QVERIFY2(!o.stayedOpen, qPrintable(m.sink.texts().join(QStringLiteral("|"))));
        QCOMPARE(m.sink.texts(), QStringList());
        frmDocument* doc = m.main.activeDocument();
        QVERIFY(doc->DBConn->getDSN());
        QVERIFY(doc->windowTitle().startsWith(QStringLiteral("Connected to ")));
        QVERIFY(doc->windowTitle().endsWith(QStringLiteral(" (through ODBC)")));
        QCOMPARE(doc->windowTitle(),
                 QStringLiteral("Connected to ") + doc->DBConn->getServer() + QStringLiteral(" (through ODBC)"));
        QCOMPARE(doc->tvDB().Find(QStringLiteral("R"))->Children(), 4);
    }

    void failedLogin_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password")
            << address() << "wrong"
            << QStringLiteral("Error: -2147217843.\r\n[FreeTDS][SQL Server]Login failed for user 'browser'.\r\n\r\n")
                   + LoginHint + QStringLiteral("\r\n\r\n") + locationBlock("FillTvDB", "DBConnection");
        QTest::newRow("unreachable server")
            << QStringLiteral("127.0.0.1,") + QString::number(deadPort()) << "secret"
            << QStringLiteral("Error: -2147467259.\r\n[FreeTDS][SQL Server]Unable to connect: Adaptive Server is "
                              "unavailable or does not exist\r\n\r\n")
                   + ServerHint + QStringLiteral("\r\n\r\n") + locationBlock("FillTvDB", "DBConnection");
        // FreeTDS would end the value at its "};" and read the rest as attributes of their own.
        QTest::newRow("password holding };")
            << address() << "x};Server=127.0.0.1,1"
            << QStringLiteral("Error: -2147467259.\r\nA value of the connection string holds \"};\", which the "
                              "driver cannot read.\r\n\r\n")
                   + ServerHint + QStringLiteral("\r\n\r\n") + locationBlock("FillTvDB", "DBConnection");
    }

    void failedLogin()
    {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, message);
        Main m(dir());
        const Outcome o =
            m.run([&] { m.main.NewConnection(); }, {0, server, true, QStringLiteral("browser"), password});
        QVERIFY(o.stayedOpen);
        QCOMPARE(o.captionWhileOpen, QStringLiteral("<No Connection>"));
        QCOMPARE(m.sink.texts(), QStringList{message});
        QCOMPARE(m.sink.requests.constFirst().title, QStringLiteral("SQL Server Kelvaroscan - Error!"));
        frmDocument* doc = m.main.activeDocument();
        QCOMPARE(describeTree(doc->tvDB()),
                 (QStringList{QStringLiteral("/R:Server:1"), QStringLiteral("R/<No Connection>:<No Connection>:2")}));
        QVERIFY(!doc->isConnected());
        QCOMPARE(m.main.values().ConnectedDocumentCount, 0);
        // The window's new connection object names no server, so the Query command does not take
        // the window for connected.
        QVERIFY(doc->DBConn);
        QCOMPARE(doc->DBConn->getServer(), QString());
        m.sink.requests.clear();
        m.main.Query();
        QCOMPARE(m.sink.texts(),
                 QStringList{QStringLiteral("The active form is not connected to the database server.  Please "
                                            "select another form that have a server connection or click on "
                                            "'Connect' to connect to a server.     ")});
        // Cancelled afterwards: the caption stays as the failure left it.
        QCOMPARE(doc->windowTitle(), QStringLiteral("<No Connection>"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Windows NT authentication sends an empty user ID and password, which FreeTDS turns into a
    // Kerberos login; without a ticket the program says so before it asks the driver.
    // (tst_kerberos_login logs in with one.)
    void windowsAuthenticationWithoutKerberos()
    {
        const QByteArray cache = qgetenv("KRB5CCNAME");
        qputenv("KRB5CCNAME", "FILE:/nonexistent/kelvaro-no-ticket");
        const auto restore = qScopeGuard([&] {
            if (cache.isNull())
                qunsetenv("KRB5CCNAME");
            else
                qputenv("KRB5CCNAME", cache);
        });
        Main m(dir());
        const Outcome o = m.run([&] { m.main.NewConnection(); }, {0, address(), false, QString(), QString()});
        QVERIFY(o.stayedOpen);
        QCOMPARE(o.captionWhileOpen, QStringLiteral("<No Connection>"));
        QCOMPARE(m.sink.requests.size(), 1);
        const QString text = m.sink.requests.constFirst().text;
        QVERIFY2(text.startsWith(QStringLiteral(
                     "Error: -2146893042.\r\nThere is no Kerberos ticket. Get one with kinit")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(locationBlock("FillTvDB", "DBConnection")), qPrintable(text));
        QCOMPARE(m.main.activeDocument()->DBConn->getConnectionString(),
                 QStringLiteral("driver={SQL Server};server=") + address() + QStringLiteral(";uid=;pwd="));
        QVERIFY(!m.main.activeDocument()->isConnected());
    }

    void reconnectWithWrongPassword()
    {
        Main m(dir());
        m.run([&] { m.main.NewConnection(); }, {0, address(), true, QStringLiteral("browser"), QStringLiteral("secret")});
        frmDocument* first = m.main.activeDocument();
        QVERIFY(first->isConnected());
        m.run([&] { m.main.NewConnection(); }, {0, address(), true, QStringLiteral("browser"), QStringLiteral("secret")});
        frmDocument* second = m.main.activeDocument();
        QVERIFY(second != first);
        QCOMPARE(m.main.values().ConnectedDocumentCount, 2);
        second->lvTblDef().addRow(QStringLiteral("c"));
        second->lvTblData().addRow(QStringLiteral("d"));

        // Connect reconnects the active window; it empties both lists first.
        Outcome o = m.run([&] { m.main.Connect(); }, {0, address(), true, QStringLiteral("browser"), QStringLiteral("wrong")});
        QVERIFY(o.stayedOpen);
        QCOMPARE(second->lvTblDef().rowCount(), 0);
        QCOMPARE(second->lvTblData().rowCount(), 0);
        QVERIFY(!second->isConnected());
        QCOMPARE(m.main.values().ConnectedDocumentCount, 1);
        QVERIFY(m.main.mnuToolQuery->isEnabled());

        m.main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
        QCOMPARE(m.main.activeDocument(), first);
        o = m.run([&] { m.main.Connect(); }, {0, address(), true, QStringLiteral("browser"), QStringLiteral("wrong")});
        QVERIFY(o.stayedOpen);
        QCOMPARE(m.main.values().ConnectedDocumentCount, 0);
        for (QAction* a : {m.main.mnuToolQuery, m.main.mnuToolCompare, m.main.mnuViewVertical, m.main.mnuWindowCascade})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!m.main.toolbarButton(QStringLiteral("Query"))->isEnabled());
        QCOMPARE(first->windowTitle(), QStringLiteral("<No Connection>"));

        // A good login on the same window connects it again and counts it once.
        o = m.run([&] { m.main.Connect(); }, {0, address(), true, QStringLiteral("browser"), QStringLiteral("secret")});
        QVERIFY2(!o.stayedOpen, qPrintable(m.sink.texts().join(QStringLiteral("|"))));
        QCOMPARE(m.main.values().ConnectedDocumentCount, 1);
        QCOMPARE(first->windowTitle(), QStringLiteral("Connected to ") + address());
    }

    // Servers are remembered once they have logged in. The names are spellings of the test
    // server's address, which the list tells apart by case.
    void recentServers_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("server5");
        QTest::newRow("A then B") << QStringList{"A", "B"} << QStringList{"(local)", "B", "A"} << QString();
        // "(local)" reaches no server here: its failed login changes nothing.
        QTest::newRow("(local) changes nothing")
            << QStringList{"A", "B", "(local)"} << QStringList{"(local)", "B", "A"} << QString();
        QTest::newRow("used again moves up") << QStringList{"A", "B", "A"} << QStringList{"(local)", "A", "B"}
                                             << QString();
        QTest::newRow("oldest drops out") << QStringList{"A", "B", "C", "D", "E"}
                                          << QStringList{"(local)", "E", "D", "C", "B"} << QStringLiteral("A");
        QTest::newRow("names compare with case")
            << QStringList{"B", "C"} << QStringList{"(local)", "C", "B"} << QString();
        QTest::newRow("a refused server is not remembered")
            << QStringList{"A", "dead", "B"} << QStringList{"(local)", "B", "A"} << QString();
    }

    void recentServers()
    {
        KELVARO_SKIP_UNLESS_LOCALHOST_RESOLVES();
        QFETCH(QStringList, typed);
        QFETCH(QStringList, offered);
        QFETCH(QString, server5);
        const QString port = QString::number(kelvaro::test::serverPort(Fixture));
        const QMap<QString, QString> spelling{
            {"A", "127.0.0.1," + port}, {"B", "localhost," + port}, {"C", "LOCALHOST," + port},
            {"D", "Localhost," + port}, {"E", "localHost," + port}, {"(local)", "(local)"},
            {"dead", "127.0.0.1," + QString::number(deadPort())}};
        auto spelled = [&](const QStringList& names) {
            QStringList out;
            for (const QString& n : names)
                out << spelling.value(n);
            return out;
        };
        Main m(dir());
        for (const QString& server : spelled(typed))
            m.run([&] { m.main.NewConnection(); }, {0, server, true, QStringLiteral("browser"), QStringLiteral("secret")});
        frmConnection next(m.main);
        QStringList items;
        for (int i = 0; i < next.cbServer->count(); ++i)
            items << next.cbServer->itemText(i);
        QCOMPARE(items, spelled(offered));
        QCOMPARE(m.store.ReadSetting(QStringLiteral("Server5"), QString()), spelled({server5}).value(0));
        next.cmdCancel_Click();
    }

    // The remembered user ID and password are those of the last good login: a rejected password
    // neither replaces them nor reaches the settings file in the clear.
    void rememberedLoginComesBack()
    {
        Main m(dir());
        const QString password = QStringLiteral("pa;ss=w{rd");
        auto remembering = [&](const QString& user, const QString& pw) {
            return [&, user, pw] {
                QTimer::singleShot(0, &m.main, [&, user, pw] {
                    auto* d = qobject_cast<frmConnection*>(QApplication::activeModalWidget());
                    QVERIFY(d);
                    if (!d->chkSQLAuthentication->isChecked())
                        d->chkSQLAuthentication->click();
                    if (!d->chkSaveUserID->isChecked())
                        d->chkSaveUserID->click();
                    if (!d->chkSavePassword->isChecked())
                        d->chkSavePassword->click();
                    d->cbServer->setEditText(address());
                    d->txtUserName->setText(user);
                    d->txtPassword->setText(pw);
                    d->cmdOK->click();
                    if (d->isVisible())
                        d->cmdCancel->click();
                });
                m.main.NewConnection();
            };
        };
        remembering(QStringLiteral("semi"), password)();
        QVERIFY(m.main.activeDocument()->isConnected());
        remembering(QStringLiteral("semi"), QStringLiteral("wrong"))();
        QVERIFY(!m.main.activeDocument()->isConnected());
        remembering(QStringLiteral("nobody"), QStringLiteral("wrong"))();

        frmConnection next(m.main);
        QVERIFY(next.chkSQLAuthentication->isChecked());
        QCOMPARE(next.txtUserName->text(), QStringLiteral("semi"));
        QCOMPARE(next.txtPassword->text(), password);
        next.cmdCancel_Click();
        m.store.sync();
        QFile ini(m.store.fileName());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray stored = ini.readAll();
        QVERIFY(stored.contains("semi"));
        QVERIFY(!stored.contains("nobody"));
        QVERIFY(!stored.contains("pa;ss"));
        QVERIFY(!stored.contains("wrong"));
        QVERIFY(!stored.contains(QUrl::toPercentEncoding(password)));
    }

    void connectedWindowShowsWhatIsSelected()
    {
        Main m(dir());
        m.main.values().MouseClickOption = 0;
        m.run([&] { m.main.NewConnection(); }, {0, address(), true, QStringLiteral("browser"), QStringLiteral("secret")});
        frmDocument* doc = m.main.activeDocument();
        TreeNodes& tree = doc->tvDB();

        tree.setSelectedItem(tree.Find(QStringLiteral("Shop")));
        doc->tvDB_Click();
        QCOMPARE(doc->lblTitle(0)->text(), QStringLiteral("Database: Shop"));
        QCOMPARE(doc->lblTitle(2)->text(), QStringLiteral("Sample Data"));
        QCOMPARE(doc->lvTblData().caption(0), QStringLiteral("Column1"));
        doc->tvDB_DblClick();
        QCOMPARE(doc->lblTitle(1)->text(), QStringLiteral("Table Definition:"));
        QCOMPARE(doc->lblTitle(2)->text(),
                 QStringLiteral("Constraints, Indexes and Foreign keys definitions in Shop database"));
        QCOMPARE(doc->lvTblData().columnCount(), 11);
        QVERIFY(doc->lvTblData().rowCount() >= 1);
        QCOMPARE(doc->lvTblData().text(0), QStringLiteral("Orders"));
        QCOMPARE(doc->lvTblData().subItem(0, 1), QStringLiteral("CK_Orders_Freight"));

        tree.setSelectedItem(tree.Find(QStringLiteral("ShopOrders")));
        doc->tvDB_DblClick();
        QCOMPARE(m.sink.texts(), QStringList());
        QCOMPARE(doc->lblTitle(0)->text(), QStringLiteral("Database: Shop"));
        QCOMPARE(doc->lblTitle(1)->text(), QStringLiteral("Table Definition: Orders"));
        QCOMPARE(doc->lblTitle(2)->text(), QStringLiteral("Table: Orders.  Total rows:  2.  Selected rows:  2"));
        QCOMPARE(doc->lvTblDef().rowCount(), 4);
        QCOMPARE(doc->lvTblData().rowCount(), 2);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(doc->lvTblDef_PopupMenu(Qt::RightButton) == m.main.mnuPop2);

        // Export of the definitions through the popup's command.
        const QString out = m_dir->filePath(QStringLiteral("orders.txt"));
        m.main.setFileChooser([&](QWidget*) { return out; });
        m.main.mnuPop2ExportColDef->trigger();
        QStringList lines;
        for (int row = 0; row < doc->lvTblDef().rowCount(); ++row) {
            QStringList cells{doc->lvTblDef().text(row)};
            for (int j = 1; j < 4; ++j)
                cells << doc->lvTblDef().subItem(row, j);
            lines << cells.join(QStringLiteral(", "));
        }
        QCOMPARE(readAll(out), QStringLiteral("Server: ") + address() + QStringLiteral("\r\nDatabase: Shop\r\n"
                                             "Table Definition: Orders\r\n-------------------------------\r\n \r\n")
                                   + lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QVERIFY(readAll(out).contains(QStringLiteral("\r\nFreight, Money, Yes, \r\n")));
    }
};

QTEST_MAIN(TestLoginDialog)
#include "tst_login_dialog.moc"
