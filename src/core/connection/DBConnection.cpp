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

// The value after a "Key=" found without regard to case. When the key is absent the scan
// starts where it would have started had the key stood at the very beginning.
QString scanValue(const QString& cs, QLatin1String key)
{
    const qsizetype found = cs.indexOf(key, 0, Qt::CaseInsensitive);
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
