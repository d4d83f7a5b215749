#include "engine/Translator.h"

#include "engine/ExpressionTyper.h"
#include "engine/SqlFunctions.h"

#include <cctype>
#include <set>

namespace ts {

int NameContext::uidIn(const DatabaseDef& d) const
{
    if (sysadmin)
        return 1;
    if (const UserDef* u = d.userForLogin(login))
        return u->hasDbAccess ? u->uid : 0;
    if (const UserDef* g = d.user("guest"))
        if (g->hasDbAccess)
            return g->uid;
    return 0;
}

bool splitObjectName(const std::string& text, std::vector<std::string>& parts)
{
    parts.clear();
    std::vector<Token> toks;
    try {
        toks = tokenize(text);
    } catch (const LexError&) {
        return false;
    }
    size_t i = 0;
    std::string cur;
    bool have = false;
    while (toks[i].kind != TokKind::End) {
        const Token& t = toks[i];
        if (t.isOp(".")) {
            parts.push_back(have ? cur : std::string());
            cur.clear();
            have = false;
        } else if (t.isName() && !have) {
            cur = t.text;
            have = true;
        } else {
            return false;
        }
        ++i;
    }
    parts.push_back(have ? cur : std::string());
    if (parts.empty() || parts.size() > 3 || parts.back().empty())
        return false;
    return true;
}

const ObjectRef* resolveObject(const NameContext& ctx, const std::vector<std::string>& parts,
                               const DatabaseDef** dbOut, SqlError* accessError)
{
    const DatabaseDef* db = ctx.db;
    std::string owner;
    std::string name = parts.back();
    if (parts.size() >= 2)
        owner = parts[parts.size() - 2];
    if (parts.size() == 3 && !parts[0].empty()) {
        db = ctx.catalog->database(parts[0]);
        if (!db)
            return nullptr;
    }
    if (dbOut)
        *dbOut = db;
    int uid = ctx.uidIn(*db);
    if (uid == 0) {
        if (accessError) {
            accessError->number = 916;
            accessError->severity = 14;
            accessError->text = "The server principal \"" + ctx.login + "\" is not able to access the database \"" +
                                db->name + "\" under the current security context.";
        }
        return nullptr;
    }
    const ObjectRef* found = nullptr;
    if (!owner.empty()) {
        if (std::optional<int> id = db->ownerId(owner))
            found = db->objectByName(name, *id);
    } else {
        // The caller's own object (2000) or its default schema's (2019), else dbo's.
        found = db->objectByName(name, db->defaultOwnerOf(uid));
        if (!found)
            found = db->objectByName(name, 1);
    }
    // 2019: the system tables are views in sys that a bare or dbo-qualified name still reaches.
    if (!found && db->schemas && (owner.empty() || nameEq(owner, "dbo")))
        if (const ObjectRef* o = db->objectByName(name, kSchemaSys); o && o->table && o->table->system && !o->table->catalogView)
            found = o;
    return found;
}

namespace {

// Functions passed to SQLite under the same name (SQLite's own or registered by the engine).
const std::set<std::string>& passThroughFunctions()
{
    static const std::set<std::string> f = {
        "COUNT", "SUM", "MIN", "MAX", "AVG", "ABS", "ROUND", "UPPER", "LOWER", "LTRIM", "RTRIM", "REPLACE",
        "COALESCE", "NULLIF", "OBJECT_ID", "OBJECT_NAME", "INDEX_COL", "COL_NAME", "COL_LENGTH", "USER_NAME",
        "USER_ID", "DB_NAME", "DB_ID", "SUSER_SNAME", "SUSER_NAME", "QUOTENAME", "ISNUMERIC", "NEWID",
        "OBJECTPROPERTY", "SERVERPROPERTY", "DATABASEPROPERTYEX", "FLOOR", "CEILING", "POWER", "SQRT", "SIGN",
        "SQUARE", "SPACE", "REPLICATE", "REVERSE", "CHARINDEX", "DATALENGTH", "LEN", "YEAR", "MONTH", "DAY",
        "ISDATE", "STR", "HOST_NAME", "APP_NAME", "ASCII", "UNICODE", "CHAR", "NCHAR", "STUFF", "SUSER_ID",
        "TYPE_NAME", "IDENT_CURRENT", "IDENT_SEED", "IDENT_INCR", "DB_NAME", "HAS_DBACCESS", "ISNULL",
        "SUBSTRING", "GETDATE", "GETUTCDATE", "PATINDEX", "LOG", "EXP", "PI", "SIN", "COS", "TAN", "RAND",
        "LTRIM", "SCHEMA_NAME", "SCHEMA_ID", "OBJECT_SCHEMA_NAME", "COUNT_BIG"};
    return f;
}

enum class UKind { Atom, Add, Sub, Mul, Prefix, Boundary };

struct Unit {
    std::string text;
    UKind kind;
};

enum class Clause { None, Select, From, Other };

class Translator {
public:
    Translator(const std::vector<Token>& t, const NameContext& c, const TranslateOptions& o) : m_tokens(t), m_ctx(c), m_opts(o) {}

    std::string level(size_t b, size_t e, bool tableParen, bool outer)
    {
        std::vector<Unit> units;
        Clause clause = tableParen ? Clause::From : Clause::None;
        bool tablePos = tableParen;
        std::string limit;
        size_t selectListStart = std::string::npos;
        bool inSelectList = false;
        // Token ranges of the outer select lists: one list per branch of a UNION.
        std::vector<std::vector<std::pair<size_t, size_t>>> branches;
        std::vector<const TypeScope*> branchScopes;
        bool branchPending = false;
        size_t itemStart = 0;
        bool afterAs = false;

        // Each level, and each branch of a UNION, reads its own tables.
        TypeScope* savedScope = m_scope;
        auto openScope = [&](size_t at) {
            auto scope = std::make_unique<TypeScope>();
            scope->outer = savedScope;
            m_scope = scope.get();
            m_scopes[at] = std::move(scope);
        };
        // Parenthesised joins belong to the level around them; a derived table is a query of its own.
        if (!tableParen || (b < e && m_tokens[b].isWord("SELECT")))
            openScope(b);
        struct ScopeRestore {
            TypeScope*& current;
            TypeScope* saved;
            ~ScopeRestore() { current = saved; }
        } restore{m_scope, savedScope};

        auto endSelectList = [&](size_t at) {
            if (inSelectList) {
                branches.back().emplace_back(itemStart, at);
                inSelectList = false;
            }
        };

        size_t i = b;
        while (i < e) {
            const Token& tk = m_tokens[i];
            bool wasAfterAs = afterAs;
            afterAs = false;
            if (tk.isOp("(")) {
                size_t m = matchParen(i, e);
                bool tp = tablePos;
                std::string inner = level(i + 1, m, tp, false);
                units.push_back({"(" + inner + ")", UKind::Atom});
                tablePos = false;
                i = m + 1;
                continue;
            }
            if (tk.isOp(")"))
                throw syntax(tk);
            if (isReservedWord(tk) && !wasAfterAs) {
                std::string w = upper(tk.text);
                if (w == "SELECT") {
                    clause = Clause::Select;
                    if (outer && (selectListStart == std::string::npos || branchPending)) {
                        if (selectListStart == std::string::npos) selectListStart = i;
                        branchPending = false;
                        branches.emplace_back();
                        branchScopes.push_back(m_scope);
                        inSelectList = true;
                        itemStart = i + 1;
                    }
                    units.push_back({"SELECT", UKind::Boundary});
                    ++i;
                    // DISTINCT and TOP come first.
                    if (i < e && m_tokens[i].isWord("DISTINCT")) { units.push_back({"DISTINCT", UKind::Boundary}); ++i; }
                    if (i < e && m_tokens[i].isWord("ALL")) ++i;
                    if (i < e && m_tokens[i].isWord("TOP")) {
                        ++i;
                        if (i < e && m_tokens[i].kind == TokKind::Number) {
                            limit = sqliteNumber(m_tokens[i].text);
                            ++i;
                        } else if (i < e && m_tokens[i].isOp("(")) {
                            size_t m = matchParen(i, e);
                            limit = "(" + level(i + 1, m, false, false) + ")";
                            i = m + 1;
                        } else {
                            throw syntax(m_tokens[i]);
                        }
                        if (i < e && m_tokens[i].isWord("PERCENT"))
                            throw SqlError{50000, 16, "TOP ... PERCENT is not supported by this server."};
                        if (i < e && m_tokens[i].isWord("WITH") && i + 1 < e && m_tokens[i + 1].isWord("TIES"))
                            i += 2;
                    }
                    if (inSelectList)
                        itemStart = i;
                    continue;
                }
                if (w == "FROM" || w == "INTO" || w == "WHERE" || w == "GROUP" || w == "ORDER" || w == "HAVING" ||
                    w == "UNION" || w == "EXCEPT" || w == "INTERSECT")
                    endSelectList(i);
                // SELECT ... INTO would create a table: the catalog does not change after loading.
                if (w == "INTO" && clause == Clause::Select)
                    throw SqlError{50000, 16, "This test server does not run SELECT ... INTO statements."};
                if (w == "FROM" || w == "JOIN" || w == "APPLY") {
                    clause = Clause::From;
                    tablePos = true;
                } else if (w == "WHERE" || w == "GROUP" || w == "ORDER" || w == "HAVING" || w == "ON") {
                    clause = Clause::Other;
                    tablePos = false;
                } else if (w == "UNION" || w == "EXCEPT" || w == "INTERSECT") {
                    clause = Clause::None;
                    branchPending = true;
                    openScope(i + 1);
                }
                if (w == "COLLATE") {
                    i += 2;     // the collation name: comparisons already follow the server's collation
                    continue;
                }
                if (w == "WITH" && clause == Clause::From && i + 1 < e && m_tokens[i + 1].isOp("(")) {
                    i = matchParen(i + 1, e) + 1;   // table hints such as WITH (NOLOCK)
                    continue;
                }
                if (w == "AS")
                    afterAs = true;
                if (w == "CURRENT_TIMESTAMP") { units.push_back({"ts_getdate()", UKind::Atom}); ++i; continue; }
                if (w == "USER" || w == "CURRENT_USER" || w == "SESSION_USER") {
                    units.push_back({"USER_NAME()", UKind::Atom}); ++i; continue;
                }
                if (w == "SYSTEM_USER") { units.push_back({"SUSER_SNAME()", UKind::Atom}); ++i; continue; }
                if (w == "NULL") { units.push_back({"NULL", UKind::Atom}); ++i; continue; }
                if ((w == "LEFT" || w == "RIGHT") && i + 1 < e && m_tokens[i + 1].isOp("(")) {
                    units.push_back({function(i, e, i), UKind::Atom});
                    continue;
                }
                if (w == "IDENTITY" || w == "USE" || w == "EXEC" || w == "EXECUTE" || w == "DECLARE" ||
                    w == "GO" || w == "PRINT")
                    throw syntax(tk);
                units.push_back({w, UKind::Boundary});
                ++i;
                continue;
            }
            if (tk.kind == TokKind::Word && i + 1 < e && m_tokens[i + 1].isOp("(") && !tablePos) {
                units.push_back({function(i, e, i), UKind::Atom});
                continue;
            }
            if (tk.isName() || (wasAfterAs && tk.kind == TokKind::String)) {
                if (wasAfterAs) {
                    units.push_back({quoteSqlite(tk.text), UKind::Atom});
                    ++i;
                    continue;
                }
                std::vector<std::string> parts;
                bool star = false;
                size_t j = nameChain(i, e, parts, star);
                if (tablePos && !star) {
                    units.push_back({tableRef(parts, i, j, e), UKind::Atom});
                    tablePos = false;
                } else {
                    std::string s;
                    size_t n = parts.size();
                    if (star)
                        s = quoteSqlite(parts.back()) + ".*";
                    else if (n == 1)
                        s = quoteSqlite(parts[0]);
                    else
                        s = quoteSqlite(parts[n - 2]) + "." + quoteSqlite(parts[n - 1]);
                    units.push_back({s, UKind::Atom});
                }
                i = j;
                continue;
            }
            switch (tk.kind) {
            case TokKind::String:
                // Right after an operand a string is a column alias ('a' 'b' names the column b).
                if (!units.empty() && (units.back().kind == UKind::Atom || units.back().text == "END")) {
                    units.push_back({quoteSqlite(tk.text), UKind::Atom});
                    break;
                }
                // A literal compares as the server's collation does, also against another literal or
                // an expression: case and trailing blanks do not count.
                units.push_back({quoteLiteral(tk.text) + " COLLATE " + kCollation, UKind::Atom});
                break;
            case TokKind::Number:
                units.push_back({sqliteNumber(tk.text), UKind::Atom});
                break;
            case TokKind::Money:
                units.push_back({tk.text, UKind::Atom});
                break;
            case TokKind::Hex: {
                // A binary literal is its bytes (0x00FF10 is three of them, for a binary column, CONVERT
                // or DATALENGTH). Only as an operator's operand does it stand for the integer SQL Server
                // converts it to (status & 0x800): SQLite would compare a blob with a number as unequal.
                auto arithmetic = [](const Token& n) {
                    return n.kind == TokKind::Op && n.text != "," && n.text != "(" && n.text != ")" &&
                           n.text != ";" && n.text != ".";
                };
                bool operand = (i > 0 && arithmetic(m_tokens[i - 1])) || (i + 1 < e && arithmetic(m_tokens[i + 1]));
                if (operand && comparedWithBinaryColumn(i, e))
                    operand = false;
                if (operand && tk.text.size() <= 8 && !tk.text.empty())
                    units.push_back({"0x" + tk.text, UKind::Atom});
                else
                    units.push_back({"X'" + std::string(tk.text.size() % 2 ? "0" : "") + tk.text + "'", UKind::Atom});
                break;
            }
            case TokKind::Variable:
                units.push_back({variable(tk), UKind::Atom});
                break;
            case TokKind::Op: {
                const std::string& o = tk.text;
                bool afterOperand = !units.empty() && units.back().kind == UKind::Atom;
                if (o == "+") units.push_back({"+", afterOperand ? UKind::Add : UKind::Prefix});
                else if (o == "-") units.push_back({"-", afterOperand ? UKind::Sub : UKind::Prefix});
                else if (o == "*") units.push_back({"*", afterOperand ? UKind::Mul : UKind::Atom});
                else if (o == "/" || o == "%") units.push_back({o, UKind::Mul});
                else if (o == "~") units.push_back({"~", UKind::Prefix});
                else if (o == "!=") units.push_back({"<>", UKind::Boundary});
                else if (o == "!<") units.push_back({">=", UKind::Boundary});
                else if (o == "!>") units.push_back({"<=", UKind::Boundary});
                else if (o == ",") {
                    units.push_back({",", UKind::Boundary});
                    if (clause == Clause::From)
                        tablePos = true;
                    if (inSelectList) {
                        branches.back().emplace_back(itemStart, i);
                        itemStart = i + 1;
                    }
                } else if (o == "=" || o == "<" || o == ">" || o == "<=" || o == ">=" || o == "<>" || o == "&" ||
                           o == "|" || o == "^")
                    units.push_back({o, UKind::Boundary});
                else
                    throw syntax(tk);
                break;
            }
            default:
                throw syntax(tk);
            }
            ++i;
        }
        endSelectList(e);
        if (outer)
            describeItems(branches, branchScopes);
        std::string out = assemble(units);
        if (!limit.empty())
            out += " LIMIT " + limit;
        return out;
    }

    std::vector<SelectItem> items;
    bool itemsKnown = false;
    std::vector<std::string> tableNames;
    std::vector<std::pair<size_t, size_t>> itemExpressions;    // each item's expression, without its alias

private:
    SqlError syntax(const Token& t) const
    {
        std::string near = t.kind == TokKind::End ? std::string() : t.text;
        if (t.kind == TokKind::String)
            near = t.text;
        if (isReservedWord(t))
            return SqlError{156, 15, "Incorrect syntax near the keyword '" + near + "'.", 1, t.line};
        return SqlError{102, 15, "Incorrect syntax near '" + near + "'.", 1, t.line};
    }

    size_t matchParen(size_t i, size_t e) const
    {
        size_t close = closingParen(m_tokens, i, e);
        if (close == kNoToken)
            throw SqlError{102, 15, "Incorrect syntax near '" + m_tokens[e > i + 1 ? e - 1 : i].text + "'."};
        return close;
    }

    size_t nameChain(size_t i, size_t e, std::vector<std::string>& parts, bool& star) const
    {
        parts.push_back(m_tokens[i].text);
        size_t j = i + 1;
        while (j < e && m_tokens[j].isOp(".")) {
            ++j;
            if (j < e && isPlainName(m_tokens[j])) {
                parts.push_back(m_tokens[j].text);
                ++j;
            } else if (j < e && m_tokens[j].isOp(".")) {
                parts.push_back(std::string());
            } else if (j < e && m_tokens[j].isOp("*")) {
                star = true;
                ++j;
                break;
            } else {
                throw syntax(m_tokens[j < e ? j : e - 1]);
            }
        }
        return j;
    }

    std::string writtenName(size_t b, size_t e) const
    {
        std::string s;
        for (size_t k = b; k < e; ++k)
            s += m_tokens[k].text;
        return s;
    }

    std::string tableRef(const std::vector<std::string>& parts, size_t b, size_t e, size_t levelEnd)
    {
        std::string written = writtenName(b, e);
        if (parts.size() > 3 || parts.back().empty())
            throw SqlError{208, 16, "Invalid object name '" + written + "'."};
        SqlError access;
        const DatabaseDef* db = nullptr;
        const ObjectRef* o = resolveObject(m_ctx, parts, &db, &access);
        if (!o && access.number)
            throw access;
        if (!o || !o->table)
            throw SqlError{208, 16, "Invalid object name '" + written + "'."};
        const TableDef& t = *o->table;
        if (!db->canSelect(t, m_ctx.uidIn(*db), m_ctx.sysadmin)) {
            throw SqlError{229, 14, "The SELECT permission was denied on the object '" + t.name + "', database '" + db->name +
                                        "', schema '" + db->ownerName(t.uid) + "'.", 5};
        }
        std::string s = quoteSqlite(t.sqliteName);
        // Without an alias of its own the table is still addressed by its name (sysobjects.id).
        bool hasAlias = e < levelEnd && (m_tokens[e].isWord("AS") ||
                                         isPlainName(m_tokens[e]));
        if (!hasAlias)
            s += " AS " + quoteSqlite(parts.back());
        size_t aliasAt = e < levelEnd && m_tokens[e].isWord("AS") ? e + 1 : e;
        tableNames.push_back(hasAlias && aliasAt < levelEnd ? m_tokens[aliasAt].text : parts.back());
        m_scope->tables.emplace_back(tableNames.back(), &t);
        return s;
    }

    std::string variable(const Token& tk) const
    {
        auto it = m_opts.variables.find(upper(tk.text));
        if (it != m_opts.variables.end())
            return it->second;
        if (tk.text.rfind("@@", 0) == 0 && m_opts.globalVariable)
            if (auto v = m_opts.globalVariable(upper(tk.text)))
                return *v;
        if (tk.text.rfind("@@", 0) == 0)
            return "NULL";
        throw SqlError{137, 15, "Must declare the scalar variable \"" + tk.text + "\".", 2};
    }

    // Splits the arguments of a call whose "(" is at p into token ranges.
    std::vector<std::pair<size_t, size_t>> arguments(size_t p, size_t close) const
    {
        std::vector<std::pair<size_t, size_t>> args;
        int depth = 0;
        size_t start = p + 1;
        for (size_t k = p + 1; k < close; ++k) {
            if (m_tokens[k].isOp("(")) ++depth;
            else if (m_tokens[k].isOp(")")) --depth;
            else if (depth == 0 && m_tokens[k].isOp(",")) {
                args.emplace_back(start, k);
                start = k + 1;
            }
        }
        if (start < close || !args.empty())
            args.emplace_back(start, close);
        return args;
    }

    std::string typeArgs(const TypeDesc& td) const
    {
        return quoteLiteral(td.base) + ", " + std::to_string(td.length) + ", " + std::to_string(td.precision) + ", " +
               std::to_string(td.scale);
    }

    // The value CONVERT or CAST converts. A numeric literal with more digits than a double keeps
    // goes as its text, so that money and decimal get it exactly (922337203685477.5807).
    std::string convertedValue(size_t b, size_t e)
    {
        size_t n = b < e && (m_tokens[b].isOp("-") || m_tokens[b].isOp("+")) ? b + 1 : b;
        if (n + 1 == e && (m_tokens[n].kind == TokKind::Number || m_tokens[n].kind == TokKind::Money) &&
            m_tokens[n].text.find_first_of("eE") == std::string::npos) {
            size_t digits = 0;
            for (char ch : m_tokens[n].text) digits += std::isdigit(static_cast<unsigned char>(ch)) ? 1 : 0;
            if (digits > 15)
                return quoteLiteral((m_tokens[b].isOp("-") ? "-" : "") + m_tokens[n].text);
        }
        return level(b, e, false, false);
    }

    // Whether the binary literal at `at` is compared with a binary column (c = 0x00FF10, t.c <> 0x01):
    // then it compares as its bytes, as the column's value is bytes.
    bool comparedWithBinaryColumn(size_t at, size_t e) const
    {
        auto comparison = [](const Token& k) {
            return k.kind == TokKind::Op && (k.text == "=" || k.text == "<>" || k.text == "!=" || k.text == "<" ||
                                             k.text == ">" || k.text == "<=" || k.text == ">=" || k.text == "!<" ||
                                             k.text == "!>");
        };
        size_t b = at, end = at;
        if (at >= 2 && comparison(m_tokens[at - 1]) && m_tokens[at - 2].isName()) {
            end = at - 1;
            b = at - 2;
            while (b >= 2 && m_tokens[b - 1].isOp(".") && m_tokens[b - 2].isName())
                b -= 2;
        } else if (at + 2 < e && comparison(m_tokens[at + 1]) && m_tokens[at + 2].isName()) {
            b = at + 2;
            end = b + 1;
            while (end + 1 < e && m_tokens[end].isOp(".") && m_tokens[end + 1].isName())
                end += 2;
        } else {
            return false;
        }
        TypeScope none;
        ExpressionTyper typer(m_tokens, m_scopes, m_ctx.db);
        std::optional<ExprType> t = typer.typeOf(b, end, m_scope ? *m_scope : none);
        return t && (t->type.base == "binary" || t->type.base == "varbinary");
    }

    // ", 'type'" naming the SQL type of the converted value when it can be told here (literals,
    // functions, columns of the tables read so far); empty otherwise.
    std::string sourceTypeArgument(size_t b, size_t e) const
    {
        TypeScope none;
        ExpressionTyper typer(m_tokens, m_scopes, m_ctx.db);
        std::optional<ExprType> t = typer.typeOf(b, e, m_scope ? *m_scope : none);
        if (!t || t->type.base.empty())
            return std::string();
        return ", " + quoteLiteral(t->type.base);
    }

    std::string function(size_t i, size_t e, size_t& next)
    {
        std::string name = upper(m_tokens[i].text);
        size_t open = i + 1;
        size_t close = matchParen(open, e);
        next = close + 1;
        auto args = arguments(open, close);
        auto arg = [&](size_t k) { return level(args[k].first, args[k].second, false, false); };
        auto all = [&]() {
            std::string s;
            for (size_t k = 0; k < args.size(); ++k)
                s += (k ? ", " : "") + arg(k);
            return s;
        };
        if (name == "CONVERT") {
            if (args.size() < 2)
                throw SqlError{174, 15, "The convert function requires 2 to 3 arguments."};
            size_t p = args[0].first;
            TypeDesc td;
            if (!parseTypeName(m_tokens, p, m_ctx.db, td, nullptr, 30) || p != args[0].second)
                throw SqlError{243, 16, "Type " + m_tokens[args[0].first].text + " is not a defined system type."};
            return "ts_convert(" + typeArgs(td) + ", " + convertedValue(args[1].first, args[1].second) + ", " +
                   (args.size() > 2 ? arg(2) : "NULL") + sourceTypeArgument(args[1].first, args[1].second) + ")";
        }
        if (name == "CAST") {
            if (args.size() != 1)
                throw syntax(m_tokens[open]);
            size_t asAt = topLevelWord(m_tokens, args[0].first, args[0].second, "AS");
            if (asAt == kNoToken)
                throw syntax(m_tokens[close]);
            size_t p = asAt + 1;
            TypeDesc td;
            if (!parseTypeName(m_tokens, p, m_ctx.db, td, nullptr, 30) || p != args[0].second)
                throw SqlError{243, 16, "Type " + m_tokens[asAt + 1].text + " is not a defined system type."};
            return "ts_convert(" + typeArgs(td) + ", " + convertedValue(args[0].first, asAt) + ", NULL" +
                   sourceTypeArgument(args[0].first, asAt) + ")";
        }
        if (name == "DATEPART" || name == "DATEADD" || name == "DATEDIFF" || name == "DATENAME") {
            if (args.empty() || args[0].second != args[0].first + 1)
                throw syntax(m_tokens[open]);
            std::string s = "ts_" + name + "(" + quoteLiteral(m_tokens[args[0].first].text);
            for (size_t k = 1; k < args.size(); ++k)
                s += ", " + arg(k);
            return s + ")";
        }
        if (name == "ISNULL") return "ifnull(" + all() + ")";
        if (name == "SUBSTRING") return "substr(" + all() + ")";
        if (name == "LEFT") return "ts_left(" + all() + ")";
        if (name == "RIGHT") return "ts_right(" + all() + ")";
        if (name == "GETDATE" || name == "GETUTCDATE") return "ts_getdate()";
        if (name == "COUNT_BIG") name = "COUNT";
        if (name == "COUNT" && args.size() == 1 && args[0].second == args[0].first + 1 && m_tokens[args[0].first].isOp("*"))
            return "COUNT(*)";
        // SQL Server 2000 has no schemas, nor their functions: a client that sends one there must
        // see it fail as it would on that server.
        if ((name == "SCHEMA_NAME" || name == "SCHEMA_ID" || name == "OBJECT_SCHEMA_NAME" || name == "OBJECT_DEFINITION") &&
            !(m_ctx.db && m_ctx.db->schemas))
            throw SqlError{195, 15, "'" + m_tokens[i].text + "' is not a recognized built-in function name.", 10};
        if (!passThroughFunctions().count(name)) {
            bool plain = !name.empty();
            for (char c : name)
                if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                    plain = false;
            if (!plain)
                throw SqlError{195, 15, "'" + m_tokens[i].text + "' is not a recognized built-in function name.", 10};
        }
        // The name functions answer in the database's collation, as a column of it would:
        // ORDER BY SCHEMA_NAME(uid) puts dbo before Sales, and = ignores case.
        static const std::set<std::string> names = {"DB_NAME", "USER_NAME", "OBJECT_NAME", "INDEX_COL",
                                                    "SUSER_SNAME", "SUSER_NAME", "COL_NAME", "TYPE_NAME",
                                                    "SCHEMA_NAME", "OBJECT_SCHEMA_NAME"};
        if (names.count(name))
            return "(" + name + "(" + all() + ") COLLATE " + kCollation + ")";
        // COUNT(DISTINCT x) and friends: the argument translation keeps keywords.
        return name + "(" + all() + ")";
    }

    void describeItems(const std::vector<std::vector<std::pair<size_t, size_t>>>& branches,
                       const std::vector<const TypeScope*>& branchScopes)
    {
        if (branches.empty()) return;
        const std::vector<std::pair<size_t, size_t>>& ranges = branches[0];
        ExpressionTyper typer(m_tokens, m_scopes, m_ctx.db);
        itemsKnown = !ranges.empty();
        for (auto [b, e] : ranges) {
            SelectItem it;
            if (b >= e) { itemsKnown = false; break; }
            size_t exprEnd = e;
            if (e - b >= 3 && m_tokens[e - 2].isWord("AS")) {
                it.name = m_tokens[e - 1].text;
                exprEnd = e - 2;
            } else if (e - b >= 2 && (m_tokens[e - 1].isName() || m_tokens[e - 1].kind == TokKind::String) &&
                       !isReservedWord(m_tokens[e - 1]) && !m_tokens[e - 2].isOp(".") &&
                       !(m_tokens[e - 2].kind == TokKind::Op && !m_tokens[e - 2].isOp(")"))) {
                it.name = m_tokens[e - 1].text;
                exprEnd = e - 1;
            } else if (e - b >= 3 && m_tokens[b].isName() && m_tokens[b + 1].isOp("=")) {
                it.name = m_tokens[b].text;
                b += 2;
            }
            // A star anywhere at the top of the item: its columns come from SQLite.
            if (m_tokens[exprEnd - 1].isOp("*") && (exprEnd - b == 1 || m_tokens[exprEnd - 2].isOp("."))) {
                itemsKnown = false;
                break;
            }
            bool chain = true;
            for (size_t k = b; k < exprEnd; ++k) {
                bool expectName = ((k - b) % 2) == 0;
                if (expectName ? !isPlainName(m_tokens[k])
                               : !m_tokens[k].isOp("."))
                    chain = false;
            }
            if (chain && (exprEnd - b) % 2 == 1 && !(exprEnd - b == 1 && m_tokens[b].kind == TokKind::Word && b + 1 < e && m_tokens[b + 1].isOp("("))) {
                it.columnRef = true;
                if (it.name.empty())
                    it.name = m_tokens[exprEnd - 1].text;
            }
            // A table's column keeps the type, nullability and identity SQLite reports for it; any
            // other expression is typed from what it is.
            if (!it.columnRef)
                if (std::optional<ExprType> t = typer.typeOf(b, exprEnd, *branchScopes[0])) {
                    it.type = t->type.base.empty() ? TypeDesc{"int", 0, 0, 0} : t->type;
                    it.nullable = t->nullable;
                }
            items.push_back(it);
            itemExpressions.emplace_back(b, exprEnd);
        }
        if (itemsKnown && branches.size() > 1)
            combineBranches(typer, branches, branchScopes);
    }

    // A UNION's columns take the type of highest precedence among its branches.
    void combineBranches(const ExpressionTyper& typer, const std::vector<std::vector<std::pair<size_t, size_t>>>& branches,
                         const std::vector<const TypeScope*>& branchScopes)
    {
        std::vector<std::optional<ExprType>> combined;
        for (size_t k = 0; k < items.size(); ++k)
            combined.push_back(typer.typeOf(itemExpressions[k].first, itemExpressions[k].second, *branchScopes[0]));
        for (size_t br = 1; br < branches.size(); ++br) {
            if (branches[br].size() != items.size()) return;
            for (size_t k = 0; k < items.size(); ++k) {
                auto [b, e] = branches[br][k];
                if (e - b >= 3 && m_tokens[e - 2].isWord("AS")) e -= 2;
                std::optional<ExprType> t = typer.typeOf(b, e, *branchScopes[br]);
                if (!t || !combined[k]) { combined[k].reset(); continue; }
                bool nullable = combined[k]->nullable || t->nullable;
                combined[k] = ExpressionTyper::combine(*combined[k], *t);
                combined[k]->nullable = nullable;
            }
        }
        for (size_t k = 0; k < items.size(); ++k)
            if (combined[k]) {
                items[k].type = combined[k]->type.base.empty() ? TypeDesc{"int", 0, 0, 0} : combined[k]->type;
                items[k].nullable = combined[k]->nullable;
            }
    }

    // Joins the units, rewriting each additive chain that holds a + into ts_add calls, so that
    // strings concatenate and numbers add as T-SQL decides by the operands' types.
    std::string assemble(const std::vector<Unit>& u) const
    {
        std::string out;
        auto emit = [&](const std::string& s) {
            if (!out.empty() && !s.empty() && out.back() != '(' && s != "," && s != ")")
                out += ' ';
            out += s;
        };
        size_t i = 0;
        auto operand = [&](size_t& k, std::string& text) {
            // Prefix* Atom (Mul Prefix* Atom)*
            // Division and modulo go through ts_div/ts_mod, which raise T-SQL's divide-by-zero error.
            size_t start = k;
            std::string s;
            std::string pendingOp;
            while (true) {
                std::string atom;
                while (k < u.size() && u[k].kind == UKind::Prefix) atom += u[k++].text;
                if (k >= u.size() || u[k].kind != UKind::Atom) { k = start; return false; }
                atom += u[k++].text;
                if (pendingOp.empty()) s = atom;
                else if (pendingOp == "/") s = "ts_div(" + s + ", " + atom + ")";
                else if (pendingOp == "%") s = "ts_mod(" + s + ", " + atom + ")";
                else s += " " + pendingOp + " " + atom;
                if (k + 1 < u.size() && u[k].kind == UKind::Mul) {
                    pendingOp = u[k].text;
                    ++k;
                    continue;
                }
                break;
            }
            text = s;
            return true;
        };
        while (i < u.size()) {
            std::string first;
            size_t k = i;
            if (operand(k, first)) {
                std::vector<std::pair<std::string, std::string>> rest;
                bool hasAdd = false;
                while (k < u.size() && (u[k].kind == UKind::Add || u[k].kind == UKind::Sub)) {
                    size_t save = k;
                    std::string op = u[k].text;
                    ++k;
                    std::string next;
                    if (!operand(k, next)) { k = save; break; }
                    if (op == "+") hasAdd = true;
                    rest.emplace_back(op, next);
                }
                std::string acc = first;
                for (auto& [op, rhs] : rest) {
                    if (hasAdd && op == "+") acc = "ts_add(" + acc + ", " + rhs + ")";
                    else acc = acc + " " + op + " " + rhs;
                }
                emit(acc);
                i = k;
                continue;
            }
            emit(u[i].text);
            ++i;
        }
        return out;
    }

    const std::vector<Token>& m_tokens;
    const NameContext& m_ctx;
    const TranslateOptions& m_opts;
    TypeScopes m_scopes;
    TypeScope* m_scope = nullptr;
};

} // namespace

Translation translateQuery(const std::vector<Token>& toks, size_t begin, size_t end, const NameContext& ctx,
                           const TranslateOptions& opts)
{
    Translator tr(toks, ctx, opts);
    Translation out;
    out.sql = tr.level(begin, end, false, true);
    out.items = tr.items;
    out.tableNames = tr.tableNames;
    out.itemsKnown = tr.itemsKnown;
    return out;
}

std::string translateExpression(const std::vector<Token>& toks, size_t begin, size_t end, const NameContext& ctx,
                                const TranslateOptions& opts)
{
    Translator tr(toks, ctx, opts);
    return tr.level(begin, end, false, false);
}

} // namespace ts
