#include "core/odbc/DbError.h"
#include "core/odbc/KerberosCredential.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kelvaro;

// Which connection strings FreeTDS turns into a Kerberos login, and what the check says when
// there is no ticket (the logins themselves: integration/tst_kerberos_login).
class TestKerberosCredential : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString config = m_dir.filePath(QStringLiteral("krb5.conf"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[libdefaults]\n    default_realm = CORP.EXAMPLE\n");
        f.close();
        qputenv("KRB5_CONFIG", config.toLocal8Bit());
        qputenv("KRB5CCNAME",
                ("FILE:" + m_dir.filePath(QStringLiteral("no-ticket"))).toLocal8Bit());
        qputenv("KRB5_CLIENT_KTNAME", m_dir.filePath(QStringLiteral("no-keytab")).toLocal8Bit());
        qputenv("USER", "dana");
    }

    void isIntegrated_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<bool>("integrated");
        QTest::newRow("Windows NT authentication, direct")
            << "driver={SQL Server};server=db,1433;uid=;pwd=" << true;
        QTest::newRow("a data source without a login") << "DSN=Demo SQL;" << true;
        QTest::newRow("SQL Server authentication")
            << "driver={SQL Server};server=db;uid=sa;pwd=" << false;
        QTest::newRow("a data source with a login") << "DSN=Demo SQL;uid=sa;pwd=x;" << false;
        QTest::newRow("a braced user") << "driver={SQL Server};server=db;UID={a;b};pwd=" << false;
        QTest::newRow("Trusted_Connection=Yes beside a user")
            << "Driver={SQL Server};Server=db;Trusted_Connection=Yes;UID=sa" << true;
        QTest::newRow("Trusted_Connection=no without a user")
            << "Driver={SQL Server};Server=db;Trusted_Connection=no" << true;
        QTest::newRow("Trusted_Connection=no with a user")
            << "Driver={SQL Server};Server=db;Trusted_Connection=no;uid=sa" << false;
        QTest::newRow("the driver's own sign-in")
            << "Driver={ODBC Driver 18 for SQL "
               "Server};Server=db;Authentication=ActiveDirectoryInteractive"
            << false;
        QTest::newRow("a look-alike inside a value")
            << "driver={SQL Server};server={x;uid=sa};uid=;pwd=" << true;
    }

    void isIntegrated()
    {
        QFETCH(QString, connectionString);
        QFETCH(bool, integrated);
        QCOMPARE(KerberosCredential::isIntegrated(connectionString), integrated);
    }

    void noTicketIsSaid()
    {
        const QString advice =
            QStringLiteral("There is no Kerberos ticket. Get one with kinit (for example kinit "
                           "dana@CORP.EXAMPLE) and try again.");
        QCOMPARE(KerberosCredential::problem(), advice);
        try {
            KerberosCredential::requireFor(
                QStringLiteral("driver={SQL Server};server=db;uid=;pwd="));
            QFAIL("an integrated login without a ticket went ahead");
        } catch (const DbError& e) {
            QCOMPARE(e.number(), ErrorCode::NoCredentials);
            QCOMPARE(e.description(), advice);
        }
        // A login with a password needs no ticket.
        KerberosCredential::requireFor(
            QStringLiteral("driver={SQL Server};server=db;uid=sa;pwd=x"));
    }
};

QTEST_MAIN(TestKerberosCredential)
#include "tst_kerberoscredential.moc"
