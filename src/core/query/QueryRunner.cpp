#include "core/query/QueryRunner.h"
#include "core/browser/ItemList.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/query/ResultCutOff.h"
#include "core/shell/ReportError.h"

#include <optional>
#include <span>
#include <vector>

namespace kelvaro {

namespace {

const QString NullText = QStringLiteral("<NULL>");
const QString UnprintableText = QStringLiteral("<UNPRINTABLE>");

// Rolls the query's transaction back on every way out.
class RollbackGuard {
public:
    explicit RollbackGuard(OdbcConnection& connection) : m_connection(connection) {}
    ~RollbackGuard()
    {
        try {
            m_connection.rollback();
        } catch (...) {
            // close() rolls back once more before it disconnects.
        }
    }
    RollbackGuard(const RollbackGuard&) = delete;
    RollbackGuard& operator=(const RollbackGuard&) = delete;

private:
    OdbcConnection& m_connection;
};

} // namespace

qint64 QueryRunner::run(const Request& request, ItemList& grid)
{
    OdbcConnection connection;
    connection.open(request.connectionString, request.database);
    connection.setAutoCommit(false);
    RollbackGuard rollback(connection);

    OdbcStatement recordset(connection);
    recordset.setMaxRows(qMax<qint64>(0, request.maxRows));
    recordset.setQueryTimeout(qMax(0, request.timeoutSeconds));
    recordset.execute(request.statement);

    grid.clearRows();
    grid.clearColumns();
    const int fieldCount = recordset.columnCount();
    for (int c = 0; c < fieldCount; ++c)
        grid.addColumn(recordset.columnName(c));

    qint64 rows = 0;
    try {
        ItemList::UpdateGuard batch(grid);
        std::vector<QString> cells(size_t(qMax(fieldCount, 1)));
        std::vector<int> nulls;
        while (recordset.fetch()) {
            nulls.clear();
            for (int c = 0; c < fieldCount; ++c) {
                QString& cell = cells[size_t(c)];
                switch (recordset.cell(c, cell)) {
                case CellState::Value:
                    break;
                case CellState::Null:
                    cell = NullText;
                    nulls.push_back(c);
                    break;
                case CellState::Unprintable:
                    cell = UnprintableText;
                    break;
                }
            }
            const int row = grid.addRow(std::span<const QString>(cells.data(), cells.size()));
            for (const int c : nulls)
                grid.setNull(row, c);
            ++rows;
        }
    } catch (const std::exception& failure) {
        // A result cut off is never shown as a finished one: the rows that arrived stay, and the
        // failure goes on with their number.
        throw ResultCutOff(errorInfoOf(failure), rows);
    }
    recordset.close();
    return rows;
}

} // namespace kelvaro
