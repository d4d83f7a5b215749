#include "engine/ModuleDefinition.h"

#include "engine/Grammar.h"

namespace ts {

namespace {

SqlError syntaxAt(const std::vector<Token>& t, size_t i, size_t e)
{
    const Token& k = i < e ? t[i] : t[e - 1];
    if (k.kind == TokKind::Word && isReservedWord(k))
        return SqlError{156, 15, "Incorrect syntax near the keyword '" + k.text + "'.", 1, k.line};
    return SqlError{102, 15, "Incorrect syntax near '" + k.text + "'.", 1, k.line};
}

// The kind a word after CREATE or DROP names.
std::optional<std::string> kindOf(const Token& t)
{
    if (t.isWord("VIEW"))
        return std::string("VIEW");
    if (t.isWord("PROC") || t.isWord("PROCEDURE"))
        return std::string("PROCEDURE");
    if (t.isWord("FUNCTION"))
        return std::string("FUNCTION");
    if (t.isWord("TRIGGER"))
        return std::string("TRIGGER");
    return std::nullopt;
}

// [db.][owner.]name at t[i], the parts joined by dots (db..name leaves the owner empty); moves i
// past it.
std::vector<std::string> qualifiedName(const std::vector<Token>& t, size_t& i, size_t e,
                                       std::string& written)
{
    std::vector<std::string> parts;
    written.clear();
    auto namePart = [&](size_t k) {
        return k < e && t[k].isName() && !(t[k].kind == TokKind::Word && isReservedWord(t[k]));
    };
    if (!namePart(i))
        return parts;
    parts.push_back(t[i].text);
    written += t[i].text;
    ++i;
    while (i < e && t[i].isOp(".")) {
        written += ".";
        ++i;
        if (i < e && t[i].isOp(".")) {
            parts.emplace_back();
            continue;
        }
        if (!namePart(i))
            return {};
        parts.push_back(t[i].text);
        written += t[i].text;
        ++i;
    }
    return parts;
}

class HeaderReader {
public:
    HeaderReader(const std::vector<Token>& t, size_t b, size_t e, ModuleDefinition& m)
        : m_t(t), m_i(b), m_e(e), m_m(m)
    { }

    void read()
    {
        ++m_i; // CREATE
        m_m.kind = *kindOf(m_t[m_i]);
        ++m_i;
        m_m.nameParts = qualifiedName(m_t, m_i, m_e, m_m.writtenName);
        if (m_m.nameParts.empty() || m_m.nameParts.size() > 3 || m_m.nameParts.back().empty())
            throw syntaxAt(m_t, m_i, m_e);
        if (m_m.kind == "VIEW")
            view();
        else if (m_m.kind == "PROCEDURE")
            procedure();
        else if (m_m.kind == "FUNCTION")
            function();
        else
            trigger();
    }

private:
    const Token& at() const { return m_t[m_i < m_e ? m_i : m_e]; }
    bool word(const char* w)
    {
        if (m_i < m_e && m_t[m_i].isWord(w)) {
            ++m_i;
            return true;
        }
        return false;
    }
    bool op(const char* o)
    {
        if (m_i < m_e && m_t[m_i].isOp(o)) {
            ++m_i;
            return true;
        }
        return false;
    }
    void expectWord(const char* w)
    {
        if (!word(w))
            throw syntaxAt(m_t, m_i, m_e);
    }
    void skipParens()
    {
        size_t close = closingParen(m_t, m_i, m_e);
        if (close == kNoToken)
            throw syntaxAt(m_t, m_e, m_e);
        m_i = close + 1;
    }

    // WITH option [, option ...] after WITH.
    void options()
    {
        do {
            if (word("ENCRYPTION"))
                m_m.encrypted = true;
            else if (word("SCHEMABINDING"))
                m_m.schemaBound = true;
            else if (word("RECOMPILE"))
                m_m.recompile = true;
            else if (word("VIEW_METADATA") || word("NATIVE_COMPILATION") || word("APPEND")) {
            } else if (word("EXECUTE") || word("EXEC")) {
                expectWord("AS");
                if (word("OWNER"))
                    m_m.executeAsOwner = true;
                else if (!word("CALLER") && !word("SELF")) {
                    if (m_i >= m_e || m_t[m_i].kind != TokKind::String)
                        throw syntaxAt(m_t, m_i, m_e);
                    ++m_i;
                }
            } else if (word("RETURNS")) {
                expectWord("NULL");
                expectWord("ON");
                expectWord("NULL");
                expectWord("INPUT");
                m_m.nullOnNullInput = true;
            } else if (word("CALLED")) {
                expectWord("ON");
                expectWord("NULL");
                expectWord("INPUT");
            } else if (word("INLINE")) {
                if (!op("="))
                    throw syntaxAt(m_t, m_i, m_e);
                if (!word("ON"))
                    expectWord("OFF");
            } else
                throw syntaxAt(m_t, m_i, m_e);
        } while (op(","));
    }

    void view()
    {
        if (m_i < m_e && m_t[m_i].isOp("(")) {
            ++m_i;
            do {
                if (m_i >= m_e || !m_t[m_i].isName())
                    throw syntaxAt(m_t, m_i, m_e);
                m_m.columnNames.push_back(m_t[m_i++].text);
            } while (op(","));
            if (!op(")"))
                throw syntaxAt(m_t, m_i, m_e);
        }
        if (word("WITH"))
            options();
        expectWord("AS");
        m_m.xtype = "V";
        size_t end = m_e;
        // A view is one SELECT: whatever follows its ";" does not belong to it.
        int depth = 0;
        for (size_t k = m_i; k < m_e; ++k) {
            if (m_t[k].isOp("("))
                ++depth;
            else if (m_t[k].isOp(")"))
                --depth;
            else if (depth == 0 && m_t[k].isOp(";")) {
                size_t next = k;
                while (next < m_e && m_t[next].isOp(";"))
                    ++next;
                if (next < m_e)
                    throw syntaxAt(m_t, next, m_e);
                end = k;
                break;
            }
        }
        if (end >= m_i + 3 && m_t[end - 3].isWord("WITH") && m_t[end - 2].isWord("CHECK")
            && m_t[end - 1].isWord("OPTION")) {
            m_m.checkOption = true;
            end -= 3;
        }
        if (m_i >= end || !(m_t[m_i].isWord("SELECT") || m_t[m_i].isOp("(")))
            throw syntaxAt(m_t, m_i, m_e);
        // Nor does a second statement without one.
        static const char* starts[] = {"SELECT",   "INSERT", "UPDATE",  "DELETE", "EXEC",
                                       "EXECUTE",  "PRINT",  "DECLARE", "CREATE", "DROP",
                                       "ALTER",    "USE",    "SET",     "BEGIN",  "COMMIT",
                                       "ROLLBACK", "IF",     "WHILE",   "GRANT"};
        depth = 0;
        for (size_t k = m_i + 1; k < end; ++k) {
            if (m_t[k].isOp("("))
                ++depth;
            else if (m_t[k].isOp(")"))
                --depth;
            if (depth != 0)
                continue;
            const Token& before = m_t[k - 1];
            if (m_t[k].isWord("SELECT")
                && (before.isWord("UNION") || before.isWord("ALL") || before.isWord("EXCEPT")
                    || before.isWord("INTERSECT") || before.isOp("(")))
                continue;
            for (const char* w : starts)
                if (m_t[k].isWord(w))
                    throw syntaxAt(m_t, k, m_e);
        }
        m_m.selectBegin = m_i;
        m_m.selectEnd = end;
    }

    // Up to the AS that begins the body: parameters (an AS right after one names its type), WITH
    // options, FOR REPLICATION.
    void procedure()
    {
        m_m.xtype = "P";
        if (m_i + 1 < m_e && m_t[m_i].isOp(";") && m_t[m_i + 1].kind == TokKind::Number)
            m_i += 2; // a numbered procedure: name;2
        while (m_i < m_e) {
            const Token& k = m_t[m_i];
            if (k.isOp("(")) {
                skipParens();
                continue;
            }
            if (k.isWord("WITH")) {
                ++m_i;
                options();
                continue;
            }
            if (k.isWord("FOR")) {
                ++m_i;
                expectWord("REPLICATION");
                continue;
            }
            if (k.isWord("AS") && !(m_i > 0 && m_t[m_i - 1].kind == TokKind::Variable)) {
                ++m_i;
                return;
            }
            ++m_i;
        }
        throw syntaxAt(m_t, m_e, m_e);
    }

    void function()
    {
        if (m_i >= m_e || !m_t[m_i].isOp("("))
            throw syntaxAt(m_t, m_i, m_e);
        skipParens();
        expectWord("RETURNS");
        if (word("TABLE")) {
            m_m.xtype = "IF";
        } else if (m_i < m_e && m_t[m_i].kind == TokKind::Variable) {
            ++m_i;
            expectWord("TABLE");
            if (m_i >= m_e || !m_t[m_i].isOp("("))
                throw syntaxAt(m_t, m_i, m_e);
            skipParens();
            m_m.xtype = "TF";
        } else {
            std::string written;
            if (qualifiedName(m_t, m_i, m_e, written).empty())
                throw syntaxAt(m_t, m_i, m_e);
            if (m_i < m_e && m_t[m_i].isOp("("))
                skipParens();
            m_m.xtype = "FN";
        }
        if (word("WITH"))
            options();
        word("AS");
        if (m_m.xtype == "IF") {
            if (m_i >= m_e || !m_t[m_i].isWord("RETURN"))
                throw syntaxAt(m_t, m_i, m_e);
        } else if (m_i >= m_e || !m_t[m_i].isWord("BEGIN")) {
            throw syntaxAt(m_t, m_i, m_e);
        }
    }

    void trigger()
    {
        m_m.xtype = "TR";
        expectWord("ON");
        m_m.tableParts = qualifiedName(m_t, m_i, m_e, m_m.tableWritten);
        if (m_m.tableParts.empty() || m_m.tableParts.back().empty())
            throw syntaxAt(m_t, m_i, m_e);
        if (word("WITH"))
            options();
        if (word("INSTEAD")) {
            expectWord("OF");
            m_m.insteadOf = true;
        } else if (!word("FOR")) {
            expectWord("AFTER");
        }
        do {
            if (word("INSERT"))
                m_m.onInsert = true;
            else if (word("UPDATE"))
                m_m.onUpdate = true;
            else if (word("DELETE"))
                m_m.onDelete = true;
            else
                throw syntaxAt(m_t, m_i, m_e);
        } while (op(","));
        if (word("WITH"))
            expectWord("APPEND");
        if (word("NOT")) {
            expectWord("FOR");
            expectWord("REPLICATION");
            m_m.notForReplication = true;
        }
        expectWord("AS");
    }

    const std::vector<Token>& m_t;
    size_t m_i;
    size_t m_e;
    ModuleDefinition& m_m;
};

} // namespace

std::string ModuleDefinition::kindWord() const
{
    if (kind == "VIEW")
        return "view";
    if (kind == "PROCEDURE")
        return "procedure";
    if (kind == "FUNCTION")
        return "function";
    return "trigger";
}

bool isModuleCreate(const std::vector<Token>& toks, size_t i, std::string* kind)
{
    if (i + 1 >= toks.size() || !toks[i].isWord("CREATE"))
        return false;
    std::optional<std::string> k = kindOf(toks[i + 1]);
    if (k && kind)
        *kind = *k;
    return k.has_value();
}

bool isModuleDrop(const std::vector<Token>& toks, size_t i, std::string* kind)
{
    if (i + 1 >= toks.size() || !toks[i].isWord("DROP"))
        return false;
    std::optional<std::string> k = kindOf(toks[i + 1]);
    if (k && kind)
        *kind = *k;
    return k.has_value();
}

ModuleDefinition parseModuleDefinition(const std::vector<Token>& toks, size_t b, size_t e)
{
    ModuleDefinition m;
    HeaderReader(toks, b, e, m).read();
    return m;
}

SqlError notFirstInBatch(const std::string& kind)
{
    return SqlError{111, 15, "'CREATE " + kind + "' must be the first statement in a query batch.",
                    1};
}

std::optional<SqlError> moduleBatchError(const std::vector<Token>& toks,
                                         const std::vector<std::pair<size_t, size_t>>& statements)
{
    for (size_t k = 1; k < statements.size(); ++k) {
        std::string kind;
        if (isModuleCreate(toks, statements[k].first, &kind)) {
            SqlError err = notFirstInBatch(kind);
            err.line = toks[statements[k].first].line;
            return err;
        }
    }
    return std::nullopt;
}

} // namespace ts
