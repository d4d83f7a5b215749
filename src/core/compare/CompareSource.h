#pragma once
#include "core/catalog/TableRef.h"
#include "core/compare/SchemaObject.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvaro {

class ItemList;

// Where the engine's hidden holders come from. The engine asks in the order the comparison
// needs them and fills the holders only through these calls; CatalogCompareSource fetches from
// the two servers, tests give holders of their own. Failures of single tables are the source's
// to report (as the catalog fillers do); once a failure has stopped the run, failed() is true
// and every later call leaves its holders empty.
class CompareSource {
public:
    virtual ~CompareSource() = default;

    // The detail holders of both sides, in the layout of DBConnection::FillLvDBDetail (columns
    // and rows replaced). Called once, only when an option is set.
    virtual void fetchDetails(ItemList& listView1, ItemList& listView2) = 0;
    // The user table names of each database, as DBConnection::FillCbTable lists them (all-tables
    // mode only). Called once.
    virtual void fetchTableNames(QStringList& cbTable1, QStringList& cbTable2) = 0;
    // The tables whose definitions will be asked for, each side in the order it will be asked
    // (a name may repeat). Lets the source fetch ahead; called once, before the first definition.
    virtual void planDefinitions(const QStringList& system1Tables,
                                 const QStringList& system2Tables) = 0;
    // The definition of one table in the layout of DBConnection::FillLvTblDef (rows replaced).
    // side: 1 or 2.
    virtual void fetchDefinition(int side, const QString& table, ItemList& holder) = 0;

    // Tables with their owners. A source that knows them gives, after fetchTableNames, the
    // owner of each name in the same order (empty lists: owners unknown), and takes the owner
    // along where it fetches. One that does not keeps these defaults, which go by names alone.
    virtual void tableOwners(QStringList& owners1, QStringList& owners2)
    {
        owners1.clear();
        owners2.clear();
    }
    virtual void planTables(const QList<TableRef>& system1Tables, const QList<TableRef>& system2Tables)
    {
        planDefinitions(namesOf(system1Tables), namesOf(system2Tables));
    }
    virtual void fetchTable(int side, const TableRef& table, ItemList& holder)
    {
        fetchDefinition(side, table.name, holder);
    }
    // The views, procedures, functions and triggers of each database, of the kinds asked for,
    // each side in the order of owner and name. Called once, after fetchDetails, only when a
    // kind is asked for. A source that knows no objects keeps this default: none on either side.
    virtual void fetchObjects(const QList<ObjectKind>& kinds, std::vector<SchemaObject>& system1,
                              std::vector<SchemaObject>& system2)
    {
        Q_UNUSED(kinds);
        system1.clear();
        system2.clear();
    }
    // True once a failure has stopped the run (reported once, by the source).
    virtual bool failed() const = 0;

protected:
    static QStringList namesOf(const QList<TableRef>& tables)
    {
        QStringList names;
        names.reserve(tables.size());
        for (const TableRef& table : tables)
            names << table.name;
        return names;
    }
};

} // namespace kelvaro
