#pragma once
#include <QList>
#include <QString>

namespace kelvaro {

// One coloured stretch of a T-SQL text.
struct SqlHighlightSpan {
    enum class Role { Keyword, String, Number, Comment };
    qsizetype start = 0;
    qsizetype length = 0;
    Role role = Role::Keyword;
};

// Where a definition's keywords, literals and comments lie, read by SqlTokenizer so that the
// colours agree with what the server reads: nothing in a literal, a quoted name or a comment is
// a keyword. An unclosed literal or comment runs to the end of the text. The window's
// highlighter only paints these spans.
class SqlHighlighting {
public:
    // In text order, never overlapping.
    static QList<SqlHighlightSpan> spans(const QString& text);
};

} // namespace kelvaro
