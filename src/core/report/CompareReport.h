#pragma once
#include "core/report/CompareReportInput.h"
#include "core/report/ReportFormat.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace kelvaro {

class CompareReportData;
class ReportStream;

// The comparison report in each format, written from the result lists and settings of one run,
// so that the window's saved report and the command line's are the same bytes for the same run.
// Names and texts are data in every format: escaped for HTML and JSON, quoted for CSV (a text
// cell a spreadsheet would take for a formula gets a leading '), escaped for the terminal in the
// text format. HTML and text, which people read, show bidirectional controls and invisible
// characters as "<U+202E>"; CSV and JSON, which tools read, keep them.
//
// From the result window:
//     CompareReportInput input;
//     input.system1 = &lvSystem1Items; input.system2 = &lvSystem2Items;
//     input.sides[0] = {server1, database1, table1};   // the choices, as in the titles
//     input.sides[1] = {server2, database2, table2};
//     input.options = options; input.startedAt = startTime; input.outcome = outcome;
//     input.differencesOnly = differencesOnlyChecked;
//     CompareReport::save(fileName, input, *ReportFormats::fromFilter(selectedFilter));
//
// The shapes:
//  - HTML: one XHTML-clean page, inline style and pictures, no scripts; a summary, then the two
//    sides next to each other, each row marked by a picture and a word (matched / unmatched).
//  - CSV: the header side,kind,table,name,detail,status and one record per entry; detail is
//    the entry's other cells joined by "; "; CRLF line ends, UTF-8 without a byte order mark.
//  - JSON: see help/pages/compare-cli.html; {"format": "kelvaroscan-compare", "version": 1, ...}.
//  - Text: the differences only, one a line, tab-separated: side, kind, table, name, then the
//    detail cells; sorted; tab, line breaks, backslash and control characters escaped.
class CompareReport {
public:
    // The version of the JSON shape; raised only when a field changes its meaning or goes.
    static constexpr int JsonVersion = 1;

    static QByteArray write(const CompareReportInput& input, ReportFormat format);
    // Writes the file whole or not at all (SafeFile); throws ExportError with the system's reason.
    // The report goes to the file as it is written, never whole in memory.
    static void save(const QString& fileName, const CompareReportInput& input, ReportFormat format);
    // The report written to an open device a piece at a time; false when the device refused a
    // write (its errorString() says why, or the device's own record of it).
    static bool write(QIODevice& device, const CompareReportData& data, ReportFormat format);

    static QByteArray html(const CompareReportData& data);
    static QByteArray csv(const CompareReportData& data);
    static QByteArray json(const CompareReportData& data);
    static QByteArray text(const CompareReportData& data);
    static void html(const CompareReportData& data, ReportStream& out);
    static void csv(const CompareReportData& data, ReportStream& out);
    static void json(const CompareReportData& data, ReportStream& out);
    static void text(const CompareReportData& data, ReportStream& out);

    // Helpers the writers share, public for their tests.
    // Text for HTML/XML content and attribute values: & < > " ' escaped; characters XML cannot
    // carry (C0 controls but tab and line breaks, lone surrogates, U+FFFE, U+FFFF) shown as
    // their control picture or U+FFFD; bidirectional controls and invisible characters shown
    // as "<U+202E>" (VisibleText).
    static QString htmlEscaped(const QString& text);
    // One field of the text format: "\\" for a backslash, "\t", "\n", "\r", and "\xHH" /
    // "\u{HHHH}" for other control characters, so a name can neither break the line nor
    // drive the terminal; bidirectional controls and invisible characters as "<U+202E>".
    static QString textField(const QString& text);
};

} // namespace kelvaro
