// sp_helptext: a module's (or constraint's) text from syscomments, one row per line.
//
// The lines are cut as SQL Server's own procedure cuts them: at each CR LF, which stays at the end
// of its line; a longer line in pieces of 255 characters; a line that crosses from one syscomments
// row into the next is joined, with one blank standing for the blanks that ended the first row (its
// LEN does not count them). A text with LF alone as its line end is one long line cut at 255.

#include "engine/SessionImpl.h"

#include "engine/Values.h"

#include <sqlite3.h>

#include <memory>
#include <optional>

namespace ts {

namespace {

using Args = std::vector<std::pair<std::string, Value>>;

std::u32string decode(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n && i + k < s.size(); ++k)
            v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += v;
        i += n;
    }
    return out;
}

std::string encode(const std::u32string& s)
{
    std::string out;
    for (char32_t v : s) {
        if (v < 0x80) {
            out += static_cast<char>(v);
        } else if (v < 0x800) {
            out += static_cast<char>(0xC0 | (v >> 6));
            out += static_cast<char>(0x80 | (v & 0x3F));
        } else if (v < 0x10000) {
            out += static_cast<char>(0xE0 | (v >> 12));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (v >> 18));
            out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (v & 0x3F));
        }
    }
    return out;
}

// T-SQL's LEN: without trailing blanks.
long len(const std::u32string& s)
{
    size_t n = s.size();
    while (n > 0 && s[n - 1] == U' ')
        --n;
    return static_cast<long>(n);
}

// T-SQL's SUBSTRING with a 1-based start.
std::u32string substring(const std::u32string& s, long start, long length)
{
    if (length <= 0 || start > static_cast<long>(s.size()))
        return {};
    const long from = std::max(1L, start);
    return s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(length - (from - start)));
}

// T-SQL's CHARINDEX from a 1-based position; 0 when missing.
long charindex(const std::u32string& what, const std::u32string& s, long from)
{
    const size_t at = s.find(what, static_cast<size_t>(std::max(1L, from) - 1));
    return at == std::u32string::npos ? 0 : static_cast<long>(at) + 1;
}

class LineSplitter {
public:
    void add(const std::u32string& text)
    {
        static const std::u32string crlf = U"\r\n";
        long basePos = 1;
        long currentPos = 1;
        const long textLength = len(text);
        while (currentPos != 0) {
            currentPos = charindex(crlf, text, basePos);
            if (currentPos != 0) {
                while (lineLen() + m_blankAdded + currentPos - basePos + kLfCr > kDefined) {
                    const long addOn = kDefined - (lineLen() + m_blankAdded);
                    emit(m_line.value_or(U"") + substring(text, basePos, addOn));
                    basePos += addOn;
                    m_blankAdded = 0;
                }
                m_line =
                    m_line.value_or(U"") + substring(text, basePos, currentPos - basePos + kLfCr);
                basePos = currentPos + 2;
                emit(*m_line);
            } else if (basePos <= textLength) {
                while (lineLen() + m_blankAdded + textLength - basePos + 1 > kDefined) {
                    const long addOn = kDefined - (lineLen() + m_blankAdded);
                    emit(m_line.value_or(U"") + substring(text, basePos, addOn));
                    basePos += addOn;
                    m_blankAdded = 0;
                }
                m_line = m_line.value_or(U"") + substring(text, basePos, textLength - basePos + 1);
                if (len(*m_line) < kDefined && charindex(U" ", text, textLength + 1) > 0) {
                    *m_line += U' ';
                    m_blankAdded = 1;
                }
            }
        }
    }

    std::vector<std::u32string> finish()
    {
        if (m_line)
            m_lines.push_back(*m_line);
        m_line.reset();
        return m_lines;
    }

private:
    static constexpr long kDefined = 255;
    static constexpr long kLfCr = 2;

    long lineLen() const { return m_line ? len(*m_line) : 0; }
    void emit(const std::u32string& line)
    {
        m_lines.push_back(line);
        m_line.reset();
    }

    std::optional<std::u32string> m_line;
    long m_blankAdded = 0;
    std::vector<std::u32string> m_lines;
};

Value argument(const Args& args, const char* name, size_t position)
{
    for (const auto& [n, v] : args)
        if (!n.empty() && upper(n) == name)
            return v;
    size_t pos = 0;
    for (const auto& [n, v] : args) {
        if (!n.empty())
            continue;
        if (pos == position)
            return v;
        ++pos;
    }
    return std::nullopt;
}

} // namespace

void procHelpText(SessionImpl& s, SessionImpl::Out& out, const Args& args)
{
    for (const auto& [n, v] : args)
        if (!n.empty() && upper(n) != "@OBJNAME" && upper(n) != "@COLUMNNAME")
            throw SqlError{8145, 16, n + " is not a parameter for procedure sp_helptext."};
    const Value objname = argument(args, "@OBJNAME", 0);
    if (!objname)
        throw SqlError{201, 16,
                       "Procedure or function 'sp_helptext' expects parameter '@objname', which "
                       "was not supplied.",
                       4};
    const Value columnName = argument(args, "@COLUMNNAME", 1);
    const DatabaseDef& db = *s.names().db;
    std::vector<std::string> parts;
    if (splitObjectName(*objname, parts) && parts.size() == 3 && !parts[0].empty()
        && !nameEq(parts[0], db.name))
        throw SqlError{15250, 16,
                       "The database name component of the object qualifier must be the name of "
                       "the current database."};
    const DatabaseDef* where = nullptr;
    const ObjectRef* o = parts.empty() ? nullptr : resolveObject(s.names(), parts, &where, nullptr);
    if (!o || where != &db)
        throw SqlError{15009, 16,
                       "The object '" + *objname + "' does not exist in database '" + db.name
                           + "' or is invalid for this operation."};

    // A table's rows in syscomments are its computed columns' texts, numbered by column id: shown
    // for the column named, never for the table itself.
    const bool table = o->xtype == "U" || o->xtype == "S";
    int number = -1;
    if (columnName) {
        if (!table || !o->table)
            throw SqlError{15218, 16, "Object '" + *objname + "' is not a table."};
        const ColumnDef* c = o->table->column(*columnName);
        if (!c || !c->computed)
            throw SqlError{15175, 16, "Column '" + *columnName + "' is not a computed column."};
        number = c->colid;
    } else if (table) {
        throw SqlError{15197, 16, "There is no text for object '" + *objname + "'."};
    }

    sqlite3* sq = s.database();
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT text, encrypted FROM "
                            + quoteSqlite(db.catalogTable("syscomments")) + " WHERE id = ?"
                            + (number >= 0 ? " AND number = " + std::to_string(number) : std::string())
                            + " ORDER BY number, colid";
    if (sqlite3_prepare_v2(sq, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(sq);
        sqlite3_finalize(st);
        throw SqlError{50000, 16, message};
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    sqlite3_bind_int(st, 1, o->id);
    LineSplitter lines;
    bool any = false;
    bool encrypted = false;
    while (sqlite3_step(st) == SQLITE_ROW) {
        any = true;
        if (sqlite3_column_int(st, 1)) {
            encrypted = true;
            continue;
        }
        const unsigned char* p = sqlite3_column_text(st, 0);
        lines.add(decode(p ? std::string(reinterpret_cast<const char*>(p),
                                         static_cast<size_t>(sqlite3_column_bytes(st, 0)))
                           : std::string()));
    }
    if (encrypted) {
        // Informational: the procedure ends well, without a result.
        out.sink.message(
            Message{15471, 1, 10, "The text for object '" + *objname + "' is encrypted.", "", 1});
        return;
    }
    if (!any)
        throw SqlError{15197, 16, "There is no text for object '" + *objname + "'."};
    TypeDesc text;
    text.base = "nvarchar";
    text.length = 255;
    std::vector<std::vector<Value>> rows;
    for (const std::u32string& line : lines.finish())
        rows.push_back({encode(line)});
    s.sendResult(out, {metaFor("Text", text, true)}, rows);
}

} // namespace ts
