#pragma once
#include <QString>

namespace kelvaro {

// Decides whether a composed statement is exactly one SELECT statement that only reads, before
// anything is sent. The text is read with SqlTokenizer, so keywords inside literals, comments and
// quoted names do not count. Accepted: a first word SELECT, then anything a single query may hold
// (UNION, EXCEPT and INTERSECT of SELECTs, subqueries in parentheses, ODBC scalar functions
// "{fn ...}", which the driver passes on unchanged), optionally one ";" with nothing but blanks
// and comments after it. Refused:
//   - a literal, quoted name or comment left open, unbalanced parentheses, a text that readers
//     may split differently (see SqlTokenizer::Result::ambiguous), and characters outside
//     literals, names and comments that are neither printable ASCII nor currency symbols;
//   - a ";" followed by anything;
//   - any statement keyword after the first word (INSERT, UPDATE, DELETE, EXEC, SET, DECLARE,
//     ... see the list in SelectGuard.cpp), INTO anywhere, and NEXT VALUE FOR (a sequence
//     moves on whatever becomes of the transaction); the word right after AS is an alias and
//     never counts;
//   - a table hint that takes update or exclusive locks or holds locks writers wait for
//     (UPDLOCK, XLOCK, TABLOCK, TABLOCKX, PAGLOCK, HOLDLOCK, SERIALIZABLE, REPEATABLEREAD);
//   - a number followed at once by a word, a variable, a quoted name or another number
//     ("1eDELETE", "0x1G", "1[x]"): a real query never needs it, and where the server's number
//     ends is where a statement could hide;
//   - a SELECT outside parentheses that no UNION, EXCEPT or INTERSECT joins to the one before:
//     a second statement without ";";
//   - any other brace: the driver rewrites "{call ...}", "{d ...}" and the like before the
//     server sees the text, also inside what the server takes for a comment (the driver's scan
//     does not nest comments), so a brace in a comment, and any brace in a text with nested
//     comments, is refused too.
class SelectGuard {
public:
    enum class Verdict {
        Accepted,
        NotSelect,        // the first word is not SELECT
        Unreadable,       // open comment, unbalanced parentheses, ambiguous or unknown characters
        UnclosedQuote,    // a string literal or a quoted name left open
        SecondStatement,  // something after ";" or a second SELECT
        StatementKeyword, // a keyword that begins or is part of another statement
        Into,             // SELECT ... INTO creates a table
        LockHint,         // a table hint that takes or holds locks writers wait for
        GluedNumber,      // a number followed at once by a word, name or number
        OdbcEscape        // braces the driver would rewrite
    };

    static Verdict check(const QString& statement);
    static bool isSingleSelect(const QString& statement) { return check(statement) == Verdict::Accepted; }
    // The word that made check() answer StatementKeyword, Into or LockHint; empty otherwise.
    static QString offendingWord(const QString& statement);
    // What the query window says when it refuses a statement for an open literal or name.
    static QString unclosedQuoteText();
};

} // namespace kelvaro
