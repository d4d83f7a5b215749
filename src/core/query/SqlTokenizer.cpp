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

// The blanks every reader agrees on; any other space character is a symbol here.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
           || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

// Characters some reader might take as the end of a "--" comment besides "\n".
bool mayEndLine(QChar c)
{
    return c == QLatin1Char('\v') || c == QLatin1Char('\f') || c == QChar(0x85) || c == QChar(0x2028)
           || c == QChar(0x2029);
}

bool isBrace(QChar c)
{
    return c == QLatin1Char('{') || c == QLatin1Char('}');
}

// A backslash too, which the server reads as the yen sign of Japanese code pages.
bool isCurrencySymbol(QChar c)
{
    return c.category() == QChar::Symbol_Currency || c == QLatin1Char('\\');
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
        if (isBlank(c)) {
            ++i;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype start = i;
            while (i < n && s.at(i) != QLatin1Char('\n') && s.at(i) != QLatin1Char('\r')) {
                if (isBrace(s.at(i)))
                    result.braceInComment = true;
                if (mayEndLine(s.at(i)))
                    result.ambiguous = true;
                ++i;
            }
            // Whether a carriage return alone ends the comment is the reader's choice, and the
            // server's and the driver's may differ from ours.
            if (i < n && s.at(i) == QLatin1Char('\r') && (i + 1 == n || s.at(i + 1) != QLatin1Char('\n')))
                result.ambiguous = true;
            if (keepComments)
                add(SqlToken::Kind::Comment, start, i);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype start = i;
            int depth = 0;
            while (i < n) {
                if (s.at(i) == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
                    if (++depth > 1)
                        result.nestedComment = true;
                    i += 2;
                } else if (s.at(i) == QLatin1Char('*') && i + 1 < n && s.at(i + 1) == QLatin1Char('/')) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    if (isBrace(s.at(i)))
                        result.braceInComment = true;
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
                result.unclosedQuote = true;
                return result;
            }
            add(SqlToken::Kind::String, i, end);
            i = end;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            const qsizetype end = quotedEnd(s, i, c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"'));
            if (end < 0) {
                open(i, SqlToken::Kind::QuotedName);
                result.unclosedQuote = true;
                return result;
            }
            add(SqlToken::Kind::QuotedName, i, end);
            i = end;
        } else if (isDecimalDigit(c) || (c == QLatin1Char('.') && isDecimalDigit(next))
                   || (isCurrencySymbol(c) && (isDecimalDigit(next) || (next == QLatin1Char('.') && i + 2 < n
                                                                         && isDecimalDigit(s.at(i + 2)))))) {
            const qsizetype start = i;
            if (c == QLatin1Char('0') && (next == QLatin1Char('x') || next == QLatin1Char('X'))) {
                // Binary: "0x" alone is an empty one.
                i += 2;
                while (i < n && isHexDigit(s.at(i)))
                    ++i;
            } else {
                const bool money = isCurrencySymbol(c);
                if (money)
                    ++i;
                while (i < n && isDecimalDigit(s.at(i)))
                    ++i;
                if (i < n && s.at(i) == QLatin1Char('.')) {
                    ++i;
                    while (i < n && isDecimalDigit(s.at(i)))
                        ++i;
                }
                // The server takes an exponent without digits as complete: "1e", "1.e", "1e+" and
                // ".5e" are floats, so "1eDELETE" is 1e then DELETE.
                if (!money && i < n && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
                    ++i;
                    if (i < n && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
                        // "1e--" could be 1e- then "-", or 1e then a comment: the server's reading
                        // is not known, and the two disagree about what follows.
                        if (s.at(i) == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-'))
                            result.ambiguous = true;
                        ++i;
                    }
                    while (i < n && isDecimalDigit(s.at(i)))
                        ++i;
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
