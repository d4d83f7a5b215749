#pragma once
#include "core/catalog/KeyedCollection.h"
#include "core/catalog/OwnerModel.h"
#include "core/catalog/TableDefinitionReader.h"
#include "core/catalog/TableRef.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <vector>

namespace kelvaro {

class OdbcStatement;

// The definitions of many tables of one database read at once, a statement a kind, in one batch:
// sp_columns for every owner of the tables (or one for all owners, when they are many), the
// primary-key columns of all user tables and the column pairs of all their foreign keys
// (CatalogStatements' OwnerColumnsQuery, AllPrimaryKeysQuery, AllForeignKeysQuery). Each table's
// parts are what its own three statements give; a table the answers do not hold (dropped or made
// since the tables were listed, or named otherwise) has no columns.
class DatabaseDefinitions {
public:
    struct Table {
        std::vector<TableColumn> columns;
        KeyedCollection primaryKey;
        KeyedCollection foreignKey;
    };

    // tables: each with its owner. ownerLimit: up to this many owners get an sp_columns each.
    DatabaseDefinitions(const QList<TableRef>& tables, OwnerModel owners, int ownerLimit);

    // The statements, ";"-separated, and how many they are.
    QString statements() const;
    qsizetype statementCount() const { return m_owners.size() + 2; }

    // Reads the answers of the executed statements to their end; `progress` is called every
    // thousand rows or so. Throws when an answer is missing.
    void read(OdbcStatement& recordset, const std::function<void()>& progress);

    // The parts of the k-th table given.
    const Table& table(qsizetype k) const { return m_tables[size_t(k)]; }

private:
    Table* find(const QString& owner, const QString& name);

    OwnerModel m_ownerModel;
    QStringList m_owners; // one empty owner: every owner at once
    QHash<QString, size_t> m_index;
    std::vector<Table> m_tables;
    std::vector<int> m_foreignRows;
    std::function<void()> m_progress;
    qint64 m_rows = 0;
};

} // namespace kelvaro
