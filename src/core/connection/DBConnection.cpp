#include "DBConnection.h"
#include "catalog/OdbcConnection.h"

namespace kelvaro {

namespace {

// The run of characters from `start` (0-based) up to the next ";" or the end of the text.
QString valueAt(const QString& cs, qsizetype start)
{
    if (start >= cs.size())
        return QString();
    const qsizetype end = cs.indexOf(QLatin1Char(';'), start);
    return cs.mid(start, (end < 0 ? cs.size() : end) - start);
}

// Where "Key=" begins an attribute, found without regard to case; -1 when no attribute does.
// The completed string holds the password, so a look-alike inside another value must not
// count: "PWD=xServer=y" or "PWD={a;WSID=b}" would put part of the password into the label.
qsizetype findAttribute(const QString& cs, QLatin1String key)
{
    qsizetype pos = 0;
    while (pos < cs.size()) {
        while (pos < cs.size() && cs.at(pos) == QLatin1Char(' '))
            ++pos;
        if (QStringView(cs).mid(pos, key.size()).compare(key, Qt::CaseInsensitive) == 0)
            return pos;
        qsizetype next = pos;
        const qsizetype equals = cs.indexOf(QLatin1Char('='), pos);
        const qsizetype semicolon = cs.indexOf(QLatin1Char(';'), pos);
        if (equals >= 0 && (semicolon < 0 || equals < semicolon) && equals + 1 < cs.size()
            && cs.at(equals + 1) == QLatin1Char('{')) {
            // A braced value ends at a "}" that is not doubled.
            next = equals + 2;
            while (next < cs.size()) {
                if (cs.at(next) == QLatin1Char('}')) {
                    if (next + 1 < cs.size() && cs.at(next + 1) == QLatin1Char('}')) {
                        next += 2;
                        continue;
                    }
                    break;
                }
                ++next;
            }
        }
        const qsizetype end = cs.indexOf(QLatin1Char(';'), next);
        if (end < 0)
            return -1;
        pos = end + 1;
    }
    return -1;
}

// The value after a "Key=". When the key is absent the scan starts where it would have started
// had the key stood at the very beginning.
QString scanValue(const QString& cs, QLatin1String key)
{
    const qsizetype found = findAttribute(cs, key);
    return valueAt(cs, (found < 0 ? 0 : found) + key.size() - (found < 0 ? 1 : 0));
}

} // namespace

QString DBConnection::Capitialize(const QString& text)
{
    if (text.size() < 2)
        return text.toUpper();
    return text.left(1).toUpper() + text.mid(1);
}

QString DBConnection::FirstWord(const QString& text)
{
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return (blank < 0 ? text : text.left(blank)).toLower();
}

bool DBConnection::InCollection(const KeyedCollection& collection, const QString& key)
{
    return collection.contains(key);
}

QString DBConnection::GetServerDisplayName(const QString& completedConnectionString)
{
    const QString& cs = completedConnectionString;
    const QString server = scanValue(cs, QLatin1String("Server="));
    QString workstation = scanValue(cs, QLatin1String("WSID="));
    if (workstation.endsWith(QLatin1Char('"')))
        workstation.chop(1);
    if (server == QLatin1String("(local)"))
        return workstation + QLatin1String("(local)");
    if (server.compare(workstation, Qt::CaseInsensitive) == 0)
        return server + QLatin1String("(local)");
    return server;
}

QString DBConnection::GetServerDisplayName(const OdbcConnection& openConnection)
{
    if (!openConnection.isOpen())
        return QString();
    return GetServerDisplayName(openConnection.connectionString());
}

} // namespace kelvaro
