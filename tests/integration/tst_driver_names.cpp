// kelvaro-servers: demo
// kelvaro-link: kelvaro_ui
// The SQL Server driver under the names other machines register it with: Debian's tdsodbc
// registers FreeTDS as "FreeTDS", not "SQL Server". The login dialog, its data source list and
// kelvaroscan-compare find it all the same, and with no driver at all they say what to install.
#include "core/catalog/DBConnection.h"
#include "core/odbc/SqlServerDriver.h"
#include "support/DriverRegistration.h"
#include "support/MainWindowFixture.h"
#include "support/TestServer.h"
#include "ui/browser/frmDocument.h"
#include "ui/connection/frmConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvaro;
using kelvaro::test::DriverRegistration;

namespace {

const QString SaPassword = QStringLiteral("Demo-sa-2000");

QString compareProgram()
{
    return QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare");
}

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class TestDriverNames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(test::serverPort(QStringLiteral("demo")) > 0, qPrintable(test::missingServer(QStringLiteral("demo"))));
        QVERIFY2(!DriverRegistration::freeTdsLibrary().isEmpty(), "no FreeTDS driver registered for the tests");
    }

    void compareFindsTheDriver_data()
    {
        const int port = test::serverPort(QStringLiteral("demo"));
        const QString library = DriverRegistration::freeTdsLibrary();
        const QStringList server{QStringLiteral("--server1"), test::serverAddress(QStringLiteral("demo"))};
        const QStringList dsn{QStringLiteral("--dsn1"), QStringLiteral("Orders")};
        QTest::addColumn<QString>("odbcinst");
        QTest::addColumn<QString>("odbcini");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("errorText");

        QTest::newRow("direct, driver registered as FreeTDS")
            << DriverRegistration::driverSection(QStringLiteral("FreeTDS")) << QString() << server << 0 << QString();
        // Word for word what Debian's tdsodbc registers (/usr/share/tdsodbc/odbcinst.ini): the
        // library without a path, which the driver manager finds in its own folder.
        QTest::newRow("direct, Debian's registration")
            << QStringLiteral("[FreeTDS]\nDescription\t= TDS driver (Sybase/MS SQL)\nDriver\t\t= libtdsodbc.so\n"
                              "Setup\t\t= libtdsS.so\nCPTimeout\t= \nCPReuse\t\t= \n")
            << QString() << server << 0 << QString();
        QTest::newRow("direct, driver under a name of the user's")
            << DriverRegistration::driverSection(QStringLiteral("TDS 1.3")) << QString() << server << 0 << QString();
        QTest::newRow("data source of the driver FreeTDS")
            << DriverRegistration::driverSection(QStringLiteral("FreeTDS"))
            << DriverRegistration::dataSource(QStringLiteral("Orders"), QStringLiteral("FreeTDS"), port) << dsn << 0
            << QString();
        QTest::newRow("direct, no driver registered")
            << QString() << QString() << server << 2 << SqlServerDriver::missingText();
        QTest::newRow("direct, only another driver registered")
            << QStringLiteral("[PostgreSQL]\nDriver = psqlodbcw.so\n\n") << QString() << server << 2
            << SqlServerDriver::missingText();
    }

    void compareFindsTheDriver()
    {
        QFETCH(QString, odbcinst);
        QFETCH(QString, odbcini);
        QFETCH(QStringList, system);
        QFETCH(int, expected);
        QFETCH(QString, errorText);
        const DriverRegistration registration(odbcinst, odbcini);
        QProcess p;
        QProcessEnvironment env = registration.environment();
        env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), SaPassword);
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(compareProgram(), system + QStringList{"--user1", "sa", "--database1", "OrderEntry_v1",
                                                       "--database2", "OrderEntry", "--table1", "Categories",
                                                       "--quiet"});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(p.exitCode() == expected, qPrintable(QString::number(p.exitCode()) + QStringLiteral(": ") + err));
        if (errorText.isEmpty())
            QVERIFY2(err.isEmpty(), qPrintable(err));
        else
            QVERIFY2(err.contains(errorText), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("Server Name")), qPrintable(err));
    }

    // The data source list offers the data sources of the driver as it is registered, and the
    // dialog logs in directly through it.
    void loginDialogWithFreeTdsName()
    {
        const int port = test::serverPort(QStringLiteral("demo"));
        const DriverRegistration registration(
            DriverRegistration::driverSection(QStringLiteral("FreeTDS"))
                + QStringLiteral("[PostgreSQL]\nDriver = psqlodbcw.so\n\n"),
            DriverRegistration::dataSource(QStringLiteral("Orders"), QStringLiteral("FreeTDS"), port)
                + DriverRegistration::dataSource(QStringLiteral("Elsewhere"), QStringLiteral("PostgreSQL"), port)
                + DriverRegistration::dataSource(QStringLiteral("By path"), DriverRegistration::freeTdsLibrary(),
                                                 port));
        QTemporaryDir dir;
        test::MainWindowFixture<> f(dir.path());
        frmConnection d(f.main, &f.main);
        QCOMPARE(items(d.cbDSN), (QStringList{QStringLiteral("(None)"), QStringLiteral("Orders"),
                                              QStringLiteral("By path")}));

        d.cbServer->setEditText(test::serverAddress(QStringLiteral("demo")));
        if (!d.chkSQLAuthentication->isChecked())
            d.chkSQLAuthentication->click();
        d.txtUserName->setText(QStringLiteral("sa"));
        d.txtPassword->setText(SaPassword);
        d.cmdOK_Click();
        QVERIFY2(f.sink.requests.isEmpty(), qPrintable(f.sink.texts().join(QLatin1Char('\n'))));
        QVERIFY(f.doc->isConnected());
        QVERIFY(f.doc->DBConn && !f.doc->DBConn->getServer().isEmpty());
    }

    // "SQL Server" stays the first choice: its data sources only, as before.
    void sqlServerNameComesFirst()
    {
        const int port = test::serverPort(QStringLiteral("demo"));
        const DriverRegistration registration(
            DriverRegistration::driverSection(QStringLiteral("FreeTDS"))
                + DriverRegistration::driverSection(QStringLiteral("SQL Server")),
            DriverRegistration::dataSource(QStringLiteral("Orders"), QStringLiteral("FreeTDS"), port)
                + DriverRegistration::dataSource(QStringLiteral("Sales"), QStringLiteral("SQL Server"), port));
        QTemporaryDir dir;
        test::MainWindowFixture<> f(dir.path());
        frmConnection d(f.main, &f.main);
        QCOMPARE(items(d.cbDSN), (QStringList{QStringLiteral("(None)"), QStringLiteral("Sales")}));
    }

    // No driver at all: the error box says so and how to install it, without blaming the
    // server, and standard error says it too.
    void loginDialogWithoutDriver()
    {
        const DriverRegistration registration{QString(), QString()};
        QTemporaryDir dir;
        test::MainWindowFixture<> f(dir.path());
        frmConnection d(f.main, &f.main);
        d.cbServer->setEditText(test::serverAddress(QStringLiteral("demo")));
        if (!d.chkSQLAuthentication->isChecked())
            d.chkSQLAuthentication->click();
        d.txtUserName->setText(QStringLiteral("sa"));
        d.txtPassword->setText(SaPassword);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(SqlServerDriver::missingText()));
        d.cmdOK_Click();
        QCOMPARE(f.sink.requests.size(), 1);
        const QString text = f.sink.requests.first().text;
        QVERIFY2(text.contains(SqlServerDriver::missingText()), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("apt-get install tdsodbc")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("Server Name")), qPrintable(text));
        QVERIFY(!f.doc->isConnected());
    }
};

QTEST_MAIN(TestDriverNames)
#include "tst_driver_names.moc"
