#include "core/query/SelectGuard.h"
#include "core/query/SqlTokenizer.h"

#include <QSet>

namespace kelvaro {

namespace {

// Words that begin a statement of their own (or, like TRIGGER and CONVERSATION, only occur in
// statements that change something), none of which has a place inside a single SELECT. ELSE,
// END, FETCH and WITH are not here: CASE, OFFSET ... FETCH and table hints use them.
const QSet<QString>& statementKeywords()
{
    static const QSet<QString> words = {
        // what a query window must never run
        QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"), QStringLiteral("MERGE"),
        QStringLiteral("TRUNCATE"), QStringLiteral("DROP"), QStringLiteral("ALTER"), QStringLiteral("CREATE"),
        QStringLiteral("EXEC"), QStringLiteral("EXECUTE"), QStringLiteral("GRANT"), QStringLiteral("REVOKE"),
        QStringLiteral("DENY"), QStringLiteral("BACKUP"), QStringLiteral("RESTORE"), QStringLiteral("DBCC"),
        QStringLiteral("KILL"), QStringLiteral("SHUTDOWN"), QStringLiteral("USE"), QStringLiteral("DECLARE"),
        QStringLiteral("SET"), QStringLiteral("WAITFOR"), QStringLiteral("BEGIN"), QStringLiteral("COMMIT"),
        QStringLiteral("ROLLBACK"), QStringLiteral("SAVE"), QStringLiteral("BULK"), QStringLiteral("OPENROWSET"),
        QStringLiteral("OPENQUERY"), QStringLiteral("OPENDATASOURCE"), QStringLiteral("OPENXML"),
        QStringLiteral("RECONFIGURE"), QStringLiteral("GOTO"), QStringLiteral("RETURN"), QStringLiteral("PRINT"),
        QStringLiteral("RAISERROR"), QStringLiteral("THROW"),
        // further statements of T-SQL: control flow, cursors, text pointers, Service Broker
        QStringLiteral("IF"), QStringLiteral("WHILE"), QStringLiteral("BREAK"), QStringLiteral("CONTINUE"),
        QStringLiteral("OPEN"), QStringLiteral("CLOSE"), QStringLiteral("DEALLOCATE"), QStringLiteral("CHECKPOINT"),
        QStringLiteral("READTEXT"), QStringLiteral("WRITETEXT"), QStringLiteral("UPDATETEXT"),
        QStringLiteral("REVERT"), QStringLiteral("SETUSER"), QStringLiteral("RECEIVE"), QStringLiteral("SEND"),
        QStringLiteral("CONVERSATION"), QStringLiteral("TRIGGER"), QStringLiteral("ADD"),
        // the older names of BACKUP and RESTORE
        QStringLiteral("DUMP"), QStringLiteral("LOAD"),
    };
    return words;
}

// Table hints that take update or exclusive locks, or hold shared ones until the transaction
// ends: a read-only tool takes none of them on someone's production server.
const QSet<QString>& lockHints()
{
    static const QSet<QString> words = {
        QStringLiteral("UPDLOCK"),  QStringLiteral("XLOCK"),    QStringLiteral("TABLOCKX"),
        QStringLiteral("TABLOCK"),  QStringLiteral("PAGLOCK"),  QStringLiteral("HOLDLOCK"),
        QStringLiteral("SERIALIZABLE"), QStringLiteral("REPEATABLEREAD"),
    };
    return words;
}

// The name inside [...] or "...", closing marks undoubled.
QString unquoted(const QString& quoted)
{
    const QChar close = quoted.startsWith(QLatin1Char('[')) ? QLatin1Char(']') : QLatin1Char('"');
    QString inner = quoted.mid(1, quoted.size() - 2);
    inner.replace(QString(2, close), QString(close));
    return inner;
}

bool isPlainSymbol(QChar c)
{
    return (c.unicode() > 0x20 && c.unicode() < 0x7F) || c.category() == QChar::Symbol_Currency;
}

bool holdsBrace(const QString& text)
{
    return text.contains(QLatin1Char('{')) || text.contains(QLatin1Char('}'));
}

// "{fn " exactly, which the driver (FreeTDS 1.3, as measured) sends on as it is and the server
// reads as an ODBC scalar function. Other spellings ("{ fn", "{fn<tab>") it rewrites.
bool isFunctionEscape(const QString& statement, qsizetype brace)
{
    return statement.mid(brace + 1, 3).compare(QLatin1String("fn "), Qt::CaseInsensitive) == 0;
}

// What may not follow a number without a blank in between.
bool gluesToNumber(const SqlToken& token)
{
    switch (token.kind) {
    case SqlToken::Kind::Word:
    case SqlToken::Kind::Variable:
    case SqlToken::Kind::QuotedName:
    case SqlToken::Kind::Number:
        return true;
    case SqlToken::Kind::Symbol:
        return token.text.size() == 1 && token.text.at(0).category() == QChar::Symbol_Currency;
    default:
        return false;
    }
}

struct Finding {
    SelectGuard::Verdict verdict = SelectGuard::Verdict::Accepted;
    QString word;
};

Finding examine(const QString& statement)
{
    using Verdict = SelectGuard::Verdict;
    const SqlTokenizer::Result read = SqlTokenizer::tokenize(statement);
    if (!read.complete)
        return {read.unclosedQuote ? Verdict::UnclosedQuote : Verdict::Unreadable, {}};
    const QList<SqlToken>& t = read.tokens;
    if (t.isEmpty() || !t.first().isWord(QLatin1StringView("SELECT")))
        return {Verdict::NotSelect, {}};

    int depth = 0;
    QList<int> escapes; // the parenthesis depth at each open "{fn"
    bool braces = read.braceInComment;
    for (qsizetype i = 1; i < t.size(); ++i) {
        const SqlToken& token = t.at(i);
        const SqlToken& before = t.at(i - 1);
        switch (token.kind) {
        case SqlToken::Kind::Semicolon:
            // Only blanks and comments may follow, and those make no tokens.
            if (i + 1 < t.size() || depth != 0)
                return {Verdict::SecondStatement, {}};
            break;
        case SqlToken::Kind::Symbol:
            if (token.isSymbol(QLatin1Char('('))) {
                ++depth;
            } else if (token.isSymbol(QLatin1Char(')'))) {
                if (--depth < 0)
                    return {Verdict::Unreadable, {}};
            } else if (token.isSymbol(QLatin1Char('{'))) {
                braces = true;
                if (!isFunctionEscape(statement, token.position) || i + 1 == t.size()
                    || !t.at(i + 1).isWord(QLatin1StringView("fn")))
                    return {Verdict::OdbcEscape, {}};
                escapes.append(depth);
                ++i; // "fn" is the escape's own word
            } else if (token.isSymbol(QLatin1Char('}'))) {
                if (escapes.isEmpty() || escapes.takeLast() != depth)
                    return {Verdict::OdbcEscape, {}};
            } else if (!isPlainSymbol(token.text.at(0))) {
                return {Verdict::Unreadable, {}};
            }
            break;
        case SqlToken::Kind::Word: {
            const QString upper = token.text.toUpper();
            // After AS comes a name (an alias, a type): a keyword there is no statement, and
            // a reserved one only a syntax error.
            if (!before.isWord(QLatin1StringView("AS"))) {
                if (upper == QLatin1String("INTO"))
                    return {Verdict::Into, token.text};
                if (statementKeywords().contains(upper))
                    return {Verdict::StatementKeyword, token.text};
                if (lockHints().contains(upper))
                    return {Verdict::LockHint, token.text};
            }
            // NEXT VALUE FOR advances a sequence, which no rollback takes back.
            if (upper == QLatin1String("NEXT") && i + 2 < t.size() && t.at(i + 1).isWord(QLatin1StringView("VALUE"))
                && t.at(i + 2).isWord(QLatin1StringView("FOR")))
                return {Verdict::StatementKeyword, token.text};
            if (upper == QLatin1String("SELECT") && depth == 0) {
                // Outside parentheses a SELECT continues the query only after a set operator.
                const bool joined = before.isWord(QLatin1StringView("UNION"))
                                    || before.isWord(QLatin1StringView("EXCEPT"))
                                    || before.isWord(QLatin1StringView("INTERSECT"))
                                    || (before.isWord(QLatin1StringView("ALL")) && i >= 2
                                        && t.at(i - 2).isWord(QLatin1StringView("UNION")));
                if (!joined)
                    return {Verdict::SecondStatement, {}};
            }
            break;
        }
        case SqlToken::Kind::QuotedName:
            braces = braces || holdsBrace(token.text);
            // A hint in parentheses may perhaps be quoted; a column of that name outside them
            // is certainly no hint.
            if (depth > 0 && lockHints().contains(unquoted(token.text).toUpper()))
                return {Verdict::LockHint, token.text};
            break;
        case SqlToken::Kind::String:
            braces = braces || holdsBrace(token.text);
            break;
        default:
            break;
        }
        if (before.kind == SqlToken::Kind::Number
            && before.position + before.text.size() == token.position && gluesToNumber(token))
            return {Verdict::GluedNumber, {}};
    }
    if (depth != 0)
        return {Verdict::Unreadable, {}};
    if (!escapes.isEmpty())
        return {Verdict::OdbcEscape, {}};
    if (read.ambiguous)
        return {Verdict::Unreadable, {}};
    // The driver ends a block comment at its first "*/": with nested comments it may take a
    // brace the server reads as commented out for one of its escapes, and rewrite the text.
    if (read.nestedComment && braces)
        return {Verdict::OdbcEscape, {}};
    return {Verdict::Accepted, {}};
}

} // namespace

SelectGuard::Verdict SelectGuard::check(const QString& statement)
{
    return examine(statement).verdict;
}

QString SelectGuard::offendingWord(const QString& statement)
{
    return examine(statement).word;
}

QString SelectGuard::unclosedQuoteText()
{
    return QStringLiteral("Sorry, the statement has an unclosed quotation mark.");
}

} // namespace kelvaro
