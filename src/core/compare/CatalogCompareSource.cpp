#include "core/compare/CatalogCompareSource.h"
#include "core/browser/ComboList.h"
#include "core/browser/ItemList.h"
#include "core/catalog/CatalogFailure.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/catalog/DatabaseDefinitions.h"
#include "core/catalog/KeyedCollection.h"
#include "core/catalog/SystemObjectNames.h"
#include "core/catalog/TableDefinitionReader.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/SqlQuote.h"
#include "core/odbc/StatementCanceller.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvaro {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PrimaryKeyImage = 5;

const char* const DetailCaptions[11] = {
    "Constraint Table", "Constraint Name", "Constraint Check",
    "Indexed Table",    "Index Name",      "Index Column",
    "Foreign Key Name", "Foreign Table",   "Foreign Column",
    "Reference Table",  "Reference Column",
};

// A failure that ends the run rather than one table: the connection is gone (SQLSTATE class 08),
// or it could not be opened at all.
bool isConnectionFailure(const std::exception& failure)
{
    const auto* error = dynamic_cast<const DbError*>(&failure);
    return error != nullptr && error->isConnectionLost();
}

bool isConnectionFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        return isConnectionFailure(caught);
    } catch (...) {
        return false;
    }
}

void report(MessageSink& sink, const std::exception_ptr& failure, const QString& procedure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        reportCatalogFailure(sink, caught, procedure);
    } catch (...) {
        reportCatalogFailure(sink, std::runtime_error("unknown failure"), procedure);
    }
}

// One column row of a table definition, as FillLvTblDef writes it.
struct DefinitionRow {
    QString name;
    int icon = 0;
    QString typeText;
    QString nullable;
    bool foreign = false;
};

// A table definition fetched on a worker: the rows, the failures FillLvTblDef would report
// (procedure and failure, in order), or the failure that ends the run.
struct Definition {
    std::vector<DefinitionRow> rows;
    bool placeholder = false;
    std::vector<std::pair<QString, std::exception_ptr>> failures;
    std::exception_ptr fatal;
    QString fatalProcedure;
};

// The raw rows of the three detail queries.
struct DetailData {
    std::vector<std::array<QString, 3>> constraints;
    std::vector<std::array<QString, 3>> indexes;
    std::vector<std::array<QString, 5>> foreignKeys;
};

// What a fetch on a worker gives back: data, or which way it failed.
enum class FetchState { Done, Refused, StatementFailed, Fatal };

Definition buildDefinition(const std::vector<TableColumn>& columns, const KeyedCollection& primaryKey,
                           const KeyedCollection& foreignKey, bool foreignKeyFound)
{
    Definition definition;
    definition.placeholder = columns.empty();
    definition.rows.reserve(columns.size());
    for (const TableColumn& column : columns) {
        DefinitionRow row;
        row.name = column.name;
        row.icon = DBConnection::InCollection(primaryKey, column.name) ? PrimaryKeyImage : 0;
        row.typeText = column.typeText;
        row.nullable = column.nullable ? QStringLiteral("Yes") : QString();
        row.foreign = foreignKeyFound && DBConnection::InCollection(foreignKey, column.name);
        definition.rows.push_back(std::move(row));
    }
    return definition;
}

// Definitions are kept under the owner and the name: two owners may each have a table of one
// name.
QString tableKey(const TableRef& table)
{
    return table.owner + QChar(0) + table.name;
}

// The statement that puts a reused connection back where a fresh one to the database starts.
QString resetStatement(const QString& database)
{
    return QStringLiteral("SET ROWCOUNT 0;\nUSE ") + quoteIdentifier(database) + QStringLiteral(";\n");
}

} // namespace

struct CatalogCompareSource::Impl {
    struct Side {
        DBConnection* conn = nullptr;
        QString connectionString;
        QString database;

        enum class State { Closed, Open, Refused, Dead };
        // Written by whichever thread opens the connection, read by the calling thread.
        std::atomic<State> state{State::Closed};
        std::unique_ptr<OdbcConnection> odbc;
        std::exception_ptr openFailure;

        // Cancels the statements of this side's worker.
        std::shared_ptr<StatementCanceller> canceller = StatementCanceller::create();
        // When the worker last handed a definition over (steady clock, milliseconds).
        std::atomic<qint64> lastProgress{0};

        std::atomic<qint64> logins{0};
        std::atomic<qint64> batches{0};
        std::atomic<qint64> tables{0};
        std::atomic<qint64> statements{0};
        std::atomic<qint64> databaseReads{0};
        // How many tables the table list gave (-1: it was not asked for).
        qsizetype listedTables = -1;

        // The owner of each name of the table list, in its order, and how the server names it.
        QStringList owners;
        std::optional<OwnerModel> ownerModel;

        // Definitions: the worker fills `results` (by tableKey) in the order of `plan`.
        QList<TableRef> plan;
        std::mutex mutex;
        std::condition_variable changed;
        QHash<QString, Definition> results;
        bool workerEnded = false;
        bool planned = false;

        // Nobody (a one-sided source), or a side that never got a database to read.
        bool hasNoDatabase() const { return !conn || database == Placeholder::NoConnection; }
    };

    Impl(DBConnection& c1, DBConnection* c2, MessageSink& s, CompareTuning t, std::function<void()> w)
        : sink(s)
        , tuning(t)
        , wait(std::move(w))
    {
        sides[0].conn = &c1;
        sides[1].conn = c2;
        for (Side& side : sides) {
            if (!side.conn)
                continue;
            side.connectionString = side.conn->getConnectionString();
            side.database = side.conn->getDatabase();
        }
        if (tuning.batchSize < 1)
            tuning.batchSize = 1;
    }

    // The workers hold the object too: a worker that waits on a silent server is left to end
    // on its own, and nothing here ever waits for it.
    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    }

    // Stops the workers and, when asked, cancels what they run; returns at once. A statement is
    // cancelled from another thread only while the run waits on the server: the driver manager
    // does not survive a cancel that meets its owner between two calls (both clear the
    // statement's diagnostics), so workers that are merely finishing are left to stop by themselves.
    void halt(bool cancelStatements = true)
    {
        stopWorkers.store(true);
        for (Side& side : sides) {
            if (cancelStatements)
                side.canceller->cancel();
            side.changed.notify_all();
        }
    }

    // A test between two waits: the run was cancelled, or the servers have been silent too long.
    // `since`: when the wait's last progress was made.
    bool mustStop(Clock::time_point since, const QString& procedure)
    {
        if (halted || failed)
            return true;
        if (stopRequested && stopRequested()) {
            halted = true;
            halt();
            return true;
        }
        const auto limit = tuning.statementTimeout;
        if (limit.count() > 0 && Clock::now() - since >= limit) {
            halt();
            fail(std::make_exception_ptr(DbError(
                     ErrorInfo{
                         ErrorCode::Timeout,
                         QStringLiteral(
                             "Query timeout expired: the server did not answer within %1 seconds.")
                             .arg(limit.count())},
                     {})),
                 procedure);
            return true;
        }
        return false;
    }

    // How long the current wait has gone without progress, for the progress text.
    std::chrono::milliseconds silence() const
    {
        const qint64 since = waitStart.load();
        return std::chrono::milliseconds(since > 0 ? nowMs() - since : 0);
    }

    // Opens the side's one connection on first use. Worker or calling thread, never both at once.
    void ensureOpen(Side& side)
    {
        if (side.state != Side::State::Closed)
            return;
        try {
            auto connection = std::make_unique<OdbcConnection>();
            ++side.logins;
            connection->open(side.connectionString, side.database);
            side.odbc = std::move(connection);
            side.state = Side::State::Open;
        } catch (const DbError& failure) {
            if (failure.isRefused()) {
                side.state = Side::State::Refused;
            } else {
                side.state = Side::State::Dead;
                side.openFailure = std::current_exception();
            }
        } catch (...) {
            side.state = Side::State::Dead;
            side.openFailure = std::current_exception();
        }
    }

    // Runs one task per side on workers, at the same time when asked to, while the calling
    // thread waits with yields. The task writes only into the results it is given, which the
    // workers keep alive. False when the run was cancelled or timed out meanwhile: then the
    // workers are left to end on their own.
    template <typename Results>
    bool onBothSides(const std::shared_ptr<Results>& results,
                     std::function<void(Impl&, int, Results&)> task, const QString& procedure)
    {
        struct Done {
            std::mutex mutex;
            std::condition_variable changed;
            int count = 0;
        };
        const Clock::time_point start = Clock::now();
        auto done = std::make_shared<Done>();
        std::shared_ptr<Impl> self = this->self.lock();
        auto runSides = [self, results, done, task](std::vector<int> order) {
            for (int side : order) {
                if (self->stopWorkers.load())
                    continue;
                try {
                    task(*self, side, *results);
                } catch (...) {
                    // The tasks keep their failures as data; nothing may leave a worker.
                }
            }
            std::lock_guard lock(done->mutex);
            done->count += int(order.size());
            done->changed.notify_all();
        };
        const std::vector<std::vector<int>> groups = tuning.parallelSides
                                                         ? std::vector<std::vector<int>>{{0}, {1}}
                                                         : std::vector<std::vector<int>>{{0, 1}};
        for (const std::vector<int>& group : groups) {
            try {
                std::thread(runSides, group).detach();
            } catch (const std::system_error&) {
                runSides(group);
            }
        }
        waitStart.store(nowMs());
        bool finished = true;
        for (;;) {
            {
                std::unique_lock lock(done->mutex);
                if (done->changed.wait_for(lock, std::chrono::milliseconds(2),
                                           [&] { return done->count == 2; }))
                    break;
            }
            if (wait)
                wait();
            if (mustStop(start, procedure)) {
                finished = false;
                break;
            }
        }
        waitStart.store(0);
        waitedTime += Clock::now() - start;
        return finished;
    }

    // Opens the side when needed for a fetch: Done when it is open, else what the fetch ends in
    // (Refused, or Fatal with the open's failure).
    FetchState openForFetch(Side& side, std::exception_ptr& failure)
    {
        ensureOpen(side);
        if (side.state == Side::State::Refused)
            return FetchState::Refused;
        if (side.state == Side::State::Dead) {
            failure = side.openFailure;
            return FetchState::Fatal;
        }
        return FetchState::Done;
    }

    // The detail queries in one batch; their rows read result set by result set.
    FetchState fetchDetail(Side& side, DetailData& data, std::exception_ptr& failure)
    {
        if (const FetchState opened = openForFetch(side, failure); opened != FetchState::Done)
            return opened;
        try {
            OdbcStatement recordset(*side.odbc);
            const StatementCanceller::Attachment attached(side.canceller, recordset.handle());
            ++side.batches;
            // The server's version rides along when it is not known yet: the table list and the
            // objects, which come next, need it, and a server with schemas would otherwise cost
            // the table list a second round trip.
            const bool askVersion = !side.ownerModel;
            side.statements += askVersion ? 4 : 3;
            const QString batch = resetStatement(side.database)
                                  + (askVersion ? CatalogStatements::ServerVersionQuery() + QStringLiteral(";\n")
                                                : QString())
                                  + CatalogStatements::ConstraintQuery() + QStringLiteral(";\n")
                                  + CatalogStatements::IndexQuery() + QStringLiteral(";\n")
                                  + CatalogStatements::ForeignKeyColumnQuery();
            if (!recordset.execute(batch))
                throw std::runtime_error("the detail batch gave no result");
            if (askVersion) {
                const QString version = recordset.fetch() ? recordset.text(0) : QString();
                while (recordset.fetch()) {
                }
                side.ownerModel = ownerModelOfVersion(version);
                if (!recordset.nextResult())
                    throw std::runtime_error("the detail batch ended early");
            }
            auto fields = [&recordset](int n) {
                std::array<int, 5> out{};
                for (int i = 0; i < n; ++i)
                    out[size_t(i)] = recordset.columnIndex(QString(QLatin1Char(char('A' + i))));
                return out;
            };
            std::array<int, 5> f = fields(3);
            while (recordset.fetch())
                data.constraints.push_back({recordset.text(f[0]), recordset.text(f[1]), recordset.text(f[2])});
            if (!recordset.nextResult())
                throw std::runtime_error("the detail batch ended early");
            f = fields(3);
            while (recordset.fetch())
                data.indexes.push_back({recordset.text(f[0]), recordset.text(f[1]), recordset.text(f[2])});
            if (!recordset.nextResult())
                throw std::runtime_error("the detail batch ended early");
            f = fields(5);
            while (recordset.fetch())
                data.foreignKeys.push_back({recordset.text(f[0]), recordset.text(f[1]), recordset.text(f[2]),
                                            recordset.text(f[3]), recordset.text(f[4])});
            recordset.close();
            return FetchState::Done;
        } catch (...) {
            failure = std::current_exception();
            return isConnectionFailure(failure) ? FetchState::Fatal : FetchState::StatementFailed;
        }
    }

    // How the side's server names owners: the table list or the objects tell it; else asked.
    void ensureOwnerModel(Side& side)
    {
        if (side.ownerModel)
            return;
        ++side.batches;
        ++side.statements;
        side.ownerModel = readOwnerModel(*side.odbc);
    }

    // The objects of the kinds asked for, one statement per kind in one batch.
    FetchState fetchObjects(Side& side, const QList<ObjectKind>& kinds,
                            std::vector<SchemaObject>& out, std::exception_ptr& failure)
    {
        if (const FetchState opened = openForFetch(side, failure); opened != FetchState::Done)
            return opened;
        try {
            ensureOwnerModel(side);
            QString batch = resetStatement(side.database) + CatalogStatements::CollationQuery()
                            + QStringLiteral(";\n");
            for (const ObjectKind kind : kinds)
                batch +=
                    CatalogStatements::ObjectQuery(kind, *side.ownerModel) + QStringLiteral(";\n");
            OdbcStatement recordset(*side.odbc);
            ++side.batches;
            side.statements += 1 + kinds.size();
            if (!recordset.execute(batch))
                throw std::runtime_error("the object batch gave no result");
            // _CS_ (case-sensitive) and _BIN, _BIN2 (binary) collations tell names apart by case.
            bool caseSensitive = false;
            if (recordset.fetch()) {
                const QString collation = recordset.text(0).toUpper();
                caseSensitive = collation.contains(QLatin1String("_CS"))
                                || collation.contains(QLatin1String("_BIN"));
            }
            for (qsizetype k = 0; k < kinds.size(); ++k) {
                if (!recordset.nextResult())
                    throw std::runtime_error("the object batch ended early");
                const size_t from = out.size();
                readObjects(recordset, kinds[k], out);
                for (size_t i = from; i < out.size(); ++i)
                    out[i].caseSensitive = caseSensitive;
            }
            recordset.close();
            return FetchState::Done;
        } catch (...) {
            failure = std::current_exception();
            out.clear();
            return isConnectionFailure(failure) ? FetchState::Fatal : FetchState::StatementFailed;
        }
    }

    // The rows of one ObjectQuery: an object's text rows follow each other, in order.
    static void readObjects(OdbcStatement& recordset, ObjectKind kind,
                            std::vector<SchemaObject>& out)
    {
        const int id = recordset.columnIndex(QStringLiteral("Id"));
        const int name = recordset.columnIndex(QStringLiteral("Name"));
        const int owner = recordset.columnIndex(QStringLiteral("Owner"));
        const int parent = recordset.columnIndex(QStringLiteral("Parent"));
        const int definition = recordset.columnIndex(QStringLiteral("Definition"));
        const int encrypted = recordset.columnIndex(QStringLiteral("Encrypted"));
        std::vector<SchemaObject> read;
        QString lastId;
        while (recordset.fetch()) {
            const QString objectId = recordset.text(id);
            if (read.empty() || objectId != lastId) {
                lastId = objectId;
                SchemaObject object;
                object.kind = kind;
                object.name = recordset.text(name);
                object.owner = recordset.text(owner);
                object.parent = recordset.isNull(parent) ? QString() : recordset.text(parent);
                read.push_back(std::move(object));
            }
            SchemaObject& object = read.back();
            const QString flag =
                recordset.isNull(encrypted) ? QString() : recordset.text(encrypted);
            if (flag == QLatin1String("1")
                || flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                object.encrypted = true;
            if (!recordset.isNull(definition))
                object.definition += recordset.text(definition);
        }
        std::vector<SchemaObject> kept;
        for (SchemaObject& object : read) {
            if (isSystemObject(object.name))
                continue;
            // What an encrypted object's rows hold is no text (SQL Server 2000 shows the bytes).
            if (object.encrypted)
                object.definition.clear();
            kept.push_back(std::move(object));
        }
        std::stable_sort(
            kept.begin(), kept.end(), [](const SchemaObject& a, const SchemaObject& b) {
                if (const int c = a.owner.compare(b.owner, Qt::CaseInsensitive); c != 0)
                    return c < 0;
                return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
            });
        for (SchemaObject& object : kept)
            out.push_back(std::move(object));
    }

    FetchState fetchNames(Side& side, QStringList& names, QStringList& owners,
                          std::exception_ptr& failure)
    {
        if (const FetchState opened = openForFetch(side, failure); opened != FetchState::Done)
            return opened;
        try {
            OdbcStatement recordset(*side.odbc);
            const StatementCanceller::Attachment attached(side.canceller, recordset.handle());
            ++side.batches;
            const bool known = side.ownerModel.has_value();
            side.ownerModel = executeTableQuery(recordset, resetStatement(side.database), side.ownerModel);
            side.statements += known ? 1 : 2;
            if (!known && side.ownerModel == OwnerModel::Schemas) {
                ++side.batches;
                ++side.statements;
            }
            if (!recordset.hasResult())
                throw std::runtime_error("the table query gave no result");
            const int field = recordset.columnIndex(QStringLiteral("Name"));
            const int ownerField = recordset.columnIndex(QStringLiteral("Owner"));
            while (recordset.fetch()) {
                const QString name = recordset.text(field);
                if (!isSystemTable(name)) {
                    names << name;
                    owners << recordset.text(ownerField);
                }
            }
            recordset.close();
            side.listedTables = names.size();
            return FetchState::Done;
        } catch (...) {
            failure = std::current_exception();
            names.clear();
            owners.clear();
            return isConnectionFailure(failure) ? FetchState::Fatal : FetchState::StatementFailed;
        }
    }

    // A table alone, statement by statement, as FillLvTblDef runs it: a failed key query is
    // reported and the rest goes on.
    Definition fetchAlone(Side& side, const TableRef& table)
    {
        std::vector<TableColumn> columns;
        try {
            OdbcStatement recordset(*side.odbc);
            const StatementCanceller::Attachment attached(side.canceller, recordset.handle());
            ++side.batches;
            ++side.statements;
            recordset.execute(resetStatement(side.database) + QStringLiteral("EXEC ")
                              + CatalogStatements::ColumnQuery(table));
            if (!recordset.hasResult())
                throw std::runtime_error("sp_columns gave no result");
            columns = TableDefinitionReader::readColumns(recordset);
        } catch (...) {
            Definition definition;
            const std::exception_ptr failure = std::current_exception();
            if (isConnectionFailure(failure)) {
                definition.fatal = failure;
                definition.fatalProcedure = QStringLiteral("FillLvTblDef");
            } else {
                definition.failures.emplace_back(QStringLiteral("FillLvTblDef"), failure);
            }
            return definition;
        }
        std::vector<std::pair<QString, std::exception_ptr>> failures;
        Definition definition;
        // 1: read; 0: failed and reported later; -1: the connection is gone.
        auto keyQuery = [&](const QString& sql, const QString& procedure, auto reader,
                            KeyedCollection& keys) -> int {
            try {
                OdbcStatement recordset(*side.odbc);
                const StatementCanceller::Attachment attached(side.canceller, recordset.handle());
                ++side.batches;
                ++side.statements;
                recordset.execute(sql);
                reader(recordset, keys);
                recordset.close();
                return 1;
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                if (isConnectionFailure(failure)) {
                    definition.fatal = failure;
                    definition.fatalProcedure = procedure;
                    return -1;
                }
                failures.emplace_back(procedure, failure);
                return 0;
            }
        };
        KeyedCollection primaryKey;
        KeyedCollection foreignKey;
        if (keyQuery(CatalogStatements::PrimaryKeyQuery(table), QStringLiteral("FindTablePrimaryKey"),
                     TableDefinitionReader::readPrimaryKey, primaryKey) < 0)
            return definition;
        const int foreignResult = keyQuery(CatalogStatements::ForeignKeyQuery(table),
                                           QStringLiteral("FindTableForeignKey"), TableDefinitionReader::readForeignKey,
                                           foreignKey);
        if (foreignResult < 0)
            return definition;
        definition = buildDefinition(columns, primaryKey, foreignKey, foreignResult == 1);
        definition.failures = std::move(failures);
        return definition;
    }

    void publish(Side& side, const TableRef& table, Definition definition)
    {
        ++side.tables;
        side.lastProgress.store(nowMs());
        std::lock_guard lock(side.mutex);
        side.results.insert(tableKey(table), std::move(definition));
        side.changed.notify_all();
    }

    // Every planned table without a definition yet gets the failure that ended the side.
    void publishFatal(Side& side, const Definition& fatal)
    {
        std::lock_guard lock(side.mutex);
        for (qsizetype k = 0; k < side.plan.size(); ++k)
            if (!side.results.contains(tableKey(side.plan[k])))
                side.results.insert(tableKey(side.plan[k]), fatal);
        side.changed.notify_all();
    }

    // Whether the side's planned tables are read for the whole database at once: enough of them,
    // each with its owner, and at least a quarter of the database's tables (a few tables of a
    // large database cost less by their own statements than the whole catalog does).
    bool wantsDatabaseRead(Side& side)
    {
        const int from = tuning.databaseReadFrom;
        if (from <= 0 || side.plan.size() < from)
            return false;
        for (const TableRef& table : side.plan)
            if (!table.hasOwner())
                return false;
        qsizetype tables = side.listedTables;
        if (tables < 0) {
            OdbcStatement recordset(*side.odbc);
            const StatementCanceller::Attachment attached(side.canceller, recordset.handle());
            ++side.batches;
            ++side.statements;
            recordset.execute(resetStatement(side.database) + CatalogStatements::TableCountQuery());
            tables =
                recordset.hasResult() && recordset.fetch() ? recordset.text(0).toLongLong() : 0;
            recordset.close();
        }
        return side.plan.size() * 4 >= tables;
    }

    // The planned tables' definitions from the whole database's answers in one batch
    // (DatabaseDefinitions), each published as its own three statements would give it. The
    // tables the answers do not hold are returned, for their own statements. Throws when a
    // statement fails; nothing is published then.
    QList<TableRef> readDatabase(Side& side)
    {
        ensureOwnerModel(side);
        DatabaseDefinitions definitions(side.plan, *side.ownerModel, tuning.databaseReadOwners);
        OdbcStatement recordset(*side.odbc);
        const StatementCanceller::Attachment attached(side.canceller, recordset.handle());
        ++side.batches;
        side.statements += definitions.statementCount();
        if (!recordset.execute(resetStatement(side.database) + definitions.statements()))
            throw std::runtime_error("the database read gave no result");
        // A long answer is progress too: the silence that times a fetch out is the server's.
        definitions.read(recordset, [&side] { side.lastProgress.store(nowMs()); });
        recordset.close();
        ++side.databaseReads;

        QList<TableRef> rest;
        for (qsizetype k = 0; k < side.plan.size(); ++k) {
            const DatabaseDefinitions::Table& table = definitions.table(k);
            if (table.columns.empty())
                rest << side.plan[k];
            else
                publish(side, side.plan[k],
                        buildDefinition(table.columns, table.primaryKey, table.foreignKey, true));
        }
        return rest;
    }

    // The worker of one side: the planned tables read for the whole database where that pays,
    // the others in batches of their own statements; a batch that fails gives the tables before
    // the failure their results, fetches the failing table alone and goes on after it.
    void work(Side& side)
    {
        ensureOpen(side);
        if (side.state != Side::State::Open) {
            Definition fatal;
            fatal.fatal = side.openFailure ? side.openFailure
                                           : std::make_exception_ptr(std::runtime_error("no connection"));
            fatal.fatalProcedure = QStringLiteral("FillLvTblDef");
            publishFatal(side, fatal);
            return;
        }
        QList<TableRef> todo = side.plan;
        try {
            if (wantsDatabaseRead(side))
                todo = readDatabase(side);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (isConnectionFailure(failure)) {
                Definition fatal;
                fatal.fatal = failure;
                fatal.fatalProcedure = QStringLiteral("FillLvTblDef");
                publishFatal(side, fatal);
                return;
            }
            // A server whose catalog answers otherwise, a right not granted: the tables are
            // read by their own statements, which report what fails as they always have.
        }
        const qsizetype count = todo.size();
        qsizetype next = 0;
        while (next < count && !stopWorkers.load()) {
            const qsizetype end = std::min<qsizetype>(count, next + tuning.batchSize);
            qsizetype failedAt = end;
            std::exception_ptr failure;
            try {
                QString batch = resetStatement(side.database);
                for (qsizetype k = next; k < end; ++k) {
                    const TableRef& table = todo[k];
                    batch += QStringLiteral("EXEC ") + CatalogStatements::ColumnQuery(table)
                             + QStringLiteral(";\n") + CatalogStatements::PrimaryKeyQuery(table)
                             + QStringLiteral(";\n") + CatalogStatements::ForeignKeyQuery(table)
                             + QStringLiteral(";\n");
                }
                OdbcStatement recordset(*side.odbc);
                const StatementCanceller::Attachment attached(side.canceller, recordset.handle());
                ++side.batches;
                side.statements += 3 * (end - next);
                failedAt = next;
                bool more = recordset.execute(batch);
                for (qsizetype k = next; k < end; ++k) {
                    failedAt = k;
                    if (!more)
                        throw std::runtime_error("the batch ended early");
                    const std::vector<TableColumn> columns = TableDefinitionReader::readColumns(recordset);
                    if (!recordset.nextResult())
                        throw std::runtime_error("the batch ended early");
                    KeyedCollection primaryKey;
                    TableDefinitionReader::readPrimaryKey(recordset, primaryKey);
                    if (!recordset.nextResult())
                        throw std::runtime_error("the batch ended early");
                    KeyedCollection foreignKey;
                    TableDefinitionReader::readForeignKey(recordset, foreignKey);
                    more = recordset.nextResult();
                    publish(side, todo[k], buildDefinition(columns, primaryKey, foreignKey, true));
                }
                failedAt = end;
                recordset.close();
            } catch (...) {
                failure = std::current_exception();
            }
            if (failedAt >= end) {
                next = end;
                continue;
            }
            if (failure && isConnectionFailure(failure)) {
                Definition fatal;
                fatal.fatal = failure;
                fatal.fatalProcedure = QStringLiteral("FillLvTblDef");
                publishFatal(side, fatal);
                return;
            }
            if (stopWorkers.load())
                return;
            Definition alone = fetchAlone(side, todo[failedAt]);
            if (alone.fatal) {
                publishFatal(side, alone);
                return;
            }
            publish(side, todo[failedAt], std::move(alone));
            next = failedAt + 1;
        }
    }

    void endWorker(Side& side)
    {
        std::lock_guard lock(side.mutex);
        side.workerEnded = true;
        side.changed.notify_all();
    }

    // Waits for a table's definition, yielding meanwhile. False when the worker ended without
    // it, or when the run was cancelled or the side was silent past the time-out (then `halted`
    // or `failed` is set).
    bool waitForDefinition(Side& side, const QString& key, Definition& out)
    {
        const Clock::time_point start = Clock::now();
        const qint64 startMs = nowMs();
        std::unique_lock lock(side.mutex);
        bool found = false;
        for (;;) {
            const auto result = side.results.constFind(key);
            if (result != side.results.constEnd()) {
                out = *result;
                found = true;
                break;
            }
            if (side.workerEnded)
                break;
            side.changed.wait_for(lock, std::chrono::milliseconds(2));
            if (side.results.contains(key) || side.workerEnded)
                continue;
            lock.unlock();
            // Silence is counted from the side's last definition, or from this wait's start.
            const qint64 since = std::max(side.lastProgress.load(), startMs);
            waitStart.store(since);
            if (wait)
                wait();
            const bool stop = mustStop(Clock::now() - std::chrono::milliseconds(nowMs() - since),
                                       QStringLiteral("FillLvTblDef"));
            lock.lock();
            if (stop)
                break;
        }
        waitStart.store(0);
        waitedTime += Clock::now() - start;
        return found;
    }

    void fail(const std::exception_ptr& failure, const QString& procedure)
    {
        if (failed)
            return;
        failed = true;
        report(sink, failure, procedure);
    }

    MessageSink& sink;
    CompareTuning tuning;
    std::function<void()> wait;
    std::array<Side, 2> sides;
    std::atomic<bool> stopWorkers{false};
    std::weak_ptr<Impl> self;
    std::function<bool()> stopRequested;
    // The start of the wait now going on (steady clock, milliseconds); 0 when none.
    std::atomic<qint64> waitStart{0};
    bool failed = false;
    bool halted = false; // cancelled: nothing more is fetched
    CompareStatistics::Duration waitedTime{0};
};

CatalogCompareSource::CatalogCompareSource(DBConnection& DBConn1, DBConnection& DBConn2,
                                           MessageSink& sink, CompareTuning tuning,
                                           std::function<void()> wait)
    : m_impl(std::make_shared<Impl>(DBConn1, &DBConn2, sink, tuning, std::move(wait)))
{
    m_impl->self = m_impl;
}

CatalogCompareSource::CatalogCompareSource(DBConnection& DBConn1, MessageSink& sink,
                                           CompareTuning tuning, std::function<void()> wait)
    : m_impl(std::make_shared<Impl>(DBConn1, nullptr, sink, tuning, std::move(wait)))
{
    m_impl->self = m_impl;
}

CatalogCompareSource::~CatalogCompareSource()
{
    // Workers still running (a cancelled, failed or timed-out run) are stopped and left to end on
    // their own; they hold what they use. Their statements are cancelled only when the source goes
    // in the middle of a wait on them (its window closed under a silent server).
    m_impl->halt(m_impl->waitStart.load() != 0);
}

void CatalogCompareSource::setStopTest(std::function<bool()> stopRequested)
{
    m_impl->stopRequested = std::move(stopRequested);
}

std::chrono::milliseconds CatalogCompareSource::silence() const
{
    return m_impl->silence();
}

bool CatalogCompareSource::failed() const
{
    return m_impl->failed;
}

void CatalogCompareSource::fetchDetails(ItemList& listView1, ItemList& listView2)
{
    Impl& d = *m_impl;
    std::array<ItemList*, 2> holders = {&listView1, &listView2};
    for (ItemList* holder : holders) {
        holder->clearColumns();
        holder->clearRows();
    }
    if (d.failed || d.halted)
        return;
    struct Results {
        std::array<DetailData, 2> data;
        std::array<FetchState, 2> states = {FetchState::Done, FetchState::Done};
        std::array<std::exception_ptr, 2> failures;
        std::array<bool, 2> skip = {false, false};
    };
    auto results = std::make_shared<Results>();
    for (int side = 0; side < 2; ++side)
        results->skip[size_t(side)] = d.sides[size_t(side)].hasNoDatabase();
    if (!d.onBothSides<Results>(
            results,
            [](Impl& impl, int side, Results& r) {
                if (!r.skip[size_t(side)])
                    r.states[size_t(side)] = impl.fetchDetail(
                        impl.sides[size_t(side)], r.data[size_t(side)], r.failures[size_t(side)]);
            },
            QStringLiteral("FillLvDBDetail")))
        return;
    const auto& data = results->data;
    const auto& states = results->states;
    const auto& failures = results->failures;
    const auto& skip = results->skip;

    for (int side = 0; side < 2; ++side) {
        Impl::Side& s = d.sides[size_t(side)];
        ItemList& holder = *holders[size_t(side)];
        const FetchState state = states[size_t(side)];
        if (!s.conn)
            continue;
        if (skip[size_t(side)] || state == FetchState::Refused || state == FetchState::StatementFailed) {
            // The filler itself: the permission row, or the failure reported as it reports it.
            s.conn->FillLvDBDetail(holder, s.database, d.sink);
            continue;
        }
        if (state == FetchState::Fatal) {
            d.fail(failures[size_t(side)], QStringLiteral("FillLvDBDetail"));
            holder.clearColumns();
            holder.clearRows();
            return;
        }
        const DetailData& rows = data[size_t(side)];
        for (const char* caption : DetailCaptions)
            holder.addColumn(QString::fromLatin1(caption));
        ItemList::UpdateGuard batch(holder);
        const size_t count = std::max({rows.constraints.size(), rows.indexes.size(),
                                       rows.foreignKeys.size(), size_t(1)});
        QString lastTable;
        QString lastIndex;
        std::array<QString, 11> cells;
        for (size_t i = 0; i < count; ++i) {
            cells.fill(QString());
            if (i < rows.constraints.size())
                for (int c = 0; c < 3; ++c)
                    cells[size_t(c)] = rows.constraints[i][size_t(c)];
            if (i < rows.indexes.size()) {
                const auto& index = rows.indexes[i];
                if (index[0] != lastTable) {
                    cells[3] = index[0];
                    lastTable = index[0];
                }
                if (index[1] != lastIndex) {
                    cells[4] = index[1];
                    lastIndex = index[1];
                }
                cells[5] = index[2];
            }
            if (i < rows.foreignKeys.size())
                for (int c = 0; c < 5; ++c)
                    cells[size_t(6 + c)] = rows.foreignKeys[i][size_t(c)];
            holder.addRow(std::span<const QString>(cells.data(), cells.size()));
        }
    }
}

void CatalogCompareSource::fetchTableNames(QStringList& cbTable1, QStringList& cbTable2)
{
    Impl& d = *m_impl;
    std::array<QStringList*, 2> lists = {&cbTable1, &cbTable2};
    for (QStringList* list : lists)
        list->clear();
    if (d.failed || d.halted)
        return;
    struct Results {
        std::array<QStringList, 2> names;
        std::array<QStringList, 2> owners;
        std::array<FetchState, 2> states = {FetchState::Done, FetchState::Done};
        std::array<std::exception_ptr, 2> failures;
    };
    auto results = std::make_shared<Results>();
    for (Impl::Side& s : d.sides)
        s.owners.clear();
    if (!d.onBothSides<Results>(
            results,
            [](Impl& impl, int side, Results& r) {
                if (!impl.sides[size_t(side)].conn)
                    return;
                r.states[size_t(side)] =
                    impl.fetchNames(impl.sides[size_t(side)], r.names[size_t(side)],
                                    r.owners[size_t(side)], r.failures[size_t(side)]);
            },
            QStringLiteral("FillCbTable")))
        return;
    for (int side = 0; side < 2; ++side) {
        *lists[size_t(side)] = results->names[size_t(side)];
        d.sides[size_t(side)].owners = results->owners[size_t(side)];
    }
    const auto& states = results->states;
    const auto& failures = results->failures;
    for (int side = 0; side < 2; ++side) {
        Impl::Side& s = d.sides[size_t(side)];
        const FetchState state = states[size_t(side)];
        if (state == FetchState::Refused || state == FetchState::StatementFailed) {
            ComboList names;
            s.conn->FillCbTable(names, s.database, d.sink);
            *lists[size_t(side)] = names.items();
            s.owners.clear();
            for (int i = 0; i < names.ListCount(); ++i)
                s.owners << names.ItemTag(i);
        } else if (state == FetchState::Fatal) {
            d.fail(failures[size_t(side)], QStringLiteral("FillCbTable"));
            for (QStringList* list : lists)
                list->clear();
            for (Impl::Side& each : d.sides)
                each.owners.clear();
            return;
        }
    }
}

void CatalogCompareSource::fetchObjects(const QList<ObjectKind>& kinds,
                                        std::vector<SchemaObject>& system1,
                                        std::vector<SchemaObject>& system2)
{
    Impl& d = *m_impl;
    std::array<std::vector<SchemaObject>*, 2> lists = {&system1, &system2};
    for (auto* list : lists)
        list->clear();
    if (d.failed || d.halted || kinds.isEmpty())
        return;
    // The workers write only into these results, which they keep alive: a run cancelled
    // meanwhile leaves them to end on their own.
    struct Results {
        std::array<std::vector<SchemaObject>, 2> objects;
        std::array<FetchState, 2> states = {FetchState::Done, FetchState::Done};
        std::array<std::exception_ptr, 2> failures;
        std::array<bool, 2> skip = {false, false};
        QList<ObjectKind> kinds;
    };
    auto results = std::make_shared<Results>();
    results->kinds = kinds;
    for (int side = 0; side < 2; ++side)
        results->skip[size_t(side)] = d.sides[size_t(side)].hasNoDatabase();
    if (!d.onBothSides<Results>(
            results,
            [](Impl& impl, int side, Results& r) {
                if (!r.skip[size_t(side)])
                    r.states[size_t(side)] = impl.fetchObjects(impl.sides[size_t(side)], r.kinds,
                                                               r.objects[size_t(side)], r.failures[size_t(side)]);
            },
            QStringLiteral("FillObjects")))
        return;
    for (int side = 0; side < 2; ++side) {
        if (results->states[size_t(side)] == FetchState::Fatal) {
            d.fail(results->failures[size_t(side)], QStringLiteral("FillObjects"));
            return;
        }
        if (results->states[size_t(side)] == FetchState::StatementFailed)
            report(d.sink, results->failures[size_t(side)], QStringLiteral("FillObjects"));
    }
    for (int side = 0; side < 2; ++side)
        *lists[size_t(side)] = std::move(results->objects[size_t(side)]);
}

void CatalogCompareSource::tableOwners(QStringList& owners1, QStringList& owners2)
{
    owners1 = m_impl->sides[0].owners;
    owners2 = m_impl->sides[1].owners;
}

void CatalogCompareSource::planDefinitions(const QStringList& system1Tables,
                                           const QStringList& system2Tables)
{
    const auto bare = [](const QStringList& names) {
        QList<TableRef> tables;
        tables.reserve(names.size());
        for (const QString& name : names)
            tables << TableRef(name);
        return tables;
    };
    planTables(bare(system1Tables), bare(system2Tables));
}

void CatalogCompareSource::planTables(const QList<TableRef>& system1Tables,
                                      const QList<TableRef>& system2Tables)
{
    Impl& d = *m_impl;
    if (d.failed || d.halted)
        return;
    const std::array<const QList<TableRef>*, 2> plans = {&system1Tables, &system2Tables};
    std::vector<Impl::Side*> working;
    for (int side = 0; side < 2; ++side) {
        Impl::Side& s = d.sides[size_t(side)];
        if (s.planned)
            continue;
        s.planned = true;
        if (!s.conn) {
            d.endWorker(s);
            continue;
        }
        QSet<QString> seen;
        for (const TableRef& table : *plans[size_t(side)]) {
            if (table.name == Placeholder::NoPermission || seen.contains(tableKey(table)))
                continue;
            seen.insert(tableKey(table));
            s.plan << table;
        }
        if (s.plan.isEmpty() || s.state == Impl::Side::State::Refused
            || s.database == Placeholder::NoConnection) {
            d.endWorker(s);
            continue;
        }
        working.push_back(&s);
    }
    if (working.empty())
        return;
    const qint64 now = Impl::nowMs();
    for (Impl::Side* s : working)
        s->lastProgress.store(now);
    // The workers hold the object: one waiting on a silent server outlives the source.
    const std::shared_ptr<Impl> self = m_impl;
    auto launch = [self](std::vector<Impl::Side*> sides) {
        auto run = [self, sides] {
            for (Impl::Side* s : sides) {
                if (!self->stopWorkers.load())
                    self->work(*s);
                self->endWorker(*s);
            }
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error&) {
            run();
        }
    };
    if (d.tuning.parallelSides) {
        for (Impl::Side* s : working)
            launch({s});
    } else {
        launch(working);
    }
}

void CatalogCompareSource::fetchDefinition(int side, const QString& table, ItemList& holder)
{
    fetchTable(side, TableRef(table), holder);
}

void CatalogCompareSource::fetchTable(int side, const TableRef& table, ItemList& holder)
{
    Impl& d = *m_impl;
    holder.clearRows();
    if (d.failed || d.halted || side < 1 || side > 2)
        return;
    Impl::Side& s = d.sides[size_t(side - 1)];
    if (!s.conn)
        return;
    Definition definition;
    if (s.state == Impl::Side::State::Refused || !d.waitForDefinition(s, tableKey(table), definition)) {
        // The permission refusal, a placeholder name, a table the plan did not hold: the filler.
        s.conn->FillLvTblDef(holder, s.database, table, d.sink);
        return;
    }
    if (definition.fatal) {
        d.fail(definition.fatal, definition.fatalProcedure);
        return;
    }
    for (const auto& [procedure, failure] : definition.failures)
        report(d.sink, failure, procedure);
    if (definition.placeholder)
        holder.addRow(Placeholder::NoColumnDefined);
    ItemList::UpdateGuard batch(holder);
    std::array<QString, 4> cells;
    for (const DefinitionRow& column : definition.rows) {
        cells[0] = column.name;
        cells[1] = column.typeText;
        cells[2] = column.nullable;
        cells[3] = QStringLiteral("Yes");
        holder.addRow(std::span<const QString>(cells.data(), column.foreign ? 4 : 3), column.icon);
    }
}

void CatalogCompareSource::addStatistics(CompareStatistics& statistics) const
{
    for (int side = 0; side < 2; ++side) {
        const Impl::Side& s = m_impl->sides[size_t(side)];
        statistics.logins[side] += s.logins.load();
        statistics.batches[side] += s.batches.load();
        statistics.tables[side] += s.tables.load();
        statistics.statements[side] += s.statements.load();
        statistics.databaseReads[side] += s.databaseReads.load();
    }
}

CompareStatistics::Duration CatalogCompareSource::waited() const
{
    return m_impl->waitedTime;
}

} // namespace kelvaro
