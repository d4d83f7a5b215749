#include "engine/Grammar.h"

#include <set>

namespace ts {

namespace {

const std::set<std::string>& reservedWords()
{
    static const std::set<std::string> words = {
        "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "BETWEEN", "BY", "CASE", "CHECK", "COLLATE",
        "COLUMN", "CONSTRAINT", "CREATE", "CROSS", "CURRENT_TIMESTAMP", "CURRENT_USER", "DEFAULT", "DELETE",
        "DESC", "DISTINCT", "DROP", "ELSE", "END", "ESCAPE", "EXCEPT", "EXISTS", "FOR", "FOREIGN", "FROM",
        "FULL", "GROUP", "HAVING", "IDENTITY", "IN", "INNER", "INSERT", "INTERSECT", "INTO", "IS", "JOIN",
        "KEY", "LEFT", "LIKE", "NOT", "NULL", "OF", "ON", "OR", "ORDER", "OUTER", "PERCENT", "PRIMARY",
        "REFERENCES", "RIGHT", "SELECT", "SESSION_USER", "SET", "SOME", "SYSTEM_USER", "TABLE", "THEN", "TOP",
        "UNION", "UNIQUE", "UPDATE", "USER", "VALUES", "VIEW", "WHEN", "WHERE", "WITH", "APPLY", "OVER",
        "EXEC", "EXECUTE", "USE", "GO", "WAITFOR", "DECLARE", "PRINT", "BEGIN", "COMMIT", "ROLLBACK",
        "TRUNCATE", "GRANT", "DENY", "REVOKE", "IF", "WHILE", "RETURN", "BREAK", "CONTINUE", "GOTO",
        "TRAN", "TRANSACTION", "NATIONAL", "PARTITION"};
    return words;
}

} // namespace

bool isReservedWord(const Token& t)
{
    return t.kind == TokKind::Word && reservedWords().count(upper(t.text)) > 0;
}

bool isPlainName(const Token& t)
{
    return t.isName() && !isReservedWord(t);
}

bool isConstraintStart(const Token& t)
{
    return t.isWord("CONSTRAINT") || t.isWord("PRIMARY") || t.isWord("UNIQUE") || t.isWord("FOREIGN") ||
           t.isWord("CHECK");
}

size_t closingParen(const std::vector<Token>& toks, size_t open, size_t end)
{
    int depth = 0;
    for (size_t k = open; k < end; ++k) {
        if (toks[k].isOp("(")) ++depth;
        else if (toks[k].isOp(")") && --depth == 0) return k;
    }
    return kNoToken;
}

size_t topLevelWord(const std::vector<Token>& toks, size_t begin, size_t end, const char* upperWord)
{
    size_t found = kNoToken;
    int depth = 0;
    for (size_t k = begin; k < end; ++k) {
        if (toks[k].isOp("(")) ++depth;
        else if (toks[k].isOp(")")) --depth;
        else if (depth == 0 && toks[k].isWord(upperWord)) found = k;
    }
    return found;
}

bool parseTypeName(const std::vector<Token>& toks, size_t& i, const DatabaseDef* db, TypeDesc& out,
                   std::string* aliasName, int defaultLength)
{
    if (!toks[i].isName())
        return false;
    std::string n = foldCase(toks[i].text);
    size_t j = i + 1;
    // Multi-word spellings.
    if (n == "national" && toks[j].isName()) {
        std::string w = foldCase(toks[j].text);
        if (w == "character" || w == "char") {
            n = "nchar";
            ++j;
            if (toks[j].isName() && foldCase(toks[j].text) == "varying") { n = "nvarchar"; ++j; }
        } else if (w == "text") {
            n = "ntext";
            ++j;
        }
    } else if ((n == "char" || n == "character") && toks[j].isName() && foldCase(toks[j].text) == "varying") {
        n = "varchar";
        ++j;
    } else if (n == "double" && toks[j].isName() && foldCase(toks[j].text) == "precision") {
        n = "float";
        ++j;
    }
    if (n == "integer") n = "int";
    if (n == "dec") n = "decimal";
    if (n == "character") n = "char";
    if (n == "rowversion") n = "timestamp";
    TypeDesc t;
    if (n == "sysname") {
        t.base = "nvarchar";
        t.length = 128;
        if (aliasName) *aliasName = "sysname";
        out = t;
        i = j;
        return true;
    }
    const BaseTypeInfo* info = baseTypeInfo(n);
    if (!info) {
        if (db)
            if (const UserTypeDef* u = db->type(toks[i].text)) {
                out = u->type;
                if (aliasName) *aliasName = u->name;
                i = j;
                return true;
            }
        return false;
    }
    t.base = n;
    if (info->hasLength) {
        t.length = (n == "binary" || n == "varbinary") ? 1 : defaultLength;
        if (toks[j].isOp("(")) {
            if (toks[j + 1].kind == TokKind::Number) {
                long long n = std::stoll(toks[j + 1].text);
                t.length = n > 8000 ? -1 : static_cast<int>(n);
            }
            else if (toks[j + 1].isName() && upper(toks[j + 1].text) == "MAX") t.length = -1;
            else return false;
            if (!toks[j + 2].isOp(")")) return false;
            j += 3;
        }
    } else if (info->hasPrecision) {
        t.precision = 18;
        t.scale = 0;
        if (toks[j].isOp("(")) {
            if (toks[j + 1].kind != TokKind::Number) return false;
            t.precision = std::stoi(toks[j + 1].text);
            j += 2;
            if (toks[j].isOp(",")) {
                if (toks[j + 1].kind != TokKind::Number) return false;
                t.scale = std::stoi(toks[j + 1].text);
                j += 2;
            }
            if (!toks[j].isOp(")")) return false;
            ++j;
        }
    } else if (n == "float" && toks[j].isOp("(")) {
        if (toks[j + 1].kind != TokKind::Number || !toks[j + 2].isOp(")")) return false;
        if (std::stoi(toks[j + 1].text) <= 24) t.base = "real";
        j += 3;
    }
    out = t;
    if (aliasName) aliasName->clear();
    i = j;
    return true;
}

std::string tokensText(const std::vector<Token>& t, size_t b, size_t e)
{
    std::string s;
    for (size_t i = b; i < e; ++i) {
        if (!s.empty())
            s += ' ';
        switch (t[i].kind) {
        case TokKind::String:
            s += (t[i].national ? "N" : "") + quoteLiteral(t[i].text);
            break;
        case TokKind::QuotedId:
            s += quoteName(t[i].text);
            break;
        case TokKind::Hex:
            s += "0x" + t[i].text;
            break;
        case TokKind::Money:
            s += "$" + t[i].text;
            break;
        default:
            s += t[i].text;
            break;
        }
    }
    return s;
}

std::vector<std::string> nameParts(const std::vector<Token>& t, size_t& i, size_t e, std::string& written)
{
    std::vector<std::string> parts;
    written.clear();
    while (i < e && (t[i].isName() || t[i].isOp("."))) {
        if (t[i].isOp(".")) {
            if (i + 1 < e && t[i + 1].isOp("."))
                parts.emplace_back();
        } else {
            if (t[i].kind == TokKind::Word && isReservedWord(t[i]))
                break;
            parts.push_back(t[i].text);
        }
        written += t[i].text;
        ++i;
    }
    return parts;
}

} // namespace ts
