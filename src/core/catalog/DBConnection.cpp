#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/OdbcConnection.h"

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

// The text after "keyword=" up to the next ";". The completed string holds the password, so only
// an attribute's own key counts: "PWD=xServer=y" or "PWD={a;WSID=b}" must not put part of the
// password into the label. When the key is absent the text is read from where it would have
// begun had the key stood at the very beginning, as the label rule has it.
QString scanValue(const QString& cs, const QString& keyword)
{
    const qsizetype found = ConnectionString::valueStart(cs, keyword);
    return valueAt(cs, found < 0 ? keyword.size() : found);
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
    const QString server = scanValue(cs, QStringLiteral("Server"));
    QString workstation = scanValue(cs, QStringLiteral("WSID"));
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

OwnerModel DBConnection::ownerModel(OdbcConnection& openConnection)
{
    if (!m_ownerModel)
        m_ownerModel = readOwnerModel(openConnection);
    return *m_ownerModel;
}

} // namespace kelvaro
