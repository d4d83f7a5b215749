// The RPC entry points: statements with bound parameters, and procedures called by name.

#include "engine/ProgressGuard.h"
#include "engine/SessionImpl.h"
#include "engine/Values.h"

#include <sqlite3.h>

namespace ts {

namespace {

// A bound value as a SQLite expression of its declared type: numbers as numbers, text and dates as
// quoted text, binary as a blob literal. Throws 8114 when a value does not read as its number type.
std::string sqliteLiteral(const TypeDesc& t, const Value& v)
{
    if (!v)
        return "NULL";
    const std::string& s = *v;
    const std::string& b = t.base;
    if (b == "int" || b == "smallint" || b == "tinyint" || b == "bigint" || b == "bit" || b == "decimal" ||
        b == "numeric" || b == "money" || b == "smallmoney" || b == "float" || b == "real") {
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        (void)d;
        if (s.empty() || end == s.c_str() || *end != '\0')
            throw SqlError{8114, 16, "Error converting data type nvarchar to " + b + "."};
        if (b == "bit")
            return std::strtod(s.c_str(), nullptr) != 0 ? "1" : "0";
        return s;
    }
    if (b == "binary" || b == "varbinary" || b == "image" || b == "timestamp") {
        static const char* hex = "0123456789ABCDEF";
        std::string out = "X'";
        for (unsigned char c : s) {
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        return out + "'";
    }
    return quoteLiteral(s);
}

} // namespace

void SessionImpl::executeParameterised(const std::string& sql, const std::string& declaration,
                                       const std::vector<ProcedureArgument>& values, ResultSink& sink,
                                       const std::atomic<bool>& cancel)
{
    const ProgressGuard progress(m_db, cancel, m_busyCancel, this);
    Out out{sink, cancel};
    struct Declared {
        std::string name;
        TypeDesc type;
    };
    std::vector<Declared> declared;
    try {
        // "@P1 int, @P2 nvarchar(10) OUTPUT": names, their types, an optional OUT[PUT].
        const std::vector<Token> d = tokenize(declaration);
        size_t i = 0;
        while (i < d.size() && d[i].kind != TokKind::End) {
            if (d[i].kind != TokKind::Variable)
                throw SqlError{102, 15, "Incorrect syntax near '" + d[i].text + "'."};
            Declared x{upper(d[i].text), {}};
            ++i;
            if (d[i].isWord("AS"))
                ++i;
            if (!parseTypeName(d, i, m_fn.names.db, x.type, nullptr))
                throw SqlError{2715, 16, "Column, parameter, or variable #" + std::to_string(declared.size() + 1) +
                                             ": Cannot find data type " + d[i].text + "."};
            if (d[i].isWord("OUTPUT") || d[i].isWord("OUT"))
                ++i;
            declared.push_back(std::move(x));
            if (d[i].isOp(","))
                ++i;
            else if (d[i].kind != TokKind::End)
                throw SqlError{102, 15, "Incorrect syntax near '" + d[i].text + "'."};
        }
        std::map<std::string, Bound> bound;
        size_t next = 0;
        for (const ProcedureArgument& a : values) {
            const Declared* target = nullptr;
            if (!a.name.empty()) {
                for (const Declared& x : declared)
                    if (x.name == upper(a.name))
                        target = &x;
                if (!target)
                    throw SqlError{8145, 16, a.name + " is not a parameter for procedure sp_executesql."};
            } else if (next < declared.size()) {
                target = &declared[next++];
            } else {
                throw SqlError{8144, 16, "Procedure or function sp_executesql has too many arguments specified."};
            }
            bound[target->name] = Bound{sqliteLiteral(target->type, a.value), a.value};
        }
        for (const Declared& x : declared)
            if (!bound.count(x.name))
                throw SqlError{8178, 16, "The parameterized query '(" + declaration + ")" + sql.substr(0, 200) +
                                             "' expects the parameter '" + x.name + "', which was not supplied."};
        m_parameters = std::move(bound);
    } catch (const SqlError& err) {
        fail(out, err);
        return;
    } catch (const LexError& e) {
        fail(out, SqlError{102, 15, e.message});
        return;
    }
    runStatements(sql, out);
    m_parameters.clear();
}

void SessionImpl::callProcedure(const std::string& name, const std::vector<ProcedureArgument>& args,
                                ResultSink& sink, const std::atomic<bool>& cancel)
{
    const ProgressGuard progress(m_db, cancel, m_busyCancel, this);
    Out out{sink, cancel};
    std::vector<std::pair<std::string, Value>> byName;
    for (const ProcedureArgument& a : args)
        byName.emplace_back(upper(a.name), a.value);
    std::vector<std::string> parts;
    std::string proc = name;
    if (splitObjectName(name, parts) && !parts.empty())
        proc = parts.back();
    try {
        const CatalogShared reading(*this);
        runProcedure(proc, name, byName, out);
    } catch (const SqlError& err) {
        if (err.number != 0)
            fail(out, err);
    }
}

} // namespace ts
