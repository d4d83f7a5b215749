#pragma once
#include "core/report/CompareReportInput.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace kelvaro {

// What a row of a result list stands for, read back from its text and icon and from the heading
// above it. Written out as "table", "column", "index", "constraint", "foreign-key", "view",
// "procedure", "function", "trigger".
enum class ReportKind {
    Table,
    Column,
    Index,
    Constraint,
    ForeignKey,
    View,
    Procedure,
    Function,
    Trigger
};
inline constexpr int ReportKindCount = 9;
// The kinds a run without views, procedures, functions and triggers has.
inline constexpr int TableReportKindCount = 5;
bool isObjectKind(ReportKind kind);
ObjectKind objectKindOf(ReportKind kind); // for an object kind only
ReportKind reportKindOf(ObjectKind kind);

// "matched": a column, index, constraint or foreign key with an equal partner on the other side,
// or a table present on both sides (paired by name, or the two tables of a single-table run);
// "unmatched": no partner; "none": the "Table: None defined" row of a side without tables.
enum class ReportStatus { Matched, Unmatched, None };

struct ReportEntry {
    int side = 1;            // 1 or 2
    ReportKind kind = ReportKind::Column;
    QString table;           // the table the item belongs to (a foreign key: its foreign table)
    QString name;            // column, index, constraint, foreign key or table name
    QStringList detail;      // the row's other cells, in the window's order (see kindDetail)
    ReportStatus status = ReportStatus::Unmatched;
    int row = -1;            // the row in its result list
    // A view, procedure, function or trigger: its pair in CompareReportInput::objects, -1 none.
    // Its name is owner.name outside dbo, its table a trigger's table, its detail the state of
    // its definition ("Same", "Changed", ...).
    int object = -1;
};

// The result lists read as entries, with the counts, shared by all report writers so that every
// format says the same. Heading rows of the detail comparisons ("Indexes", "Constraints",
// "Foreign Keys") are sections, not entries; table headings are entries of kind table.
class CompareReportData {
public:
    struct Count {
        int matched[2] = {0, 0};
        int unmatched[2] = {0, 0};
    };

    explicit CompareReportData(const CompareReportInput& input);

    const CompareReportInput& input() const { return m_input; }
    const ItemList& list(int side) const;   // side 1 or 2
    // Every entry of both sides: side 1's in list order, then side 2's.
    const std::vector<ReportEntry>& entries() const { return m_entries; }
    // The entries a report shows: all of them, or without the matched ones when the input asks
    // for differences only.
    std::vector<const ReportEntry*> shownEntries() const;
    // The entry a result-list row stands for; null for a section heading or a row the engine
    // never writes.
    const ReportEntry* entryAt(int side, int row) const;
    // Whether the HTML report shows that row (side 1 or 2): entries as shownEntries(), detail
    // headings always, a table heading when it is shown itself or something below it is.
    bool rowShown(int side, int row) const;

    const Count& count(ReportKind kind) const { return m_counts[static_cast<int>(kind)]; }
    // The progress dialog's counters: items of system 1 with a partner (each pair once), items
    // without one on either side. Tables are not items; their pairing is count(Table).
    int matched() const;
    int unmatched() const;
    // Anything unmatched, a table on one side only included.
    bool hasDifferences() const;

    // "table", "column", "index", "constraint", "foreign-key".
    static QString kindName(ReportKind kind);
    // "matched", "unmatched", "none".
    static QString statusName(ReportStatus status);
    // The captions of an entry's detail cells: a column's "Data type", "Nullable",
    // "Foreign key"; an index's "Index Column"; a constraint's "Constraint Check"; a foreign
    // key's "Foreign Column", "Reference Table", "Reference Column"; none for a table.
    static QStringList kindDetail(ReportKind kind);
    // The side's server, database and table joined by " - ", as the window's titles join them.
    QString title(int side) const;
    // The pair an entry stands for; null for any other entry or without objects in the input.
    const ObjectPair* objectOf(const ReportEntry& entry) const;
    // The text of one side of a pair (0 or 1) as the reports show it: the definition, its
    // placeholder, or a null text where that side has no such object.
    static QString definitionText(const ObjectPair& pair, int side);

private:
    void readSide(int side);
    void settleTables();

    CompareReportInput m_input;
    std::vector<ReportEntry> m_entries;
    std::array<QList<int>, 2> m_rowEntry;     // per side: entry index of each row, -1 none
    std::array<QList<bool>, 2> m_rowShown;
    std::array<Count, ReportKindCount> m_counts;
};

} // namespace kelvaro
