// The database detail of DBConnection: check constraints, index columns and foreign-key column
// pairs of one database, side by side in eleven columns.
#include "CatalogFailure.h"
#include "DbError.h"
#include "OdbcConnection.h"
#include "OdbcStatement.h"
#include "browser/ItemList.h"
#include "connection/DBConnection.h"

#include <array>

namespace kelvaro {

namespace {

const QString ConstraintQuery =
    QStringLiteral("select sysobjects_2.name as A, sysobjects_1.name as B, syscomments.text C ")
    + QStringLiteral("from sysobjects as sysobjects_1 ,syscomments, sysobjects as sysobjects_2 ")
    + QStringLiteral("where sysobjects_1.xtype   = 'C'")
    + QStringLiteral("  and sysobjects_1.id = syscomments.id ")
    + QStringLiteral("  and sysobjects_1.parent_obj = sysobjects_2.id ")
    + QStringLiteral("order by A, B asc ");

const QString IndexQuery =
    QStringLiteral("select sysobjects.name as A, sysindexes.name as B, syscolumns.name as C ")
    + QStringLiteral("from sysindexes, sysobjects, syscolumns, sysindexkeys ")
    + QStringLiteral("where sysindexes.indid <> 255 ")
    + QStringLiteral("  and sysindexes.name not like '_WA_Sys%' ")
    + QStringLiteral("  and sysobjects.name <> 'dtproperties' ")
    + QStringLiteral("  and sysobjects.name not like 'sys%' ")
    + QStringLiteral("  and sysobjects.xtype = 'u' ")
    + QStringLiteral("  and sysobjects.id = sysindexes.id ")
    + QStringLiteral("  and sysobjects.id = syscolumns.id ")
    + QStringLiteral("  and sysobjects.id = sysindexkeys.id ")
    + QStringLiteral("  and sysindexes.indid = sysindexkeys.indid ")
    + QStringLiteral("  and sysindexkeys.colid = syscolumns.colid ")
    + QStringLiteral("  and sysindexes.name <> sysobjects.name ")
    + QStringLiteral("order by A, B asc ");

const QString ForeignKeyQuery =
    QStringLiteral("select sysobjects_1.name as A, sysobjects_2.name as B, ")
    + QStringLiteral("  syscolumns_1.name as C, sysobjects_3.name as D, syscolumns_2.name as E ")
    + QStringLiteral("from sysforeignkeys, sysobjects as sysobjects_1, ")
    + QStringLiteral("  sysobjects as sysobjects_2, sysobjects as sysobjects_3, ")
    + QStringLiteral("  syscolumns as syscolumns_1, syscolumns as syscolumns_2 ")
    + QStringLiteral("where sysforeignkeys.constid = sysobjects_1.id ")
    + QStringLiteral("  and sysforeignkeys.fkeyid = sysobjects_2.id ")
    + QStringLiteral("  and sysforeignkeys.rkeyid = sysobjects_3.id ")
    + QStringLiteral("  and sysforeignkeys.fkeyid = syscolumns_1.id ")
    + QStringLiteral("  and sysforeignkeys.rkeyid = syscolumns_2.id ")
    + QStringLiteral("  and sysforeignkeys.fkey = syscolumns_1.colid ")
    + QStringLiteral("  and sysforeignkeys.rkey = syscolumns_2.colid ")
    + QStringLiteral("order by A, B asc ");

constexpr int DetailColumns = 11;

const char* const DetailCaptions[DetailColumns] = {
    "Constraint Table", "Constraint Name", "Constraint Check",
    "Indexed Table",    "Index Name",      "Index Column",
    "Foreign Key Name", "Foreign Table",   "Foreign Column",
    "Reference Table",  "Reference Column",
};

// The positions of the aliased fields A, B, ... of a result.
template <int N>
std::array<int, N> aliasFields(const OdbcStatement& recordset)
{
    std::array<int, N> fields{};
    for (int i = 0; i < N; ++i)
        fields[i] = recordset.columnIndex(QString(QLatin1Char(char('A' + i))));
    return fields;
}

} // namespace

QString DBConnection::FillLvDBDetail(ItemList& list, const QString& database, MessageSink& sink)
{
    list.clearColumns();
    list.clearRows();
    QString caption;
    if (database == Placeholder::NoConnection)
        return caption;
    caption = QStringLiteral("Constraints, Indexes and Foreign keys definitions in ") + database
              + QStringLiteral(" database");
    try {
        OdbcConnection constraintConnection;
        try {
            constraintConnection.open(m_connectionString, database);
        } catch (const DbError& failure) {
            if (!failure.isRefused())
                throw;
            list.addRow(Placeholder::NoPermission);
            return caption;
        }
        OdbcStatement constraints(constraintConnection);
        constraints.execute(ConstraintQuery);

        OdbcConnection indexConnection;
        indexConnection.open(m_connectionString, database);
        OdbcStatement indexes(indexConnection);
        indexes.execute(IndexQuery);

        OdbcConnection foreignKeyConnection;
        foreignKeyConnection.open(m_connectionString, database);
        OdbcStatement foreignKeys(foreignKeyConnection);
        foreignKeys.execute(ForeignKeyQuery);

        for (const char* detailCaption : DetailCaptions)
            list.addColumn(QString::fromLatin1(detailCaption));

        const auto constraintFields = aliasFields<3>(constraints);
        const auto indexFields = aliasFields<3>(indexes);
        const auto foreignKeyFields = aliasFields<5>(foreignKeys);
        bool constraintsEnd = !constraints.fetch();
        bool indexesEnd = !indexes.fetch();
        bool foreignKeysEnd = !foreignKeys.fetch();

        // Repeated table and index names are blanked, each against the last one shown, exactly
        // and case-sensitively.
        QString lastTable;
        QString lastIndex;
        ItemList::UpdateGuard batch(list);
        std::array<QString, DetailColumns> cells;
        do {
            cells.fill(QString());
            if (!constraintsEnd) {
                for (int i = 0; i < 3; ++i)
                    cells[i] = constraints.text(constraintFields[i]);
                constraintsEnd = !constraints.fetch();
            }
            if (!indexesEnd) {
                const QString table = indexes.text(indexFields[0]);
                const QString index = indexes.text(indexFields[1]);
                if (table != lastTable) {
                    cells[3] = table;
                    lastTable = table;
                }
                if (index != lastIndex) {
                    cells[4] = index;
                    lastIndex = index;
                }
                cells[5] = indexes.text(indexFields[2]);
                indexesEnd = !indexes.fetch();
            }
            if (!foreignKeysEnd) {
                for (int i = 0; i < 5; ++i)
                    cells[6 + i] = foreignKeys.text(foreignKeyFields[i]);
                foreignKeysEnd = !foreignKeys.fetch();
            }
            list.addRow(std::span<const QString>(cells.data(), cells.size()));
        } while (!(constraintsEnd && indexesEnd && foreignKeysEnd));
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FillLvDBDetail"));
    }
    return caption;
}

} // namespace kelvaro
