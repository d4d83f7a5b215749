// The T-SQL tokenizer under the SELECT guard: literals, quoted names and comments as SQL Server
// reads them.
#include "core/query/SqlTokenizer.h"

#include <QtTest>

using kelvaro::SqlToken;
using kelvaro::SqlTokenizer;
using Kind = SqlToken::Kind;

namespace {

// "kind:text" for every token, e.g. "W:SELECT N:1".
QString describe(const SqlTokenizer::Result& r)
{
    QStringList out;
    for (const SqlToken& t : r.tokens) {
        const char* k = "?";
        switch (t.kind) {
        case Kind::Word: k = "W"; break;
        case Kind::Variable: k = "V"; break;
        case Kind::QuotedName: k = "Q"; break;
        case Kind::String: k = "S"; break;
        case Kind::Number: k = "N"; break;
        case Kind::Semicolon: k = ";"; break;
        case Kind::Symbol: k = "Y"; break;
        case Kind::Comment:
            k = "C";
            break;
        }
        out << QString::fromLatin1(k) + QLatin1Char(':') + t.text;
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestSelectTokenizer : public QObject {
    Q_OBJECT
private slots:
    void tokens_data();
    void tokens();
    void positions();
    void doubts_data();
    void doubts();
};

void TestSelectTokenizer::tokens_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("tokens");
    QTest::addColumn<bool>("complete");

    QTest::newRow("words and symbols") << "SELECT a,b FROM t" << "W:SELECT W:a Y:, W:b W:FROM W:t" << true;
    QTest::newRow("literal with doubled quote") << "'it''s'x" << "S:'it''s' W:x" << true;
    QTest::newRow("unicode literal") << "N'ä'" << "S:N'ä'" << true;
    QTest::newRow("n as a word before a blank") << "N 'a'" << "W:N S:'a'" << true;
    QTest::newRow("bracketed name") << "[a]]b c]" << "Q:[a]]b c]" << true;
    QTest::newRow("double-quoted name") << "\"a\"\"b\"" << "Q:\"a\"\"b\"" << true;
    QTest::newRow("line comment") << "a -- b ; c\nd" << "W:a W:d" << true;
    QTest::newRow("line comment at end") << "a --" << "W:a" << true;
    QTest::newRow("block comment nested") << "a /* b /* c */ d */ e" << "W:a W:e" << true;
    QTest::newRow("block comment inside literal") << "'/*' b" << "S:'/*' W:b" << true;
    QTest::newRow("literal inside comment") << "/* ' */ b" << "W:b" << true;
    QTest::newRow("numbers") << "1 2.5 .5 1e3 1E-2 0x0aFF" << "N:1 N:2.5 N:.5 N:1e3 N:1E-2 N:0x0aFF" << true;
    QTest::newRow("number stops at a letter") << "1drop" << "N:1 W:drop" << true;
    // An exponent needs no digits, as SQL Server reads it: "1else" is 1e then LSE.
    QTest::newRow("exponent without digits") << "1e 1.e 1E+ .5e 2e-" << "N:1e N:1.e N:1E+ N:.5e N:2e-" << true;
    QTest::newRow("exponent then a word") << "1else" << "N:1e W:lse" << true;
    QTest::newRow("exponent glued to a keyword") << "1eDELETE 1.eCOMMIT 1e+DROP" << "N:1e W:DELETE N:1.e W:COMMIT N:1e+ W:DROP" << true;
    QTest::newRow("empty binary") << "0x 0X1f" << "N:0x N:0X1f" << true;
    QTest::newRow("binary stops at a letter") << "0x1G" << "N:0x1 W:G" << true;
    QTest::newRow("money") << "$1 $.5 $12.50 \u00a33 \\1" << "N:$1 N:$.5 N:$12.50 N:\u00a33 N:\\1" << true;
    QTest::newRow("money takes no exponent") << "$1e5" << "N:$1 W:e5" << true;
    QTest::newRow("currency symbol before a word") << "$IDENTITY $" << "Y:$ W:IDENTITY Y:$" << true;
    QTest::newRow("other spaces are symbols") << "a\u00a0b\u200bc" << "W:a Y:\u00a0 W:b Y:\u200b W:c" << true;
    QTest::newRow("variables and temp names") << "@x @@ROWCOUNT #t ##g" << "V:@x V:@@ROWCOUNT W:#t W:##g" << true;
    QTest::newRow("word characters") << "a$1_b" << "W:a$1_b" << true;
    QTest::newRow("non-ASCII letters") << "Größe Счета" << "W:Größe W:Счета" << true;
    QTest::newRow("semicolon") << "a;b" << "W:a ;:; W:b" << true;
    QTest::newRow("operators one character each") << "a<>b" << "W:a Y:< Y:> W:b" << true;
    QTest::newRow("open literal") << "a 'b" << "W:a" << false;
    QTest::newRow("open bracket") << "a [b" << "W:a" << false;
    QTest::newRow("open comment") << "a /* /* */" << "W:a" << false;
}

void TestSelectTokenizer::tokens()
{
    QFETCH(QString, sql);
    QFETCH(QString, tokens);
    QFETCH(bool, complete);
    const SqlTokenizer::Result r = SqlTokenizer::tokenize(sql);
    QCOMPARE(r.complete, complete);
    QCOMPARE(describe(r), tokens);
}

void TestSelectTokenizer::positions()
{
    const SqlTokenizer::Result r = SqlTokenizer::tokenize(QStringLiteral("  SELECT /*x*/ [a]"));
    QCOMPARE(r.tokens.size(), 2);
    QCOMPARE(r.tokens[0].position, qsizetype(2));
    QCOMPARE(r.tokens[1].position, qsizetype(15));
}

void TestSelectTokenizer::doubts_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("unclosedQuote");
    QTest::addColumn<bool>("ambiguous");
    QTest::addColumn<bool>("nestedComment");
    QTest::addColumn<bool>("braceInComment");

    QTest::newRow("plain") << "a /* b */ c -- d\r\n e" << false << false << false << false;
    QTest::newRow("open literal") << "a 'b" << true << false << false << false;
    QTest::newRow("open unicode literal") << "a N'b" << true << false << false << false;
    QTest::newRow("open bracket") << "a [b" << true << false << false << false;
    QTest::newRow("open double quote") << "a \"b" << true << false << false << false;
    QTest::newRow("open comment") << "a /* b" << false << false << false << false;
    QTest::newRow("carriage return alone ends a line comment") << "a -- b\rc" << false << true << false << false;
    QTest::newRow("line separator in a line comment") << "a -- b\u2028c" << false << true << false << false;
    QTest::newRow("form feed in a line comment") << "a -- b\fc\n" << false << true << false << false;
    QTest::newRow("exponent sign before a dash") << "1e--x\n" << false << true << false << false;
    QTest::newRow("exponent sign before a digit") << "1e-1-1" << false << false << false << false;
    QTest::newRow("nested comment") << "a /* b /* c */ */" << false << false << true << false;
    QTest::newRow("brace in a block comment") << "a /* { */" << false << false << false << true;
    QTest::newRow("brace in a line comment") << "a -- }\n" << false << false << false << true;
    QTest::newRow("brace in a literal is not in a comment") << "'{' [}]" << false << false << false << false;
}

void TestSelectTokenizer::doubts()
{
    QFETCH(QString, sql);
    QFETCH(bool, unclosedQuote);
    QFETCH(bool, ambiguous);
    QFETCH(bool, nestedComment);
    QFETCH(bool, braceInComment);
    const SqlTokenizer::Result r = SqlTokenizer::tokenize(sql);
    QCOMPARE(r.unclosedQuote, unclosedQuote);
    QCOMPARE(r.ambiguous, ambiguous);
    QCOMPARE(r.nestedComment, nestedComment);
    QCOMPARE(r.braceInComment, braceInComment);
}

QTEST_GUILESS_MAIN(TestSelectTokenizer)
#include "tst_selecttokenizer.moc"
