// The numeric value of the query window's option texts.
#include "core/query/QueryOption.h"

#include <QtTest>
#include <limits>

using kelvaro::QueryOption;

class TestQueryOption : public QObject {
    Q_OBJECT
private slots:
    void numericValue_data();
    void numericValue();
    void optionValue_data();
    void optionValue();
    void keysAndDefaults();
};

void TestQueryOption::numericValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    QTest::newRow("plain") << "50" << 50;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("leading number") << "12abc" << 12;
    QTest::newRow("no number") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("leading blanks") << "   7" << 7;
    QTest::newRow("blank inside stops") << "1 2" << 1;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("plus sign") << "+8" << 8;
    QTest::newRow("sign alone") << "-" << 0;
    QTest::newRow("half to even down") << "2.5" << 2;
    QTest::newRow("half to even up") << "3.5" << 4;
    QTest::newRow("half of zero") << "0.5" << 0;
    QTest::newRow("above half") << "2.51" << 3;
    QTest::newRow("point first") << ".6" << 1;
    QTest::newRow("exponent") << "1e3" << 1000;
    QTest::newRow("exponent without digits") << "2e" << 2;
    QTest::newRow("second point stops") << "1.2.3" << 1;
    QTest::newRow("largest") << "2147483647" << std::numeric_limits<qint32>::max();
    QTest::newRow("one above largest clamped") << "2147483648" << std::numeric_limits<qint32>::max();
    QTest::newRow("huge clamped") << "99999999999999999999999" << std::numeric_limits<qint32>::max();
    QTest::newRow("exponent overflow clamped") << "1e999" << std::numeric_limits<qint32>::max();
    QTest::newRow("negative overflow clamped") << "-1e999" << std::numeric_limits<qint32>::min();
    QTest::newRow("smallest") << "-2147483648" << std::numeric_limits<qint32>::min();
    QTest::newRow("underflow is zero") << "1e-999" << 0;
}

void TestQueryOption::numericValue()
{
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QCOMPARE(QueryOption::numericValue(text), value);
}

// What the statement gets: a negative number is no number, 0, like "abc".
void TestQueryOption::optionValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    QTest::newRow("plain") << "50" << 50;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("no number") << "abc" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("negative with text") << "-12abc" << 0;
    QTest::newRow("small negative rounds to zero") << "-0.4" << 0;
    QTest::newRow("negative beyond range") << "-1e20" << 0;
    QTest::newRow("beyond range") << "1e20" << std::numeric_limits<qint32>::max();
    QTest::newRow("leading number") << "12abc" << 12;
}

void TestQueryOption::optionValue()
{
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QCOMPARE(QueryOption::optionValue(text), value);
}

void TestQueryOption::keysAndDefaults()
{
    QCOMPARE(QueryOption::maxRowsKey(), QStringLiteral("QueryMaxRows"));
    QCOMPARE(QueryOption::maxRowsDefault(), QStringLiteral("50"));
    QCOMPARE(QueryOption::timeOutKey(), QStringLiteral("QueryTimeOut"));
    QCOMPARE(QueryOption::timeOutDefault(), QStringLiteral("15"));
}

QTEST_GUILESS_MAIN(TestQueryOption)
#include "tst_queryoption.moc"
