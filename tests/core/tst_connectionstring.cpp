#include "connection/ConnectionString.h"

#include <QtTest>

using kelvaro::ConnectionString;

// The strings the program builds are in the standard ODBC syntax; FreeTDS gets them in the form
// it reads (measured against FreeTDS 1.3.17: a braced value runs to the first "};" or to the end
// of the string, where the "}" stays part of it, and "}}" is two characters).
class TestConnectionString : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inFreeTdsSyntax_data()
    {
        QTest::addColumn<QString>("standard");
        QTest::addColumn<QString>("freeTds");  // "-" when it cannot be written for FreeTDS
        QTest::newRow("plain values")
            << "driver={SQL Server};server=alpha,1433;uid=sa;pwd=pw"
            << "driver={SQL Server};server=alpha,1433;uid=sa;pwd=pw;";
        QTest::newRow("empty login of Windows authentication")
            << "driver={SQL Server};server=.;uid=;pwd=" << "driver={SQL Server};server=.;uid=;pwd=;";
        QTest::newRow("doubled } read back as one") << "uid=sa;pwd={a;b}}c}" << "uid=sa;pwd={a;b}c};";
        QTest::newRow("braced value that ends the string") << "DSN=x;Database={Semi;Colon}"
                                                           << "DSN=x;Database={Semi;Colon};";
        QTest::newRow("} without braces stays bare") << "pwd=a}b;uid=x" << "pwd=a}b;uid=x;";
        QTest::newRow("edge blanks") << "pwd={ pw }" << "pwd={ pw };";
        QTest::newRow("leading {") << "pwd={{x}" << "pwd={{x};";
        QTest::newRow("}; inside a value") << "uid=sa;pwd={x}};Server=evil}" << "-";
    }
    void inFreeTdsSyntax()
    {
        QFETCH(QString, standard);
        QFETCH(QString, freeTds);
        const std::optional<QString> result = ConnectionString::inFreeTdsSyntax(standard);
        QCOMPARE(result.value_or(QStringLiteral("-")), freeTds);
    }
};

QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"
