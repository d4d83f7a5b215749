#include "core/query/SqlHighlighting.h"
#include "core/query/SqlKeywords.h"
#include "core/query/SqlTokenizer.h"

namespace kelvaro {

namespace {

bool roleOf(const SqlToken& token, SqlHighlightSpan::Role& role)
{
    switch (token.kind) {
    case SqlToken::Kind::Word:
        role = SqlHighlightSpan::Role::Keyword;
        return SqlKeywords::isKeyword(token.text);
    case SqlToken::Kind::String:
        role = SqlHighlightSpan::Role::String;
        return true;
    case SqlToken::Kind::Number:
        role = SqlHighlightSpan::Role::Number;
        return true;
    case SqlToken::Kind::Comment:
        role = SqlHighlightSpan::Role::Comment;
        return true;
    default:
        return false;
    }
}

} // namespace

QList<SqlHighlightSpan> SqlHighlighting::spans(const QString& text)
{
    const SqlTokenizer::Result read = SqlTokenizer::tokenize(text, true);
    QList<SqlHighlightSpan> out;
    for (const SqlToken& token : read.tokens) {
        SqlHighlightSpan span;
        if (!roleOf(token, span.role))
            continue;
        span.start = token.position;
        span.length = token.text.size();
        out.append(span);
    }
    if (!read.complete) {
        SqlToken rest;
        rest.kind = read.openKind;
        SqlHighlightSpan span;
        if (roleOf(rest, span.role)) {
            span.start = read.openAt;
            span.length = text.size() - read.openAt;
            out.append(span);
        }
    }
    return out;
}

} // namespace kelvaro
