#pragma once
#include "core/compare/CompareTuning.h"
#include "core/compare/SchemaSnapshot.h"

#include <functional>
#include <optional>

namespace kelvaro {

class DBConnection;
class ItemList;
class MessageSink;

// Takes a schema snapshot of the database of a connection object (its server, database and
// connection string): every user table with its definition and, when asked, the detail lists,
// read through the comparison's own live source (CatalogCompareSource), so that the snapshot
// holds exactly what a comparison against the database would get. The origin's server is the
// connection object's server name as the user gave it; the server's version and collation are
// asked for once.
class SnapshotWriter {
public:
    struct Options {
        bool details = true;
        // The object kinds to take (views, procedures, functions, triggers).
        QList<ObjectKind> objectKinds =
            QList<ObjectKind>(AllObjectKinds.begin(), AllObjectKinds.end());
        CompareTuning tuning;
        // Called while the calling thread waits for the server (process events, for instance).
        std::function<void()> wait;
        // Tested after every table; true stops the snapshot (nothing is returned).
        std::function<bool()> cancelled;
        // Told the tables done and the tables in all: once the table list is read, then after
        // every table.
        std::function<void(qsizetype done, qsizetype total)> progress;
        // The program recorded as the snapshot's maker.
        QString program = SchemaSnapshot::programVersion();
    };

    // Null when a failure stopped it (each reported through the sink, as the comparison reports
    // it: any message at all means the snapshot would not be whole) or when it was cancelled.
    static std::optional<SchemaSnapshot> take(DBConnection& connection, MessageSink& sink,
                                              const Options& options);

    // The holders of the live source as a snapshot's items, read as the comparison reads them.
    // Throws std::runtime_error for a holder in no layout the comparison knows.
    static SnapshotDetails readDetails(const ItemList& holder);
    static QList<SnapshotColumn> readDefinition(const ItemList& holder);
};

} // namespace kelvaro
