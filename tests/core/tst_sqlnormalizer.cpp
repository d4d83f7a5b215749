// Definitions compared on their T-SQL tokens: what counts and what does not.
#include "core/query/SqlHighlighting.h"
#include "core/query/SqlNormalizer.h"
#include "core/query/SqlTokenizer.h"

#include <QtTest>

using kelvaro::SqlHighlighting;
using kelvaro::SqlHighlightSpan;
using kelvaro::SqlNormalizer;
using kelvaro::SqlTextRules;
using kelvaro::SqlTokenizer;

class TestSqlNormalizer : public QObject {
    Q_OBJECT
private slots:
    void modules_data();
    void modules();
    void expressions_data();
    void expressions();
    void commentsAsTokens();
    void highlighting();
};

void TestSqlNormalizer::modules_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("ignoreComments");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<bool>("same");

    const QString p = QStringLiteral("CREATE PROCEDURE dbo.p AS SELECT a FROM t WHERE b = 'x'");
    QTest::newRow("identical") << p << p << false << true << true;
    QTest::newRow("blanks and line ends")
        << p
        << QStringLiteral(
               "CREATE   PROCEDURE dbo.p\r\nAS\r\n\tSELECT a\r\n  FROM t\nWHERE b='x'\r\n")
        << false << true << true;
    QTest::newRow("words run together are not blanks")
        << QStringLiteral("CREATE VIEW v AS SELECT a b FROM t")
        << QStringLiteral("CREATE VIEW v AS SELECT ab FROM t") << false << true << false;
    QTest::newRow("brackets and double quotes")
        << p << QStringLiteral("CREATE PROCEDURE dbo.p AS SELECT [a] FROM \"t\" WHERE [b] = 'x'")
        << false << true << true;
    QTest::newRow("bracket with a doubled close")
        << QStringLiteral("CREATE VIEW v AS SELECT [a]]b] FROM t")
        << QStringLiteral("CREATE VIEW v AS SELECT [a]]b] FROM t") << false << true << true;
    QTest::newRow("letter case, case-insensitive collation")
        << p << QStringLiteral("create procedure DBO.P as select A from T where B = 'x'") << false
        << true << true;
    QTest::newRow("letter case of names, case-sensitive collation")
        << p << QStringLiteral("create procedure dbo.p as select A from t where b = 'x'") << false
        << false << false;
    QTest::newRow("letter case of keywords, case-sensitive collation")
        << p << QStringLiteral("create procedure dbo.p as select a from t where b = 'x'") << false
        << false << true;
    QTest::newRow("a literal's case counts")
        << p << QStringLiteral("CREATE PROCEDURE dbo.p AS SELECT a FROM t WHERE b = 'X'") << false
        << true << false;
    QTest::newRow("a literal's blanks count")
        << p << QStringLiteral("CREATE PROCEDURE dbo.p AS SELECT a FROM t WHERE b = 'x '") << false
        << true << false;
    QTest::newRow("a number as written")
        << QStringLiteral("CREATE VIEW v AS SELECT 1 AS n")
        << QStringLiteral("CREATE VIEW v AS SELECT 1.0 AS n") << false << true << false;
    QTest::newRow("N prefix in either case")
        << QStringLiteral("CREATE VIEW v AS SELECT N'x' AS n")
        << QStringLiteral("CREATE VIEW v AS SELECT n'x' AS n") << false << true << true;
    QTest::newRow("a comment counts")
        << p
        << QStringLiteral("CREATE PROCEDURE dbo.p AS -- fast path\nSELECT a FROM t WHERE b = 'x'")
        << false << true << false;
    QTest::newRow("a comment ignored when asked")
        << p
        << QStringLiteral("CREATE PROCEDURE dbo.p AS -- fast path\nSELECT a FROM t WHERE b = 'x'")
        << true << true << true;
    QTest::newRow("block comment ignored when asked")
        << p
        << QStringLiteral(
               "/* v2 */ CREATE PROCEDURE dbo.p AS SELECT a /* col */ FROM t WHERE b = 'x'")
        << true << true << true;
    QTest::newRow("changed comment text counts")
        << QStringLiteral("CREATE VIEW v AS SELECT 1 AS n -- one")
        << QStringLiteral("CREATE VIEW v AS SELECT 1 AS n -- two") << false << true << false;
    QTest::newRow("a comment's own blanks do not count")
        << QStringLiteral("CREATE VIEW v AS SELECT 1 AS n /* one\r\n  two */")
        << QStringLiteral("CREATE VIEW v AS SELECT 1 AS n /* one two */") << false << true << true;
    QTest::newRow("-- inside a literal is no comment")
        << QStringLiteral("CREATE VIEW v AS SELECT '--a' AS n")
        << QStringLiteral("CREATE VIEW v AS SELECT '--b' AS n") << true << true << false;
    QTest::newRow("CREATE and ALTER")
        << p << QStringLiteral("ALTER PROCEDURE dbo.p AS SELECT a FROM t WHERE b = 'x'") << false
        << true << true;
    QTest::newRow("CREATE OR ALTER")
        << p << QStringLiteral("CREATE OR ALTER PROCEDURE dbo.p AS SELECT a FROM t WHERE b = 'x'")
        << false << true << true;
    QTest::newRow("PROC and PROCEDURE")
        << p << QStringLiteral("CREATE PROC dbo.p AS SELECT a FROM t WHERE b = 'x'") << false
        << true << true;
    QTest::newRow("own name bracketed")
        << p << QStringLiteral("CREATE PROCEDURE [dbo].[p] AS SELECT a FROM t WHERE b = 'x'")
        << false << true << true;
    QTest::newRow("own name without owner, or another name")
        << p << QStringLiteral("CREATE PROCEDURE p_old AS SELECT a FROM t WHERE b = 'x'") << false
        << true << true;
    QTest::newRow("a trigger's table counts")
        << QStringLiteral("CREATE TRIGGER tr ON dbo.t AFTER INSERT AS SELECT 1")
        << QStringLiteral("CREATE TRIGGER [tr] ON dbo.u AFTER INSERT AS SELECT 1") << false << true
        << false;
    QTest::newRow("a name inside the body counts")
        << p << QStringLiteral("CREATE PROCEDURE dbo.p AS SELECT a FROM t2 WHERE b = 'x'") << false
        << true << false;
    QTest::newRow("ALTER in the body is no header")
        << QStringLiteral("CREATE PROCEDURE p AS CREATE TABLE #t (a int)")
        << QStringLiteral("CREATE PROCEDURE p AS ALTER TABLE #t (a int)") << false << true << false;
    QTest::newRow("an unclosed comment at the end")
        << QStringLiteral("CREATE VIEW v AS SELECT 1 AS n /* open")
        << QStringLiteral("CREATE VIEW v AS SELECT 1 AS n /* shut") << false << true << false;
}

void TestSqlNormalizer::modules()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, ignoreComments);
    QFETCH(bool, caseInsensitive);
    QFETCH(bool, same);
    SqlTextRules rules;
    rules.ignoreComments = ignoreComments;
    rules.caseInsensitive = caseInsensitive;
    QCOMPARE(SqlNormalizer::moduleForm(a, rules) == SqlNormalizer::moduleForm(b, rules), same);
}

void TestSqlNormalizer::expressions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("blanks") << QStringLiteral("(Price>=0)") << QStringLiteral("(Price >= 0)")
                            << true;
    QTest::newRow("brackets and case")
        << QStringLiteral("([price] >= 0)") << QStringLiteral("(Price>=0)") << true;
    QTest::newRow("another bound")
        << QStringLiteral("(Price>=0)") << QStringLiteral("(Price>=1)") << false;
    QTest::newRow("another literal")
        << QStringLiteral("(code LIKE 'A%')") << QStringLiteral("(code LIKE 'a%')") << false;
    // An expression has no header: its first word is no object name.
    QTest::newRow("first word counts")
        << QStringLiteral("a > 0") << QStringLiteral("b > 0") << false;
}

void TestSqlNormalizer::expressions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    SqlTextRules rules;
    rules.ignoreComments = true;
    QCOMPARE(SqlNormalizer::expressionForm(a, rules) == SqlNormalizer::expressionForm(b, rules),
             same);
}

void TestSqlNormalizer::commentsAsTokens()
{
    const QString sql = QStringLiteral("SELECT 1 -- one\n/* two /* nested */ */ FROM t");
    QCOMPARE(SqlTokenizer::tokenize(sql).tokens.size(), 4);
    const SqlTokenizer::Result kept = SqlTokenizer::tokenize(sql, true);
    QCOMPARE(kept.tokens.size(), 6);
    QCOMPARE(kept.tokens.at(2).text, QStringLiteral("-- one"));
    QCOMPARE(kept.tokens.at(3).text, QStringLiteral("/* two /* nested */ */"));
    const SqlTokenizer::Result open = SqlTokenizer::tokenize(QStringLiteral("SELECT 'ab"), true);
    QVERIFY(!open.complete);
    QCOMPARE(open.openAt, qsizetype(7));
    QCOMPARE(open.openKind, kelvaro::SqlToken::Kind::String);
}

void TestSqlNormalizer::highlighting()
{
    const QString sql =
        QStringLiteral("SELECT [from], 'select' -- from\nFROM t WHERE n = 12 /* open");
    QStringList seen;
    for (const SqlHighlightSpan& span : SqlHighlighting::spans(sql))
        seen << QStringLiteral("%1:%2").arg(int(span.role)).arg(sql.mid(span.start, span.length));
    // Keyword 0, String 1, Number 2, Comment 3; a quoted name and a plain name are neither.
    QCOMPARE(seen, QStringList({QStringLiteral("0:SELECT"), QStringLiteral("1:'select'"),
                                QStringLiteral("3:-- from"), QStringLiteral("0:FROM"),
                                QStringLiteral("0:WHERE"), QStringLiteral("2:12"),
                                QStringLiteral("3:/* open")}));
}

QTEST_APPLESS_MAIN(TestSqlNormalizer)
#include "tst_sqlnormalizer.moc"
