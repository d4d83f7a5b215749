#include "core/query/SqlNormalizer.h"
#include "core/query/SqlKeywords.h"
#include "core/query/SqlTokenizer.h"

namespace kelvaro {

namespace {

// Separates tokens in a form; it cannot occur in a token as the forms write them.
constexpr QChar Separator(0x1f);

// The name inside [..] or "..", its doubled closing character read as one.
QString unquoted(const QString& quoted)
{
    if (quoted.size() < 2)
        return quoted;
    const QChar close = quoted.front() == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
    QString inner = quoted.mid(1, quoted.size() - 2);
    inner.replace(QString(2, close), QString(close));
    return inner;
}

QString nameForm(const QString& name, const SqlTextRules& rules)
{
    if (rules.caseInsensitive)
        return name.toCaseFolded();
    return SqlKeywords::isKeyword(name) ? name.toUpper() : name;
}

QString commentForm(const QString& comment)
{
    return comment.simplified();
}

QString tokenForm(const SqlToken& token, const SqlTextRules& rules)
{
    switch (token.kind) {
    case SqlToken::Kind::Word:
    case SqlToken::Kind::Variable:
        return nameForm(token.text, rules);
    case SqlToken::Kind::QuotedName:
        return nameForm(unquoted(token.text), rules);
    case SqlToken::Kind::String:
        // N'..' and n'..' are one literal; the quoted text itself stays as written.
        if (token.text.startsWith(QLatin1Char('n')))
            return QLatin1Char('N') + token.text.mid(1);
        return token.text;
    case SqlToken::Kind::Comment:
        return commentForm(token.text);
    case SqlToken::Kind::Number:
    case SqlToken::Kind::Semicolon:
    case SqlToken::Kind::Symbol:
        return token.text;
    }
    return token.text;
}

bool isNamePart(const SqlToken& token)
{
    return token.kind == SqlToken::Kind::Word || token.kind == SqlToken::Kind::QuotedName;
}

bool isKindKeyword(const SqlToken& token)
{
    for (const char* kind : {"VIEW", "PROCEDURE", "PROC", "FUNCTION", "TRIGGER"})
        if (token.isWord(QLatin1StringView(kind)))
            return true;
    return false;
}

QString form(const QString& text, const SqlTextRules& rules, bool module)
{
    const SqlTokenizer::Result read = SqlTokenizer::tokenize(text, !rules.ignoreComments);
    QList<SqlToken> tokens = read.tokens;
    if (!read.complete) {
        // An unclosed literal or comment at the end counts as written from where it opens.
        SqlToken rest;
        rest.kind = read.openKind;
        rest.text = text.mid(read.openAt);
        rest.position = read.openAt;
        if (!(rest.kind == SqlToken::Kind::Comment && rules.ignoreComments))
            tokens.append(rest);
    }

    QString out;
    out.reserve(text.size());
    auto put = [&out](const QString& part) {
        out += part;
        out += Separator;
    };
    qsizetype i = 0;
    bool headerDone = !module;
    while (i < tokens.size()) {
        const SqlToken& token = tokens.at(i);
        if (!headerDone && token.kind == SqlToken::Kind::Word) {
            headerDone = true;
            qsizetype k = i;
            if (token.isWord(QLatin1StringView("CREATE"))) {
                ++k;
                if (k + 1 < tokens.size() && tokens.at(k).isWord(QLatin1StringView("OR"))
                    && tokens.at(k + 1).isWord(QLatin1StringView("ALTER")))
                    k += 2;
            } else if (token.isWord(QLatin1StringView("ALTER"))) {
                ++k;
            } else {
                put(tokenForm(token, rules));
                ++i;
                continue;
            }
            put(QStringLiteral("CREATE"));
            if (k < tokens.size() && isKindKeyword(tokens.at(k))) {
                const bool proc = tokens.at(k).isWord(QLatin1StringView("PROC"));
                put(proc ? QStringLiteral("PROCEDURE") : tokens.at(k).text.toUpper());
                ++k;
                // The object's own name: parts joined by dots.
                if (k < tokens.size() && isNamePart(tokens.at(k))) {
                    ++k;
                    while (k + 1 < tokens.size() && tokens.at(k).isSymbol(QLatin1Char('.'))
                           && isNamePart(tokens.at(k + 1)))
                        k += 2;
                    put(QString(QChar(0x1)));
                }
            }
            i = k;
            continue;
        }
        put(tokenForm(token, rules));
        ++i;
    }
    return out;
}

} // namespace

QString SqlNormalizer::moduleForm(const QString& text, const SqlTextRules& rules)
{
    return form(text, rules, true);
}

QString SqlNormalizer::expressionForm(const QString& text, const SqlTextRules& rules)
{
    return form(text, rules, false);
}

} // namespace kelvaro
