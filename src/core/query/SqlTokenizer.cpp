#include "core/query/SqlTokenizer.h"

namespace kelvaro {

namespace {

bool startsWord(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('@');
}

bool continuesWord(QChar c)
{
    return c.isLetter() || c.isDigit() || c == QLatin1Char('_') || c == QLatin1Char('@')
           || c == QLatin1Char('#') || c == QLatin1Char('$');
}

bool isDecimalDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isDecimalDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The end of a quoted run that starts at `open` and ends at `close`, where a doubled `close`
// stands for itself; -1 when it is not closed.
qsizetype quotedEnd(const QString& s, qsizetype open, QChar close)
{
    for (qsizetype i = open + 1; i < s.size(); ++i) {
        if (s.at(i) != close)
            continue;
        if (i + 1 < s.size() && s.at(i + 1) == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

} // namespace

SqlTokenizer::Result SqlTokenizer::tokenize(const QString& s, bool keepComments)
{
    Result result;
    auto open = [&](qsizetype at, SqlToken::Kind kind) {
        result.complete = false;
        result.openAt = at;
        result.openKind = kind;
    };
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto add = [&](SqlToken::Kind kind, qsizetype start, qsizetype end) {
        result.tokens.append(SqlToken{kind, s.mid(start, end - start), start});
    };
    while (i < n) {
        const QChar c = s.at(i);
        const QChar next = i + 1 < n ? s.at(i + 1) : QChar();
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype start = i;
            while (i < n && s.at(i) != QLatin1Char('\n') && s.at(i) != QLatin1Char('\r'))
                ++i;
            if (keepComments)
                add(SqlToken::Kind::Comment, start, i);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype start = i;
            int depth = 0;
            while (i < n) {
                if (s.at(i) == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (s.at(i) == QLatin1Char('*') && i + 1 < n && s.at(i + 1) == QLatin1Char('/')) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            if (depth > 0) {
                open(start, SqlToken::Kind::Comment);
                return result;
            }
            if (keepComments)
                add(SqlToken::Kind::Comment, start, i);
        } else if (c == QLatin1Char('\'')
                   || ((c == QLatin1Char('N') || c == QLatin1Char('n')) && next == QLatin1Char('\''))) {
            const qsizetype quote = c == QLatin1Char('\'') ? i : i + 1;
            const qsizetype end = quotedEnd(s, quote, QLatin1Char('\''));
            if (end < 0) {
                open(i, SqlToken::Kind::String);
                return result;
            }
            add(SqlToken::Kind::String, i, end);
            i = end;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            const qsizetype end = quotedEnd(s, i, c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"'));
            if (end < 0) {
                open(i, SqlToken::Kind::QuotedName);
                return result;
            }
            add(SqlToken::Kind::QuotedName, i, end);
            i = end;
        } else if (isDecimalDigit(c) || (c == QLatin1Char('.') && isDecimalDigit(next))) {
            const qsizetype start = i;
            if (c == QLatin1Char('0') && (next == QLatin1Char('x') || next == QLatin1Char('X'))) {
                i += 2;
                while (i < n && isHexDigit(s.at(i)))
                    ++i;
            } else {
                while (i < n && isDecimalDigit(s.at(i)))
                    ++i;
                if (i < n && s.at(i) == QLatin1Char('.')) {
                    ++i;
                    while (i < n && isDecimalDigit(s.at(i)))
                        ++i;
                }
                // An exponent only when digits follow: "1else" is 1 then ELSE.
                if (i < n && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
                    qsizetype j = i + 1;
                    if (j < n && (s.at(j) == QLatin1Char('+') || s.at(j) == QLatin1Char('-')))
                        ++j;
                    if (j < n && isDecimalDigit(s.at(j))) {
                        i = j;
                        while (i < n && isDecimalDigit(s.at(i)))
                            ++i;
                    }
                }
            }
            add(SqlToken::Kind::Number, start, i);
        } else if (startsWord(c)) {
            const qsizetype start = i;
            ++i;
            while (i < n && continuesWord(s.at(i)))
                ++i;
            add(c == QLatin1Char('@') ? SqlToken::Kind::Variable : SqlToken::Kind::Word, start, i);
        } else if (c == QLatin1Char(';')) {
            add(SqlToken::Kind::Semicolon, i, i + 1);
            ++i;
        } else {
            add(SqlToken::Kind::Symbol, i, i + 1);
            ++i;
        }
    }
    return result;
}

} // namespace kelvaro
