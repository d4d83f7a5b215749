#include "core/compare/CompareEngine.h"

#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CatalogCompareSource.h"
#include "core/compare/DetailGroups.h"
#include "core/compare/CompareIcon.h"
#include "core/compare/CompareProgress.h"
#include "core/compare/CompareSource.h"
#include "core/compare/ObjectPairing.h"
#include "core/query/SqlNormalizer.h"
#include "core/shell/ProgramValues.h"
#include "core/shell/ReportError.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace kelvaro {

namespace {

using Clock = std::chrono::steady_clock;

const QString AllTables = QStringLiteral("(ALL TABLES)");

// One item of a holder as the walks compare it: its cells and their hash. The cells are views
// into the holder, which stays unchanged while its entries are compared and written.
struct Entry {
    std::array<QStringView, 5> cells;
    int count = 0;
    size_t hash = 0;
};

Entry makeEntry(std::initializer_list<QStringView> cells)
{
    Entry entry;
    size_t seed = 0;
    for (const QStringView cell : cells) {
        seed = qHashMulti(seed, cell);
        entry.cells[size_t(entry.count++)] = cell;
    }
    entry.hash = seed;
    return entry;
}

// Exact, case-sensitive equality of every compared cell.
bool sameEntry(const Entry& a, const Entry& b)
{
    if (a.hash != b.hash || a.count != b.count)
        return false;
    for (int i = 0; i < a.count; ++i)
        if (a.cells[size_t(i)] != b.cells[size_t(i)])
            return false;
    return true;
}

// How many entries of one side are equal to a given entry: an open-addressing table over the
// entries' positions, so that building it allocates twice, whatever the number of entries.
class PartnerCounts {
public:
    explicit PartnerCounts(const std::vector<Entry>& entries)
        : m_entries(entries)
        , m_counts(entries.size(), 0)
    {
        size_t capacity = 16;
        while (capacity < entries.size() * 2)
            capacity <<= 1;
        m_slots.assign(capacity, -1);
        m_mask = capacity - 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t slot = find(entries[i]);
            if (m_slots[slot] < 0) {
                m_slots[slot] = qint64(i);
                m_counts[i] = 1;
            } else {
                ++m_counts[size_t(m_slots[slot])];
            }
        }
    }

    qint64 of(const Entry& entry) const
    {
        const qint64 at = m_slots[find(entry)];
        return at < 0 ? 0 : m_counts[size_t(at)];
    }

private:
    size_t find(const Entry& entry) const
    {
        size_t slot = entry.hash & m_mask;
        while (m_slots[slot] >= 0 && !sameEntry(m_entries[size_t(m_slots[slot])], entry))
            slot = (slot + 1) & m_mask;
        return slot;
    }

    const std::vector<Entry>& m_entries;
    std::vector<qint64> m_counts;
    std::vector<qint64> m_slots;
    size_t m_mask = 0;
};

// The detail groups of a FillLvDBDetail holder (DetailGroups has their layout).
std::vector<Entry> constraintEntries(const ItemList& holder)
{
    std::vector<Entry> out;
    DetailGroups::forEachConstraint(holder, [&](QStringView table, QStringView name, QStringView check) {
        out.push_back(makeEntry({table, name, check}));
    });
    return out;
}

std::vector<Entry> indexEntries(const ItemList& holder)
{
    std::vector<Entry> out;
    DetailGroups::forEachIndexColumn(holder, [&](QStringView table, QStringView index, QStringView column) {
        out.push_back(makeEntry({table, index, column}));
    });
    return out;
}

std::vector<Entry> foreignKeyEntries(const ItemList& holder)
{
    std::vector<Entry> out;
    DetailGroups::forEachForeignKey(holder, [&](QStringView name, QStringView table, QStringView column,
                                                QStringView refTable, QStringView refColumn) {
        out.push_back(makeEntry({name, table, column, refTable, refColumn}));
    });
    return out;
}

// The rows of a FillLvTblDef holder: name, data type, nullable, foreign key.
void columnEntries(const ItemList& holder, std::vector<Entry>& out)
{
    out.clear();
    out.reserve(size_t(holder.rowCount()));
    for (int row = 0; row < holder.rowCount(); ++row)
        out.push_back(makeEntry({holder.cellView(row, 0), holder.cellView(row, 1),
                                 holder.cellView(row, 2), holder.cellView(row, 3)}));
}

// The detail categories differ only in their texts, the cells compared and the row written.
struct DetailKind {
    QString heading;
    CompareIcon icon;
    QStringList headingSubItems;
    QString progressText;
    std::vector<Entry> (*entries)(const ItemList&);
    // The item row: its text, then its sub-items, from the entry's cells.
    int textCell;
    std::vector<int> subItemCells;
};

const DetailKind& indexKind()
{
    static const DetailKind kind{QStringLiteral("Indexes"), CompareIcon::Index,
                                 {QStringLiteral("Index Table"), QStringLiteral("Index Column")},
                                 QStringLiteral("Indexes"), indexEntries, 1, {0, 2}};
    return kind;
}

const DetailKind& constraintKind()
{
    static const DetailKind kind{QStringLiteral("Constraints"), CompareIcon::Constraint,
                                 {QStringLiteral("Constraint Table"), QStringLiteral("Constraint Check")},
                                 QStringLiteral("Constraints"), constraintEntries, 1, {0, 2}};
    return kind;
}

const DetailKind& foreignKeyKind()
{
    static const DetailKind kind{QStringLiteral("Foreign Keys"), CompareIcon::Foreign,
                                 {QStringLiteral("Foreign Table"), QStringLiteral("Foreign Column"),
                                  QStringLiteral("Reference Table"), QStringLiteral("Reference Column")},
                                 QStringLiteral("Foreign keys"), foreignKeyEntries, 0, {1, 2, 3, 4}};
    return kind;
}

const QStringList& tableHeadingSubItems()
{
    static const QStringList subItems = {QStringLiteral("Data type"), QStringLiteral("Nullable"),
                                         QStringLiteral("Foreign key")};
    return subItems;
}

// Half the row count, halves to the even neighbour.
qint64 halfToEven(qint64 rows)
{
    const qint64 half = rows / 2;
    if (rows % 2 == 0)
        return half;
    return (half % 2 == 0) ? half : half + 1;
}

} // namespace

// One run of CompareDatabases: the result lists, the progress, the source and the clock.
class CompareEngine::Run {
public:
    Run(CompareEngine& engine, ItemList& lvSystem1, ItemList& lvSystem2, CompareProgress& progress,
        CompareSource& source)
        : m_engine(engine)
        , m_lists{&lvSystem1, &lvSystem2}
        , m_progress(progress)
        , m_source(source)
        , m_holders{engine.m_holders[0].get(), engine.m_holders[1].get()}
        , m_conns{&engine.m_conn1, &engine.m_conn2}
    {
        m_lastYield = Clock::now();
    }

    void run(const QString& strSystem1, const QString& strSystem2);
    // Yields when the budget is spent; for the source while it waits.
    void yieldIfDue();
    CompareStatistics::Duration sourceTime() const { return m_sourceTime; }
    void finishGap();
    // Tells the progress how long the servers have been silent.
    void showSilence(std::chrono::milliseconds silence);
    // The result lists announce their new rows at each yield and at the end, not row by row.
    void beginBatch();
    void endBatch();

private:
    bool stopped() const
    {
        return m_engine.m_abandoned || m_engine.m_values.UserCancelled || m_source.failed();
    }
    // A test of UserCancelled where the window's walks have one: yield when the budget is spent
    // (or always when asked), then tell whether the run must stop.
    bool stopHere(bool yieldAnyway = false);
    void yieldNow();

    // Writes, never after abandon().
    void addRow(int side, const QString& text, CompareIcon icon, const QStringList& subItems);
    void addRow(int side, const std::array<QStringView, 5>& cells, CompareIcon icon, int count = 4);
    void update(StepKind kind, const QString& text);

    template <typename F>
    void timedSource(F&& call);

    void initProgressForm(const QString& strSystem1, const QString& strSystem2);
    void compareDetail(const DetailKind& kind);
    void compareObjects(ObjectKind kind);
    void writeDetailItem(int side, const DetailKind& kind, const Entry& entry, CompareIcon icon);
    void compareTableNames();
    void compareTableColumns();
    // The table fields of one side's connection object: the table's name and its owner.
    void setTable(int side, const QString& owner, const QString& name)
    {
        m_conns[size_t(side)]->setTable(name);
        m_conns[size_t(side)]->setTableOwner(owner);
    }
    bool allTablesMode() const { return m_conns[0]->getTable().toUpper() == AllTables; }

    CompareEngine& m_engine;
    std::array<ItemList*, 2> m_lists;
    CompareProgress& m_progress;
    CompareSource& m_source;
    std::array<ItemList*, 2> m_holders;
    std::array<DBConnection*, 2> m_conns;
    Clock::time_point m_lastYield;
    // Tests of UserCancelled since the clock was last read.
    int m_untimedTests = 0;
    bool m_batching = false;
    CompareStatistics::Duration m_sourceTime{0};
    qint32 m_silentSeconds = 0;
    // The entries of the current table pair, kept for their room.
    std::array<std::vector<Entry>, 2> m_columnEntries;
};

void CompareEngine::Run::beginBatch()
{
    if (m_batching || m_engine.m_abandoned)
        return;
    m_batching = true;
    for (ItemList* list : m_lists)
        list->beginUpdate();
}

void CompareEngine::Run::endBatch()
{
    if (!m_batching)
        return;
    m_batching = false;
    for (ItemList* list : m_lists)
        list->endUpdate();
}

void CompareEngine::Run::yieldNow()
{
    CompareStatistics& stats = m_engine.m_statistics;
    const Clock::time_point start = Clock::now();
    stats.longestGap = std::max<CompareStatistics::Duration>(stats.longestGap, start - m_lastYield);
    // What the views show during the yield is every row written so far.
    const bool batching = m_batching;
    endBatch();
    if (m_engine.m_yield)
        m_engine.m_yield();
    if (batching)
        beginBatch();
    m_lastYield = Clock::now();
    m_untimedTests = 0;
    stats.yielding += m_lastYield - start;
    ++stats.yields;
}

void CompareEngine::Run::yieldIfDue()
{
    if (m_engine.m_abandoned)
        return;
    // The source waits in slices of a few milliseconds and the thread has nothing else to do:
    // at half the budget, so that the last slice does not carry the gap past the budget.
    if (Clock::now() - m_lastYield >= m_engine.m_tuning.yieldInterval / 2)
        yieldNow();
}

void CompareEngine::Run::showSilence(std::chrono::milliseconds silence)
{
    if (m_engine.m_abandoned)
        return;
    // A moment's wait is no news; past it, the seconds count up towards the time-out.
    const qint32 seconds = silence >= std::chrono::seconds(2) ? qint32(silence.count() / 1000) : 0;
    if (seconds == m_silentSeconds)
        return;
    m_silentSeconds = seconds;
    m_progress.waitingForServer(seconds, qint32(m_engine.m_tuning.statementTimeout.count()));
}

void CompareEngine::Run::finishGap()
{
    CompareStatistics& stats = m_engine.m_statistics;
    stats.longestGap = std::max<CompareStatistics::Duration>(stats.longestGap, Clock::now() - m_lastYield);
}

bool CompareEngine::Run::stopHere(bool yieldAnyway)
{
    if (stopped())
        return true;
    // A test costs far less than a microsecond: the clock is read at every eighth, which keeps
    // the gap between two yields within the budget plus a few microseconds.
    const bool noBudget = m_engine.m_tuning.yieldInterval.count() <= 0;
    if (yieldAnyway || noBudget || ++m_untimedTests >= 8) {
        m_untimedTests = 0;
        if (yieldAnyway || noBudget
            || Clock::now() - m_lastYield >= m_engine.m_tuning.yieldInterval)
            yieldNow();
    }
    return stopped();
}

void CompareEngine::Run::addRow(int side, const QString& text, CompareIcon icon,
                                const QStringList& subItems)
{
    if (m_engine.m_abandoned)
        return;
    // The whole row at once: one record, never moved by later cells.
    std::array<QString, 5> cells;
    cells[0] = text;
    const qsizetype count = std::min<qsizetype>(subItems.size(), 4);
    for (qsizetype j = 0; j < count; ++j)
        cells[size_t(j + 1)] = subItems[j];
    m_lists[size_t(side)]->addRow(std::span<const QString>(cells.data(), size_t(count + 1)), int(icon));
}

void CompareEngine::Run::addRow(int side, const std::array<QStringView, 5>& cells, CompareIcon icon,
                                int count)
{
    if (!m_engine.m_abandoned)
        m_lists[size_t(side)]->addRow(std::span<const QStringView>(cells.data(), size_t(count)),
                                      int(icon));
}

void CompareEngine::Run::update(StepKind kind, const QString& text)
{
    if (!m_engine.m_abandoned)
        m_progress.UpdateForm(kind, text);
}

template <typename F>
void CompareEngine::Run::timedSource(F&& call)
{
    const Clock::time_point start = Clock::now();
    const CompareStatistics::Duration yieldedBefore = m_engine.m_statistics.yielding;
    call();
    showSilence(std::chrono::milliseconds(0));
    // Yields made while the source waited count as yields, not as fetching.
    m_sourceTime += (Clock::now() - start) - (m_engine.m_statistics.yielding - yieldedBefore);
}

void CompareEngine::Run::run(const QString& strSystem1, const QString& strSystem2)
{
    // The dialog comes at once, so that the user sees the run and can cancel it while the
    // servers are asked; its counts follow once the lists have arrived.
    if (!m_engine.m_abandoned)
        m_progress.showProgress();

    const QStringList captions = {QStringLiteral("Names"), QStringLiteral("Attribute"),
                                  QStringLiteral("Attribute"), QStringLiteral("Attribute"),
                                  QStringLiteral("Attribute")};
    for (ItemList* list : m_lists)
        for (const QString& caption : captions)
            list->addColumn(caption);

    for (ItemList* holder : m_holders) {
        holder->clearColumns();
        holder->clearRows();
    }
    if (m_engine.m_options.any())
        timedSource([&] { m_source.fetchDetails(*m_holders[0], *m_holders[1]); });
    m_engine.m_objects[0].clear();
    m_engine.m_objects[1].clear();
    m_engine.m_objectPairs.clear();
    if (m_engine.m_options.anyObjects()) {
        QList<ObjectKind> kinds;
        for (const ObjectKind kind : AllObjectKinds)
            if (m_engine.m_options.compareObjects(kind))
                kinds << kind;
        timedSource(
            [&] { m_source.fetchObjects(kinds, m_engine.m_objects[0], m_engine.m_objects[1]); });
    }

    for (int side = 0; side < 2; ++side) {
        m_engine.m_names[side].clear();
        m_engine.m_owners[side].clear();
        m_engine.m_marks[side].clear();
    }
    if (allTablesMode()) {
        timedSource([&] {
            m_source.fetchTableNames(m_engine.m_names[0], m_engine.m_names[1]);
            m_source.tableOwners(m_engine.m_owners[0], m_engine.m_owners[1]);
        });
        for (int side = 0; side < 2; ++side) {
            m_engine.m_marks[side] = QList<int>(m_engine.m_names[side].size(), 0);
            // Owners that do not match the names one for one are no owners.
            if (m_engine.m_owners[side].size() != m_engine.m_names[side].size())
                m_engine.m_owners[side] = QStringList(m_engine.m_names[side].size(), QString());
        }
    }

    initProgressForm(strSystem1, strSystem2);

    // The detail comparisons read the detail holders before the table comparison reuses them.
    if (m_engine.m_options.compareIndex)
        compareDetail(indexKind());
    if (m_engine.m_options.compareConstraint)
        compareDetail(constraintKind());
    if (m_engine.m_options.compareForeignKey)
        compareDetail(foreignKeyKind());
    for (const ObjectKind kind : AllObjectKinds)
        if (m_engine.m_options.compareObjects(kind))
            compareObjects(kind);

    if (allTablesMode()) {
        compareTableNames();
    } else {
        // One pair, whatever their names.
        QList<TableRef> plan1;
        QList<TableRef> plan2;
        if (!m_conns[0]->getTable().isEmpty())
            plan1 << m_conns[0]->getTableRef();
        if (!m_conns[1]->getTable().isEmpty())
            plan2 << m_conns[1]->getTableRef();
        timedSource([&] { m_source.planTables(plan1, plan2); });
        compareTableColumns();
    }

    if (!stopped())
        update(StepKind::Finished, QStringLiteral("Finished"));
}

void CompareEngine::Run::initProgressForm(const QString& strSystem1, const QString& strSystem2)
{
    const qint64 half = halfToEven(m_holders[0]->rowCount());
    qint64 names = 5 * (qint64(m_engine.m_names[0].size()) + qint64(m_engine.m_names[1].size()));
    if (names == 0)
        names = 1;
    // Objects add one step each; without them the estimate is the window's own.
    const qint64 objects = qint64(m_engine.m_objects[0].size() + m_engine.m_objects[1].size());
    const qint64 needed =
        std::min<qint64>(3 * half + names + objects, std::numeric_limits<qint32>::max());
    if (m_engine.m_abandoned)
        return;
    m_progress.SetNumberNeed(qint32(needed));
    m_progress.InitFormLables(strSystem1, strSystem2);
}

void CompareEngine::Run::writeDetailItem(int side, const DetailKind& kind, const Entry& entry,
                                         CompareIcon icon)
{
    std::array<QStringView, 5> cells;
    cells[0] = entry.cells[size_t(kind.textCell)];
    for (size_t j = 0; j < kind.subItemCells.size(); ++j)
        cells[j + 1] = entry.cells[size_t(kind.subItemCells[j])];
    addRow(side, cells, icon, int(kind.subItemCells.size()) + 1);
}

// Every entry of one side is looked for among the other side's entries; each equal partner
// gives a row and a step, an entry without partner one unmatched row. The window's walk yields at
// each step of the inner walk, so it stops before an entry only when the other holder has rows.
void CompareEngine::Run::compareDetail(const DetailKind& kind)
{
    if (m_engine.m_abandoned)
        return;
    addRow(0, kind.heading, kind.icon, kind.headingSubItems);
    addRow(1, kind.heading, kind.icon, kind.headingSubItems);

    const std::array<std::vector<Entry>, 2> entries = {kind.entries(*m_holders[0]),
                                                       kind.entries(*m_holders[1])};
    // Check texts compared as T-SQL when asked: the entries compared carry the text's
    // normalised form, the rows written the text itself.
    std::array<std::vector<QString>, 2> forms;
    std::array<std::vector<Entry>, 2> compared;
    const bool asSql = &kind == &constraintKind() && m_engine.m_options.ignoreComments;
    if (asSql) {
        SqlTextRules rules;
        rules.ignoreComments = true;
        for (size_t side = 0; side < 2; ++side) {
            forms[side].reserve(entries[side].size());
            for (const Entry& entry : entries[side]) {
                forms[side].push_back(
                    SqlNormalizer::expressionForm(entry.cells[2].toString(), rules));
                compared[side].push_back(
                    makeEntry({entry.cells[0], entry.cells[1], forms[side].back()}));
            }
        }
    }
    const std::array<std::vector<Entry>, 2>& keys = asSql ? compared : entries;
    for (int side = 0; side < 2; ++side) {
        const int other = 1 - side;
        const bool otherHasRows = m_holders[size_t(other)]->rowCount() > 0;
        const PartnerCounts partners(keys[size_t(other)]);
        for (size_t e = 0; e < entries[size_t(side)].size(); ++e) {
            const Entry& entry = entries[size_t(side)][e];
            if (otherHasRows && stopHere())
                return;
            const qint64 count = partners.of(keys[size_t(side)][e]);
            for (qint64 i = 0; i < count; ++i) {
                writeDetailItem(side, kind, entry, CompareIcon::Matched);
                if (side == 0)
                    update(StepKind::Matched, kind.progressText);
                else
                    update(StepKind::PartnerCounted, QString());
            }
            if (count == 0) {
                writeDetailItem(side, kind, entry, CompareIcon::Unmatched);
                update(StepKind::Unmatched, kind.progressText);
            }
        }
    }
}

// Each object of one side gets one row: Matched when the other side has it with the same
// definition. Steps as the detail comparisons count them: a pair once from system 1, an object
// without an equal partner once on its own side.
void CompareEngine::Run::compareObjects(ObjectKind kind)
{
    if (m_engine.m_abandoned)
        return;
    const QString heading = ObjectKinds::heading(kind);
    QStringList headingSubItems = {QStringLiteral("Definition")};
    if (kind == ObjectKind::Trigger)
        headingSubItems << QStringLiteral("Table");
    addRow(0, heading, compareIconOf(kind), headingSubItems);
    addRow(1, heading, compareIconOf(kind), headingSubItems);

    SqlTextRules rules;
    rules.ignoreComments = m_engine.m_options.ignoreComments;
    std::vector<ObjectPair> pairs =
        ObjectPairing::pair(kind, m_engine.m_objects[0], m_engine.m_objects[1], rules);
    const size_t first = m_engine.m_objectPairs.size();
    for (ObjectPair& pair : pairs)
        m_engine.m_objectPairs.push_back(std::move(pair));
    for (int side = 0; side < 2; ++side) {
        for (size_t p = first; p < m_engine.m_objectPairs.size(); ++p) {
            ObjectPair& pair = m_engine.m_objectPairs[p];
            const SchemaObject* object = pair.side(side);
            if (!object)
                continue;
            if (stopHere())
                return;
            QStringList subItems = {pair.state(side)};
            if (kind == ObjectKind::Trigger)
                subItems << object->parent;
            pair.rows[side] = m_lists[size_t(side)]->rowCount();
            addRow(side, object->displayName(),
                   pair.same ? CompareIcon::Matched : CompareIcon::Unmatched, subItems);
            if (!pair.same)
                update(StepKind::Unmatched, heading);
            else
                update(side == 0 ? StepKind::Matched : StepKind::PartnerCounted,
                       side == 0 ? heading : QString());
        }
    }
}

// Tables pair by exact name, each system-1 entry with the first system-2 entry of its name and
// owner, else the first of its name; then the unpaired tables of system 1, then those of
// system 2. Without owners (or with one owner per name) that is the first entry of the name.
void CompareEngine::Run::compareTableNames()
{
    if (m_engine.m_abandoned)
        return;
    QStringList& names1 = m_engine.m_names[0];
    QStringList& names2 = m_engine.m_names[1];
    const QStringList& owners1 = m_engine.m_owners[0];
    const QStringList& owners2 = m_engine.m_owners[1];
    QList<int>& marks1 = m_engine.m_marks[0];
    QList<int>& marks2 = m_engine.m_marks[1];
    if (names1.isEmpty())
        addRow(0, QStringLiteral("Table: None defined"), CompareIcon::Table, tableHeadingSubItems());
    if (names2.isEmpty())
        addRow(1, QStringLiteral("Table: None defined"), CompareIcon::Table, tableHeadingSubItems());
    if (names1.isEmpty() && names2.isEmpty())
        return;

    QHash<QString, qsizetype> firstOf2;
    firstOf2.reserve(names2.size());
    for (qsizetype j = names2.size() - 1; j >= 0; --j)
        firstOf2.insert(names2[j], j);
    // The same by owner and name, for the names that occur under several owners.
    const auto ownedKey = [](const QString& owner, const QString& name) {
        return owner + QChar(0) + name;
    };
    QHash<QString, qsizetype> firstOwned2;
    {
        QHash<QString, int> occurrences;
        for (const QString& name : names2)
            ++occurrences[name];
        for (qsizetype j = names2.size() - 1; j >= 0; --j)
            if (occurrences.value(names2[j]) > 1)
                firstOwned2.insert(ownedKey(owners2[j], names2[j]), j);
    }
    // The partner of system-1 entry i, or -1.
    const auto partnerOf = [&](qsizetype i) -> qsizetype {
        const auto found = firstOf2.constFind(names1[i]);
        if (found == firstOf2.constEnd())
            return -1;
        if (!firstOwned2.isEmpty()) {
            const auto owned = firstOwned2.constFind(ownedKey(owners1[i], names1[i]));
            if (owned != firstOwned2.constEnd())
                return *owned;
        }
        return *found;
    };
    const auto refOf = [](const QStringList& owners, const QStringList& names, qsizetype i) {
        return TableRef(owners[i], names[i]);
    };

    // The definitions the passes below will ask for, in their order, so the source can fetch
    // them ahead.
    {
        QList<TableRef> plan1;
        QList<TableRef> plan2;
        std::vector<char> paired1(size_t(names1.size()), 0);
        std::vector<char> paired2(size_t(names2.size()), 0);
        for (qsizetype i = 0; i < names1.size(); ++i) {
            const qsizetype found = partnerOf(i);
            if (found < 0)
                continue;
            plan1 << refOf(owners1, names1, i);
            plan2 << refOf(owners2, names2, found);
            paired1[size_t(i)] = paired2[size_t(found)] = 1;
        }
        for (qsizetype i = 0; i < names1.size(); ++i)
            if (!paired1[size_t(i)])
                plan1 << refOf(owners1, names1, i);
        for (qsizetype j = 0; j < names2.size(); ++j)
            if (!paired2[size_t(j)])
                plan2 << refOf(owners2, names2, j);
        timedSource([&] { m_source.planTables(plan1, plan2); });
    }

    for (qsizetype i = 0; i < names1.size(); ++i) {
        const qsizetype found = partnerOf(i);
        if (stopHere(found >= 0))
            return;
        if (found < 0)
            continue;
        setTable(0, owners1[i], names1[i]);
        setTable(1, owners2[found], names2[found]);
        marks1[i] = 1;
        marks2[found] = 1;
        compareTableColumns();
    }
    for (qsizetype i = 0; i < names1.size(); ++i) {
        if (stopHere(marks1[i] != 1))
            return;
        if (marks1[i] == 1)
            continue;
        setTable(0, owners1[i], names1[i]);
        setTable(1, QString(), QString());
        compareTableColumns();
    }
    for (qsizetype j = 0; j < names2.size(); ++j) {
        if (stopHere(marks2[j] != 1))
            return;
        if (marks2[j] == 1)
            continue;
        setTable(1, owners2[j], names2[j]);
        setTable(0, QString(), QString());
        compareTableColumns();
    }
}

// The columns of the table pair named by the two table fields; an empty field: no table there.
void CompareEngine::Run::compareTableColumns()
{
    if (m_engine.m_abandoned)
        return;
    m_holders[0]->clearRows();
    m_holders[1]->clearRows();
    const std::array<QString, 2> tables = {m_conns[0]->getTable(), m_conns[1]->getTable()};
    QString label;
    for (int side = 0; side < 2; ++side) {
        if (tables[size_t(side)].isEmpty())
            continue;
        const TableRef table(m_conns[size_t(side)]->getTableOwner(), tables[size_t(side)]);
        timedSource([&] { m_source.fetchTable(side + 1, table, *m_holders[size_t(side)]); });
        addRow(side, QStringLiteral("Table: ") + tables[size_t(side)], CompareIcon::Table,
               tableHeadingSubItems());
        label = tables[size_t(side)];
    }
    const QString itemText = QStringLiteral("Table: ") + label;

    std::array<std::vector<Entry>, 2>& entries = m_columnEntries;
    columnEntries(*m_holders[0], entries[0]);
    columnEntries(*m_holders[1], entries[1]);
    for (int side = 0; side < 2; ++side) {
        const PartnerCounts partners(entries[size_t(1 - side)]);
        for (const Entry& entry : entries[size_t(side)]) {
            if (stopHere())
                return;
            const qint64 count = partners.of(entry);
            for (qint64 i = 0; i < count; ++i) {
                addRow(side, entry.cells, CompareIcon::Matched);
                update(side == 0 ? StepKind::Matched : StepKind::PartnerCounted, itemText);
            }
            if (count == 0) {
                addRow(side, entry.cells, CompareIcon::Unmatched);
                update(StepKind::Unmatched, itemText);
            }
        }
    }
}

CompareEngine::CompareEngine(DBConnection& DBConn1, DBConnection& DBConn2, ProgramValues& values,
                             MessageSink& sink)
    : m_conn1(DBConn1)
    , m_conn2(DBConn2)
    , m_values(values)
    , m_sink(sink)
{
    m_holders[0] = std::make_unique<ItemList>();
    m_holders[1] = std::make_unique<ItemList>();
}

CompareEngine::~CompareEngine() = default;

const ItemList& CompareEngine::ListView1() const
{
    return *m_holders[0];
}

const ItemList& CompareEngine::ListView2() const
{
    return *m_holders[1];
}

CompareOutcome CompareEngine::CompareDatabases(ItemList& lvSystem1, ItemList& lvSystem2,
                                               CompareProgress& progress,
                                               const QString& strSystem1, const QString& strSystem2)
{
    if (m_running)
        return CompareOutcome::Cancelled;
    m_running = true;
    m_statistics = CompareStatistics();
    const Clock::time_point start = Clock::now();

    std::unique_ptr<CatalogCompareSource> catalog;
    std::optional<Run> run;
    bool fault = false;
    try {
        CompareSource* source = m_source;
        if (source == nullptr) {
            catalog = std::make_unique<CatalogCompareSource>(
                m_conn1, m_conn2, m_sink, m_tuning, [&run, &catalog] {
                    if (!run)
                        return;
                    run->yieldIfDue();
                    if (catalog)
                        run->showSilence(catalog->silence());
                });
            catalog->setStopTest([this] { return m_abandoned || m_values.UserCancelled; });
            source = catalog.get();
        }
        run.emplace(*this, lvSystem1, lvSystem2, progress, *source);
        run->beginBatch();
        run->run(strSystem1, strSystem2);
        run->endBatch();
    } catch (const std::exception& failure) {
        fault = true;
        if (run)
            run->endBatch();
        ReportError(m_sink, failure, QStringLiteral("CompareDatabases"),
                    QStringLiteral("frmCompareResult"));
    }

    if (run)
        run->finishGap();
    m_statistics.total = Clock::now() - start;
    if (catalog) {
        catalog->addStatistics(m_statistics);
        m_statistics.fetchWait = catalog->waited();
    }
    if (run)
        m_statistics.engine = m_statistics.total - run->sourceTime() - m_statistics.yielding;
    const bool failed = fault || (catalog ? catalog->failed() : (m_source && m_source->failed()));
    // The workers end before the run returns.
    catalog.reset();
    m_running = false;

    if (failed)
        return CompareOutcome::Failed;
    if (m_abandoned || m_values.UserCancelled)
        return CompareOutcome::Cancelled;
    return CompareOutcome::Finished;
}

} // namespace kelvaro
