#include "core/compare/SnapshotWriter.h"

#include "core/browser/ItemList.h"
#include "core/catalog/CatalogFailure.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CatalogCompareSource.h"
#include "core/compare/DetailGroups.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ReportError.h"

#include <stdexcept>

namespace kelvaro {

namespace {

constexpr int PrimaryKeyImage = 5;

// Passes every message on and counts them: one message means a part of the database was not
// read.
class CountingSink : public MessageSink {
public:
    explicit CountingSink(MessageSink& inner) : m_inner(inner) { }
    MessageAnswer show(const MessageRequest& request) override
    {
        ++m_count;
        return m_inner.show(request);
    }
    int count() const { return m_count; }

private:
    MessageSink& m_inner;
    int m_count = 0;
};

[[noreturn]] void notInLayout(const char* what)
{
    throw std::runtime_error(std::string("the ") + what
                             + " holder is not in the comparison's layout");
}

} // namespace

SnapshotDetails SnapshotWriter::readDetails(const ItemList& holder)
{
    if (holder.columnCount() != 11
        || (holder.rowCount() == 1 && holder.text(0) == Placeholder::NoPermission))
        notInLayout("detail");
    SnapshotDetails details;
    DetailGroups::forEachConstraint(holder, [&](QStringView table, QStringView name, QStringView check) {
        details.constraints.push_back({table.toString(), name.toString(), check.toString()});
    });
    DetailGroups::forEachIndexColumn(holder, [&](QStringView table, QStringView index, QStringView column) {
        details.indexes.push_back({table.toString(), index.toString(), column.toString()});
    });
    DetailGroups::forEachForeignKey(holder, [&](QStringView name, QStringView table, QStringView column,
                                                QStringView refTable, QStringView refColumn) {
        details.foreignKeys.push_back({name.toString(), table.toString(), column.toString(),
                                       refTable.toString(), refColumn.toString()});
    });
    return details;
}

QList<SnapshotColumn> SnapshotWriter::readDefinition(const ItemList& holder)
{
    QList<SnapshotColumn> columns;
    const int rows = holder.rowCount();
    if (rows == 1 && holder.storedCellCount(0) == 1
        && holder.text(0) == Placeholder::NoColumnDefined && holder.icon(0) == 0)
        return columns;
    columns.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const int cells = holder.storedCellCount(row);
        const QStringView nullable = holder.cellView(row, 2);
        const QStringView foreign = holder.cellView(row, 3);
        const int icon = holder.icon(row);
        if (cells > 4 || (icon != 0 && icon != PrimaryKeyImage)
            || (!nullable.isEmpty() && nullable != u"Yes") || (cells == 4 && foreign != u"Yes"))
            notInLayout("definition");
        SnapshotColumn column;
        column.name = holder.cell(row, 0);
        column.type = holder.cell(row, 1);
        column.nullable = !nullable.isEmpty();
        column.primaryKey = icon == PrimaryKeyImage;
        column.foreignKey = cells == 4;
        columns.push_back(std::move(column));
    }
    return columns;
}

std::optional<SchemaSnapshot> SnapshotWriter::take(DBConnection& connection, MessageSink& sink,
                                                   const Options& options)
{
    const QString procedure = QStringLiteral("TakeSnapshot");
    const QString module = QStringLiteral("SnapshotWriter");
    SchemaSnapshot snapshot;
    snapshot.origin.server = connection.getServer();
    snapshot.origin.database = connection.getDatabase();
    snapshot.origin.program = options.program;
    // To the second: the file keeps no more.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    snapshot.origin.taken = now.addMSecs(-now.time().msec());
    try {
        OdbcConnection odbc;
        odbc.open(connection.getConnectionString(), connection.getDatabase());
        OdbcStatement recordset(odbc);
        recordset.setQueryTimeout(int(options.tuning.statementTimeout.count()));
        recordset.execute(CatalogStatements::ServerPropertiesQuery());
        if (recordset.fetch()) {
            snapshot.origin.serverVersion =
                recordset.text(recordset.columnIndex(QStringLiteral("ProductVersion")));
            snapshot.origin.collation =
                recordset.text(recordset.columnIndex(QStringLiteral("Collation")));
        }
    } catch (const std::exception& failure) {
        ReportError(sink, failure, procedure, module);
        return std::nullopt;
    }

    CountingSink counting(sink);
    CatalogCompareSource source(connection, counting, options.tuning, options.wait);
    // A cancel stops the statements running on the server as well.
    if (options.cancelled)
        source.setStopTest(options.cancelled);
    const auto stopped = [&] {
        return counting.count() > 0 || source.failed()
               || (options.cancelled && options.cancelled());
    };
    try {
        ItemList holder;
        ItemList nobody;
        if (options.details) {
            source.fetchDetails(holder, nobody);
            if (stopped())
                return std::nullopt;
            snapshot.details = readDetails(holder);
        }
        QList<ObjectKind> kinds;
        for (const ObjectKind kind : AllObjectKinds)
            if (options.objectKinds.contains(kind))
                kinds << kind;
        if (!kinds.isEmpty()) {
            std::vector<SchemaObject> objects;
            std::vector<SchemaObject> nobodys;
            source.fetchObjects(kinds, objects, nobodys);
            if (stopped())
                return std::nullopt;
            snapshot.objectKinds = kinds;
            // One collation for the database: every object carries the same answer.
            snapshot.objectNamesCaseSensitive = !objects.empty() && objects.front().caseSensitive;
            snapshot.objects.reserve(qsizetype(objects.size()));
            for (const SchemaObject& object : objects)
                snapshot.objects.push_back(SnapshotObject::from(object));
        }
        QStringList names;
        QStringList owners;
        QStringList nobodys;
        source.fetchTableNames(names, nobodys);
        source.tableOwners(owners, nobodys);
        if (stopped())
            return std::nullopt;
        if (owners.size() != names.size())
            owners = QStringList(names.size(), QString());
        QList<TableRef> plan;
        plan.reserve(names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            plan << TableRef(owners[i], names[i]);
        source.planTables(plan, {});
        snapshot.tables.reserve(plan.size());
        if (options.progress)
            options.progress(0, plan.size());
        for (const TableRef& table : plan) {
            source.fetchTable(1, table, holder);
            if (stopped())
                return std::nullopt;
            snapshot.tables.push_back({table.owner, table.name, readDefinition(holder)});
            if (options.progress)
                options.progress(snapshot.tables.size(), plan.size());
        }
        if (stopped())
            return std::nullopt;
    } catch (const std::exception& failure) {
        ReportError(sink, failure, procedure, module);
        return std::nullopt;
    }
    return snapshot;
}

} // namespace kelvaro
