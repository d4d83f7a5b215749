#include "core/query/QueryRunner.h"
#include "core/browser/ItemList.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/query/ResultCutOff.h"
#include "core/query/TransactionEnded.h"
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

// The number of transactions open on the connection; -1 when it cannot be asked. The question
// never waits without limit, even when the statement could.
int transactionCount(OdbcConnection& connection, int timeoutSeconds)
{
    try {
        OdbcStatement probe(connection);
        probe.setQueryTimeout(timeoutSeconds > 0 ? timeoutSeconds : 30);
        probe.execute(QStringLiteral("SELECT @@TRANCOUNT"));
        bool ok = false;
        const int count = probe.fetch() ? probe.text(0).toInt(&ok) : -1;
        return ok ? count : -1;
    } catch (const DbError&) {
        return -1;
    }
}

// The statement ran in the one transaction that autocommit off opened. Any other count means that
// something in it committed, rolled back or began a transaction, which no read does: the grid's
// rows (when given) are taken out and TransactionEnded is thrown. A connection that cannot be
// asked fails too when `mustAnswer`; otherwise it went away, and a connection that goes away rolls
// back. Leaving run() rolls back what is left and closes the connection.
void requireOwnTransaction(OdbcConnection& connection, int timeoutSeconds, ItemList* grid, bool mustAnswer)
{
    const int count = transactionCount(connection, timeoutSeconds);
    if (count == 1 || (count < 0 && !mustAnswer))
        return;
    if (grid) {
        grid->clearRows();
        grid->clearColumns();
    }
    throw TransactionEnded(ErrorInfo{
        ErrorCode::CommandFailed,
        QStringLiteral("The statement did not only read: it ended the transaction it ran in "
                       "(@@TRANCOUNT was %1 after it, not 1), so what it changed may have been kept. "
                       "Its rows are not shown, and its connection was closed.")
            .arg(count < 0 ? QStringLiteral("unknown") : QString::number(count))});
}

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
    try {
        recordset.execute(request.statement);
    } catch (const DbError&) {
        // A batch can commit before the statement that fails.
        recordset.close();
        requireOwnTransaction(connection, request.timeoutSeconds, &grid, false);
        throw;
    }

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
        // failure goes on with their number. A connection still there is asked first whether the
        // statement kept to its transaction; one that is gone rolled back on its own.
        const ErrorInfo cause = errorInfoOf(failure);
        recordset.close();
        requireOwnTransaction(connection, request.timeoutSeconds, &grid, false);
        throw ResultCutOff(cause, rows);
    }
    recordset.close();
    requireOwnTransaction(connection, request.timeoutSeconds, &grid, true);
    return rows;
}

} // namespace kelvaro
