#pragma once
#include <QString>

namespace kelvaro {

// Decides whether a composed statement is exactly one SELECT statement, before anything is sent.
// The text is read with SqlTokenizer, so keywords inside literals, comments and quoted names do
// not count. Accepted: a first word SELECT, then anything a single query may hold (UNION,
// EXCEPT and INTERSECT of SELECTs, subqueries in parentheses), optionally one ";" with nothing
// but blanks and comments after it. Refused:
//   - a literal, quoted name or comment left open, or unbalanced parentheses;
//   - a ";" followed by anything;
//   - any statement keyword after the first word (INSERT, UPDATE, DELETE, EXEC, SET, DECLARE,
//     ... see the list in SelectGuard.cpp), INTO anywhere, and NEXT VALUE FOR (a sequence
//     moves on whatever becomes of the transaction);
//   - a SELECT outside parentheses that no UNION, EXCEPT or INTERSECT joins to the one before:
//     a second statement without ";";
//   - an ODBC escape ("{call ...}", "{fn ...}"): the driver rewrites those before the server
//     sees the text, so what it would run cannot be judged here.
class SelectGuard {
public:
    enum class Verdict {
        Accepted,
        NotSelect,        // the first word is not SELECT
        Unreadable,       // open literal, quoted name or comment; unbalanced parentheses
        SecondStatement,  // something after ";" or a second SELECT
        StatementKeyword, // a keyword that begins or is part of another statement
        Into,             // SELECT ... INTO creates a table
        OdbcEscape        // braces outside literals and names
    };

    static Verdict check(const QString& statement);
    static bool isSingleSelect(const QString& statement) { return check(statement) == Verdict::Accepted; }
    // The word that made check() answer StatementKeyword or Into; empty otherwise.
    static QString offendingWord(const QString& statement);
};

} // namespace kelvaro
