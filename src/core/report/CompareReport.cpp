#include "core/report/CompareReport.h"

#include "core/browser/ListText.h"
#include "core/browser/SafeFile.h"
#include "core/browser/VisibleText.h"
#include "core/report/CompareReportData.h"
#include "core/report/ReportStream.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kelvaro {

namespace {

QString outcomeName(CompareOutcome outcome)
{
    switch (outcome) {
    case CompareOutcome::Finished: return QStringLiteral("finished");
    case CompareOutcome::Cancelled: return QStringLiteral("cancelled");
    case CompareOutcome::Failed: return QStringLiteral("failed");
    }
    return QString();
}

// The line a report of a run that did not finish starts with; empty for a whole result.
QString incompleteLine(const CompareReportData& data)
{
    switch (data.input().outcome) {
    case CompareOutcome::Finished: return QString();
    case CompareOutcome::Cancelled:
        return QStringLiteral("Incomplete: the comparison was cancelled; %1 matched, %2 unmatched so far")
            .arg(data.matched())
            .arg(data.unmatched());
    case CompareOutcome::Failed:
        return QStringLiteral("Incomplete: the comparison failed; %1 matched, %2 unmatched so far")
            .arg(data.matched())
            .arg(data.unmatched());
    }
    return QString();
}

QString runTime(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

QJsonArray stringArray(const QStringList& texts)
{
    QJsonArray out;
    for (const QString& text : texts)
        out.append(text);
    return out;
}

// Detail groups first as the window lists them (indexes, constraints, foreign keys), then the
// object kinds, then each table with its columns.
int textGroup(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Index: return 0;
    case ReportKind::Constraint: return 1;
    case ReportKind::ForeignKey: return 2;
    case ReportKind::View:
    case ReportKind::Procedure:
    case ReportKind::Function:
    case ReportKind::Trigger:
        return 3 + int(objectKindOf(kind));
    case ReportKind::Table:
    case ReportKind::Column:
        return 7;
    }
    return 8;
}

// One format into memory, for callers that want the bytes.
QByteArray inMemory(const CompareReportData& data, ReportFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CompareReport::write(buffer, data, format);
    return bytes;
}

} // namespace

QByteArray CompareReport::write(const CompareReportInput& input, ReportFormat format)
{
    return inMemory(CompareReportData(input), format);
}

bool CompareReport::write(QIODevice& device, const CompareReportData& data, ReportFormat format)
{
    ReportStream out(device);
    switch (format) {
    case ReportFormat::Html:
        html(data, out);
        break;
    case ReportFormat::Csv:
        csv(data, out);
        break;
    case ReportFormat::Json:
        json(data, out);
        break;
    case ReportFormat::Text:
        text(data, out);
        break;
    }
    out.flush();
    return !out.failed();
}

void CompareReport::save(const QString& fileName, const CompareReportInput& input, ReportFormat format)
{
    const CompareReportData data(input);
    SafeFile::write(fileName, [&](QIODevice& device) { write(device, data, format); });
}

QByteArray CompareReport::html(const CompareReportData& data)
{
    return inMemory(data, ReportFormat::Html);
}

QByteArray CompareReport::csv(const CompareReportData& data)
{
    return inMemory(data, ReportFormat::Csv);
}

QByteArray CompareReport::json(const CompareReportData& data)
{
    return inMemory(data, ReportFormat::Json);
}

QByteArray CompareReport::text(const CompareReportData& data)
{
    return inMemory(data, ReportFormat::Text);
}

void CompareReport::csv(const CompareReportData& data, ReportStream& out)
{
    // A run that compared objects carries both texts of each object in two more fields.
    const bool objects = data.input().options.anyObjects();
    out += objects
               ? QStringLiteral("side,kind,table,name,detail,status,definition1,definition2\r\n")
               : QStringLiteral("side,kind,table,name,detail,status\r\n");
    // A partial result says so in a row of its own, before the others.
    if (const QString incomplete = incompleteLine(data); !incomplete.isEmpty())
        out += QStringLiteral(",run,,,") + ListText::csvField(incomplete) + QLatin1Char(',')
               + outcomeName(data.input().outcome) + (objects ? QStringLiteral(",,") : QString())
               + QStringLiteral("\r\n");
    for (const ReportEntry* entry : data.shownEntries()) {
        const QString detail = entry->status == ReportStatus::None ? QStringLiteral("None defined")
                                                                  : entry->detail.join(QStringLiteral("; "));
        QString line = QString::number(entry->side) + QLatin1Char(',')
                       + CompareReportData::kindName(entry->kind) + QLatin1Char(',')
                       + ListText::csvField(entry->table) + QLatin1Char(',')
                       + ListText::csvField(entry->name) + QLatin1Char(',')
                       + ListText::csvField(detail) + QLatin1Char(',')
                       + CompareReportData::statusName(entry->status);
        if (objects) {
            const ObjectPair* pair = data.objectOf(*entry);
            for (int side = 0; side < 2; ++side)
                line += QLatin1Char(',')
                        + ListText::csvField(pair ? CompareReportData::definitionText(*pair, side)
                                                  : QString());
        }
        line += QStringLiteral("\r\n");
        out += line;
    }
}

void CompareReport::json(const CompareReportData& data, ReportStream& out)
{
    const CompareReportInput& input = data.input();
    QJsonObject root;
    root.insert(QStringLiteral("format"), QStringLiteral("kelvaroscan-compare"));
    root.insert(QStringLiteral("version"), JsonVersion);
    root.insert(QStringLiteral("startedAt"), runTime(input.startedAt));
    root.insert(QStringLiteral("outcome"), outcomeName(input.outcome));
    root.insert(QStringLiteral("complete"), input.outcome == CompareOutcome::Finished);
    root.insert(QStringLiteral("differencesOnly"), input.differencesOnly);
    root.insert(QStringLiteral("allTables"), input.allTables());
    QJsonObject options;
    options.insert(QStringLiteral("indexes"), input.options.compareIndex);
    options.insert(QStringLiteral("constraints"), input.options.compareConstraint);
    options.insert(QStringLiteral("foreignKeys"), input.options.compareForeignKey);
    // Present only when used, so a run without objects writes what it always wrote.
    const bool objects = input.options.anyObjects() || input.options.ignoreComments;
    if (objects) {
        options.insert(QStringLiteral("views"), input.options.compareViews);
        options.insert(QStringLiteral("procedures"), input.options.compareProcedures);
        options.insert(QStringLiteral("functions"), input.options.compareFunctions);
        options.insert(QStringLiteral("triggers"), input.options.compareTriggers);
        options.insert(QStringLiteral("ignoreComments"), input.options.ignoreComments);
    }
    root.insert(QStringLiteral("options"), options);
    QJsonObject filters;
    filters.insert(QStringLiteral("include"), stringArray(input.includePatterns));
    filters.insert(QStringLiteral("exclude"), stringArray(input.excludePatterns));
    root.insert(QStringLiteral("tableFilters"), filters);
    QJsonArray systems;
    for (int side = 1; side <= 2; ++side) {
        const CompareReportSide& s = input.sides[side - 1];
        QJsonObject system;
        system.insert(QStringLiteral("side"), side);
        system.insert(QStringLiteral("server"), s.server);
        system.insert(QStringLiteral("database"), s.database);
        system.insert(QStringLiteral("table"), s.table);
        systems.append(system);
    }
    root.insert(QStringLiteral("systems"), systems);

    QJsonObject summary;
    summary.insert(QStringLiteral("matched"), data.matched());
    summary.insert(QStringLiteral("unmatched"), data.unmatched());
    summary.insert(QStringLiteral("differences"), data.hasDifferences());
    QJsonObject kinds;
    for (int k = 0; k < (input.options.anyObjects() ? ReportKindCount : TableReportKindCount);
         ++k) {
        const auto kind = static_cast<ReportKind>(k);
        const CompareReportData::Count& count = data.count(kind);
        QJsonObject c;
        c.insert(QStringLiteral("matched"), QJsonArray{count.matched[0], count.matched[1]});
        c.insert(QStringLiteral("unmatched"), QJsonArray{count.unmatched[0], count.unmatched[1]});
        kinds.insert(CompareReportData::kindName(kind), c);
    }
    summary.insert(QStringLiteral("kinds"), kinds);
    root.insert(QStringLiteral("summary"), summary);

    // The rows go out one at a time between the other members, which are laid out (in key
    // order) around a placeholder as QJsonDocument lays out the whole. No member before "rows"
    // holds a name, so the first such text is the placeholder.
    const QString placeholder = QStringLiteral("\x01rows\x01");
    root.insert(QStringLiteral("rows"), placeholder);
    const QByteArray frame = QJsonDocument(root).toJson(QJsonDocument::Indented);
    const QByteArray quoted = QByteArrayLiteral("\"\\u0001rows\\u0001\"");
    const qsizetype at = frame.indexOf(quoted);
    out.writeBytes(frame.left(at));
    const std::vector<const ReportEntry*> shown = data.shownEntries();
    out.writeBytes(QByteArrayLiteral("[\n"));
    const QByteArray indent(8, ' ');
    bool first = true;
    for (const ReportEntry* entry : shown) {
        QJsonObject row;
        row.insert(QStringLiteral("side"), entry->side);
        row.insert(QStringLiteral("kind"), CompareReportData::kindName(entry->kind));
        row.insert(QStringLiteral("table"), entry->table);
        row.insert(QStringLiteral("name"), entry->name);
        row.insert(QStringLiteral("detail"), stringArray(entry->detail));
        row.insert(QStringLiteral("status"), CompareReportData::statusName(entry->status));
        if (const ObjectPair* pair = data.objectOf(*entry)) {
            QJsonArray definitions;
            for (int side = 0; side < 2; ++side) {
                const QString text = CompareReportData::definitionText(*pair, side);
                definitions.append(pair->side(side) ? QJsonValue(text)
                                                    : QJsonValue(QJsonValue::Null));
            }
            row.insert(QStringLiteral("definitions"), definitions);
        }
        // An element of an array two levels in: each line of the object indented by two
        // levels (strings carry no raw line breaks in JSON), elements parted by ",\n".
        QByteArray element = QJsonDocument(row).toJson(QJsonDocument::Indented);
        element.chop(1); // the document's closing line break
        element.replace('\n', "\n" + indent);
        out.writeBytes((first ? QByteArray() : QByteArrayLiteral(",\n")) + indent + element);
        first = false;
    }
    out.writeBytes(shown.empty() ? QByteArrayLiteral("    ]") : QByteArrayLiteral("\n    ]"));
    out.writeBytes(frame.mid(at + quoted.size()));
}

QString CompareReport::textField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += QLatin1String("\\\\");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (VisibleText::isHidden(u))
            out += VisibleText::escape(u);
        else if ((u >= 0x80 && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u{%1}").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void CompareReport::text(const CompareReportData& data, ReportStream& out)
{
    std::vector<const ReportEntry*> differences;
    for (const ReportEntry& entry : data.entries()) {
        if (entry.status != ReportStatus::Unmatched)
            continue;
        // An object both sides have but differ in is one line, from system 1's entry.
        const ObjectPair* pair = data.objectOf(entry);
        if (entry.side == 2 && pair && pair->side(0))
            continue;
        differences.push_back(&entry);
    }
    auto key = [](const ReportEntry* e) {
        return std::make_tuple(textGroup(e->kind), e->kind == ReportKind::Column ? 1 : 0);
    };
    std::stable_sort(differences.begin(), differences.end(),
                     [&](const ReportEntry* a, const ReportEntry* b) {
                         if (key(a) != key(b) && textGroup(a->kind) != textGroup(b->kind))
                             return key(a) < key(b);
                         if (const int c = a->table.compare(b->table); c != 0)
                             return c < 0;
                         if (key(a) != key(b))
                             return key(a) < key(b);
                         if (const int c = a->name.compare(b->name); c != 0)
                             return c < 0;
                         if (a->side != b->side)
                             return a->side < b->side;
                         return a->detail < b->detail;
                     });
    if (const QString incomplete = incompleteLine(data); !incomplete.isEmpty())
        out += QStringLiteral("# ") + incomplete + QLatin1Char('\n');
    for (const ReportEntry* entry : differences) {
        const ObjectPair* pair = data.objectOf(*entry);
        const bool both = pair && pair->side(0) && pair->side(1);
        QStringList fields{both ? QStringLiteral("both") : QString::number(entry->side),
                           CompareReportData::kindName(entry->kind), textField(entry->table),
                           textField(entry->name)};
        for (const QString& cell : entry->detail)
            fields << textField(cell);
        out += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
}

} // namespace kelvaro
