// The database, table and column lists and the database-and-table tree of DBConnection.
#include "core/browser/ComboList.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/CatalogFailure.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/catalog/ObjectKind.h"
#include "core/catalog/SystemObjectNames.h"
#include "core/catalog/TreeImage.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/SqlQuote.h"

#include <algorithm>
#include <array>

namespace kelvaro {

namespace {

const QString RootKey = QStringLiteral("R");

// A node key is the database name, or the database name joined to the table name, and those can
// collide: a database named "R" meets the root, two owners may each have a table of the same
// name, "ab"+"c" meets "a"+"bc". The colliding node gets the wanted key with a running number
// appended; its text stays the name. Only the root ever has the key "R", which is all the
// browser window's node classification looks at.
QString freeKey(const TreeNodes& tree, const QString& wanted)
{
    if (!wanted.isEmpty() && tree.Find(wanted) == nullptr)
        return wanted;
    for (int n = 2;; ++n) {
        const QString key = wanted + QStringLiteral(" #") + QString::number(n);
        if (tree.Find(key) == nullptr)
            return key;
    }
}

// owner.table for a table outside dbo, shown when the pointer rests on its entry; none for dbo's.
QString ownerToolTip(const TableRef& table)
{
    return table.ownerIsDbo() ? QString() : table.displayName();
}

using ObjectLists = std::array<QList<TableRef>, ObjectKindCount>;

// The object list, the recordset on it; user objects of the known kinds by kind.
void readObjects(OdbcStatement& recordset, ObjectLists& objects)
{
    const int nameField = recordset.columnIndex(QStringLiteral("Name"));
    const int ownerField = recordset.columnIndex(QStringLiteral("Owner"));
    const int kindField = recordset.columnIndex(QStringLiteral("Kind"));
    while (recordset.fetch()) {
        const auto kind = ObjectKinds::fromXtype(recordset.text(kindField));
        const TableRef object(recordset.text(ownerField), recordset.text(nameField));
        if (kind && !isSystemObject(object.name))
            objects[size_t(*kind)] << object;
    }
}

// The table list, the recordset on it, without the system's tables.
void readTables(OdbcStatement& recordset, QList<TableRef>& tables)
{
    const int nameField = recordset.columnIndex(QStringLiteral("Name"));
    const int ownerField = recordset.columnIndex(QStringLiteral("Owner"));
    while (recordset.fetch()) {
        const TableRef table(recordset.text(ownerField), recordset.text(nameField));
        if (!isSystemTable(table.name))
            tables << table;
    }
}

void addTableNodes(TreeNodes& tree, TreeNode& databaseNode, const QList<TableRef>& tables,
                   TreeNode*& lastAdded)
{
    const QString database = databaseNode.Text();
    for (const TableRef& table : tables) {
        TreeNode& node =
            tree.Add(databaseNode.Key(), freeKey(tree, database + table.name), table.name, 3, 3);
        node.setTag(table.owner);
        node.setToolTipText(ownerToolTip(table));
        lastAdded = &node;
    }
}

// After the tables, a group node per object kind the database has ("Views", "Procedures",
// "Functions", "Triggers", in that order), each object under it by name, its owner kept as the
// tag as tables keep theirs.
void addObjectNodes(TreeNodes& tree, TreeNode& databaseNode, const ObjectLists& objects,
                    TreeNode*& lastAdded)
{
    const QString database = databaseNode.Text();
    for (const ObjectKind kind : AllObjectKinds) {
        const QList<TableRef>& list = objects[size_t(kind)];
        if (list.isEmpty())
            continue;
        const QString heading = ObjectKinds::heading(kind);
        TreeNode& group =
            tree.Add(databaseNode.Key(), freeKey(tree, database + QChar(0x1f) + heading), heading,
                     TreeImage::Folder, TreeImage::Folder);
        lastAdded = &group;
        const int image = TreeImage::objectImage(kind);
        for (const TableRef& object : list) {
            TreeNode& node = tree.Add(
                group.Key(), freeKey(tree, group.Key() + QChar(0x1f) + object.displayName()),
                object.name, image, image);
            node.setTag(object.owner);
            node.setToolTipText(ownerToolTip(object));
            lastAdded = &node;
        }
    }
}

// The object list after the tables, or none: a database whose object list cannot be read shows
// its tables alone.
void addObjectNodes(TreeNodes& tree, TreeNode& databaseNode, OdbcStatement& recordset,
                    TreeNode*& lastAdded)
{
    ObjectLists objects;
    try {
        if (!recordset.nextResult())
            return;
        readObjects(recordset, objects);
    } catch (const DbError& failure) {
        if (failure.isConnectionLost())
            throw;
        return;
    }
    addObjectNodes(tree, databaseNode, objects, lastAdded);
}

// One database's lists in a batch of their own: entered with USE (the row limit reset first),
// and DB_NAME() tells whether it was, also where a refused USE does not end the batch. A
// database this login may not enter, whatever the reason, gets the placeholder child instead of
// its tables.
void fillDatabase(TreeNodes& tree, OdbcConnection& server, TreeNode& databaseNode,
                  const QString& lists, TreeNode*& lastAdded)
{
    const QString database = databaseNode.Text();
    bool opened = true;
    {
        OdbcStatement tables(server);
        try {
            tables.execute(QStringLiteral("SET ROWCOUNT 0;\nUSE ") + quoteIdentifier(database)
                           + QStringLiteral(";\nSELECT DB_NAME() AS CurrentDatabase;\n") + lists);
            opened = tables.hasResult() && tables.fetch() && tables.text(0) == database
                     && tables.nextResult();
        } catch (const DbError& failure) {
            // A server gone is no refusal of one database: the tree ends here, reported.
            if (failure.isConnectionLost())
                throw;
            opened = false;
        }
        if (opened) {
            QList<TableRef> list;
            readTables(tables, list);
            addTableNodes(tree, databaseNode, list, lastAdded);
            addObjectNodes(tree, databaseNode, tables, lastAdded);
        }
        tables.close();
    }
    if (!opened) {
        lastAdded =
            &tree.Add(databaseNode.Key(), freeKey(tree, database + Placeholder::NoPermission),
                      Placeholder::NoPermission, 3, 3);
    }
}

TreeNode& addDatabaseNode(TreeNodes& tree, const QString& database, TreeNode*& lastAdded)
{
    TreeNode& databaseNode = tree.Add(RootKey, freeKey(tree, database), database, 2, 2);
    lastAdded = &databaseNode;
    databaseNode.EnsureVisible();
    return databaseNode;
}

// The lists of many databases in one batch, each database's part as fillDatabase sends it, read
// part by part. A part that does not read as a whole (a refused USE, a statement that fails, a
// database name that is not the one asked for) ends the batch there: that database is read again
// by itself, so it shows exactly as it would alone, and a new batch starts after it.
void fillDatabases(TreeNodes& tree, OdbcConnection& server, const QStringList& databases,
                   const QString& lists, int perBatch, TreeNode*& lastAdded)
{
    qsizetype next = 0;
    while (next < databases.size()) {
        const qsizetype end = std::min(databases.size(), next + perBatch);
        QString batch;
        for (qsizetype i = next; i < end; ++i)
            batch += QStringLiteral("SET ROWCOUNT 0;\nUSE ") + quoteIdentifier(databases[i])
                     + QStringLiteral(";\nSELECT DB_NAME() AS CurrentDatabase;\n") + lists
                     + QStringLiteral(";\n");
        OdbcStatement recordset(server);
        bool whole = true;
        bool first = true;
        for (; next < end; ++next) {
            const QString& database = databases[next];
            TreeNode& databaseNode = addDatabaseNode(tree, database, lastAdded);
            QList<TableRef> tables;
            ObjectLists objects;
            try {
                whole = (first ? recordset.execute(batch) : recordset.nextResult())
                        && recordset.fetch() && recordset.text(0) == database
                        && recordset.nextResult();
                first = false;
                if (whole)
                    readTables(recordset, tables);
                whole = whole && recordset.nextResult();
                if (whole)
                    readObjects(recordset, objects);
            } catch (const DbError& failure) {
                if (failure.isConnectionLost())
                    throw;
                whole = false;
            }
            if (!whole) {
                recordset.close();
                fillDatabase(tree, server, databaseNode, lists, lastAdded);
                ++next;
                break;
            }
            addTableNodes(tree, databaseNode, tables, lastAdded);
            addObjectNodes(tree, databaseNode, objects, lastAdded);
        }
        recordset.close();
    }
}

void showNoPermission(MessageSink& sink)
{
    MessageRequest request;
    request.text = QStringLiteral("You don't have permission to access this database.  ")
                   + QStringLiteral("     ") + QStringLiteral("\r\n")
                   + QStringLiteral("Please contact your Database Administrator.")
                   + QStringLiteral("     ");
    request.icon = MessageIcon::Exclamation;
    request.buttons = MessageButtons::Ok;
    sink.show(request);
}

} // namespace

bool DBConnection::FillCbDB(ComboList& list, MessageSink& sink)
{
    try {
        list.Clear();
        OdbcConnection connection;
        connection.open(m_connectionString);
        OdbcStatement recordset(connection);
        recordset.execute(CatalogStatements::DatabaseQuery());
        while (recordset.fetch()) {
            const QString name = recordset.text(QStringLiteral("Name"));
            if (!isSystemDatabase(name))
                list.AddItem(name);
        }
        return true;
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FillCbDB"));
        return false;
    }
}

bool DBConnection::FillCbTable(ComboList& list, const QString& database, MessageSink& sink)
{
    try {
        list.Clear();
        OdbcConnection connection;
        try {
            connection.open(m_connectionString, database);
        } catch (const DbError& failure) {
            if (!failure.isRefused())
                throw;
            showNoPermission(sink);
            return false;
        }
        OdbcStatement recordset(connection);
        m_ownerModel = executeTableQuery(recordset, QString(), m_ownerModel);
        const int nameField = recordset.columnIndex(QStringLiteral("Name"));
        const int ownerField = recordset.columnIndex(QStringLiteral("Owner"));
        while (recordset.fetch()) {
            const TableRef table(recordset.text(ownerField), recordset.text(nameField));
            if (!isSystemTable(table.name))
                list.AddItem(table.name, table.owner, ownerToolTip(table));
        }
        recordset.close();
        return true;
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FillCbTable"));
        return false;
    }
}

void DBConnection::FillCbColumn(ComboList& list, const QString& database, const TableRef& table,
                                MessageSink& sink)
{
    try {
        list.Clear();
        OdbcConnection connection;
        connection.open(m_connectionString, database);
        OdbcStatement recordset(connection);
        recordset.execute(CatalogStatements::ColumnQuery(table));
        while (recordset.fetch())
            list.AddItem(recordset.text(QStringLiteral("COLUMN_NAME")));
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FillCbColumn"));
    }
}

bool DBConnection::FillTvDB(TreeNodes& tree, MessageSink& sink)
{
    TreeNode* lastAdded = nullptr;
    try {
        tree.Clear();
        tree.setBorderStyle(TreeBorderStyle::Single);
        lastAdded = &tree.Add(QString(), RootKey, QStringLiteral("Server"), 1, 1);

        OdbcConnection server;
        server.open(m_connectionString);
        const QString label = GetServerDisplayName(server);
        if (!label.isEmpty())
            m_serverName = label;

        lastAdded = nullptr;
        tree.Clear();
        lastAdded = &tree.Add(QString(), RootKey, m_serverName, 1, 1);

        const QString tableQuery = CatalogStatements::TableQuery(ownerModel(server));
        const QString objectQuery = CatalogStatements::ObjectListQuery(ownerModel(server));
        // Read whole first: the same connection then runs the table queries.
        QStringList names;
        {
            OdbcStatement databases(server);
            databases.execute(CatalogStatements::DatabaseQuery());
            while (databases.fetch())
                names << databases.text(QStringLiteral("Name"));
        }
        QStringList databases;
        for (const QString& database : names)
            if (!isSystemDatabase(database))
                databases << database;
        const QString lists = tableQuery + QStringLiteral(";\n") + objectQuery;
        if (m_treeBatchDatabases > 0) {
            fillDatabases(tree, server, databases, lists, m_treeBatchDatabases, lastAdded);
        } else {
            for (const QString& database : databases)
                fillDatabase(tree, server, addDatabaseNode(tree, database, lastAdded), lists,
                             lastAdded);
        }
        // The tree's lines, buttons and pictures are the view's standing style.
        return true;
    } catch (const std::exception& failure) {
        try {
            if (lastAdded != nullptr && lastAdded->Key() == RootKey && lastAdded->Children() == 0)
                tree.Add(RootKey, freeKey(tree, Placeholder::NoConnection),
                         Placeholder::NoConnection, 2, 2);
        } catch (const std::exception&) {
            // The tree keeps what it had; the failure that matters is reported below.
        }
        reportCatalogFailure(sink, failure, QStringLiteral("FillTvDB"));
        return false;
    }
}

} // namespace kelvaro
