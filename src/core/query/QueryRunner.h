#pragma once
#include <QString>
#include <QtGlobal>

namespace kelvaro {

class ItemList;

// Runs the query window's statement on a connection of its own and puts the result into a list.
//
// The statement runs with autocommit off, and whatever it did is rolled back before the
// connection closes, whether it succeeded or failed: a write that the SELECT guard misjudged is
// undone. A statement could still end that transaction itself (a smuggled COMMIT keeps what it
// changed), so before the rollback the connection is asked for @@TRANCOUNT: when it is not 1,
// run() throws TransactionEnded and the grid holds no rows. The row limit is the data access
// layer's (on the server, at most maxRows rows cross; 0 or less = all), so is the time-out
// (seconds; 0 or less = none). Values read as the sample pane shows them: "<NULL>" (marked, ItemList::isNull),
// "<UNPRINTABLE>", binary as 0x...
class QueryRunner {
public:
    struct Request {
        QString connectionString;
        QString database;      // appended as ";Database=", quoted when the syntax needs it
        QString statement;
        qint32 maxRows = 0;
        qint32 timeoutSeconds = 0;
    };

    // Fills `grid` with the first result's columns and rows and returns the number of rows.
    // The grid is replaced only once the server has answered with a result. Throws DbError for
    // a failure before that; when reading the rows fails part way, the rows read stay in the
    // grid and ResultCutOff is thrown with their number. TransactionEnded goes before either
    // whenever the connection can still tell that the statement's transaction is gone.
    static qint64 run(const Request& request, ItemList& grid);
};

} // namespace kelvaro
