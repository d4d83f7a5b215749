#include "engine/ExpressionTyper.h"

#include "engine/Grammar.h"

#include <algorithm>

namespace ts {

namespace {

TypeDesc make(const std::string& base, int length = 0, int precision = 0, int scale = 0)
{
    TypeDesc t;
    t.base = base;
    t.length = length;
    t.precision = precision;
    t.scale = scale;
    return t;
}

ExprType typed(const TypeDesc& t, bool nullable = true) { return ExprType{t, nullable}; }

bool isIntegerType(const std::string& b) { return b == "bit" || b == "tinyint" || b == "smallint" || b == "int" || b == "bigint"; }
bool isDecimalType(const std::string& b) { return b == "decimal" || b == "numeric"; }
bool isStringType(const std::string& b) { return b == "char" || b == "varchar" || b == "nchar" || b == "nvarchar"; }
bool isExactOrApproximate(const std::string& b)
{
    return isIntegerType(b) || isDecimalType(b) || b == "money" || b == "smallmoney" || b == "float" || b == "real";
}

// The precision and scale a non-decimal exact type has when it takes part in decimal arithmetic.
void asDecimal(const ExprType& e, int& precision, int& scale)
{
    const TypeDesc& t = e.type;
    if (isDecimalType(t.base)) { precision = t.precision; scale = t.scale; return; }
    scale = 0;
    if (e.literalDigits > 0 && isIntegerType(t.base)) { precision = e.literalDigits; return; }
    if (t.base == "bit") precision = 1;
    else if (t.base == "tinyint") precision = 3;
    else if (t.base == "smallint") precision = 5;
    else if (t.base == "int") precision = 10;
    else if (t.base == "bigint") precision = 19;
    else if (t.base == "money") { precision = 19; scale = 4; }
    else if (t.base == "smallmoney") { precision = 10; scale = 4; }
    else precision = 18;
}

// A character type's length in characters; -1 for max.
int charLength(const TypeDesc& t)
{
    if (t.base == "text" || t.base == "ntext") return -1;
    return t.length;
}

// The string type a value of `t` becomes where a string is wanted (UPPER, LEFT, ...).
TypeDesc asString(const TypeDesc& t)
{
    if (t.base == "nchar" || t.base == "nvarchar" || t.base == "ntext")
        return make("nvarchar", t.base == "ntext" ? -1 : t.length);
    if (t.base == "char" || t.base == "varchar" || t.base == "text")
        return make("varchar", t.base == "text" ? -1 : t.length);
    if (t.base == "uniqueidentifier") return make("varchar", 36);
    if (t.base == "datetime" || t.base == "smalldatetime") return make("varchar", 30);
    return make("varchar", 30);
}

int digitCount(const std::string& digits)
{
    size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? 0 : static_cast<int>(digits.size() - first);
}

size_t utf16Units(const std::string& utf8)
{
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

ExprType nvarchar128(bool nullable = true) { return typed(make("nvarchar", 128), nullable); }

} // namespace

int typePrecedence(const std::string& b)
{
    static const char* order[] = {"binary", "varbinary", "char", "varchar", "nchar", "nvarchar",
                                  "uniqueidentifier", "timestamp", "image", "text", "ntext", "bit", "tinyint",
                                  "smallint", "int", "bigint", "smallmoney", "money", "decimal", "real", "float",
                                  "smalldatetime", "datetime"};
    for (size_t k = 0; k < std::size(order); ++k)
        if (b == order[k]) return static_cast<int>(k) + 1;
    if (b == "numeric") return typePrecedence("decimal");
    return 0;
}

ExprType ExpressionTyper::combine(const ExprType& a, const ExprType& b)
{
    if (a.type.base.empty()) return ExprType{b.type, true};
    if (b.type.base.empty()) return ExprType{a.type, true};
    bool nullable = a.nullable || b.nullable;
    const TypeDesc& x = a.type;
    const TypeDesc& y = b.type;
    const TypeDesc& high = typePrecedence(y.base) > typePrecedence(x.base) ? y : x;
    TypeDesc out = high;
    if (isDecimalType(high.base)) {
        int p1, s1, p2, s2;
        asDecimal(a, p1, s1);
        asDecimal(b, p2, s2);
        if (isDecimalType(x.base) || isIntegerType(x.base) || x.base == "money" || x.base == "smallmoney") {
            if (isDecimalType(y.base) || isIntegerType(y.base) || y.base == "money" || y.base == "smallmoney") {
                int scale = std::max(s1, s2);
                int precision = std::min(38, scale + std::max(p1 - s1, p2 - s2));
                out = make(high.base, 0, precision, scale);
            }
        }
    } else if (isStringType(high.base) || high.base == "varbinary" || high.base == "binary") {
        int lx = isStringType(x.base) || x.base == "varbinary" || x.base == "binary" ? x.length : 0;
        int ly = isStringType(y.base) || y.base == "varbinary" || y.base == "binary" ? y.length : 0;
        out.length = lx < 0 || ly < 0 ? -1 : std::max(lx, ly);
    }
    return ExprType{out, nullable};
}

ExprType arithmeticResult(const ExprType& a, const ExprType& b, char op)
{
    bool nullable = a.nullable || b.nullable;
    TypeDesc x = a.type.base.empty() ? make("int") : a.type;
    TypeDesc y = b.type.base.empty() ? make("int") : b.type;
    // Strings and binaries joined with + concatenate.
    bool xs = isStringType(x.base) || x.base == "text" || x.base == "ntext";
    bool ys = isStringType(y.base) || y.base == "text" || y.base == "ntext";
    bool xb = x.base == "binary" || x.base == "varbinary";
    bool yb = y.base == "binary" || y.base == "varbinary";
    if (op == '+' && ((xs && ys) || (xb && yb))) {
        const TypeDesc& high = typePrecedence(y.base) > typePrecedence(x.base) ? y : x;
        int lx = charLength(x), ly = charLength(y);
        bool national = isNationalType(x.base) || isNationalType(y.base);
        int limit = xb ? 8000 : national ? 4000 : 8000;
        TypeDesc out = high;
        if (high.base == "text" || high.base == "ntext") out = make(high.base == "ntext" ? "nvarchar" : "varchar", -1);
        else out.length = lx < 0 || ly < 0 ? -1 : std::min(limit, lx + ly);
        return ExprType{out, nullable};
    }
    const TypeDesc& high = typePrecedence(y.base) > typePrecedence(x.base) ? y : x;
    if (high.base == "datetime" || high.base == "smalldatetime") return ExprType{high, nullable};
    if (!isExactOrApproximate(high.base)) {
        // A string with a number converts to the number (the operand of higher precedence).
        return ExprType{isExactOrApproximate(x.base) ? x : isExactOrApproximate(y.base) ? y : make("int"), nullable};
    }
    if (!isDecimalType(high.base)) {
        // money / money and friends stay in their type; so do the integers and the floats.
        return ExprType{high, nullable};
    }
    int p1, s1, p2, s2;
    asDecimal(ExprType{x, false, a.literalDigits}, p1, s1);
    asDecimal(ExprType{y, false, b.literalDigits}, p2, s2);
    int precision = 0, scale = 0;
    switch (op) {
    case '+': case '-':
        scale = std::max(s1, s2);
        precision = scale + std::max(p1 - s1, p2 - s2) + 1;
        if (precision > 38) {
            int integral = std::max(p1 - s1, p2 - s2) + 1;
            scale = std::max(0, std::min(scale, 38 - integral));
            precision = 38;
        }
        break;
    case '*': case '/':
        if (op == '*') {
            precision = p1 + p2 + 1;
            scale = s1 + s2;
        } else {
            scale = std::max(6, s1 + p2 + 1);
            precision = p1 - s1 + s2 + scale;
        }
        if (precision > 38) {
            int integral = precision - scale;
            if (integral <= 32) scale = std::min(scale, 38 - integral);
            else if (scale > 6) scale = 6;
            precision = 38;
        }
        break;
    default:    // %
        scale = std::max(s1, s2);
        precision = std::min(38, std::min(p1 - s1, p2 - s2) + scale);
        break;
    }
    return ExprType{make(high.base, 0, precision, scale), nullable};
}

struct ExpressionTyper::Cursor {
    size_t pos;
    size_t end;
    const TypeScope& scope;
};

ExpressionTyper::ExpressionTyper(const std::vector<Token>& tokens, const TypeScopes& scopes, const DatabaseDef* db)
    : m_tokens(tokens), m_scopes(scopes), m_db(db)
{
}

std::optional<ExprType> ExpressionTyper::typeOf(size_t begin, size_t end, const TypeScope& scope) const
{
    try {
        return range(begin, end, scope);
    } catch (const Untyped&) {
        return std::nullopt;
    }
}

ExprType ExpressionTyper::range(size_t begin, size_t end, const TypeScope& scope) const
{
    if (begin >= end) throw Untyped{};
    Cursor c{begin, end, scope};
    ExprType t = expression(c);
    if (c.pos != end) throw Untyped{};
    return t;
}

size_t ExpressionTyper::closing(size_t open, size_t end) const
{
    size_t close = closingParen(m_tokens, open, end);
    if (close == kNoToken) throw Untyped{};
    return close;
}

ExprType ExpressionTyper::expression(Cursor& c) const
{
    // Bitwise operators bind loosest of the arithmetic ones; they work on the integer types.
    ExprType left = additive(c);
    while (c.pos < c.end && (m_tokens[c.pos].isOp("&") || m_tokens[c.pos].isOp("|") || m_tokens[c.pos].isOp("^"))) {
        ++c.pos;
        ExprType right = additive(c);
        ExprType both = combine(left, right);
        both.nullable = left.nullable || right.nullable;
        left = both;
    }
    return left;
}

ExprType ExpressionTyper::additive(Cursor& c) const
{
    ExprType left = multiplicative(c);
    while (c.pos < c.end && (m_tokens[c.pos].isOp("+") || m_tokens[c.pos].isOp("-"))) {
        char op = m_tokens[c.pos].text[0];
        ++c.pos;
        left = arithmeticResult(left, multiplicative(c), op);
    }
    return left;
}

ExprType ExpressionTyper::multiplicative(Cursor& c) const
{
    ExprType left = unary(c);
    while (c.pos < c.end && (m_tokens[c.pos].isOp("*") || m_tokens[c.pos].isOp("/") || m_tokens[c.pos].isOp("%"))) {
        char op = m_tokens[c.pos].text[0];
        ++c.pos;
        left = arithmeticResult(left, unary(c), op);
    }
    return left;
}

ExprType ExpressionTyper::unary(Cursor& c) const
{
    if (c.pos < c.end && (m_tokens[c.pos].isOp("-") || m_tokens[c.pos].isOp("+") || m_tokens[c.pos].isOp("~"))) {
        bool negate = m_tokens[c.pos].isOp("-");
        ++c.pos;
        // -2147483648 is numeric(10,0) in SQL Server as well: the literal is typed before the sign.
        ExprType t = unary(c);
        (void)negate;
        return t;
    }
    ExprType t = primary(c);
    if (c.pos + 1 < c.end && m_tokens[c.pos].isWord("COLLATE")) c.pos += 2;
    return t;
}

ExprType ExpressionTyper::literal(const Token& t) const
{
    switch (t.kind) {
    case TokKind::String:
        if (t.national) return typed(make("nvarchar", std::max<int>(1, static_cast<int>(utf16Units(t.text)))), false);
        return typed(make("varchar", std::max<int>(1, static_cast<int>(utf16Units(t.text)))), false);
    case TokKind::Hex:
        return typed(make("varbinary", std::max<int>(1, static_cast<int>((t.text.size() + 1) / 2))), false);
    case TokKind::Money:
        return typed(make("money"), false);
    case TokKind::Number: {
        const std::string& s = t.text;
        if (s.find_first_of("eE") != std::string::npos) return typed(make("float"), false);
        size_t dot = s.find('.');
        if (dot == std::string::npos) {
            int digits = digitCount(s);
            if (digits <= 9 || (digits == 10 && s.substr(s.size() - 10) <= "2147483647"))
                return ExprType{make("int"), false, std::max(1, digits)};
            return typed(make("numeric", 0, std::min(38, digits), 0), false);
        }
        int scale = static_cast<int>(s.size() - dot - 1);
        int precision = std::max({1, scale, digitCount(s.substr(0, dot)) + scale});
        return typed(make("numeric", 0, std::min(38, precision), scale), false);
    }
    default:
        throw Untyped{};
    }
}

ExprType ExpressionTyper::column(const std::vector<std::string>& parts, const TypeScope& scope) const
{
    const std::string& name = parts.back();
    for (const TypeScope* s = &scope; s; s = s->outer) {
        const ColumnDef* found = nullptr;
        for (const auto& [alias, table] : s->tables) {
            if (parts.size() >= 2 && !nameEq(alias, parts[parts.size() - 2])) continue;
            if (const ColumnDef* c = table->column(name)) {
                if (found) throw Untyped{};     // ambiguous: SQLite reports it
                found = c;
            }
        }
        if (found) return typed(found->type, found->nullable);
    }
    throw Untyped{};
}

std::vector<std::pair<size_t, size_t>> ExpressionTyper::arguments(size_t open, size_t close) const
{
    std::vector<std::pair<size_t, size_t>> args;
    int depth = 0;
    size_t start = open + 1;
    for (size_t k = open + 1; k < close; ++k) {
        if (m_tokens[k].isOp("(")) ++depth;
        else if (m_tokens[k].isOp(")")) --depth;
        else if (depth == 0 && m_tokens[k].isOp(",")) { args.emplace_back(start, k); start = k + 1; }
    }
    if (start < close || !args.empty()) args.emplace_back(start, close);
    return args;
}

ExprType ExpressionTyper::subquery(size_t open, size_t close) const
{
    auto it = m_scopes.find(open + 1);
    if (it == m_scopes.end()) throw Untyped{};
    size_t k = open + 2;    // past SELECT
    if (k < close && m_tokens[k].isWord("DISTINCT")) ++k;
    if (k < close && m_tokens[k].isWord("ALL")) ++k;
    if (k < close && m_tokens[k].isWord("TOP")) {
        ++k;
        if (k < close && m_tokens[k].isOp("(")) k = closing(k, close) + 1;
        else ++k;
    }
    size_t itemEnd = k;
    int depth = 0;
    for (; itemEnd < close; ++itemEnd) {
        const Token& t = m_tokens[itemEnd];
        if (t.isOp("(")) ++depth;
        else if (t.isOp(")")) --depth;
        else if (depth == 0 && (t.isOp(",") || t.isWord("FROM") || t.isWord("WHERE") || t.isWord("GROUP") ||
                                t.isWord("ORDER") || t.isWord("HAVING") || t.isWord("UNION") || t.isWord("INTO")))
            break;
    }
    if (itemEnd < close && m_tokens[itemEnd].isOp(",")) throw Untyped{};     // more than one column
    size_t exprEnd = itemEnd;
    if (exprEnd - k >= 3 && m_tokens[exprEnd - 2].isWord("AS")) exprEnd -= 2;
    ExprType t = range(k, exprEnd, *it->second);
    t.nullable = true;      // no row gives NULL
    return t;
}

ExprType ExpressionTyper::caseExpression(Cursor& c, size_t caseAt) const
{
    // CASE [input] WHEN x THEN r ... [ELSE r] END: the result is the branches' type of highest precedence.
    size_t k = caseAt + 1;
    int depth = 0;
    size_t endAt = kNoToken;
    std::vector<std::pair<size_t, size_t>> results;
    size_t resultStart = kNoToken;
    bool hasElse = false;
    for (; k < c.end; ++k) {
        const Token& t = m_tokens[k];
        if (t.isOp("(")) { k = closing(k, c.end); continue; }
        if (t.isWord("CASE")) { ++depth; continue; }
        if (t.isWord("END")) {
            if (depth > 0) { --depth; continue; }
            if (resultStart != kNoToken) results.emplace_back(resultStart, k);
            endAt = k;
            break;
        }
        if (depth > 0) continue;
        if (t.isWord("WHEN")) {
            if (resultStart != kNoToken) results.emplace_back(resultStart, k);
            resultStart = kNoToken;
        } else if (t.isWord("THEN")) {
            resultStart = k + 1;
        } else if (t.isWord("ELSE")) {
            if (resultStart != kNoToken) results.emplace_back(resultStart, k);
            resultStart = k + 1;
            hasElse = true;
        }
    }
    if (endAt == kNoToken || results.empty()) throw Untyped{};
    ExprType out{TypeDesc{}, false};
    for (auto [b, e] : results) {
        ExprType r = range(b, e, c.scope);
        bool nullable = out.nullable || r.nullable;
        out = combine(out, r);
        out.nullable = nullable;
    }
    if (!hasElse) out.nullable = true;
    if (out.type.base.empty()) out.type = make("int");
    c.pos = endAt + 1;
    return out;
}

ExprType ExpressionTyper::primary(Cursor& c) const
{
    if (c.pos >= c.end) throw Untyped{};
    const Token& t = m_tokens[c.pos];
    if (t.isOp("(")) {
        size_t close = closing(c.pos, c.end);
        ExprType inner = m_tokens[c.pos + 1].isWord("SELECT") ? subquery(c.pos, close) : range(c.pos + 1, close, c.scope);
        c.pos = close + 1;
        return inner;
    }
    if (t.kind == TokKind::String || t.kind == TokKind::Number || t.kind == TokKind::Money || t.kind == TokKind::Hex) {
        ++c.pos;
        return literal(t);
    }
    if (t.isWord("NULL")) {
        ++c.pos;
        return ExprType{TypeDesc{}, true};
    }
    if (t.isWord("CASE")) return caseExpression(c, c.pos);
    if (t.kind == TokKind::Variable) {
        ++c.pos;
        std::string n = upper(t.text);
        if (n == "@@SERVERNAME" || n == "@@SERVICENAME" || n == "@@LANGUAGE") return nvarchar128();
        if (n == "@@VERSION") return typed(make("nvarchar", 300));
        if (n == "@@SPID" || n == "@@LANGID") return typed(make("smallint"));
        if (n == "@@DATEFIRST" || n == "@@MAX_PRECISION") return typed(make("tinyint"));
        if (n == "@@IDENTITY") return typed(make("numeric", 0, 38, 0));
        if (n.rfind("@@", 0) == 0) return typed(make("int"));
        throw Untyped{};
    }
    if (isReservedWord(t)) {
        std::string w = upper(t.text);
        ++c.pos;
        if (w == "CURRENT_TIMESTAMP") return typed(make("datetime"), false);
        if (w == "USER" || w == "CURRENT_USER" || w == "SESSION_USER" || w == "SYSTEM_USER") return nvarchar128();
        if ((w == "LEFT" || w == "RIGHT") && c.pos < c.end && m_tokens[c.pos].isOp("(")) {
            size_t close = closing(c.pos, c.end);
            size_t open = c.pos;
            c.pos = close + 1;
            return call(c, w, open, close);
        }
        throw Untyped{};
    }
    if (t.kind == TokKind::Word && c.pos + 1 < c.end && m_tokens[c.pos + 1].isOp("(")) {
        std::string name = upper(t.text);
        size_t open = c.pos + 1;
        size_t close = closing(open, c.end);
        c.pos = close + 1;
        return call(c, name, open, close);
    }
    if (t.isName()) {
        std::vector<std::string> parts{t.text};
        ++c.pos;
        while (c.pos + 1 < c.end && m_tokens[c.pos].isOp(".") && m_tokens[c.pos + 1].isName()) {
            parts.push_back(m_tokens[c.pos + 1].text);
            c.pos += 2;
        }
        if (c.pos < c.end && m_tokens[c.pos].isOp(".")) throw Untyped{};
        return column(parts, c.scope);
    }
    throw Untyped{};
}

ExprType ExpressionTyper::call(Cursor& c, const std::string& name, size_t open, size_t close) const
{
    auto args = arguments(open, close);
    auto arg = [&](size_t k) {
        if (k >= args.size()) throw Untyped{};
        return range(args[k].first, args[k].second, c.scope);
    };
    auto anyNullable = [&]() {
        bool n = false;
        for (size_t k = 0; k < args.size(); ++k) n = n || arg(k).nullable;
        return n;
    };
    auto typeArgument = [&](size_t from, size_t to) {
        size_t p = from;
        TypeDesc td;
        if (!parseTypeName(m_tokens, p, m_db, td, nullptr, 30) || p != to) throw Untyped{};
        return td;
    };
    if (name == "CONVERT") {
        if (args.size() < 2) throw Untyped{};
        arg(1);
        return typed(typeArgument(args[0].first, args[0].second));
    }
    if (name == "CAST") {
        if (args.size() != 1) throw Untyped{};
        size_t asAt = topLevelWord(m_tokens, args[0].first, args[0].second, "AS");
        if (asAt == kNoToken) throw Untyped{};
        range(args[0].first, asAt, c.scope);
        return typed(typeArgument(asAt + 1, args[0].second));
    }
    // Names and descriptions the server keeps as sysname.
    static const char* names[] = {"DB_NAME", "USER_NAME", "OBJECT_NAME", "INDEX_COL", "SUSER_SNAME", "SUSER_NAME",
                                  "COL_NAME", "TYPE_NAME", "SCHEMA_NAME", "HOST_NAME", "APP_NAME", "OBJECT_SCHEMA_NAME"};
    for (const char* n : names)
        if (name == n) return nvarchar128();
    static const char* ints[] = {"OBJECT_ID", "SCHEMA_ID", "DB_ID", "USER_ID", "SUSER_ID", "OBJECTPROPERTY", "HAS_DBACCESS",
                                 "ISNUMERIC", "ISDATE", "CHARINDEX", "PATINDEX", "ASCII", "UNICODE", "DATEDIFF",
                                 "DATEPART", "YEAR", "MONTH", "DAY", "COUNT", "COLUMNPROPERTY", "INDEXPROPERTY"};
    for (const char* n : ints)
        if (name == n) return typed(make("int"));
    if (name == "COL_LENGTH") return typed(make("smallint"));
    if (name == "OBJECT_DEFINITION") return typed(make("nvarchar", -1));
    if (name == "COUNT_BIG") return typed(make("bigint"));
    if (name == "IDENT_CURRENT" || name == "IDENT_SEED" || name == "IDENT_INCR") return typed(make("numeric", 0, 38, 0));
    if (name == "NEWID") return typed(make("uniqueidentifier"), false);
    if (name == "GETDATE" || name == "GETUTCDATE") return typed(make("datetime"), false);
    if (name == "DATENAME") return typed(make("nvarchar", 30));
    if (name == "DATEADD") {
        ExprType d = arg(2);
        return typed(d.type.base == "smalldatetime" ? d.type : make("datetime"));
    }
    if (name == "LEN" || name == "DATALENGTH") {
        ExprType a = arg(0);
        bool max = a.type.length < 0 || isLobType(a.type.base);
        return typed(make(max ? "bigint" : "int"));
    }
    if (name == "SQRT" || name == "SQUARE" || name == "LOG" || name == "LOG10" || name == "EXP" || name == "SIN" ||
        name == "COS" || name == "TAN" || name == "ATAN" || name == "ASIN" || name == "ACOS" || name == "RAND" ||
        name == "PI" || name == "DEGREES" || name == "RADIANS")
        return typed(make("float"));
    if (name == "UPPER" || name == "LOWER" || name == "LTRIM" || name == "RTRIM" || name == "REVERSE") {
        ExprType a = arg(0);
        return typed(asString(a.type), a.nullable);
    }
    if (name == "SUBSTRING" || name == "LEFT" || name == "RIGHT") {
        ExprType a = arg(0);
        for (size_t k = 1; k < args.size(); ++k) arg(k);
        if (a.type.base == "binary" || a.type.base == "varbinary" || a.type.base == "image")
            return typed(make("varbinary", a.type.base == "image" ? -1 : a.type.length));
        return typed(asString(a.type));
    }
    if (name == "REPLACE" || name == "REPLICATE" || name == "STUFF") {
        bool national = false;
        bool max = false;
        for (size_t k = 0; k < args.size(); ++k) {
            ExprType a = arg(k);
            national = national || isNationalType(a.type.base);
            max = max || (k == 0 && (a.type.length < 0 || isLobType(a.type.base)));
        }
        return typed(make(national ? "nvarchar" : "varchar", max ? -1 : national ? 4000 : 8000));
    }
    if (name == "SPACE") return typed(make("varchar", 8000));
    if (name == "QUOTENAME") return typed(make("nvarchar", 258));
    if (name == "CHAR") return typed(make("char", 1));
    if (name == "NCHAR") return typed(make("nchar", 1));
    if (name == "STR") {
        int length = 10;
        if (args.size() >= 2 && args[1].second == args[1].first + 1 && m_tokens[args[1].first].kind == TokKind::Number)
            length = std::stoi(m_tokens[args[1].first].text);
        return typed(make("varchar", length));
    }
    if (name == "ISNULL") {
        if (args.size() != 2) throw Untyped{};
        ExprType a = arg(0), b = arg(1);
        TypeDesc t = a.type.base.empty() ? (b.type.base.empty() ? make("int") : b.type) : a.type;
        return typed(t, a.nullable && b.nullable);
    }
    if (name == "COALESCE") {
        if (args.empty()) throw Untyped{};
        ExprType out{TypeDesc{}, true};
        for (size_t k = 0; k < args.size(); ++k) out = combine(out, arg(k));
        if (out.type.base.empty()) throw Untyped{};     // all NULL: SQL Server refuses it
        out.nullable = true;
        return out;
    }
    if (name == "NULLIF") {
        ExprType a = arg(0);
        arg(1);
        return typed(a.type.base.empty() ? make("int") : a.type);
    }
    if (name == "ABS" || name == "CEILING" || name == "FLOOR" || name == "ROUND" || name == "SIGN" || name == "POWER") {
        ExprType a = arg(0);
        for (size_t k = 1; k < args.size(); ++k) arg(k);
        TypeDesc t = a.type.base.empty() ? make("int") : a.type;
        if (!isExactOrApproximate(t.base)) t = make("float");
        if (t.base == "tinyint" || t.base == "smallint" || t.base == "bit") t = name == "ABS" ? t : make("int");
        if (isDecimalType(t.base) && (name == "CEILING" || name == "FLOOR" || name == "SIGN")) t.scale = 0;
        if (isDecimalType(t.base) && name == "POWER") t.precision = 38;
        return typed(t, a.nullable);
    }
    if (name == "SUM" || name == "AVG" || name == "MIN" || name == "MAX") {
        size_t first = args.empty() ? close : args[0].first;
        if (first < close && (m_tokens[first].isWord("DISTINCT") || m_tokens[first].isWord("ALL"))) ++first;
        ExprType a = range(first, close, c.scope);
        TypeDesc t = a.type.base.empty() ? make("int") : a.type;
        if (name == "MIN" || name == "MAX") return typed(t);
        if (t.base == "tinyint" || t.base == "smallint" || t.base == "bit") t = make("int");
        else if (t.base == "smallmoney") t = make("money");
        else if (t.base == "real") t = make("float");
        else if (isDecimalType(t.base)) t = make(t.base, 0, 38, name == "AVG" ? std::max(6, t.scale) : t.scale);
        else if (!isExactOrApproximate(t.base)) throw Untyped{};
        return typed(t);
    }
    if (name == "SERVERPROPERTY" || name == "DATABASEPROPERTYEX") throw Untyped{};    // sql_variant
    (void)anyNullable;
    throw Untyped{};
}

} // namespace ts
