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
// "$". Numbers are read as the server reads them: an exponent needs no digits ("1e", "1.e",
// "1e+", ".5e" are whole floats, so "1eDELETE" is 1e then DELETE), "0x" begins a binary one
// ("0x" alone is empty), a currency symbol before a digit a money one ("$1", "$.5"); a number
// stops where a letter begins ("1drop" is 1 then DROP). Blanks are the ASCII ones only; any
// other character outside a literal, a name or a comment is a Symbol of its own.
class SqlTokenizer {
public:
    struct Result {
        QList<SqlToken> tokens;
        // False when a literal, a quoted name or a comment is still open at the end: the text
        // cannot be judged.
        bool complete = true;
        // The open one is a string literal or a quoted name.
        bool unclosedQuote = false;
        // Readers may split the text differently: a "--" comment holding a carriage return
        // without a line feed (or another line-like separator), or "1e--".
        bool ambiguous = false;
        // A "/*" inside a block comment. The driver's own scan of the text does not nest them.
        bool nestedComment = false;
        // A "{" or "}" inside a comment.
        bool braceInComment = false;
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
