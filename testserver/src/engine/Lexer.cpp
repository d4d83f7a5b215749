#include "engine/Lexer.h"

#include <cctype>
#include <cstring>

namespace ts {

bool Token::isWord(const char* upperWord) const
{
    if (kind != TokKind::Word || text.size() != std::strlen(upperWord))
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != upperWord[i])
            return false;
    return true;
}

std::string sqliteNumber(const std::string& number)
{
    const char last = number.empty() ? '0' : number.back();
    return last == 'e' || last == 'E' || last == '+' || last == '-' ? number + "0" : number;
}

void readFunctionEscapes(std::vector<Token>& tokens)
{
    std::vector<Token> out;
    out.reserve(tokens.size());
    std::vector<int> open;   // parenthesis depth at each escape
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.isOp("{") && i + 1 < tokens.size() && tokens[i + 1].isWord("FN")) {
            open.push_back(depth);
            ++i;
            if (i + 1 < tokens.size() && tokens[i + 1].kind == TokKind::Word) {
                Token name = tokens[++i];
                if (name.isWord("UCASE")) name.text = "UPPER";
                else if (name.isWord("LCASE")) name.text = "LOWER";
                out.push_back(std::move(name));
            }
            continue;
        }
        if (t.isOp("(")) ++depth;
        if (t.isOp(")")) --depth;
        if (t.isOp("}") && !open.empty() && open.back() == depth) {
            open.pop_back();
            continue;
        }
        out.push_back(t);
    }
    // An escape left open keeps its brace, which is then the syntax error.
    if (open.empty())
        tokens = std::move(out);
}

std::string upper(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

namespace {

char32_t lowerCodePoint(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capitals on even code points, with a few odd-based runs.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c % 2 == 1) ? c + 1 : c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string foldCase(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
            ++i;
            continue;
        }
        int len = (b >= 0xF0) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC0) ? 2 : 1;
        if (len == 1 || i + len > s.size()) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t c = (len == 2) ? (b & 0x1F) : (len == 3) ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        appendUtf8(out, lowerCodePoint(c));
        i += len;
    }
    return out;
}

bool nameEq(const std::string& a, const std::string& b)
{
    if (a.size() == b.size()) {
        bool ascii = true, same = true;
        for (size_t i = 0; i < a.size(); ++i) {
            unsigned char x = a[i], y = b[i];
            if (x >= 0x80 || y >= 0x80) { ascii = false; break; }
            if (std::tolower(x) != std::tolower(y)) { same = false; break; }
        }
        if (ascii)
            return same;
    }
    return foldCase(a) == foldCase(b);
}

namespace {
// The text between an opening and a closing mark, the closing mark doubled inside.
std::string enclose(const std::string& s, char open, char close)
{
    std::string r(1, open);
    for (char c : s) {
        r += c;
        if (c == close)
            r += close;
    }
    return r + close;
}
} // namespace

std::string quoteName(const std::string& s) { return enclose(s, '[', ']'); }
std::string quoteSqlite(const std::string& s) { return enclose(s, '"', '"'); }
std::string quoteLiteral(const std::string& s) { return enclose(s, '\'', '\''); }

std::string codePageText(const std::string& utf8)
{
    // CP1252's 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same value.
    static constexpr char32_t high[32] = {
        0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178,
    };
    size_t i = 0;
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80)
        ++i;
    if (i == utf8.size())
        return utf8;
    std::string out = utf8.substr(0, i);
    out.reserve(utf8.size());
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        size_t k = 1;
        for (; k < len && i + k < utf8.size(); ++k) {
            const auto cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        bool kept = false;
        if (len > 1 && k == len) {
            kept = cp >= 0xA0 && cp <= 0xFF;
            for (char32_t h : high)
                kept = kept || h == cp;
        }
        if (kept)
            out.append(utf8, i, len);
        else
            out += len == 4 && k == len ? "??" : "?";
        i += k;
    }
    return out;
}

std::vector<Token> tokenize(const std::string& src, int firstLine)
{
    std::vector<Token> out;
    int line = firstLine;
    size_t i = 0;
    const size_t n = src.size();
    auto isWordStart = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; };
    auto isWordChar = [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
    };
    while (i < n) {
        unsigned char c = src[i];
        if (c == '\n') { ++line; ++i; continue; }
        if (std::isspace(c)) { ++i; continue; }
        if (c == '-' && i + 1 < n && src[i + 1] == '-') {
            while (i < n && src[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            int startLine = line;
            int depth = 0;
            while (i < n) {
                if (src[i] == '/' && i + 1 < n && src[i + 1] == '*') { ++depth; i += 2; continue; }
                if (src[i] == '*' && i + 1 < n && src[i + 1] == '/') {
                    i += 2;
                    if (--depth == 0) break;
                    continue;
                }
                if (src[i] == '\n') ++line;
                ++i;
            }
            if (depth != 0)
                throw LexError{startLine, "Missing end comment mark '*/'.", ""};
            continue;
        }
        Token t;
        t.line = line;
        t.begin = i;
        if ((c == 'N' || c == 'n') && i + 1 < n && src[i + 1] == '\'') {
            t.national = true;
            ++i;
            c = '\'';
        }
        if (c == '\'') {
            int startLine = line;
            ++i;
            std::string v;
            bool closed = false;
            while (i < n) {
                if (src[i] == '\'') {
                    if (i + 1 < n && src[i + 1] == '\'') { v += '\''; i += 2; continue; }
                    ++i;
                    closed = true;
                    break;
                }
                if (src[i] == '\n') ++line;
                v += src[i++];
            }
            if (!closed)
                throw LexError{startLine, "Unclosed quotation mark after the character string '" + v + "'.", v};
            t.kind = TokKind::String;
            t.text = t.national ? std::move(v) : codePageText(v);
        } else if (c == '[' || c == '"') {
            char close = (c == '[') ? ']' : '"';
            int startLine = line;
            ++i;
            std::string v;
            bool closed = false;
            while (i < n) {
                if (src[i] == close) {
                    if (i + 1 < n && src[i + 1] == close) { v += close; i += 2; continue; }
                    ++i;
                    closed = true;
                    break;
                }
                if (src[i] == '\n') ++line;
                v += src[i++];
            }
            if (!closed)
                throw LexError{startLine, "Unclosed quotation mark after the character string '" + v + "'.", v};
            t.kind = TokKind::QuotedId;
            t.text = std::move(v);
        } else if (c == '0' && i + 1 < n && (src[i + 1] == 'x' || src[i + 1] == 'X')) {
            i += 2;
            size_t s = i;
            while (i < n && std::isxdigit(static_cast<unsigned char>(src[i]))) ++i;
            t.kind = TokKind::Hex;
            t.text = src.substr(s, i - s);
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(src[i + 1])))) {
            size_t s = i;
            while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
            if (i < n && src[i] == '.') {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
            }
            // As on SQL Server an exponent needs no digits: 1e, 1.e, 1e+ and .5e are floats, so
            // "SELECT 1eDELETE FROM t" is a SELECT and a DELETE.
            if (i < n && (src[i] == 'e' || src[i] == 'E')) {
                ++i;
                if (i < n && (src[i] == '+' || src[i] == '-')) ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
            }
            t.kind = TokKind::Number;
            t.text = src.substr(s, i - s);
        } else if (c == '$' && i + 1 < n &&
                   (std::isdigit(static_cast<unsigned char>(src[i + 1])) ||
                    (src[i + 1] == '.' && i + 2 < n && std::isdigit(static_cast<unsigned char>(src[i + 2]))))) {
            // A money constant: $12, $542023.14, $.5 (no exponent).
            ++i;
            size_t s = i;
            while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
            if (i < n && src[i] == '.') {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) ++i;
            }
            t.kind = TokKind::Money;
            t.text = src.substr(s, i - s);
        } else if (c == '@') {
            size_t s = i;
            ++i;
            if (i < n && src[i] == '@') ++i;
            while (i < n && isWordChar(static_cast<unsigned char>(src[i]))) ++i;
            t.kind = TokKind::Variable;
            t.text = src.substr(s, i - s);
        } else if (isWordStart(c)) {
            size_t s = i;
            while (i < n && isWordChar(static_cast<unsigned char>(src[i]))) ++i;
            t.kind = TokKind::Word;
            t.text = src.substr(s, i - s);
        } else {
            static const char* two[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||"};
            t.kind = TokKind::Op;
            t.text = std::string(1, static_cast<char>(c));
            for (const char* op : two) {
                if (i + 1 < n && src[i] == op[0] && src[i + 1] == op[1]) {
                    t.text = op;
                    break;
                }
            }
            i += t.text.size();
        }
        t.end = i;
        out.push_back(std::move(t));
    }
    Token end;
    end.kind = TokKind::End;
    end.line = line;
    end.begin = end.end = n;
    out.push_back(end);
    return out;
}

} // namespace ts
