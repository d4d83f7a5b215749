// Which registered driver stands for "SQL Server", and which data sources go through it.
#include "core/odbc/SqlServerDriver.h"

#include <QtTest>

using namespace kelvaro;

Q_DECLARE_METATYPE(QList<kelvaro::DriverInfo>)

namespace {

const QString Lib = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so");

} // namespace

class TestSqlServerDriver : public QObject {
    Q_OBJECT

private slots:
    void connectionName_data()
    {
        QTest::addColumn<QList<DriverInfo>>("registered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QList<DriverInfo>{} << QString();
        QTest::newRow("SQL Server") << QList<DriverInfo>{{"SQL Server", Lib}} << "SQL Server";
        QTest::newRow("Debian's FreeTDS") << QList<DriverInfo>{{"FreeTDS", "libtdsodbc.so"}} << "FreeTDS";
        QTest::newRow("SQL Server after FreeTDS")
            << QList<DriverInfo>{{"FreeTDS", Lib}, {"SQL Server", "/opt/other/libsqlsrv.so"}} << "SQL Server";
        QTest::newRow("FreeTDS under another name, versioned library")
            << QList<DriverInfo>{{"PostgreSQL", "psqlodbcw.so"}, {"TDS", "/usr/local/lib/libtdsodbc.so.0"}} << "TDS";
        QTest::newRow("FreeTDS named, other library") << QList<DriverInfo>{{"FreeTDS", "/opt/x/libother.so"}}
                                                      << QString();
        QTest::newRow("look-alike library") << QList<DriverInfo>{{"X", "/opt/libtdsodbc.so.bak/libx.so"}} << QString();
        QTest::newRow("only other drivers") << QList<DriverInfo>{{"PostgreSQL", "psqlodbcw.so"}} << QString();
    }
    void connectionName()
    {
        QFETCH(QList<DriverInfo>, registered);
        QFETCH(QString, expected);
        QCOMPARE(SqlServerDriver(registered).connectionName(), expected);
    }

    void servesDataSource_data()
    {
        QTest::addColumn<QList<DriverInfo>>("registered");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("expected");
        const QList<DriverInfo> debian{{"FreeTDS", "libtdsodbc.so"}, {"PostgreSQL", "psqlodbcw.so"}};
        const QList<DriverInfo> both{{"FreeTDS", Lib}, {"SQL Server", Lib}};
        QTest::newRow("SQL Server, registered") << both << "SQL Server" << true;
        QTest::newRow("SQL Server with blanks") << both << "  SQL Server " << true;
        QTest::newRow("FreeTDS beside SQL Server") << both << "FreeTDS" << false;
        QTest::newRow("FreeTDS alone") << debian << "FreeTDS" << true;
        QTest::newRow("other driver") << debian << "PostgreSQL" << false;
        QTest::newRow("library by path") << debian << Lib << true;
        QTest::newRow("library without path") << debian << "libtdsodbc.so" << false;
        QTest::newRow("unregistered name") << debian << "TDS" << false;
        QTest::newRow("SQL Server, nothing registered") << QList<DriverInfo>{} << "SQL Server" << true;
    }
    void servesDataSource()
    {
        QFETCH(QList<DriverInfo>, registered);
        QFETCH(QString, driver);
        QFETCH(bool, expected);
        QCOMPARE(SqlServerDriver(registered).servesDataSource(driver), expected);
    }
};

QTEST_APPLESS_MAIN(TestSqlServerDriver)
#include "tst_sqlserverdriver.moc"
