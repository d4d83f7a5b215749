#pragma once
// A position in a token list with the small parsing steps of the fixture statements. Errors are
// FixtureErrors at the line of the statement being read.

#include "engine/Catalog.h"
#include "engine/Engine.h"
#include "engine/Lexer.h"

#include <string>
#include <vector>

namespace ts {

class TokenCursor {
public:
    const Token& current() const { return m_tokens[m_pos]; }
    const Token& at(size_t index) const { return m_tokens[index]; }
    const std::vector<Token>& tokens() const { return m_tokens; }
    size_t position() const { return m_pos; }
    void moveTo(size_t index) { m_pos = index; }
    void advance() { ++m_pos; }
    const Token& take() { return m_tokens[m_pos++]; }
    bool atEnd() const { return m_tokens[m_pos].kind == TokKind::End; }

    int statementLine() const { return m_statementLine; }
    void setStatementLine(int line) { m_statementLine = line; }

    [[noreturn]] void fail(const std::string& message, int line = 0) const;

    bool acceptWord(const char* upperWord);
    bool acceptOp(const char* op);
    void expectWord(const char* upperWord);
    void expectOp(const char* op);
    std::string name();
    // [db.][owner.]name with empty parts allowed (db..name).
    std::vector<std::string> multiName();
    long long number();
    // A type name at the cursor (see parseTypeName); false when none is there.
    bool parseType(const DatabaseDef* db, TypeDesc& out, std::string* aliasName);

    // The source text of tokens [begin, end).
    std::string sourceText(size_t begin, size_t end) const;
    // The whole text the tokens come from.
    const std::string& source() const { return m_source; }
    size_t matchParen(size_t open) const;
    // Moves past one item of a parenthesised list: up to the next "," or ")" at its own depth.
    void skipListItem();

private:
    friend class ScopedTokenSource;

    std::vector<Token> m_tokens{Token{}};
    size_t m_pos = 0;
    std::string m_source;
    int m_statementLine = 1;
};

// Points a cursor at another text for the lifetime of this object (a nested script, a default's
// expression) and puts the cursor back where it was afterwards, also when an error is thrown.
class ScopedTokenSource {
public:
    // Throws FixtureError when the text does not tokenize.
    ScopedTokenSource(TokenCursor& cursor, std::string text, int firstLine = 1);
    ~ScopedTokenSource();
    ScopedTokenSource(const ScopedTokenSource&) = delete;
    ScopedTokenSource& operator=(const ScopedTokenSource&) = delete;

private:
    TokenCursor& m_cursor;
    std::vector<Token> m_savedTokens;
    size_t m_savedPos;
    std::string m_savedSource;
    int m_savedStatementLine;
};

} // namespace ts
