#pragma once
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <exception>
#include <memory>

class QTimer;

namespace kelvaro {

class ItemList;

// Runs the query window's statement on a connection of its own, on a worker thread, and puts
// the result into a list on the thread that started it, in batches as the rows arrive.
//
// The statement runs with autocommit off, and whatever it did is rolled back before the
// connection closes, whether it succeeded or failed: a write that the SELECT guard misjudged is
// undone. A statement could still end that transaction itself (a smuggled COMMIT keeps what it
// changed), so before the rollback the connection is asked for @@TRANCOUNT: when it is not 1,
// the run fails with TransactionEnded and the grid is emptied of its rows and columns. The row
// limit is the data access layer's (on the server, at most maxRows rows cross; 0 or less = all),
// so is the time-out (seconds; 0 or less = none). Values read as the sample pane shows them: "<NULL>" (marked, ItemList::isNull),
// "<UNPRINTABLE>", binary as 0x...
// Reading stops once the rows kept would take more than memoryLimit bytes: a result of any size
// leaves the program usable.
//
//     QueryRunner runner(grid);
//     connect(&runner, &QueryRunner::rowsArrived, ...);   // the count so far
//     connect(&runner, &QueryRunner::finished, ...);      // outcome(), failure(), rows()
//     runner.start(request);
//     ...
//     runner.cancel();                                    // returns at once
//
// Cancel and the destructor never wait for the server: the statement is cancelled on the server
// (SQLCancel), and the worker, which owns its connection, rolls back, closes and ends on its own
// whenever the driver returns. The list is touched only on the starting thread, by start(),
// waitForFinished() and the events of that thread.
class QueryRunner : public QObject {
    Q_OBJECT
public:
    // The most memory the rows of one result may take before reading stops.
    static constexpr qint64 DefaultMemoryLimit = qint64(512) * 1024 * 1024;

    struct Request {
        QString connectionString;
        QString database;      // appended as ";Database=", quoted when the syntax needs it
        QString statement;
        qint32 maxRows = 0;
        qint32 timeoutSeconds = 0;
        qint64 memoryLimit = DefaultMemoryLimit;
    };

    enum class Outcome {
        Running,
        Finished, // every row the statement gave (up to the row limit)
        Cancelled, // cancel() stopped it; the rows that had arrived stay
        MemoryLimit, // the rows reached the memory limit; those read stay, no more are read
        Failed, // failure() says why; the rows that arrived stay, except after TransactionEnded
    };

    explicit QueryRunner(ItemList& grid, QObject* parent = nullptr);
    ~QueryRunner() override;

    // Starts the statement on a worker. The grid is replaced only once the server has answered
    // with a result (answered()). One run at a time: a running one is cancelled first.
    void start(const Request& request);
    // Cancels a running statement; finished() follows at once. Does nothing when none runs.
    void cancel();
    // Waits up to `milliseconds` (-1: without limit) for the run to end, taking in its rows
    // meanwhile; no other events are processed. True when it has ended (finished() was sent).
    bool waitForFinished(int milliseconds);

    bool isRunning() const { return m_outcome == Outcome::Running && m_shared != nullptr; }
    Outcome outcome() const { return m_outcome; }
    // True once the server answered with a result (the grid holds its columns).
    bool hasAnswer() const { return m_answered; }
    // Rows put into the grid so far.
    qint64 rows() const { return m_rows; }
    // The failure of a Failed run: a DbError before the answer, ResultCutOff after it,
    // TransactionEnded before either whenever the connection can still tell that the
    // statement's transaction is gone.
    std::exception_ptr failure() const { return m_failure; }

    // Runs the statement to its end and returns the number of rows. Throws DbError for a failure
    // before the server answered; when reading the rows fails part way, the rows read stay in
    // the grid and ResultCutOff is thrown with their number. TransactionEnded goes before either
    // whenever the connection can still tell that the statement's transaction is gone.
    static qint64 run(const Request& request, ItemList& grid);

signals:
    void answered();
    void rowsArrived(qint64 rows);
    void finished();

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared);
    static bool isTransactionEnded(const std::exception_ptr& failure);
    // Takes in what the worker handed over; sends finished() when it has ended.
    void takeIn();
    void end(Outcome outcome);

    ItemList& m_grid;
    std::shared_ptr<Shared> m_shared;
    QTimer* m_poll = nullptr;
    Outcome m_outcome = Outcome::Finished;
    bool m_answered = false;
    qint64 m_rows = 0;
    std::exception_ptr m_failure;
};

} // namespace kelvaro
