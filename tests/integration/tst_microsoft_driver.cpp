// kelvaro-servers: demo
// kelvaro-link: kelvaro_ui
// Data sources of Microsoft's ODBC Driver 17 or 18 for SQL Server: listed in the login dialog
// beside FreeTDS's, and their strings handed to the driver as they are, in the standard syntax,
// without what the program adds for FreeTDS (the protocol version, the Kerberos ticket looked
// for before an integrated login). Microsoft's driver is not installed here: the registration
// names FreeTDS's library under Microsoft's driver name, so that a real login goes through.
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"
#include "core/odbc/MicrosoftDriver.h"
#include "core/odbc/OdbcConnection.h"
#include "support/DriverRegistration.h"
#include "support/MainWindowFixture.h"
#include "support/TestServer.h"
#include "ui/browser/frmDocument.h"
#include "ui/connection/frmConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvaro;
using kelvaro::test::DriverRegistration;

namespace {

const QString SaPassword = QStringLiteral("Demo-sa-2000");
const QString Driver18 = QStringLiteral("ODBC Driver 18 for SQL Server");

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// A data source of Microsoft's driver as its documentation writes one: its own keywords, no
// TDS_Version.
QString microsoftSource(const QString& name, const QString& driver, int port)
{
    return QStringLiteral("[") + name + QStringLiteral("]\nDriver = ") + driver
           + QStringLiteral("\nServer = 127.0.0.1\nPort = ") + QString::number(port)
           + QStringLiteral("\nEncrypt = yes\nTrustServerCertificate = no\n\n");
}

} // namespace

class TestMicrosoftDriver : public QObject {
    Q_OBJECT

    // One registration for the whole run: the driver manager reads its files once a process.
    std::unique_ptr<DriverRegistration> m_registration;

private slots:
    void initTestCase()
    {
        const int port = test::serverPort(QStringLiteral("demo"));
        QVERIFY2(port > 0, qPrintable(test::missingServer(QStringLiteral("demo"))));
        QVERIFY2(!DriverRegistration::freeTdsLibrary().isEmpty(),
                 "no FreeTDS driver registered for the tests");
        // No Kerberos ticket, whatever the machine holds.
        qputenv("KRB5CCNAME", "FILE:/nonexistent/kelvaro-test-ccache");
        m_registration = std::make_unique<DriverRegistration>(
            DriverRegistration::driverSection(QStringLiteral("FreeTDS"))
                + DriverRegistration::driverSection(Driver18)
                + QStringLiteral(
                    "[ODBC Driver 17 for SQL Server]\nDriver = /opt/microsoft/msodbcsql17/lib64/"
                    "libmsodbcsql-17.10.so.5.1\n\n[PostgreSQL]\nDriver = psqlodbcw.so\n\n"),
            QStringLiteral("[Orders]\nDriver = FreeTDS\nServer = 127.0.0.1\nPort = ")
                + QString::number(port) + QStringLiteral("\n\n")
                + microsoftSource(QStringLiteral("Azure"), Driver18, port)
                + microsoftSource(QStringLiteral("Legacy"),
                                  QStringLiteral("ODBC Driver 17 for SQL Server"), port)
                + DriverRegistration::dataSource(QStringLiteral("Elsewhere"),
                                                 QStringLiteral("PostgreSQL"), port));
    }
    void cleanupTestCase() { m_registration.reset(); }

    void names_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("microsoft");
        QTest::newRow("18") << "ODBC Driver 18 for SQL Server" << true;
        QTest::newRow("17") << "ODBC Driver 17 for SQL Server" << true;
        QTest::newRow("case") << "odbc driver 18 for sql server" << true;
        QTest::newRow("library") << "/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1"
                                 << true;
        QTest::newRow("FreeTDS") << "FreeTDS" << false;
        QTest::newRow("SQL Server") << "SQL Server" << false;
        QTest::newRow("FreeTDS library") << "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so" << false;
        QTest::newRow("look-alike") << "ODBC Driver 18 for SQL Server Proxy" << false;
    }
    void names()
    {
        QFETCH(QString, driver);
        QFETCH(bool, microsoft);
        QCOMPARE(MicrosoftDriver::isMicrosoft(driver), microsoft);
    }

    void listedBesideFreeTds()
    {
        QTemporaryDir dir;
        test::MainWindowFixture<> f(dir.path());
        frmConnection d(f.main, &f.main);
        QCOMPARE(items(d.cbDSN), (QStringList{QStringLiteral("(None)"), QStringLiteral("Orders"),
                                              QStringLiteral("Azure"), QStringLiteral("Legacy")}));

        // Through the dialog: the data source's string, its own keywords left to the driver.
        d.cbDSN->setCurrentIndex(2);
        QVERIFY(!d.cbServer->isEnabled());
        if (!d.chkSQLAuthentication->isChecked())
            d.chkSQLAuthentication->click();
        d.txtUserName->setText(QStringLiteral("sa"));
        d.txtPassword->setText(SaPassword);
        d.cmdOK_Click();
        QVERIFY2(f.sink.requests.isEmpty(), qPrintable(f.sink.texts().join(QLatin1Char('\n'))));
        QVERIFY(f.doc->isConnected());
        QCOMPARE(f.doc->DBConn->getConnectionString(),
                 ConnectionString::forDataSource(QStringLiteral("Azure"), QStringLiteral("sa"),
                                                 SaPassword));
    }

    // What the program adds for FreeTDS goes to FreeTDS's data sources only.
    void stringsGoAsTheyAre()
    {
        QVERIFY(MicrosoftDriver::serves(ConnectionString::forDataSource(QStringLiteral("Azure"))));
        QVERIFY(
            !MicrosoftDriver::serves(ConnectionString::forDataSource(QStringLiteral("Orders"))));
        QVERIFY(MicrosoftDriver::serves(
            QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=db")));
        QVERIFY(!MicrosoftDriver::serves(
            ConnectionString::forServer(QStringLiteral("db"), QString(), QString())));

        OdbcConnection freeTds;
        freeTds.open(ConnectionString::forDataSource(QStringLiteral("Orders"), QStringLiteral("sa"),
                                                     SaPassword));
        QCOMPARE(
            ConnectionString::attribute(freeTds.connectionString(), QStringLiteral("TDS_Version")),
            QStringLiteral("7.4"));
        OdbcConnection microsoft;
        microsoft.open(ConnectionString::forDataSource(QStringLiteral("Azure"),
                                                       QStringLiteral("sa"), SaPassword));
        QVERIFY2(!ConnectionString::hasAttribute(microsoft.connectionString(),
                                                 QStringLiteral("TDS_Version")),
                 "the protocol version FreeTDS needs went to Microsoft's driver");

        // No user: FreeTDS's data source is an integrated login, and the ticket is looked for
        // first; Microsoft's driver signs in as its entry says (Authentication=...), not asked
        // about.
        try {
            OdbcConnection c;
            c.open(ConnectionString::forDataSource(QStringLiteral("Orders")), 5);
            QFAIL("no ticket, yet the login went through");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("There is no Kerberos ticket")),
                     qPrintable(e.description()));
        }
        try {
            OdbcConnection c;
            c.open(ConnectionString::forDataSource(QStringLiteral("Azure")), 5);
        } catch (const DbError& e) {
            QVERIFY2(!e.description().contains(QStringLiteral("Kerberos ticket")),
                     qPrintable(e.description()));
        }
    }
};

QTEST_MAIN(TestMicrosoftDriver)
#include "tst_microsoft_driver.moc"
