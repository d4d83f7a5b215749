#include "engine/DefinitionText.h"

#include "engine/Lexer.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace ts {

namespace {

// Binding strength of what a piece of text is: a weaker piece gets parentheses inside a stronger.
enum Level { Or = 1, And, Not, Compare, Add, Mul, Unary, Primary };

struct Piece {
    std::string text;
    int level = Primary;
};

struct Unreadable { };

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Decoder {
public:
    Decoder(const std::vector<Token>& toks, const TableDef& table) : m_t(toks), m_table(table) { }

    std::string whole()
    {
        Piece p = orExpr();
        if (m_t[m_i].kind != TokKind::End)
            throw Unreadable{};
        return "(" + p.text + ")";
    }

private:
    const Token& cur() const { return m_t[m_i]; }
    const Token& next() const { return m_t[m_i + 1 < m_t.size() ? m_i + 1 : m_i]; }
    bool word(const char* w)
    {
        if (!cur().isWord(w))
            return false;
        ++m_i;
        return true;
    }
    bool op(const char* o)
    {
        if (!cur().isOp(o))
            return false;
        ++m_i;
        return true;
    }
    void expectOp(const char* o)
    {
        if (!op(o))
            throw Unreadable{};
    }
    static std::string in(const Piece& p, int level)
    {
        return p.level < level ? "(" + p.text + ")" : p.text;
    }

    Piece orExpr()
    {
        Piece l = andExpr();
        while (word("OR")) {
            Piece r = andExpr();
            l = {in(l, Or) + " OR " + in(r, Or), Or};
        }
        return l;
    }

    Piece andExpr()
    {
        Piece l = notExpr();
        while (word("AND")) {
            Piece r = notExpr();
            l = {in(l, And) + " AND " + in(r, And), And};
        }
        return l;
    }

    Piece notExpr()
    {
        if (word("NOT")) {
            Piece e = notExpr();
            return {"NOT " + in(e, Not), Not};
        }
        return predicate();
    }

    Piece predicate()
    {
        Piece l = additive();
        static const char* comparisons[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
        for (const char* c : comparisons) {
            if (op(c)) {
                Piece r = additive();
                std::string o = std::string(c) == "!=" ? "<>" : c;
                return {in(l, Add) + o + in(r, Add), Compare};
            }
        }
        if (word("IS")) {
            bool negated = word("NOT");
            if (!word("NULL"))
                throw Unreadable{};
            return {in(l, Add) + (negated ? " IS NOT NULL" : " IS NULL"), Compare};
        }
        bool negated = false;
        if (cur().isWord("NOT")
            && (next().isWord("LIKE") || next().isWord("IN") || next().isWord("BETWEEN"))) {
            ++m_i;
            negated = true;
        }
        if (word("LIKE")) {
            Piece r = additive();
            std::string t = in(l, Add) + " like " + in(r, Add);
            if (word("ESCAPE"))
                t += " escape " + in(additive(), Add);
            return negated ? Piece{"NOT " + t, Not} : Piece{t, Compare};
        }
        if (word("IN")) {
            // Kept as one comparison per value, the last value first.
            expectOp("(");
            std::vector<Piece> values;
            do
                values.push_back(additive());
            while (op(","));
            expectOp(")");
            std::reverse(values.begin(), values.end());
            std::string t;
            for (const Piece& v : values)
                t += (t.empty() ? ""
                      : negated ? " AND "
                                : " OR ")
                     + in(l, Add) + (negated ? "<>" : "=") + in(v, Add);
            return {t, values.size() == 1 ? Compare : negated ? And : Or};
        }
        if (word("BETWEEN")) {
            Piece low = additive();
            if (!word("AND"))
                throw Unreadable{};
            Piece high = additive();
            if (negated)
                return {in(l, Add) + "<" + in(low, Add) + " OR " + in(l, Add) + ">" + in(high, Add),
                        Or};
            return {in(l, Add) + ">=" + in(low, Add) + " AND " + in(l, Add) + "<=" + in(high, Add),
                    And};
        }
        if (negated)
            throw Unreadable{};
        return l;
    }

    Piece additive()
    {
        Piece l = multiplicative();
        while (true) {
            const char* o = cur().isOp("+")   ? "+"
                            : cur().isOp("-") ? "-"
                            : cur().isOp("&") ? "&"
                            : cur().isOp("|") ? "|"
                            : cur().isOp("^") ? "^"
                                              : nullptr;
            if (!o)
                return l;
            ++m_i;
            Piece r = multiplicative();
            l = {in(l, Add) + o + in(r, Mul), Add};
        }
    }

    Piece multiplicative()
    {
        Piece l = unary();
        while (true) {
            const char* o = cur().isOp("*")   ? "*"
                            : cur().isOp("/") ? "/"
                            : cur().isOp("%") ? "%"
                                              : nullptr;
            if (!o)
                return l;
            ++m_i;
            Piece r = unary();
            l = {in(l, Mul) + o + in(r, Unary), Mul};
        }
    }

    Piece unary()
    {
        if (cur().isOp("-") && next().kind == TokKind::Number) {
            m_i += 2;
            return {"(-" + m_t[m_i - 1].text + ")", Primary};
        }
        if (cur().isOp("+") && next().kind == TokKind::Number) {
            ++m_i;
            return primary();
        }
        if (cur().isOp("-") || cur().isOp("~") || cur().isOp("+")) {
            std::string o = cur().text;
            ++m_i;
            Piece e = unary();
            return {o + in(e, Unary), Unary};
        }
        return primary();
    }

    std::string typeText()
    {
        if (!cur().isName())
            throw Unreadable{};
        std::string t = "[" + lower(cur().text) + "]";
        ++m_i;
        if (op("(")) {
            t += "(";
            do {
                if (cur().isWord("MAX"))
                    t += "max";
                else if (cur().kind == TokKind::Number)
                    t += cur().text;
                else
                    throw Unreadable{};
                ++m_i;
                if (cur().isOp(","))
                    t += ",";
            } while (op(","));
            expectOp(")");
            t += ")";
        }
        return t;
    }

    Piece function(const std::string& name)
    {
        const std::string up = upper(name);
        expectOp("(");
        if (up == "CAST") {
            Piece e = orExpr();
            if (!word("AS"))
                throw Unreadable{};
            std::string t = typeText();
            expectOp(")");
            return {"CONVERT(" + t + "," + e.text + ")", Primary};
        }
        if (up == "CONVERT") {
            std::string t = typeText();
            expectOp(",");
            std::string s = "CONVERT(" + t + "," + orExpr().text;
            if (op(","))
                s += "," + orExpr().text;
            expectOp(")");
            return {s + ")", Primary};
        }
        std::string s = lower(name) + "(";
        bool first = true;
        if (!cur().isOp(")")) {
            do {
                if (!first)
                    s += ",";
                // The date part of the date functions is a keyword, not a column.
                if (first
                    && (up == "DATEADD" || up == "DATEDIFF" || up == "DATEPART" || up == "DATENAME")
                    && cur().kind == TokKind::Word) {
                    s += lower(cur().text);
                    ++m_i;
                } else {
                    s += orExpr().text;
                }
                first = false;
            } while (op(","));
        }
        expectOp(")");
        return {s + ")", Primary};
    }

    Piece caseExpr()
    {
        std::string s = "case";
        if (!cur().isWord("WHEN"))
            s += " " + in(additive(), Add);
        while (word("WHEN")) {
            s += " when " + orExpr().text;
            if (!word("THEN"))
                throw Unreadable{};
            s += " then " + orExpr().text;
        }
        if (word("ELSE"))
            s += " else " + orExpr().text;
        if (!word("END"))
            throw Unreadable{};
        return {s + " end", Primary};
    }

    Piece primary()
    {
        const Token& t = cur();
        if (op("(")) {
            Piece e = orExpr();
            expectOp(")");
            return e;
        }
        switch (t.kind) {
        case TokKind::Number:
            ++m_i;
            return {"(" + t.text + ")", Primary};
        case TokKind::String:
            ++m_i;
            return {(t.national ? "N" : "") + quoteLiteral(t.text), Primary};
        case TokKind::Hex:
            ++m_i;
            return {"(0x" + t.text + ")", Primary};
        case TokKind::Money:
            ++m_i;
            return {"($" + t.text + ")", Primary};
        case TokKind::Word:
            if (t.isWord("NULL")) {
                ++m_i;
                return {"NULL", Primary};
            }
            if (t.isWord("CASE")) {
                ++m_i;
                return caseExpr();
            }
            [[fallthrough]];
        case TokKind::QuotedId: {
            std::string name = t.text;
            ++m_i;
            if (t.kind == TokKind::Word && cur().isOp("("))
                return function(name);
            if (cur().isOp("."))
                throw Unreadable{};
            const ColumnDef* c = m_table.column(name);
            return {quoteName(c ? c->name : name), Primary};
        }
        default:
            throw Unreadable{};
        }
    }

    const std::vector<Token>& m_t;
    const TableDef& m_table;
    size_t m_i = 0;
};

} // namespace

std::optional<std::string> decodedDefinition(const std::string& written, const TableDef& table)
{
    try {
        std::vector<Token> toks = tokenize(written);
        return Decoder(toks, table).whole();
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const LexError&) {
        return std::nullopt;
    }
}

} // namespace ts
