#pragma once
#include "core/query/SqlToken.h"

#include <QList>
#include <QString>

namespace kelvaro {

// Splits a T-SQL text into tokens the way SQL Server's own reader does where it matters for
// telling statements apart: string literals ('...', N'...', a quote doubled inside), bracketed
// and double-quoted names ("]]" and """" inside), "--" comments to the end of the line and
// "/* */" comments, which nest. Nothing inside a literal, a quoted name or a comment is ever a
// keyword.
//
// A word is a letter, "_", "#" or "@" followed by letters, decimal digits, "_", "@", "#" and
// "$"; a number stops where a letter begins, as SQL Server's does ("1drop" is 1 then DROP).
// Every other character ends a word, so two words are never read as one where the server would
// see two.
class SqlTokenizer {
public:
    struct Result {
        QList<SqlToken> tokens;
        // False when a literal, a quoted name or a comment is still open at the end: the text
        // cannot be judged.
        bool complete = true;
        // Where the run left open begins, and what it is (String, QuotedName or Comment);
        // -1 when the text is complete.
        qsizetype openAt = -1;
        SqlToken::Kind openKind = SqlToken::Kind::Symbol;
    };

    // keepComments: comments become Comment tokens (for comparing and colouring texts)
    // instead of being skipped.
    static Result tokenize(const QString& sql, bool keepComments = false);
};

} // namespace kelvaro
