// The side-by-side line diff of two definitions.
#include "core/compare/LineDiff.h"

#include <QtTest>

using kelvaro::LineDiff;

namespace {

// One letter per row: '=' same, '~' changed on both sides, '-' only left, '+' only right.
QString shape(const std::vector<LineDiff::Row>& rows)
{
    QString out;
    for (const LineDiff::Row& row : rows)
        out += !row.changed                        ? QLatin1Char('=')
               : (row.left >= 0 && row.right >= 0) ? QLatin1Char('~')
               : row.left >= 0                     ? QLatin1Char('-')
                                                   : QLatin1Char('+');
    return out;
}

} // namespace

class TestLineDiff : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void lines();
    void everyLineOnce();
};

void TestLineDiff::rows_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("expected");
    QTest::newRow("same") << "a\nb\nc"
                          << "a\nb\nc"
                          << "===";
    QTest::newRow("both empty") << ""
                                << ""
                                << "";
    QTest::newRow("one changed line") << "a\nb\nc"
                                      << "a\nB\nc"
                                      << "=~=";
    QTest::newRow("added at the end") << "a\nb"
                                      << "a\nb\nc"
                                      << "==+";
    QTest::newRow("removed at the start") << "x\na\nb"
                                          << "a\nb"
                                          << "-==";
    QTest::newRow("two for one") << "a\nb\nc\nd"
                                 << "a\nX\nd"
                                 << "=~-=";
    QTest::newRow("trailing blanks do not count") << "a  \nb"
                                                  << "a\nb\t"
                                                  << "==";
    QTest::newRow("line ends of either kind") << "a\r\nb\r\n"
                                              << "a\nb\n"
                                              << "==";
    QTest::newRow("moved line") << "a\nb\nc"
                                << "b\nc\na"
                                << "-==+";
}

void TestLineDiff::rows()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, expected);
    QCOMPARE(shape(LineDiff::rows(LineDiff::lines(left), LineDiff::lines(right))), expected);
}

void TestLineDiff::lines()
{
    QCOMPARE(LineDiff::lines(QStringLiteral("a\r\nb\rc\n\nd")),
             QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(),
                          QStringLiteral("d")}));
    QCOMPARE(LineDiff::lines(QStringLiteral("a\n")), QStringList({QStringLiteral("a")}));
}

// Whatever the texts, every line of each shows once, in order: a row set that drops or repeats a
// line would hide a change.
void TestLineDiff::everyLineOnce()
{
    QStringList left;
    QStringList right;
    for (int i = 0; i < 400; ++i) {
        left << QString::number(i % 7);
        right << QString::number((i * 3) % 11);
    }
    const auto rows = LineDiff::rows(left, right);
    int nextLeft = 0;
    int nextRight = 0;
    for (const LineDiff::Row& row : rows) {
        if (row.left >= 0)
            QCOMPARE(row.left, nextLeft++);
        if (row.right >= 0)
            QCOMPARE(row.right, nextRight++);
        if (!row.changed)
            QCOMPARE(left[row.left], right[row.right]);
    }
    QCOMPARE(nextLeft, int(left.size()));
    QCOMPARE(nextRight, int(right.size()));
}

QTEST_APPLESS_MAIN(TestLineDiff)
#include "tst_linediff.moc"
