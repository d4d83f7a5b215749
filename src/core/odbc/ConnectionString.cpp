#include "core/odbc/ConnectionString.h"
#include "core/odbc/SqlQuote.h"

namespace kelvaro {

namespace {

struct Attribute {
    QString key;
    QString value;
    bool braced = false;
    qsizetype keyStart = 0;     // where the key begins, blanks skipped
    qsizetype valueStart = -1;  // just after its "=", -1 for a key without one
};

// Reads one attribute at `pos` (a key, "=", a plain value or a braced one with "}}" for "}")
// and leaves `pos` after its ";".
bool nextAttribute(const QString& cs, qsizetype& pos, Attribute& out)
{
    const qsizetype n = cs.size();
    while (pos < n && (cs.at(pos) == QLatin1Char(';') || cs.at(pos).isSpace()))
        ++pos;
    if (pos >= n)
        return false;
    out.keyStart = pos;
    out.valueStart = -1;
    const qsizetype eq = cs.indexOf(QLatin1Char('='), pos);
    const qsizetype semi = cs.indexOf(QLatin1Char(';'), pos);
    if (eq < 0 || (semi >= 0 && semi < eq)) {
        // A key without a value: skip it.
        out.key = cs.mid(pos, (semi < 0 ? n : semi) - pos).trimmed();
        out.value.clear();
        out.braced = false;
        pos = semi < 0 ? n : semi + 1;
        return true;
    }
    out.key = cs.mid(pos, eq - pos).trimmed();
    pos = eq + 1;
    out.valueStart = pos;
    out.value.clear();
    out.braced = pos < n && cs.at(pos) == QLatin1Char('{');
    if (out.braced) {
        ++pos;
        while (pos < n) {
            const QChar c = cs.at(pos);
            if (c == QLatin1Char('}')) {
                if (pos + 1 < n && cs.at(pos + 1) == QLatin1Char('}')) {
                    out.value += c;
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            out.value += c;
            ++pos;
        }
        const qsizetype next = cs.indexOf(QLatin1Char(';'), pos);
        pos = next < 0 ? n : next + 1;
    } else {
        const qsizetype next = cs.indexOf(QLatin1Char(';'), pos);
        out.value = cs.mid(pos, (next < 0 ? n : next) - pos);
        pos = next < 0 ? n : next + 1;
    }
    return true;
}

} // namespace

QString ConnectionString::forDataSource(const QString& dsn)
{
    return QLatin1String("DSN=") + quoteConnectionValue(dsn) + QLatin1Char(';');
}

QString ConnectionString::forDataSource(const QString& dsn, const QString& user, const QString& password)
{
    return forDataSource(dsn) + QLatin1String("uid=") + quoteConnectionValue(user) + QLatin1String(";pwd=")
           + quoteConnectionValue(password) + QLatin1Char(';');
}

QString ConnectionString::forServer(const QString& server, const QString& user, const QString& password)
{
    return QLatin1String("driver={SQL Server};server=") + quoteConnectionValue(server)
           + QLatin1String(";uid=") + quoteConnectionValue(user) + QLatin1String(";pwd=")
           + quoteConnectionValue(password);
}

QString ConnectionString::forSection(const QString& section, const QString& user,
                                     const QString& password)
{
    return QLatin1String("driver={SQL Server};Servername=") + quoteConnectionValue(section)
           + QLatin1String(";uid=") + quoteConnectionValue(user) + QLatin1String(";pwd=")
           + quoteConnectionValue(password);
}

QString ConnectionString::withDatabase(const QString& connectionString, const QString& database,
                                       const QString& keyword)
{
    QString result = connectionString;
    if (!result.endsWith(QLatin1Char(';')))
        result += QLatin1Char(';');
    return result + keyword + QLatin1Char('=') + quoteConnectionValue(database);
}

bool ConnectionString::hasAttribute(const QString& connectionString, const QString& keyword)
{
    qsizetype pos = 0;
    Attribute a;
    while (nextAttribute(connectionString, pos, a))
        if (a.key.compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ConnectionString::attribute(const QString& connectionString, const QString& keyword)
{
    qsizetype pos = 0;
    Attribute a;
    while (nextAttribute(connectionString, pos, a))
        if (a.key.compare(keyword, Qt::CaseInsensitive) == 0)
            return a.value;
    return QString();
}

qsizetype ConnectionString::valueStart(const QString& connectionString, const QString& keyword)
{
    qsizetype pos = 0;
    Attribute a;
    while (nextAttribute(connectionString, pos, a))
        if (a.valueStart == a.keyStart + keyword.size() + 1
            && a.key.compare(keyword, Qt::CaseInsensitive) == 0)
            return a.valueStart;
    return -1;
}

QString ConnectionString::withAttribute(const QString& connectionString, const QString& keyword,
                                        const QString& value)
{
    QString result;
    qsizetype pos = 0;
    qsizetype copied = 0;
    Attribute a;
    while (true) {
        const qsizetype start = pos;
        if (!nextAttribute(connectionString, pos, a))
            break;
        if (a.key.compare(keyword, Qt::CaseInsensitive) != 0)
            continue;
        // Keep everything before this attribute and its own key as written.
        const qsizetype eq = connectionString.indexOf(QLatin1Char('='), start);
        result += connectionString.mid(copied, eq + 1 - copied) + quoteConnectionValue(value);
        const bool hadSemicolon = pos > 0 && connectionString.at(pos - 1) == QLatin1Char(';');
        if (hadSemicolon)
            result += QLatin1Char(';');
        copied = pos;
    }
    return result + connectionString.mid(copied);
}

std::optional<QString> ConnectionString::inFreeTdsSyntax(const QString& connectionString)
{
    // FreeTDS ends a braced value at the first "};" (or at the end of the string, keeping the "}"
    // there) and reads "}}" as two characters. So a value goes in braces as it is, never doubled,
    // and every attribute ends with ";". A value holding "};" itself cannot be written for it.
    QString result;
    qsizetype pos = 0;
    Attribute a;
    while (nextAttribute(connectionString, pos, a)) {
        if (a.key.isEmpty())
            continue;
        if (a.value.contains(QLatin1String("};")))
            return std::nullopt;
        const QString quoted = quoteConnectionValue(a.value);
        const bool braces = a.braced || quoted != a.value;
        result += a.key + QLatin1Char('=')
                  + (braces ? QLatin1Char('{') + a.value + QLatin1Char('}') : a.value) + QLatin1Char(';');
    }
    return result;
}

} // namespace kelvaro
