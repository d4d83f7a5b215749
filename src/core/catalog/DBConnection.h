#pragma once
#include "core/catalog/KeyedCollection.h"
#include "core/catalog/OwnerModel.h"
#include "core/catalog/TableRef.h"

#include <QString>

#include <optional>

namespace kelvaro {

class OdbcConnection;
class ComboList;
class TreeNodes;
class ItemList;
class MessageSink;

// One connection's parameters, above all its connection string. It never holds an open
// connection: each catalog method opens its own (OdbcConnection) from the connection string and
// lets it go before it returns. Shared between windows through std::shared_ptr.
class DBConnection {
public:
    DBConnection() = default;

    void setServer(const QString& server) { m_serverName = server; }
    QString getServer() const { return m_serverName; }
    void setDatabase(const QString& database) { m_databaseName = database; }
    QString getDatabase() const { return m_databaseName; }
    void setTable(const QString& table) { m_tableName = table; }
    QString getTable() const { return m_tableName; }
    // The owner of the table field's table; empty when unknown (the server then resolves the
    // bare name).
    void setTableOwner(const QString& owner) { m_tableOwner = owner; }
    QString getTableOwner() const { return m_tableOwner; }
    TableRef getTableRef() const { return TableRef(m_tableOwner, m_tableName); }
    void setConnectionString(const QString& connectionString)
    {
        m_connectionString = connectionString;
        m_ownerModel.reset();
    }
    QString getConnectionString() const { return m_connectionString; }
    void setDSN(bool dsn) { m_dsn = dsn; }
    bool getDSN() const { return m_dsn; }

    // First character upper-cased, the rest unchanged; a text shorter than 2 characters is
    // upper-cased whole: varchar -> Varchar, x -> X.
    static QString Capitialize(const QString& text);
    // The characters before the first blank, lower-cased (the whole text when it has no
    // blank): INT IDENTITY -> int.
    static QString FirstWord(const QString& text);
    // True when the collection holds an item under the key (keys match without regard to case).
    static bool InCollection(const KeyedCollection& collection, const QString& key);

    // The server label derived from the completed connection string of an opened connection
    // (its "Server=" and "WSID=" values): the server, or the workstation followed by "(local)"
    // when the server is the local one. Empty when it cannot be derived.
    static QString GetServerDisplayName(const QString& completedConnectionString);
    static QString GetServerDisplayName(const OdbcConnection& openConnection);

    // Whether this server's tables belong to users or to schemas, asked over the open
    // connection the first time and remembered for the connection string.
    OwnerModel ownerModel(OdbcConnection& openConnection);

    // ---- Catalog methods -------------------------------------------------------------------
    // Declared here, defined in catalog/DBConnection*.cpp (lists, tree, definition, sample
    // rows, detail listing).
    // Each opens its own connections from the connection string and releases them before it
    // returns; failures go to the sink as error boxes (module "DBConnection").
    bool FillCbDB(ComboList& list, MessageSink& sink);
    bool FillCbTable(ComboList& list, const QString& database, MessageSink& sink);
    // Table lists carry each table's owner: FillCbTable as the item's tag, FillTvDB as the
    // node's tag (and, for an owner other than dbo, the tooltip owner.table). The table
    // fillers read the owner's table when they are given one.
    void FillCbColumn(ComboList& list, const QString& database, const TableRef& table,
                      MessageSink& sink);
    bool FillTvDB(TreeNodes& tree, MessageSink& sink);
    // The databases whose table and object lists FillTvDB asks for in one batch; 0 asks for
    // each database in a batch of its own (the way taken where a larger batch cannot be used).
    void setTreeBatchDatabases(int databases) { m_treeBatchDatabases = databases; }
    void FillLvTblDef(ItemList& list, const QString& database, const TableRef& table,
                      MessageSink& sink);
    bool FindTablePrimaryKey(OdbcConnection& connection, const TableRef& table,
                             KeyedCollection& keys, MessageSink& sink);
    bool FindTableForeignKey(OdbcConnection& connection, const TableRef& table,
                             KeyedCollection& keys, MessageSink& sink);
    // numberRecShow: the most sample rows to fetch, 0 for all. Returns the pane's caption.
    QString FillLvTblData(ItemList& list, const QString& database, const TableRef& table,
                          qint32 numberRecShow, MessageSink& sink);
    QString FillLvDBDetail(ItemList& list, const QString& database, MessageSink& sink);
    // The text of one view, procedure, function or trigger as the server keeps it, its rows
    // joined in order; "<Encrypted>" for an encrypted one, "<No Permission>" when the server
    // gives no text. A failure is reported ("FillObjectDefinition") and gives an empty text.
    QString FillObjectDefinition(const QString& database, const TableRef& object,
                                 MessageSink& sink);

private:
    bool m_dsn = false;
    QString m_tableName;
    QString m_tableOwner;
    QString m_serverName;
    QString m_databaseName;
    QString m_connectionString;
    std::optional<OwnerModel> m_ownerModel;
    int m_treeBatchDatabases = 64;
};

} // namespace kelvaro
