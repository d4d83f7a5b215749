#pragma once
// A T-SQL tokenizer shared by the fixture loader and the batch translator.

#include <string>
#include <vector>

namespace ts {

enum class TokKind {
    Word,       // bare identifier or keyword: text as written
    QuotedId,   // [name] or "name": text is the name without quotes
    String,     // 'text' or N'text': text is the value (see codePageText); national tells N''
    Number,     // 12, 12.5, 1e3, and 1e, 1.e, 1e+, .5e (an exponent without digits is 0): as written
    Money,      // $12, $.5: text is the number without the currency sign
    Hex,        // 0x1F: text is the hex digits
    Variable,   // @name or @@name: text as written
    Op,         // punctuation and operators: ( ) , . ; + - * / % = < > <= >= <> != & | ^ ~ !< !>
    End
};

struct Token {
    TokKind kind = TokKind::End;
    std::string text;
    bool national = false;
    int line = 1;
    size_t begin = 0;   // byte offsets into the source
    size_t end = 0;

    bool isWord(const char* upperWord) const;   // bare word, case-insensitive
    bool isOp(const char* op) const { return kind == TokKind::Op && text == op; }
    bool isName() const { return kind == TokKind::Word || kind == TokKind::QuotedId; }
};

struct LexError {
    int line = 0;
    std::string message;
    std::string near;
};

// Splits `src` into tokens (comments and blanks dropped); the last token is End.
// Throws LexError on an unterminated string, bracket or comment.
std::vector<Token> tokenize(const std::string& src, int firstLine = 1);

// A Number token's text as SQLite reads it: an exponent without digits gets its 0.
std::string sqliteNumber(const std::string& number);

// SQL Server reads an ODBC scalar function escape itself: "{fn UCASE(x)}" is UPPER(x). Takes out
// the braces and "fn" of every such escape (and its closing brace), giving UCASE and LCASE their
// T-SQL names; any other brace stays, and is a syntax error. Tokens keep their offsets.
void readFunctionEscapes(std::vector<Token>& tokens);

std::string upper(const std::string& s);
// Case-insensitive equality the way the default collation compares names (ASCII and Latin-1 letters).
bool nameEq(const std::string& a, const std::string& b);
// Folds a UTF-8 string for case-insensitive comparison.
std::string foldCase(const std::string& s);
std::string quoteName(const std::string& s);     // [name] with ] doubled
std::string quoteSqlite(const std::string& s);   // "name" with " doubled
std::string quoteLiteral(const std::string& s);  // 'text' with ' doubled
// What a plain (not N'') string literal keeps: SQL Server types it varchar in the default
// collation's code page (CP1252), so every other character becomes '?' (one per UTF-16 unit).
std::string codePageText(const std::string& utf8);

} // namespace ts
