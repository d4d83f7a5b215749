#include "core/catalog/DatabaseDefinitions.h"
#include "core/catalog/CatalogStatements.h"
#include "core/odbc/OdbcStatement.h"

#include <QSet>

#include <stdexcept>

namespace kelvaro {

namespace {

QString keyOf(const QString& owner, const QString& name)
{
    return owner + QChar(0) + name;
}

void expectMore(bool more)
{
    if (!more)
        throw std::runtime_error("the database's definitions ended early");
}

} // namespace

DatabaseDefinitions::DatabaseDefinitions(const QList<TableRef>& tables, OwnerModel owners,
                                         int ownerLimit)
    : m_ownerModel(owners), m_tables(size_t(tables.size())), m_foreignRows(size_t(tables.size()), 0)
{
    QSet<QString> distinct;
    for (qsizetype k = 0; k < tables.size(); ++k) {
        m_index.insert(keyOf(tables[k].owner, tables[k].name), size_t(k));
        distinct.insert(tables[k].owner);
    }
    m_owners = distinct.size() > qMax(1, ownerLimit)
                   ? QStringList{QString()}
                   : QStringList(distinct.begin(), distinct.end());
    m_owners.sort();
}

QString DatabaseDefinitions::statements() const
{
    QString batch;
    for (const QString& owner : m_owners)
        batch += QStringLiteral("EXEC ") + CatalogStatements::OwnerColumnsQuery(owner)
                 + QStringLiteral(";\n");
    return batch + CatalogStatements::AllPrimaryKeysQuery(m_ownerModel) + QStringLiteral(";\n")
           + CatalogStatements::AllForeignKeysQuery(m_ownerModel);
}

DatabaseDefinitions::Table* DatabaseDefinitions::find(const QString& owner, const QString& name)
{
    if ((++m_rows & 1023) == 0 && m_progress)
        m_progress();
    const auto at = m_index.constFind(keyOf(owner, name));
    return at == m_index.constEnd() ? nullptr : &m_tables[*at];
}

void DatabaseDefinitions::read(OdbcStatement& recordset, const std::function<void()>& progress)
{
    m_progress = progress;
    for (qsizetype k = 0; k < m_owners.size(); ++k) {
        if (k > 0)
            expectMore(recordset.nextResult());
        TableDefinitionReader::readTableColumns(
            recordset, [&](const QString& owner, const QString& table, TableColumn column) {
                if (Table* t = find(owner, table))
                    t->columns.push_back(std::move(column));
            });
    }
    expectMore(recordset.nextResult());
    TableDefinitionReader::readTablePrimaryKeys(
        recordset, [&](const QString& owner, const QString& table, const QString& column) {
            if (Table* t = find(owner, table))
                t->primaryKey.add(column, column);
        });
    expectMore(recordset.nextResult());
    TableDefinitionReader::readTableForeignKeys(
        recordset, [&](const QString& owner, const QString& table, const QString& column,
                       const QString& reference) {
            if (Table* t = find(owner, table))
                TableDefinitionReader::addForeignKey(t->foreignKey, column, reference,
                                                     ++m_foreignRows[size_t(t - m_tables.data())]);
        });
    m_progress = {};
}

} // namespace kelvaro
