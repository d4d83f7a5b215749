#include "core/report/CompareReport.h"

#include "core/browser/ItemList.h"
#include "core/browser/VisibleText.h"
#include "core/compare/CompareIcon.h"
#include "core/compare/LineDiff.h"
#include "core/report/CompareReportData.h"
#include "core/report/ReportStream.h"

namespace kelvaro {

namespace {

// The window's six pictures, drawn again as small vector images and carried inside the page.
QByteArray svg(const char* body)
{
    return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>") + body
           + QByteArray("</svg>");
}

QString pictureRule(const char* name, const char* body)
{
    return QStringLiteral(".i-%1{background-image:url(\"data:image/svg+xml;base64,%2\")}\n")
        .arg(QLatin1String(name), QString::fromLatin1(svg(body).toBase64()));
}

// objects: the run compared views, procedures, functions or triggers; their pictures and the
// definitions' rules come only then, so that other runs' pages stay as they were.
QString style(bool objects)
{
    QString css = QStringLiteral(
        "@page{size:A4 landscape;margin:12mm}\n"
        "body{font:13px/1.35 sans-serif;color:#000;background:#fff;margin:16px}\n"
        "h1{font-size:20px;margin:0 0 8px}\n"
        "h2{font-size:15px;margin:0 0 2px}\n"
        ".verdict{font-size:15px;font-weight:bold;margin:6px 0 10px;padding:6px 10px;border:2px "
        "solid #000}\n"
        ".verdict.same{border-style:solid}\n"
        ".verdict.diff{border-style:double;border-width:4px}\n"
        ".verdict.partial{border-style:dashed}\n"
        "table{border-collapse:collapse}\n"
        ".settings td,.settings th,.summary td,.summary th{border:1px solid #888;padding:2px "
        "8px;text-align:left;vertical-align:top}\n"
        ".summary td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
        ".blocks{display:flex;gap:24px;flex-wrap:wrap;align-items:flex-start;margin-bottom:14px}\n"
        ".sides{display:grid;grid-template-columns:minmax(0,1fr) "
        "minmax(0,1fr);gap:16px;align-items:start}\n"
        ".side{min-width:0}\n"
        ".side .title{margin:0 0 6px;color:#333}\n"
        ".rows{width:100%;table-layout:fixed;font-size:12px}\n"
        ".rows col.c-st{width:92px}.rows col.c-name{width:27%}.rows col.c-a1,.rows "
        "col.c-a2{width:19%}"
        ".rows col.c-a3,.rows col.c-a4{width:12%}\n"
        ".rows td,.rows th{border-bottom:1px solid #ccc;padding:1px "
        "4px;text-align:left;vertical-align:top;"
        "white-space:pre-wrap;overflow-wrap:anywhere}\n"
        ".rows thead th{border-bottom:2px solid #000}\n"
        ".rows tr.head th,.rows tr.head td{background:#e8e8e8;font-weight:bold;border-top:2px "
        "solid #000}\n"
        ".rows tr.unmatched td{background:#fde8e8;font-weight:bold}\n"
        ".rows tr.unmatched td.st{border-left:4px solid #c00}\n"
        ".rows tr.matched td.st{border-left:4px solid transparent}\n"
        ".rows td.st{white-space:nowrap}.rows tr.head td.st{white-space:normal}\n"
        ".i{display:inline-block;width:16px;height:16px;vertical-align:-3px;margin-right:4px;"
        "background-repeat:no-repeat;background-size:16px 16px;"
        "-webkit-print-color-adjust:exact;print-color-adjust:exact}\n"
        ".none{font-style:italic}\n"
        "@media print{body{margin:0;font-size:9pt}.rows{font-size:7.5pt}.rows "
        "col.c-st{width:78px}.rows tr{break-inside:avoid}"
        ".rows tr.unmatched td{background:none}thead{display:table-header-group}}\n");
    css += pictureRule("matched", "<path d='M2.5 8.5l3.5 3.5 7.5-8.5' fill='none' stroke='#000' stroke-width='2.4'/>");
    css += pictureRule("unmatched",
                       "<polygon fill='#d00' points='8,0.5 9.6,5.2 14.4,3.2 11.4,7.4 15.5,10 10.6,10.4 "
                       "11.2,15.3 8,11.6 4.8,15.3 5.4,10.4 0.5,10 4.6,7.4 1.6,3.2 6.4,5.2'/>");
    css += pictureRule("table", "<rect x='1.5' y='2.5' width='13' height='11' fill='#fff' stroke='#036'/>"
                                "<rect x='1.5' y='2.5' width='13' height='3' fill='#369'/>"
                                "<path d='M1.5 9h13M6 5.5v8M10.5 5.5v8' stroke='#036'/>");
    css += pictureRule("index", "<path d='M2 3h8M2 6.5h6M2 10h4M2 13.5h2' stroke='#333' stroke-width='1.6'/>"
                                "<path d='M12.5 2v11M10 10.5l2.5 3 2.5-3' fill='none' stroke='#063' stroke-width='1.6'/>");
    css += pictureRule("constraint", "<path d='M8 1l6 2.5v4.5c0 3.5-2.6 6-6 7-3.4-1-6-3.5-6-7V3.5z' fill='#fc6' stroke='#840'/>"
                                     "<path d='M5 8l2 2 4-4' fill='none' stroke='#840' stroke-width='1.6'/>");
    css += pictureRule("foreign", "<rect x='1' y='5.5' width='7' height='5' rx='2.5' fill='none' stroke='#339' stroke-width='1.6'/>"
                                  "<rect x='8' y='5.5' width='7' height='5' rx='2.5' fill='none' stroke='#339' stroke-width='1.6'/>");
    if (!objects)
        return css;
    css += QStringLiteral(
        ".defs{margin-top:18px}.defs details{margin:0 0 10px}.defs "
        "summary{font-weight:bold;cursor:default}\n"
        ".diff{width:100%;table-layout:fixed;font:12px/1.3 monospace;border:1px solid #888}\n"
        ".diff th{background:#e8e8e8;text-align:left;padding:2px 4px;font-family:sans-serif}\n"
        ".diff td{white-space:pre-wrap;overflow-wrap:anywhere;vertical-align:top;padding:0 "
        "4px;border-left:1px solid #ccc}\n"
        ".diff td.n{width:3.5em;text-align:right;color:#666;border-left:none}\n"
        ".diff tr.chg td.l{background:#fdd8d8}.diff tr.chg td.r{background:#d8f2d8}\n"
        ".diff tr.chg td.e{background:#eee}\n");
    css += pictureRule("view", "<rect x='1.5' y='2.5' width='13' height='11' fill='#fff' "
                               "stroke='#036' stroke-dasharray='2 1'/>"
                               "<path d='M3 10c1.6-2.4 3.4-3.4 5-3.4s3.4 1 5 3.4c-1.6 2.4-3.4 "
                               "3.4-5 3.4S4.6 12.4 3 10z' fill='none' stroke='#036'/>"
                               "<circle cx='8' cy='10' r='1.5' fill='#036'/>");
    css +=
        pictureRule("procedure", "<path d='M3.5 1.5h6.5l3 3v10h-9.5z' fill='#fff' stroke='#036'/>"
                                 "<path d='M7.5 6.5l-2.5 2.5 2.5 2.5M9.5 8.5l1.5 1.5-1.5 1.5' "
                                 "fill='none' stroke='#036' stroke-width='1.2'/>");
    css += pictureRule(
        "function",
        "<rect x='1.5' y='2.5' width='13' height='11' rx='2' fill='#fff' stroke='#036'/>"
        "<path d='M8.6 4.5c-1.3-.3-2 .4-2.2 1.6l-1 5.4c-.2 1.2-.9 1.8-2 1.5M5 7.5h3.5M9.5 8l3 "
        "4M12.5 8l-3 4' fill='none' stroke='#036' stroke-width='1.2'/>");
    css += pictureRule(
        "trigger",
        "<rect x='1.5' y='2.5' width='9' height='8' fill='#fff' stroke='#036'/>"
        "<path d='M11 6.5l-3 5h2.5l-1.5 4 4.5-6h-2.5l1.5-3z' fill='#fc6' stroke='#840'/>");
    return css;
}

QString e(const QString& text)
{
    return CompareReport::htmlEscaped(text);
}

QString picture(int icon)
{
    switch (static_cast<CompareIcon>(icon)) {
    case CompareIcon::Constraint: return QStringLiteral("<span class=\"i i-constraint\"></span>");
    case CompareIcon::Index: return QStringLiteral("<span class=\"i i-index\"></span>");
    case CompareIcon::Foreign: return QStringLiteral("<span class=\"i i-foreign\"></span>");
    case CompareIcon::Table: return QStringLiteral("<span class=\"i i-table\"></span>");
    case CompareIcon::Matched: return QStringLiteral("<span class=\"i i-matched\"></span>");
    case CompareIcon::Unmatched: return QStringLiteral("<span class=\"i i-unmatched\"></span>");
    case CompareIcon::View:
        return QStringLiteral("<span class=\"i i-view\"></span>");
    case CompareIcon::Procedure:
        return QStringLiteral("<span class=\"i i-procedure\"></span>");
    case CompareIcon::Function:
        return QStringLiteral("<span class=\"i i-function\"></span>");
    case CompareIcon::Trigger:
        return QStringLiteral("<span class=\"i i-trigger\"></span>");
    }
    return QString();
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

QString kindLabel(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Table: return QStringLiteral("Tables");
    case ReportKind::Column: return QStringLiteral("Columns");
    case ReportKind::Index: return QStringLiteral("Indexes");
    case ReportKind::Constraint: return QStringLiteral("Constraints");
    case ReportKind::ForeignKey: return QStringLiteral("Foreign keys");
    case ReportKind::View:
    case ReportKind::Procedure:
    case ReportKind::Function:
    case ReportKind::Trigger:
        return ObjectKinds::heading(objectKindOf(kind));
    }
    return QString();
}

// Each object whose definitions differ, or that one side lacks, as its two texts line against
// line, changed lines marked; closed <details>, so the page needs no script to fold them.
void definitionDiffs(const CompareReportData& data, ReportStream& out)
{
    const CompareReportInput& input = data.input();
    if (!input.objects)
        return;
    int shown = 0;
    for (const ObjectPair& pair : *input.objects) {
        if (pair.same)
            continue;
        if (!shown)
            out += QStringLiteral("<div class=\"defs\"><h2>Changed definitions</h2>\n");
        QStringList lines[2];
        for (int side = 0; side < 2; ++side)
            if (pair.side(side))
                lines[side] = LineDiff::lines(CompareReportData::definitionText(pair, side));
        const std::vector<LineDiff::Row> rows = LineDiff::rows(lines[0], lines[1]);
        const int changed = LineDiff::changedRows(rows);
        QString state;
        if (!pair.side(0) || !pair.side(1))
            state = QStringLiteral("only in system %1").arg(pair.side(0) ? 1 : 2);
        else
            state = changed == 1 ? QStringLiteral("1 changed line")
                                 : QStringLiteral("%1 changed lines").arg(changed);
        QString block =
            QStringLiteral("<details><summary>") + picture(int(compareIconOf(pair.kind)))
            + e(ObjectKinds::name(pair.kind) + QLatin1Char(' ') + pair.displayName())
            + QStringLiteral(": ") + e(state)
            + QStringLiteral(
                "</summary>\n<table class=\"diff\"><colgroup><col class=\"cn\"/><col/>"
                "<col class=\"cn\"/><col/></colgroup>\n<thead><tr><th></th><th>System 1</th>"
                "<th></th><th>System 2</th></tr></thead><tbody>\n");
        out += block;
        for (const LineDiff::Row& row : rows) {
            QString tr =
                row.changed ? QStringLiteral("<tr class=\"chg\">") : QStringLiteral("<tr>");
            const int at[2] = {row.left, row.right};
            for (int side = 0; side < 2; ++side) {
                const int line = at[side];
                const QString cls = line < 0    ? QStringLiteral("e")
                                    : side == 0 ? QStringLiteral("l")
                                                : QStringLiteral("r");
                tr += QStringLiteral("<td class=\"n\">")
                      + (line < 0 ? QString() : QString::number(line + 1))
                      + QStringLiteral("</td><td class=\"") + cls + QStringLiteral("\">")
                      + (line < 0 ? QString() : e(lines[side][line])) + QStringLiteral("</td>");
            }
            tr += QStringLiteral("</tr>\n");
            out += tr;
        }
        out += QStringLiteral("</tbody></table></details>\n");
        ++shown;
    }
    if (shown)
        out += QStringLiteral("</div>\n");
}

constexpr int ListColumns = 5;  // Names and four Attribute columns, as the window shows them

void sideTable(const CompareReportData& data, int side, ReportStream& out)
{
    const ItemList& rows = data.list(side);
    out += QStringLiteral("<table class=\"rows\"><colgroup><col class=\"c-st\"/><col class=\"c-name\"/>"
                          "<col class=\"c-a1\"/><col class=\"c-a2\"/><col class=\"c-a3\"/><col class=\"c-a4\"/></colgroup>"
                          "<thead><tr><th>Status</th>");
    for (int column = 0; column < ListColumns; ++column) {
        const QString caption = rows.caption(column);
        out += QStringLiteral("<th>") + e(caption.isEmpty() ? (column ? QStringLiteral("Attribute") : QStringLiteral("Names")) : caption)
               + QStringLiteral("</th>");
    }
    out += QStringLiteral("</tr></thead><tbody>\n");
    int written = 0;
    const QString thisSide = side == 1 ? QStringLiteral("system 1") : QStringLiteral("system 2");
    for (int row = 0; row < rows.rowCount(); ++row) {
        if (!data.rowShown(side, row))
            continue;
        ++written;
        const ReportEntry* entry = data.entryAt(side, row);
        const int icon = rows.icon(row);
        const bool heading = !entry || entry->kind == ReportKind::Table;
        QString status;
        QString cls;
        if (!entry) {
            cls = QStringLiteral("head");
            status = picture(icon);
        } else if (entry->kind == ReportKind::Table) {
            cls = QStringLiteral("head");
            if (entry->status == ReportStatus::Unmatched) {
                cls += QStringLiteral(" unmatched");
                status = picture(icon) + QStringLiteral("only in ") + thisSide;
            } else {
                status = picture(icon);
            }
        } else if (entry->status == ReportStatus::Matched) {
            cls = QStringLiteral("matched");
            status = picture(icon) + QStringLiteral("matched");
        } else {
            cls = QStringLiteral("unmatched");
            status = picture(icon) + QStringLiteral("unmatched");
        }
        if (entry && entry->status == ReportStatus::None)
            cls += QStringLiteral(" none");
        QString line = QStringLiteral("<tr class=\"") + cls + QStringLiteral("\"><td class=\"st\">")
                       + status + QStringLiteral("</td>");
        const QString cell = heading ? QStringLiteral("th") : QStringLiteral("td");
        for (int column = 0; column < ListColumns; ++column)
            line += QLatin1Char('<') + cell + QLatin1Char('>') + e(rows.cell(row, column))
                    + QStringLiteral("</") + cell + QLatin1Char('>');
        line += QStringLiteral("</tr>\n");
        out += line;
    }
    if (!written)
        out += QStringLiteral("<tr><td colspan=\"6\" class=\"none\">Nothing to show.</td></tr>\n");
    out += QStringLiteral("</tbody></table>");
}

} // namespace

QString CompareReport::htmlEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        case u'"': out += QLatin1String("&quot;"); continue;
        case u'\'': out += QLatin1String("&#39;"); continue;
        case u'\t':
        case u'\n': out += c; continue;
        case u'\r': out += QLatin1String("&#13;"); continue;
        default: break;
        }
        if (VisibleText::isHidden(u)) {
            const QString escape = VisibleText::escape(u); // "<U+202E>"
            out += QLatin1String("&lt;") + escape.mid(1, escape.size() - 2) + QLatin1String("&gt;");
        } else if (u < 0x20) {
            out += QChar(char16_t(0x2400 + u));  // the control picture: visible, harmless
        } else if (u == 0x7f) {
            out += QChar(char16_t(0x2421));
        } else if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || u == 0xfffe || u == 0xffff) {
            out += QChar(char16_t(0xfffd));
        } else {
            out += c;
        }
    }
    return out;
}

void CompareReport::html(const CompareReportData& data, ReportStream& out)
{
    const CompareReportInput& input = data.input();
    out += QStringLiteral("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
                          "<meta charset=\"utf-8\"/>\n"
                          "<meta name=\"generator\" content=\"kelvaroscan-compare\"/>\n<title>");
    out += e(QStringLiteral("Databases Comparison Result: ") + data.title(1) + QStringLiteral(" / ")
             + data.title(2));
    out += QStringLiteral("</title>\n<style>\n") + style(input.options.anyObjects()) + QStringLiteral("</style>\n</head>\n<body>\n");
    out += QStringLiteral("<h1>Databases Comparison Result</h1>\n");

    // The verdict first: a complete run with or without differences, or an incomplete one.
    QString verdictClass;
    QString verdict;
    if (input.outcome == CompareOutcome::Cancelled) {
        verdictClass = QStringLiteral("partial");
        verdict = QStringLiteral("Incomplete: the comparison was cancelled; only what it had compared is shown.");
    } else if (input.outcome == CompareOutcome::Failed) {
        verdictClass = QStringLiteral("partial");
        verdict = QStringLiteral("Incomplete: the comparison stopped on a failure; only what it had compared is shown.");
    } else if (data.hasDifferences()) {
        verdictClass = QStringLiteral("diff");
        verdict = QStringLiteral("Differences found: %1 unmatched, %2 matched.").arg(data.unmatched()).arg(data.matched());
    } else {
        verdictClass = QStringLiteral("same");
        verdict = QStringLiteral("No differences: %1 matched.").arg(data.matched());
    }
    out += QStringLiteral("<p class=\"verdict ") + verdictClass + QStringLiteral("\">") + e(verdict)
           + QStringLiteral("</p>\n<div class=\"blocks\">\n");

    out += QStringLiteral("<table class=\"settings\"><tbody>\n");
    for (int side = 1; side <= 2; ++side) {
        const CompareReportSide& s = input.sides[side - 1];
        out += QStringLiteral("<tr><th>System %1</th><td>Server: ").arg(side) + e(s.server)
               + QStringLiteral("<br/>Database: ") + e(s.database) + QStringLiteral("<br/>Table: ")
               + e(s.table) + QStringLiteral("</td></tr>\n");
    }
    out += QStringLiteral("<tr><th>Compared</th><td>Tables and columns; indexes: ")
           + yesNo(input.options.compareIndex) + QStringLiteral("; constraints: ")
           + yesNo(input.options.compareConstraint) + QStringLiteral("; foreign keys: ")
           + yesNo(input.options.compareForeignKey)
           + (input.options.anyObjects() || input.options.ignoreComments
                  ? QStringLiteral("; views: ") + yesNo(input.options.compareViews)
                        + QStringLiteral("; procedures: ") + yesNo(input.options.compareProcedures)
                        + QStringLiteral("; functions: ") + yesNo(input.options.compareFunctions)
                        + QStringLiteral("; triggers: ") + yesNo(input.options.compareTriggers)
                        + QStringLiteral("; comments ")
                        + (input.options.ignoreComments ? QStringLiteral("ignored")
                                                        : QStringLiteral("counted"))
                  : QString())
           + QStringLiteral("</td></tr>\n");
    if (!input.includePatterns.isEmpty() || !input.excludePatterns.isEmpty())
        out += QStringLiteral("<tr><th>Table filters</th><td>Included: ")
               + e(input.includePatterns.isEmpty() ? QStringLiteral("all") : input.includePatterns.join(QStringLiteral(", ")))
               + QStringLiteral("<br/>Excluded: ")
               + e(input.excludePatterns.isEmpty() ? QStringLiteral("none") : input.excludePatterns.join(QStringLiteral(", ")))
               + QStringLiteral("</td></tr>\n");
    out += QStringLiteral("<tr><th>Run at</th><td>") + e(input.startedAt.isValid()
                                                           ? input.startedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                                                           : QString())
           + QStringLiteral("</td></tr>\n");
    if (input.differencesOnly)
        out += QStringLiteral("<tr><th>Shown</th><td>Differences only (the counts are those of the whole result)</td></tr>\n");
    out += QStringLiteral("</tbody></table>\n");

    out += QStringLiteral("<table class=\"summary\"><thead><tr><th>Kind</th><th>Matched</th>"
                          "<th>Unmatched in system 1</th><th>Unmatched in system 2</th></tr></thead><tbody>\n");
    std::vector<ReportKind> order = {ReportKind::Table, ReportKind::Column, ReportKind::Index,
                                     ReportKind::Constraint, ReportKind::ForeignKey};
    // The object kinds only in a run that compared any, so other runs' pages stay as they were.
    if (input.options.anyObjects())
        for (const ObjectKind kind : AllObjectKinds)
            order.push_back(reportKindOf(kind));
    for (ReportKind kind : order) {
        const bool compared =
            kind == ReportKind::Table || kind == ReportKind::Column
            || (kind == ReportKind::Index && input.options.compareIndex)
            || (kind == ReportKind::Constraint && input.options.compareConstraint)
            || (kind == ReportKind::ForeignKey && input.options.compareForeignKey)
            || (isObjectKind(kind) && input.options.compareObjects(objectKindOf(kind)));
        out += QStringLiteral("<tr><th>") + kindLabel(kind) + QStringLiteral("</th>");
        if (!compared) {
            out += QStringLiteral("<td colspan=\"3\">not compared</td></tr>\n");
            continue;
        }
        const CompareReportData::Count& count = data.count(kind);
        out += QStringLiteral("<td class=\"n\">%1</td><td class=\"n\">%2</td><td class=\"n\">%3</td></tr>\n")
                   .arg(count.matched[0])
                   .arg(count.unmatched[0])
                   .arg(count.unmatched[1]);
    }
    out += QStringLiteral("<tr><th>All items</th><td class=\"n\">%1</td><td class=\"n\" colspan=\"2\">%2</td></tr>\n")
               .arg(data.matched())
               .arg(data.unmatched());
    out += QStringLiteral("</tbody></table>\n</div>\n");

    out += QStringLiteral("<div class=\"sides\">\n");
    for (int side = 1; side <= 2; ++side) {
        out += QStringLiteral("<div class=\"side\"><h2>System %1</h2><p class=\"title\">").arg(side)
               + e(data.title(side)) + QStringLiteral("</p>\n");
        sideTable(data, side, out);
        out += QStringLiteral("</div>\n");
    }
    out += QStringLiteral("</div>\n");
    definitionDiffs(data, out);
    out += QStringLiteral("</body>\n</html>\n");
}

} // namespace kelvaro
