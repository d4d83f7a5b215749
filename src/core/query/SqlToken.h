#pragma once
#include <QString>
#include <QtGlobal>

namespace kelvaro {

// One token of a T-SQL text, as SqlTokenizer reads it. Blanks make no tokens; comments make
// tokens only when asked for.
struct SqlToken {
    enum class Kind {
        Word,        // a bare name or keyword: SELECT, Orders, #temp
        Variable,    // @name, @@ROWCOUNT
        QuotedName,  // [name] or "name": never a keyword
        String,      // 'text' or N'text'
        Number,      // 12, 1.5, 1e3, 1e, 0x0A1B, $12.50
        Semicolon,
        Symbol,      // any other single character: ( ) , . * = < > + - { } $ ...
        Comment      // -- to the line end, or /* ... */ (only when the tokenizer keeps them)
    };

    Kind kind = Kind::Symbol;
    QString text;          // as written, quotes and brackets included
    qsizetype position = 0;

    // A bare word equal to the keyword, compared without regard to case.
    bool isWord(QLatin1StringView keyword) const
    {
        return kind == Kind::Word && text.compare(keyword, Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(QChar c) const { return kind == Kind::Symbol && text.size() == 1 && text.at(0) == c; }
};

} // namespace kelvaro
