#include "core/report/CompareReportData.h"

#include "core/browser/ItemList.h"
#include "core/compare/CompareIcon.h"

#include <QSet>

#include <stdexcept>

namespace kelvaro {

namespace {

const QString TablePrefix = QStringLiteral("Table: ");
const QString NoTables = QStringLiteral("Table: None defined");

int iconOf(CompareIcon icon)
{
    return static_cast<int>(icon);
}

std::optional<ObjectKind> headingKind(int icon)
{
    for (const ObjectKind kind : AllObjectKinds)
        if (icon == int(compareIconOf(kind)))
            return kind;
    return std::nullopt;
}

} // namespace

bool isObjectKind(ReportKind kind)
{
    return int(kind) >= int(ReportKind::View);
}

ObjectKind objectKindOf(ReportKind kind)
{
    return static_cast<ObjectKind>(int(kind) - int(ReportKind::View));
}

ReportKind reportKindOf(ObjectKind kind)
{
    return static_cast<ReportKind>(int(ReportKind::View) + int(kind));
}

const ObjectPair* CompareReportData::objectOf(const ReportEntry& entry) const
{
    if (!m_input.objects || entry.object < 0 || entry.object >= int(m_input.objects->size()))
        return nullptr;
    return &(*m_input.objects)[size_t(entry.object)];
}

QString CompareReportData::definitionText(const ObjectPair& pair, int side)
{
    const SchemaObject* object = pair.side(side);
    return object ? ObjectPair::shownDefinition(*object) : QString();
}

bool CompareReportInput::allTables() const
{
    return sides[0].table.toUpper() == QLatin1String("(ALL TABLES)");
}

CompareReportData::CompareReportData(const CompareReportInput& input) : m_input(input)
{
    if (!m_input.system1 || !m_input.system2)
        throw std::invalid_argument("a comparison report needs both result lists");
    readSide(1);
    readSide(2);
    settleTables();
}

const ItemList& CompareReportData::list(int side) const
{
    return side == 1 ? *m_input.system1 : *m_input.system2;
}

// Each row is read by its icon: a Table icon opens a table (its columns follow), the three
// detail icons open their section, Matched and Unmatched rows are items of the open section.
void CompareReportData::readSide(int side)
{
    const ItemList& rows = list(side);
    QList<int>& rowEntry = m_rowEntry[side - 1];
    rowEntry.fill(-1, rows.rowCount());
    std::optional<ReportKind> section;
    QString table;
    const bool allTables = m_input.allTables();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const int icon = rows.icon(row);
        const QString text = rows.text(row);
        if (icon == iconOf(CompareIcon::Table)) {
            section = ReportKind::Column;
            ReportEntry entry;
            entry.side = side;
            entry.kind = ReportKind::Table;
            entry.row = row;
            const bool nextIsItem = row + 1 < rows.rowCount()
                                    && (rows.icon(row + 1) == iconOf(CompareIcon::Matched)
                                        || rows.icon(row + 1) == iconOf(CompareIcon::Unmatched));
            // A real table always brings at least one row (its columns or "<No Column Defined>").
            if (allTables && text == NoTables && !nextIsItem) {
                entry.status = ReportStatus::None;
                table.clear();
            } else {
                table = text.startsWith(TablePrefix) ? text.mid(TablePrefix.size()) : text;
                entry.name = table;
                entry.table = table;
                entry.status = ReportStatus::Unmatched;  // settled once both sides are read
            }
            rowEntry[row] = int(m_entries.size());
            m_entries.push_back(entry);
            continue;
        }
        if (icon == iconOf(CompareIcon::Index)) {
            section = ReportKind::Index;
            continue;
        }
        if (icon == iconOf(CompareIcon::Constraint)) {
            section = ReportKind::Constraint;
            continue;
        }
        if (icon == iconOf(CompareIcon::Foreign)) {
            section = ReportKind::ForeignKey;
            continue;
        }
        if (const auto kind = headingKind(icon)) {
            section = reportKindOf(*kind);
            continue;
        }
        const bool matched = icon == iconOf(CompareIcon::Matched);
        if (!matched && icon != iconOf(CompareIcon::Unmatched))
            continue;  // not a row the engine writes
        ReportEntry entry;
        entry.side = side;
        entry.kind = section.value_or(ReportKind::Column);
        entry.status = matched ? ReportStatus::Matched : ReportStatus::Unmatched;
        entry.name = text;
        entry.row = row;
        switch (entry.kind) {
        case ReportKind::Column:
            entry.table = table;
            entry.detail = {rows.subItem(row, 1), rows.subItem(row, 2), rows.subItem(row, 3)};
            break;
        case ReportKind::Index:
        case ReportKind::Constraint:
            entry.table = rows.subItem(row, 1);
            entry.detail = {rows.subItem(row, 2)};
            break;
        case ReportKind::ForeignKey:
            entry.table = rows.subItem(row, 1);
            entry.detail = {rows.subItem(row, 2), rows.subItem(row, 3), rows.subItem(row, 4)};
            break;
        case ReportKind::Table:
            break;
        case ReportKind::View:
        case ReportKind::Procedure:
        case ReportKind::Function:
        case ReportKind::Trigger:
            entry.table = rows.subItem(row, 2);
            entry.detail = {rows.subItem(row, 1)};
            if (m_input.objects)
                for (size_t p = 0; p < m_input.objects->size(); ++p)
                    if ((*m_input.objects)[p].rows[side - 1] == row) {
                        entry.object = int(p);
                        break;
                    }
            break;
        }
        rowEntry[row] = int(m_entries.size());
        m_entries.push_back(entry);
    }
}

// A table is matched when the other side shows a table of the same name (the engine pairs by
// exact name), or, in a single-table run, when the other side shows its table at all.
void CompareReportData::settleTables()
{
    QSet<QString> names[2];
    bool any[2] = {false, false};
    for (const ReportEntry& entry : m_entries)
        if (entry.kind == ReportKind::Table && entry.status != ReportStatus::None) {
            names[entry.side - 1].insert(entry.name);
            any[entry.side - 1] = true;
        }
    const bool allTables = m_input.allTables();
    for (ReportEntry& entry : m_entries) {
        if (entry.kind != ReportKind::Table || entry.status == ReportStatus::None)
            continue;
        const int other = entry.side == 1 ? 1 : 0;
        const bool paired = allTables ? names[other].contains(entry.name) : any[other];
        entry.status = paired ? ReportStatus::Matched : ReportStatus::Unmatched;
    }
    for (const ReportEntry& entry : m_entries) {
        Count& count = m_counts[static_cast<int>(entry.kind)];
        if (entry.status == ReportStatus::Matched)
            ++count.matched[entry.side - 1];
        else if (entry.status == ReportStatus::Unmatched)
            ++count.unmatched[entry.side - 1];
    }
    for (int side = 1; side <= 2; ++side) {
        const ItemList& rows = list(side);
        QList<bool>& shown = m_rowShown[side - 1];
        shown.fill(false, rows.rowCount());
        int tableRow = -1;
        for (int row = 0; row < rows.rowCount(); ++row) {
            const ReportEntry* entry = entryAt(side, row);
            if (!entry) {
                const int icon = rows.icon(row);
                // Detail headings always show, so an empty section reads as "nothing differs".
                shown[row] =
                    icon == iconOf(CompareIcon::Index) || icon == iconOf(CompareIcon::Constraint)
                    || icon == iconOf(CompareIcon::Foreign) || headingKind(icon).has_value();
                if (shown[row])
                    tableRow = -1;
                continue;
            }
            const bool visible = !m_input.differencesOnly || entry->status != ReportStatus::Matched;
            if (entry->kind == ReportKind::Table) {
                tableRow = row;
                shown[row] = visible;
                continue;
            }
            shown[row] = visible;
            if (visible && entry->kind == ReportKind::Column && tableRow >= 0)
                shown[tableRow] = true;
        }
    }
}

std::vector<const ReportEntry*> CompareReportData::shownEntries() const
{
    std::vector<const ReportEntry*> out;
    out.reserve(m_entries.size());
    for (const ReportEntry& entry : m_entries)
        if (!m_input.differencesOnly || entry.status != ReportStatus::Matched)
            out.push_back(&entry);
    return out;
}

const ReportEntry* CompareReportData::entryAt(int side, int row) const
{
    const QList<int>& rowEntry = m_rowEntry[side - 1];
    if (row < 0 || row >= rowEntry.size() || rowEntry[row] < 0)
        return nullptr;
    return &m_entries[rowEntry[row]];
}

bool CompareReportData::rowShown(int side, int row) const
{
    if (side < 1 || side > 2)
        return false;
    const QList<bool>& shown = m_rowShown[side - 1];
    return row >= 0 && row < shown.size() && shown[row];
}

int CompareReportData::matched() const
{
    int sum = 0;
    for (int kind = 0; kind < ReportKindCount; ++kind)
        if (kind != static_cast<int>(ReportKind::Table))
            sum += m_counts[kind].matched[0];
    return sum;
}

int CompareReportData::unmatched() const
{
    int sum = 0;
    for (int kind = 0; kind < ReportKindCount; ++kind)
        if (kind != static_cast<int>(ReportKind::Table))
            sum += m_counts[kind].unmatched[0] + m_counts[kind].unmatched[1];
    return sum;
}

bool CompareReportData::hasDifferences() const
{
    for (const Count& count : m_counts)
        if (count.unmatched[0] || count.unmatched[1])
            return true;
    return false;
}

QString CompareReportData::kindName(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Table: return QStringLiteral("table");
    case ReportKind::Column: return QStringLiteral("column");
    case ReportKind::Index: return QStringLiteral("index");
    case ReportKind::Constraint: return QStringLiteral("constraint");
    case ReportKind::ForeignKey: return QStringLiteral("foreign-key");
    case ReportKind::View:
    case ReportKind::Procedure:
    case ReportKind::Function:
    case ReportKind::Trigger:
        return ObjectKinds::name(objectKindOf(kind));
    }
    return QString();
}

QString CompareReportData::statusName(ReportStatus status)
{
    switch (status) {
    case ReportStatus::Matched: return QStringLiteral("matched");
    case ReportStatus::Unmatched: return QStringLiteral("unmatched");
    case ReportStatus::None: return QStringLiteral("none");
    }
    return QString();
}

QStringList CompareReportData::kindDetail(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Table: return {};
    case ReportKind::Column:
        return {QStringLiteral("Data type"), QStringLiteral("Nullable"), QStringLiteral("Foreign key")};
    case ReportKind::Index: return {QStringLiteral("Index Column")};
    case ReportKind::Constraint: return {QStringLiteral("Constraint Check")};
    case ReportKind::ForeignKey:
        return {QStringLiteral("Foreign Column"), QStringLiteral("Reference Table"),
                QStringLiteral("Reference Column")};
    case ReportKind::View:
    case ReportKind::Procedure:
    case ReportKind::Function:
    case ReportKind::Trigger:
        return {QStringLiteral("Definition")};
    }
    return {};
}

QString CompareReportData::title(int side) const
{
    const CompareReportSide& s = m_input.sides[side - 1];
    return s.server + QStringLiteral(" - ") + s.database + QStringLiteral(" - ") + s.table;
}

} // namespace kelvaro
