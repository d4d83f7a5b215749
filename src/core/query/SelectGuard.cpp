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
    };
    return words;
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
        return {Verdict::Unreadable, {}};
    const QList<SqlToken>& t = read.tokens;
    if (t.isEmpty() || !t.first().isWord(QLatin1StringView("SELECT")))
        return {Verdict::NotSelect, {}};

    int depth = 0;
    for (qsizetype i = 1; i < t.size(); ++i) {
        const SqlToken& token = t.at(i);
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
            } else if (token.isSymbol(QLatin1Char('{')) || token.isSymbol(QLatin1Char('}'))) {
                return {Verdict::OdbcEscape, {}};
            }
            break;
        case SqlToken::Kind::Word: {
            const QString upper = token.text.toUpper();
            if (upper == QLatin1String("INTO"))
                return {Verdict::Into, token.text};
            if (statementKeywords().contains(upper))
                return {Verdict::StatementKeyword, token.text};
            // NEXT VALUE FOR advances a sequence, which no rollback takes back.
            if (upper == QLatin1String("NEXT") && i + 2 < t.size() && t.at(i + 1).isWord(QLatin1StringView("VALUE"))
                && t.at(i + 2).isWord(QLatin1StringView("FOR")))
                return {Verdict::StatementKeyword, token.text};
            if (upper == QLatin1String("SELECT") && depth == 0) {
                // Outside parentheses a SELECT continues the query only after a set operator.
                const SqlToken& before = t.at(i - 1);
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
        default:
            break;
        }
    }
    if (depth != 0)
        return {Verdict::Unreadable, {}};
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

} // namespace kelvaro
