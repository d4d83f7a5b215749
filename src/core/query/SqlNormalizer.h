#pragma once
#include <QString>

namespace kelvaro {

// How two T-SQL texts are compared.
struct SqlTextRules {
    // Names and keywords without regard to case, as under SQL Server's default collation.
    // Keywords compare without regard to case under any collation.
    bool caseInsensitive = true;
    // Comments do not count.
    bool ignoreComments = false;
};

// Reduces a T-SQL text to what counts when two definitions are compared, working on the
// tokens of SqlTokenizer, never on the raw text: blanks and line ends never count; a quoted
// name ([x], "x") is the bare name x; names and keywords are folded to one case under a
// case-insensitive collation (keywords always); string and number literals stay exactly as
// written; comments stay (their inner blanks folded to one) unless the rules drop them. Two
// texts are equal definitions when their forms are equal.
class SqlNormalizer {
public:
    // A module's text (view, procedure, function, trigger): also CREATE and ALTER (and CREATE
    // OR ALTER) are one, PROC is PROCEDURE, and the object's own name as written after the
    // kind's keyword does not count (dbo.v, [dbo].[v] and v are the same header).
    static QString moduleForm(const QString& text, const SqlTextRules& rules);
    // An expression, such as a check constraint's text: every token counts.
    static QString expressionForm(const QString& text, const SqlTextRules& rules);
};

} // namespace kelvaro
