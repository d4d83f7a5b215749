// kelvaro-servers: none
// kelvaro-link: kelvaro_ui
// Windows authentication with Kerberos, end to end: a KDC of the test's own
// (testserver/tests/kdc-ctl), the test server holding its service's key, tickets from kinit, and
// the login dialog, the data access layer and the command line through the real FreeTDS driver.
#include "catalog_support.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"
#include "core/odbc/KerberosCredential.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "support/MainWindowFixture.h"
#include "ui/connection/frmConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace kelvaro;
using kelvaro::test::describeTree;

namespace {

const QString LoginHint =
    QStringLiteral("Please make sure your User ID and Password have been entered correctly.");
const QString ServerHint =
    QStringLiteral("Please make sure that the Server Name has been entered correctly and the "
                   "SQL Server has started successfully.");
const QString Location =
    QStringLiteral("Debug Information: Error occured in subroutine FillTvDB of module "
                   "DBConnection.     \r\n\r\n");

QString kdcCtl()
{
    return QStringLiteral(KELVARO_SOURCE_DIR "/testserver/tests/kdc-ctl");
}

} // namespace

class TestKerberosLogin : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_kdc;
    QProcess m_server;
    int m_port = 0;

    QString cache(const char* name) const
    {
        return m_kdc + QStringLiteral("/ccache-") + QLatin1String(name);
    }
    void useCache(const QString& path) { qputenv("KRB5CCNAME", ("FILE:" + path).toLocal8Bit()); }
    QString server() const { return QStringLiteral("localhost,") + QString::number(m_port); }

    static bool run(const QString& program, const QStringList& arguments, QString* err = nullptr)
    {
        QProcess p;
        p.start(program, arguments);
        const bool ok =
            p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return ok;
    }
    // A ticket for `user` (with its keytab) in the cache `name`.
    bool kinit(const char* name, const char* user, const QString& realm,
               const QStringList& extra = {})
    {
        qputenv("KRB5CCNAME", ("FILE:" + cache(name)).toLocal8Bit());
        return run(QStringLiteral("kinit"),
                   extra
                       + QStringList{QStringLiteral("-k"), QStringLiteral("-t"),
                                     m_kdc + "/" + QLatin1String(user) + ".keytab",
                                     QLatin1String(user) + QLatin1Char('@') + realm});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_kdc = m_tmp.filePath(QStringLiteral("kdc"));
        QProcess start;
        start.start(QStringLiteral("bash"), {kdcCtl(), QStringLiteral("start"), m_kdc});
        QVERIFY(start.waitForFinished(60000));
        if (start.exitCode() == 3)
            QSKIP("the Kerberos tools are not installed (scripts/install-deps installs them)");
        QVERIFY2(start.exitCode() == 0, start.readAllStandardError().constData());
        qputenv("KRB5_CONFIG", (m_kdc + QStringLiteral("/krb5.conf")).toLocal8Bit());
        qputenv("KRB5_CLIENT_KTNAME", (m_kdc + QStringLiteral("/no-client.keytab")).toLocal8Bit());
        // The advice names this computer's user in the default realm.
        qputenv("USER", "alice");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KRB5_KTNAME"),
                   QStringLiteral("FILE:") + m_kdc + QStringLiteral("/server.keytab"));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral(KELVARO_BINARY_DIR "/testserver/kelvaro-testserver"),
                       {QStringLiteral("--fixture"),
                        QStringLiteral(KELVARO_SOURCE_DIR "/testserver/tests/kerberos_test.sql"),
                        QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(m_server.waitForStarted());
        while (!m_server.canReadLine() && m_server.waitForReadyRead(30000)) {
        }
        const QString line = QString::fromLatin1(m_server.readLine()).trimmed();
        QVERIFY2(line.startsWith(QStringLiteral("listening on 127.0.0.1:")), qPrintable(line));
        m_port = line.section(QLatin1Char(':'), 1).toInt();
        QString err;
        QVERIFY2(run(QStringLiteral("bash"),
                     {kdcCtl(), QStringLiteral("service"), m_kdc, QStringLiteral("localhost"),
                      QString::number(m_port), m_kdc + QStringLiteral("/server.keytab")},
                     &err),
                 qPrintable(err));

        QVERIFY(kinit("alice", "alice", QStringLiteral("KELVARO.TEST")));
        QVERIFY(kinit("carol", "carol", QStringLiteral("KELVARO.TEST")));
        QVERIFY(kinit("bob", "bob", QStringLiteral("OTHER.TEST")));
        QVERIFY(kinit("expired", "alice", QStringLiteral("KELVARO.TEST"),
                      {QStringLiteral("-l"), QStringLiteral("1s")}));
        // Past the short ticket's end.
        QThread::msleep(2100);
    }

    void cleanupTestCase()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(10000);
        }
        if (!m_kdc.isEmpty())
            run(QStringLiteral("bash"), {kdcCtl(), QStringLiteral("stop"), m_kdc});
    }

    void credentialOfEachCache_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a ticket") << "alice" << QString();
        QTest::newRow("a ticket of another realm") << "bob" << QString();
        QTest::newRow("no cache")
            << "nobody"
            << QStringLiteral("There is no Kerberos ticket. Get one with kinit (for example "
                              "kinit alice@KELVARO.TEST) and try again.");
        QTest::newRow("an expired ticket")
            << "expired"
            << QStringLiteral("The Kerberos ticket of alice@KELVARO.TEST has expired. Get a new "
                              "one with kinit "
                              "(kinit alice@KELVARO.TEST) and try again.");
    }

    void credentialOfEachCache()
    {
        QFETCH(QString, cache);
        QFETCH(QString, problem);
        useCache(this->cache(cache.toLatin1().constData()));
        QCOMPARE(KerberosCredential::problem(), problem);
    }

    // The login dialog's Windows NT authentication: the ticket decides, and the box says why not.
    void windowsAuthentication_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("message"); // empty: connected
        QTest::newRow("alice's ticket") << "alice" << QString();
        QTest::newRow("no ticket")
            << "nobody"
            << QStringLiteral("Error: -2146893042.\r\nThere is no Kerberos ticket. Get one with "
                              "kinit (for example "
                              "kinit alice@KELVARO.TEST) and try again.\r\n\r\n")
                   + Location;
        QTest::newRow("an expired ticket")
            << "expired"
            << QStringLiteral(
                   "Error: -2146893042.\r\nThe Kerberos ticket of alice@KELVARO.TEST has expired. "
                   "Get a "
                   "new one with kinit (kinit alice@KELVARO.TEST) and try again.\r\n\r\n")
                   + Location;
        QTest::newRow("a ticket of a realm the server does not trust")
            << "bob"
            << QStringLiteral("Error: -2147467259.\r\n[FreeTDS][SQL Server]Login failed for user "
                              "'(null)'. Reason: "
                              "Not associated with a trusted SQL Server connection.\r\n\r\n")
                   + ServerHint + QStringLiteral("\r\n\r\n") + Location;
        QTest::newRow("a ticket of a user without a login")
            << "carol"
            << QStringLiteral("Error: -2147217843.\r\n[FreeTDS][SQL Server]Login failed for user "
                              "'KELVARO\\carol'.\r\n\r\n")
                   + LoginHint + QStringLiteral("\r\n\r\n") + Location;
    }

    void windowsAuthentication()
    {
        QFETCH(QString, cache);
        QFETCH(QString, message);
        useCache(this->cache(cache.toLatin1().constData()));
        QTemporaryDir dir;
        QFile id(dir.filePath(QStringLiteral("machine-id")));
        QVERIFY(id.open(QIODevice::WriteOnly));
        id.write("5b2e1c4d6f8a4b3c9d0e1f2a3b4c5d6e\n");
        id.close();
        test::MainWindowFixture<> f(dir.path());
        frmConnection d(f.main, &f.main);
        d.show();
        QVERIFY(!d.chkSQLAuthentication->isChecked());
        d.cbServer->setEditText(server());
        d.cmdOK_Click();
        if (message.isEmpty()) {
            QCOMPARE(f.sink.texts(), QStringList());
            QVERIFY(f.doc->isConnected());
            QCOMPARE(f.doc->DBConn->getConnectionString(),
                     QStringLiteral("driver={SQL Server};server=") + server()
                         + QStringLiteral(";uid=;pwd="));
            // alice may read vault only; master is every login's.
            QVERIFY2(describeTree(f.doc->tvDB()).contains(QStringLiteral("R/vault:vault:2")),
                     qPrintable(describeTree(f.doc->tvDB()).join(QLatin1Char(' '))));
        } else {
            QCOMPARE(f.sink.texts(), QStringList{message});
            QVERIFY(!f.doc->isConnected());
            QVERIFY(d.isVisible());
        }
    }

    // The session is the ticket's user, mapped to the Windows login, in its default database.
    void sessionIsTheTicketsUser()
    {
        useCache(cache("alice"));
        OdbcConnection c;
        c.open(ConnectionString::forServer(server(), QString(), QString()));
        OdbcStatement st(c);
        st.execute(QStringLiteral("SELECT SUSER_SNAME(), DB_NAME()"));
        QVERIFY(st.fetch());
        QCOMPARE(st.text(0), QStringLiteral("KELVARO\\alice"));
        QCOMPARE(st.text(1), QStringLiteral("vault"));
    }

    // A user and password are no integrated login: no ticket is asked for.
    void sqlLoginNeedsNoTicket()
    {
        useCache(cache("nobody"));
        OdbcConnection c;
        c.open(ConnectionString::forServer(server(), QStringLiteral("sqlreader"),
                                           QStringLiteral("Sql-pw#1")));
        QVERIFY(c.isOpen());
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrText");
        QTest::newRow("alice's ticket") << "alice" << 0 << QString();
        QTest::newRow("no ticket")
            << "nobody" << 2
            << QStringLiteral("There is no Kerberos ticket. Get one with kinit (for example "
                              "kinit alice@KELVARO.TEST) and try again.");
    }

    void commandLine()
    {
        QFETCH(QString, cache);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrText);
        useCache(this->cache(cache.toLatin1().constData()));
        QProcess p;
        p.start(QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare"),
                {QStringLiteral("--server1"), server(), QStringLiteral("--database1"),
                 QStringLiteral("vault"), QStringLiteral("--server2"), server(),
                 QStringLiteral("--database2"), QStringLiteral("vaultcopy"),
                 QStringLiteral("--quiet")});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
        if (!stderrText.isEmpty())
            QVERIFY2(err.contains(QStringLiteral("system 1 (") + server() + QStringLiteral("): ")
                                  + stderrText),
                     qPrintable(err));
    }
};

QTEST_MAIN(TestKerberosLogin)
#include "tst_kerberos_login.moc"
