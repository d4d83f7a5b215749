#include "core/query/QueryRunner.h"
#include "core/browser/ItemList.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/StatementCanceller.h"
#include "core/query/ResultCutOff.h"
#include "core/query/TransactionEnded.h"
#include "core/shell/ReportError.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvaro {

namespace {

using Clock = std::chrono::steady_clock;

const QString NullText = QStringLiteral("<NULL>");
const QString UnprintableText = QStringLiteral("<UNPRINTABLE>");

// Rows go to the list in batches: at most this many, or what arrived in this time.
constexpr qint64 BatchRows = 2000;
constexpr std::chrono::milliseconds BatchTime(50);
// The worker waits while this many rows are still to be taken in: a list that is filled slower
// than the server sends costs no memory beyond the limit.
constexpr qint64 MostPendingRows = 100000;
// How often the starting thread looks for new rows while its event loop runs.
constexpr int PollInterval = 30;
// What one row and one cell cost in the list beyond their text (its record layout, roughly).
constexpr qint64 RowCost = 16;
constexpr qint64 CellCost = 4;
// The list counts its rows in an int.
constexpr qint64 MostRows = 2147483647 - 1;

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
// something in it committed, rolled back or began a transaction, which no read does:
// TransactionEnded is thrown, and the rows are taken out of the grid where they arrived. A
// connection that cannot be asked fails too when `mustAnswer`; otherwise it went away, and a
// connection that goes away rolls back. Leaving the worker rolls back what is left and closes the
// connection.
void requireOwnTransaction(OdbcConnection& connection, int timeoutSeconds, bool mustAnswer)
{
    const int count = transactionCount(connection, timeoutSeconds);
    if (count == 1 || (count < 0 && !mustAnswer))
        return;
    throw TransactionEnded(ErrorInfo{
        ErrorCode::CommandFailed,
        QStringLiteral("The statement did not only read: it ended the transaction it ran in "
                       "(@@TRANCOUNT was %1 after it, not 1), so what it changed may have been kept. "
                       "Its rows are not shown, and its connection was closed.")
            .arg(count < 0 ? QStringLiteral("unknown") : QString::number(count))});
}

} // namespace

// What the worker hands to the starting thread; guarded by the mutex unless atomic.
struct QueryRunner::Shared {
    Request request;
    std::shared_ptr<StatementCanceller> canceller = StatementCanceller::create();
    // The starting thread has let go: the worker reads no more and ends as soon as it can.
    std::atomic<bool> abandoned{false};

    std::mutex mutex;
    std::condition_variable changed; // something to take in
    std::condition_variable drained; // rows were taken in
    bool answered = false;
    QStringList columns;
    std::vector<QString> cells; // rows not yet taken in, columns.size() cells each
    std::vector<char> nulls;    // for each of those cells: 1 when it stands for NULL
    qint64 pendingRows = 0;
    bool ended = false;
    bool memoryLimit = false;
    std::exception_ptr failure;
};

void QueryRunner::work(std::shared_ptr<Shared> s)
{
    const Request& request = s->request;
    std::exception_ptr failure;
    bool memoryLimit = false;
    try {
        OdbcConnection connection;
        connection.open(request.connectionString, request.database);
        if (s->abandoned.load())
            return;
        connection.setAutoCommit(false);
        RollbackGuard rollback(connection);

        OdbcStatement recordset(connection);
        const StatementCanceller::Attachment attached(s->canceller, recordset.handle());
        recordset.setMaxRows(qMax<qint64>(0, request.maxRows));
        recordset.setQueryTimeout(qMax(0, request.timeoutSeconds));
        try {
            recordset.execute(request.statement);
        } catch (const DbError&) {
            // A batch can commit before the statement that fails.
            recordset.close();
            requireOwnTransaction(connection, request.timeoutSeconds, false);
            throw;
        }
        if (s->abandoned.load())
            return;

        const int fieldCount = recordset.columnCount();
        {
            std::lock_guard lock(s->mutex);
            for (int c = 0; c < fieldCount; ++c)
                s->columns << recordset.columnName(c);
            s->answered = true;
        }
        s->changed.notify_all();

        qint64 rows = 0;
        qint64 bytes = 0;
        std::vector<QString> batch;
        std::vector<char> batchNulls;
        qint64 batchRows = 0;
        Clock::time_point batchStart = Clock::now();
        auto handOver = [&] {
            std::unique_lock lock(s->mutex);
            s->drained.wait(
                lock, [&] { return s->pendingRows < MostPendingRows || s->abandoned.load(); });
            if (s->cells.empty()) {
                s->cells.swap(batch);
                s->nulls.swap(batchNulls);
            } else {
                s->cells.insert(s->cells.end(), std::make_move_iterator(batch.begin()),
                                std::make_move_iterator(batch.end()));
                s->nulls.insert(s->nulls.end(), batchNulls.begin(), batchNulls.end());
            }
            batch.clear();
            batchNulls.clear();
            s->pendingRows += batchRows;
            lock.unlock();
            s->changed.notify_all();
            batchRows = 0;
            batchStart = Clock::now();
        };
        try {
            std::vector<QString> cells(size_t(qMax(fieldCount, 1)));
            std::vector<char> nulls(cells.size(), 0);
            const qint64 limit = request.memoryLimit > 0 ? request.memoryLimit : DefaultMemoryLimit;
            while (!s->abandoned.load() && recordset.fetch()) {
                qint64 rowBytes = RowCost;
                for (int c = 0; c < fieldCount; ++c) {
                    QString& cell = cells[size_t(c)];
                    nulls[size_t(c)] = 0;
                    switch (recordset.cell(c, cell)) {
                    case CellState::Value:
                        break;
                    case CellState::Null:
                        cell = NullText;
                        nulls[size_t(c)] = 1;
                        break;
                    case CellState::Unprintable:
                        cell = UnprintableText;
                        break;
                    }
                    rowBytes += CellCost + qint64(cell.size()) * qint64(sizeof(QChar));
                }
                if (bytes + rowBytes > limit || rows >= MostRows) {
                    memoryLimit = true;
                    break;
                }
                bytes += rowBytes;
                for (int c = 0; c < fieldCount; ++c) {
                    batch.push_back(cells[size_t(c)]);
                    batchNulls.push_back(nulls[size_t(c)]);
                }
                ++batchRows;
                ++rows;
                if (batchRows >= BatchRows || Clock::now() - batchStart >= BatchTime)
                    handOver();
            }
            if (batchRows > 0)
                handOver();
        } catch (const std::exception& cut) {
            // A result cut off is never shown as a finished one: the rows that arrived stay, and
            // the failure goes on with their number. A connection still there is asked first
            // whether the statement kept to its transaction; one that is gone rolled back on its
            // own.
            if (batchRows > 0)
                handOver();
            const ErrorInfo cause = errorInfoOf(cut);
            recordset.close();
            requireOwnTransaction(connection, request.timeoutSeconds, false);
            throw ResultCutOff(cause, rows);
        }
        recordset.close();
        // Also for a result stopped at the memory bound: rows are only a read's rows.
        requireOwnTransaction(connection, request.timeoutSeconds, true);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(s->mutex);
        s->failure = failure;
        s->memoryLimit = memoryLimit;
        s->ended = true;
    }
    s->changed.notify_all();
}

QueryRunner::QueryRunner(ItemList& grid, QObject* parent) : QObject(parent), m_grid(grid)
{
    m_poll = new QTimer(this);
    m_poll->setInterval(PollInterval);
    connect(m_poll, &QTimer::timeout, this, &QueryRunner::takeIn);
}

QueryRunner::~QueryRunner()
{
    if (m_shared) {
        m_shared->abandoned.store(true);
        m_shared->canceller->cancel();
        m_shared->drained.notify_all();
    }
}

void QueryRunner::start(const Request& request)
{
    cancel();
    auto shared = std::make_shared<Shared>();
    shared->request = request;
    m_shared = shared;
    m_outcome = Outcome::Running;
    m_answered = false;
    m_rows = 0;
    m_failure = nullptr;
    try {
        std::thread(&QueryRunner::work, shared).detach();
    } catch (const std::system_error&) {
        work(shared); // no thread to be had: run in place
    }
    if (QAbstractEventDispatcher::instance(thread()))
        m_poll->start();
}

void QueryRunner::cancel()
{
    if (!isRunning())
        return;
    // The rows that arrived before the cancel are kept.
    takeIn();
    if (isRunning())
        end(Outcome::Cancelled);
}

bool QueryRunner::waitForFinished(int milliseconds)
{
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(qMax(0, milliseconds));
    for (;;) {
        takeIn();
        if (!isRunning())
            return true;
        const std::shared_ptr<Shared> s = m_shared;
        std::unique_lock lock(s->mutex);
        const auto ready = [&] {
            return s->ended || s->pendingRows > 0 || (s->answered && !m_answered);
        };
        if (milliseconds < 0) {
            s->changed.wait(lock, ready);
        } else {
            if (Clock::now() >= deadline)
                return false;
            s->changed.wait_until(lock, deadline, ready);
        }
    }
}

void QueryRunner::takeIn()
{
    if (!isRunning())
        return;
    const std::shared_ptr<Shared> s = m_shared;
    bool newlyAnswered = false;
    QStringList columns;
    std::vector<QString> cells;
    std::vector<char> nulls;
    qint64 rows = 0;
    bool ended = false;
    bool memoryLimit = false;
    std::exception_ptr failure;
    {
        std::lock_guard lock(s->mutex);
        if (s->answered && !m_answered) {
            newlyAnswered = true;
            columns = s->columns;
        }
        cells.swap(s->cells);
        nulls.swap(s->nulls);
        rows = s->pendingRows;
        s->pendingRows = 0;
        ended = s->ended;
        memoryLimit = s->memoryLimit;
        failure = s->failure;
    }
    if (rows > 0)
        s->drained.notify_all();

    if (newlyAnswered) {
        m_answered = true;
        m_grid.clearRows();
        m_grid.clearColumns();
        for (const QString& column : columns)
            m_grid.addColumn(column);
    }
    if (rows > 0) {
        const size_t width =
            size_t(qMax<qsizetype>(columns.isEmpty() ? m_grid.columnCount() : columns.size(), 1));
        ItemList::UpdateGuard batch(m_grid);
        for (size_t at = 0; at + width <= cells.size(); at += width) {
            const int row = m_grid.addRow(std::span<const QString>(cells.data() + at, width));
            for (size_t c = 0; c < width && at + c < nulls.size(); ++c)
                if (nulls[at + c])
                    m_grid.setNull(row, int(c));
        }
        m_rows += rows;
    }
    if (newlyAnswered)
        emit answered();
    if (rows > 0)
        emit rowsArrived(m_rows);
    if (ended && isRunning() && m_shared == s) {
        m_failure = failure;
        if (failure && isTransactionEnded(failure)) {
            // Rows of a statement that ended its transaction are never shown as a read.
            m_grid.clearRows();
            m_grid.clearColumns();
            m_rows = 0;
            m_answered = false;
        }
        end(failure ? Outcome::Failed : memoryLimit ? Outcome::MemoryLimit : Outcome::Finished);
    }
}

void QueryRunner::end(Outcome outcome)
{
    m_poll->stop();
    if (m_shared) {
        m_shared->abandoned.store(true);
        if (outcome == Outcome::Cancelled)
            m_shared->canceller->cancel();
        m_shared->drained.notify_all();
        m_shared.reset();
    }
    m_outcome = outcome;
    emit finished();
}

bool QueryRunner::isTransactionEnded(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransactionEnded&) {
        return true;
    } catch (...) {
        return false;
    }
}

qint64 QueryRunner::run(const Request& request, ItemList& grid)
{
    QueryRunner runner(grid);
    runner.start(request);
    runner.waitForFinished(-1);
    if (runner.outcome() == Outcome::Failed && runner.failure())
        std::rethrow_exception(runner.failure());
    return runner.rows();
}

} // namespace kelvaro
