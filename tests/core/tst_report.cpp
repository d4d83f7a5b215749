// The comparison report writers on result lists filled here as the engine fills them: every
// format read back (CSV by an RFC 4180 reader, JSON by Qt's parser, HTML as XML), names that
// look like markup, code, CSV syntax or line breaks coming out intact, and the counts.
#include "core/browser/ItemList.h"
#include "core/compare/CompareIcon.h"
#include "core/report/CompareReport.h"
#include "core/report/CompareReportData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace kelvaro;

namespace {

constexpr int M = static_cast<int>(CompareIcon::Matched);
constexpr int U = static_cast<int>(CompareIcon::Unmatched);

void captions(ItemList& list)
{
    for (const char* c : {"Names", "Attribute", "Attribute", "Attribute", "Attribute"})
        list.addColumn(QString::fromLatin1(c));
}

void tableHeading(ItemList& list, const QString& table)
{
    list.addRow(QStringList{QStringLiteral("Table: ") + table, QStringLiteral("Data type"), QStringLiteral("Nullable"),
                            QStringLiteral("Foreign key")},
                static_cast<int>(CompareIcon::Table));
}

// RFC 4180 records: quoted fields with doubled quotes, CRLF between records.
QList<QStringList> readCsv(const QByteArray& bytes, QString* error)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    qsizetype i = 0;
    bool fieldStarted = false;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') && !fieldStarted) {
            ++i;
            while (true) {
                if (i >= text.size()) {
                    *error = QStringLiteral("unterminated quote");
                    return records;
                }
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text.at(i++);
            }
            fieldStarted = true;
            if (i < text.size() && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\r')) {
                *error = QStringLiteral("text after a closing quote");
                return records;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            fieldStarted = false;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r')) {
            if (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n')) {
                *error = QStringLiteral("CR without LF");
                return records;
            }
            record << field;
            records << record;
            record.clear();
            field.clear();
            fieldStarted = false;
            i += 2;
            continue;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('"')) {
            *error = QStringLiteral("bare LF or quote in an unquoted field");
            return records;
        }
        field += c;
        fieldStarted = true;
        ++i;
    }
    if (fieldStarted || !record.isEmpty())
        *error = QStringLiteral("last record without CRLF");
    return records;
}

QString unescapeText(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) != QLatin1Char('\\') || i + 1 >= field.size()) {
            out += field.at(i);
            continue;
        }
        const QChar n = field.at(++i);
        if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (n == QLatin1Char('x')) {
            out += QChar(char16_t(field.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else if (n == QLatin1Char('u')) {
            const qsizetype close = field.indexOf(QLatin1Char('}'), i);
            out += QChar(char16_t(field.mid(i + 2, close - i - 2).toInt(nullptr, 16)));
            i = close;
        } else
            out += n;
    }
    return out;
}

// The HTML as XML: every element's name, and the text of every table cell.
struct ParsedHtml {
    QString error;
    QStringList elements;
    QStringList cells;
    QString verdict;
};

ParsedHtml parseHtml(const QByteArray& bytes)
{
    ParsedHtml out;
    QXmlStreamReader xml(bytes);
    QString cell;
    int cellDepth = 0;
    bool inVerdict = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            out.elements << xml.name().toString();
            if (xml.name() == QLatin1String("td") || xml.name() == QLatin1String("th")) {
                ++cellDepth;
                cell.clear();
            }
            if (xml.attributes().value(QStringLiteral("class")).startsWith(QLatin1String("verdict")))
                inVerdict = true;
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("td") || xml.name() == QLatin1String("th")) {
                --cellDepth;
                out.cells << cell;
            }
            if (xml.name() == QLatin1String("p"))
                inVerdict = false;
        } else if (xml.isCharacters()) {
            if (cellDepth > 0)
                cell += xml.text();
            if (inVerdict)
                out.verdict += xml.text();
        }
    }
    if (xml.hasError())
        out.error = xml.errorString() + QStringLiteral(" at line ") + QString::number(xml.lineNumber());
    return out;
}

// XML cannot carry most C0 controls: the page shows their control pictures instead.
QString asShownInHtml(const QString& text)
{
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out += (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') ? QChar(char16_t(0x2400 + u)) : c;
    }
    return out;
}

// What a person reads: bidirectional controls and invisible characters as "<U+XXXX>".
QString revealed(const QString& text)
{
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool hidden = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)
                            || (u >= 0x200B && u <= 0x200F) || u == 0xFEFF;
        out += hidden ? QStringLiteral("<U+")
                            + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'))
                            + QLatin1Char('>')
                      : QString(c);
    }
    return out;
}

// A whole CSV field as a spreadsheet may not run it: a leading ' before a formula-like text.
QString asInCsv(const QString& field)
{
    static const QRegularExpression formula(QStringLiteral("\\A[=+\\-@\\t\\r]"));
    static const QRegularExpression number(QStringLiteral("\\A[+-]\\d+(\\.\\d+)?\\z"));
    return formula.match(field).hasMatch() && !number.match(field).hasMatch()
               ? QLatin1Char('\'') + field
               : field;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

private:
    // A result of an all-tables run with indexes, constraints and foreign keys: the given name
    // is used as a table, a column, an index, a constraint and a foreign key, present on both
    // sides in a matched form and on side 1 only in an unmatched one.
    struct Result {
        ItemList lv1;
        ItemList lv2;
        CompareReportInput input;
    };

    static void fill(Result& r, const QString& name)
    {
        captions(r.lv1);
        captions(r.lv2);
        for (ItemList* lv : {&r.lv1, &r.lv2}) {
            lv->addRow(QStringList{QStringLiteral("Indexes"), QStringLiteral("Index Table"), QStringLiteral("Index Column")},
                       static_cast<int>(CompareIcon::Index));
        }
        r.lv1.addRow(QStringList{name, QStringLiteral("Orders"), name}, M);
        r.lv2.addRow(QStringList{name, QStringLiteral("Orders"), name}, M);
        r.lv1.addRow(QStringList{QStringLiteral("IX_") + name, name, QStringLiteral("c")}, U);
        for (ItemList* lv : {&r.lv1, &r.lv2})
            lv->addRow(QStringList{QStringLiteral("Constraints"), QStringLiteral("Constraint Table"),
                                   QStringLiteral("Constraint Check")},
                       static_cast<int>(CompareIcon::Constraint));
        r.lv1.addRow(QStringList{name, name, QStringLiteral("([x] > 0)")}, U);
        r.lv2.addRow(QStringList{name, name, QStringLiteral("([x]>0)")}, U);
        for (ItemList* lv : {&r.lv1, &r.lv2})
            lv->addRow(QStringList{QStringLiteral("Foreign Keys"), QStringLiteral("Foreign Table"),
                                   QStringLiteral("Foreign Column"), QStringLiteral("Reference Table"),
                                   QStringLiteral("Reference Column")},
                       static_cast<int>(CompareIcon::Foreign));
        r.lv1.addRow(QStringList{name, name, QStringLiteral("a"), QStringLiteral("Orders"), name}, M);
        r.lv2.addRow(QStringList{name, name, QStringLiteral("a"), QStringLiteral("Orders"), name}, M);
        // Tables: a pair named `name` (one column matched, one differing in type), then a table
        // of side 1 only, then one of side 2 only.
        tableHeading(r.lv1, name);
        r.lv1.addRow(QStringList{name, QStringLiteral("int"), QString(), QString()}, M);
        r.lv1.addRow(QStringList{QStringLiteral("Phone"), QStringLiteral("varchar(24)"), QStringLiteral("Yes"), QString()}, U);
        tableHeading(r.lv2, name);
        r.lv2.addRow(QStringList{name, QStringLiteral("int"), QString(), QString()}, M);
        r.lv2.addRow(QStringList{QStringLiteral("Phone"), QStringLiteral("nvarchar(24)"), QStringLiteral("Yes"), QString()}, U);
        tableHeading(r.lv1, QStringLiteral("Only1"));
        r.lv1.addRow(QStringList{QStringLiteral("Id"), QStringLiteral("int"), QString(), QString()}, U);
        tableHeading(r.lv2, QStringLiteral("Only2"));
        r.lv2.addRow(QStringLiteral("<No Column Defined>"), U);

        r.input.system1 = &r.lv1;
        r.input.system2 = &r.lv2;
        r.input.sides[0] = {QStringLiteral("srv,1433"), QStringLiteral("OrderEntry"), QStringLiteral("(All Tables)")};
        r.input.sides[1] = {name, QStringLiteral("OrderEntry_v1"), QStringLiteral("(All Tables)")};
        r.input.options = CompareOptions{true, true, true};
        r.input.startedAt = QDateTime(QDate(2026, 12, 18), QTime(21, 5, 7), QTimeZone::utc());
    }

private slots:
    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("Customers");
        QTest::newRow("script") << QStringLiteral("<script>alert(1)</script>");
        QTest::newRow("csv syntax") << QStringLiteral("a,\"b\"");
        QTest::newRow("ampersand entity") << QStringLiteral("x&amp;y &lt; ]]> &#0;");
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree\rfour");
        QTest::newRow("tab backslash") << QStringLiteral("a\tb\\tc\\");
        QTest::newRow("non-ASCII") << QStringLiteral("Bestellpositionen_Größe_日本語_😀");
        QTest::newRow("edge blanks") << QStringLiteral("  padded  ");
        QTest::newRow("terminal escape") << QStringLiteral("red\x1b[31mX\x07\x01");
        QTest::newRow("quote apostrophe") << QStringLiteral("O'Brien \"Q\"");
        QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"x\")");
        QTest::newRow("plus formula") << QStringLiteral("+cmd|' /C calc'!A0");
        QTest::newRow("minus formula") << QStringLiteral("-2+3");
        QTest::newRow("at formula") << QStringLiteral("@SUM(A1:A9)");
        QTest::newRow("tab first") << QStringLiteral("\t=1");
        QTest::newRow("carriage return first") << QStringLiteral("\r=1");
        QTest::newRow("negative number") << QStringLiteral("-5");
        QTest::newRow("right-to-left override") << QStringLiteral("rtl\u202Eevil\u202C.txt");
        QTest::newRow("isolates and marks") << QStringLiteral("a\u2066b\u2069c\u200Fd\u200Ee");
        QTest::newRow("zero width and BOM") << QStringLiteral("zero\u200Bwid\uFEFFth\u200D");
    }

    void hostileNames()
    {
        QFETCH(QString, name);
        Result r;
        fill(r, name);
        const CompareReportData data(r.input);

        // CSV: parsed back, every name where it belongs.
        QString error;
        const QList<QStringList> records = readCsv(CompareReport::csv(data), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(records.value(0), (QStringList{"side", "kind", "table", "name", "detail", "status"}));
        QCOMPARE(records.size(), 1 + int(data.entries().size()));
        for (const QStringList& rec : records)
            QCOMPARE(rec.size(), 6);
        // A spreadsheet must not run a name as a formula: such a field begins with '. Tools
        // read the names as they are otherwise, invisible characters included.
        const QString n = asInCsv(name);
        QVERIFY(records.contains(QStringList{"1", "index", "Orders", n, n, "matched"}));
        QVERIFY(records.contains(QStringList{"1", "index", n, "IX_" + name, "c", "unmatched"}));
        QVERIFY(records.contains(QStringList{"2", "constraint", n, n, "([x]>0)", "unmatched"}));
        QVERIFY(records.contains(
            QStringList{"1", "foreign-key", n, n, "a; Orders; " + name, "matched"}));
        QVERIFY(records.contains(QStringList{"1", "table", n, n, "", "matched"}));
        QVERIFY(records.contains(QStringList{"2", "column", n, n, "int; ; ", "matched"}));
        for (const QStringList& rec : records)
            for (const QString& field : rec)
                QVERIFY2(asInCsv(field) == field || field.startsWith(QLatin1Char('\'')),
                         qPrintable(field));
        QVERIFY(records.contains(QStringList{"1", "table", "Only1", "Only1", "", "unmatched"}));

        // JSON: parsed back, names exact.
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(CompareReport::json(data), &parseError);
        QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));
        const QJsonObject root = doc.object();
        QCOMPARE(root.value("format").toString(), QStringLiteral("kelvaroscan-compare"));
        QCOMPARE(root.value("version").toInt(), CompareReport::JsonVersion);
        QCOMPARE(root.value("systems").toArray().at(1).toObject().value("server").toString(), name);
        const QJsonArray rows = root.value("rows").toArray();
        QCOMPARE(rows.size(), qsizetype(data.entries().size()));
        bool sawColumn = false;
        for (const QJsonValue& v : rows) {
            const QJsonObject row = v.toObject();
            if (row.value("kind") == "column" && row.value("side") == 2 && row.value("name") == name) {
                sawColumn = true;
                QCOMPARE(row.value("table").toString(), name);
                QCOMPARE(row.value("detail").toArray(), (QJsonArray{"int", "", ""}));
            }
        }
        QVERIFY(sawColumn);

        // HTML: well-formed XML, no element the page does not write itself, every name in a cell.
        const ParsedHtml html = parseHtml(CompareReport::html(data));
        QVERIFY2(html.error.isEmpty(), qPrintable(html.error));
        const QSet<QString> allowed{"html", "head", "meta", "title", "style", "body", "h1", "h2", "p", "div",
                                    "table", "colgroup", "col", "thead", "tbody", "tr", "th", "td", "span", "br"};
        for (const QString& element : html.elements)
            QVERIFY2(allowed.contains(element), qPrintable(element));
        const QString shown = asShownInHtml(revealed(name));
        QVERIFY(html.cells.contains(shown));
        QVERIFY(html.cells.contains(QStringLiteral("Table: ") + shown));
        QVERIFY(html.cells.contains(QStringLiteral("IX_") + shown));
        const QByteArray page = CompareReport::html(data);
        for (const char* hidden : {"\u202E", "\u202C", "\u2066", "\u200B", "\u200F", "\uFEFF"})
            QVERIFY2(!page.contains(hidden), hidden);
        QVERIFY(html.cells.contains(QStringLiteral("Server: srv,1433Database: OrderEntryTable: (All Tables)")));

        // Text: one line per difference, fields read back exactly.
        const QString text = QString::fromUtf8(CompareReport::text(data));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
        int unmatched = 0;
        for (const ReportEntry& entry : data.entries())
            unmatched += entry.status == ReportStatus::Unmatched;
        QCOMPARE(lines.size(), unmatched);
        QList<QStringList> parsed;
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(QLatin1Char('\r')) && !line.contains(QChar(0x1b)), qPrintable(line));
            QStringList fields;
            for (const QString& f : line.split(QLatin1Char('\t')))
                fields << unescapeText(f);
            parsed << fields;
        }
        const QString read = revealed(name);
        QVERIFY(parsed.contains(QStringList{"1", "index", read, "IX_" + read, "c"}));
        QVERIFY(parsed.contains(QStringList{"1", "constraint", read, read, "([x] > 0)"}));
        QVERIFY(
            parsed.contains(QStringList{"2", "column", read, "Phone", "nvarchar(24)", "Yes", ""}));
        QVERIFY(parsed.contains(QStringList{"2", "table", "Only2", "Only2"}));
        QVERIFY(!parsed.contains(QStringList{"1", "table", read, read})); // paired: no difference
        for (const QChar c : text)
            QVERIFY2(!(c.unicode() >= 0x202A && c.unicode() <= 0x202E) && c.unicode() != 0xFEFF,
                     "a hidden character");
    }

    // Counts as the progress dialog keeps them: matched once per pair (system 1's rows),
    // unmatched on both sides; tables apart.
    void counts()
    {
        Result r;
        fill(r, QStringLiteral("T"));
        const CompareReportData data(r.input);
        QCOMPARE(data.matched(), 3);       // index, foreign key, column T
        QCOMPARE(data.unmatched(), 7);     // IX_T, 2 checks, Phone x2, Id, <No Column Defined>
        QCOMPARE(data.count(ReportKind::Table).matched[0], 1);
        QCOMPARE(data.count(ReportKind::Table).unmatched[0], 1);
        QCOMPARE(data.count(ReportKind::Table).unmatched[1], 1);
        QCOMPARE(data.count(ReportKind::Column).unmatched[1], 2);
        QVERIFY(data.hasDifferences());
        const QJsonObject summary = QJsonDocument::fromJson(CompareReport::json(data)).object().value("summary").toObject();
        QCOMPARE(summary.value("matched").toInt(), 3);
        QCOMPARE(summary.value("unmatched").toInt(), 7);
        QCOMPARE(summary.value("kinds").toObject().value("column").toObject().value("unmatched").toArray(),
                 (QJsonArray{2, 2}));
    }

    // Differences only drops matched rows from every format but keeps the counts, and keeps the
    // heading of a paired table only when something below it differs.
    void differencesOnly()
    {
        Result r;
        fill(r, QStringLiteral("T"));
        tableHeading(r.lv1, QStringLiteral("Same"));
        r.lv1.addRow(QStringList{QStringLiteral("SameId"), QStringLiteral("int"), QString(), QString()}, M);
        tableHeading(r.lv2, QStringLiteral("Same"));
        r.lv2.addRow(QStringList{QStringLiteral("SameId"), QStringLiteral("int"), QString(), QString()}, M);
        const QByteArray fullJson = CompareReport::json(CompareReportData(r.input));
        r.input.differencesOnly = true;
        const CompareReportData data(r.input);
        for (const ReportEntry* entry : data.shownEntries())
            QVERIFY(entry->status != ReportStatus::Matched);
        const QJsonObject root = QJsonDocument::fromJson(CompareReport::json(data)).object();
        QCOMPARE(root.value("summary"), QJsonDocument::fromJson(fullJson).object().value("summary"));
        QCOMPARE(root.value("differencesOnly").toBool(), true);
        const ParsedHtml html = parseHtml(CompareReport::html(data));
        QVERIFY2(html.error.isEmpty(), qPrintable(html.error));
        QVERIFY(html.cells.contains(QStringLiteral("Table: T")));        // Phone differs below it
        QVERIFY(!html.cells.contains(QStringLiteral("Table: Same")));    // nothing differs below it
        QVERIFY(html.cells.contains(QStringLiteral("Indexes")));          // sections stay
        QVERIFY(html.cells.contains(QStringLiteral("Phone")));
        QVERIFY(!html.cells.contains(QStringLiteral("SameId")));
        QVERIFY(html.cells.contains(QStringLiteral("Id")));                // Only1's column
        QString error;
        const QList<QStringList> records = readCsv(CompareReport::csv(data), &error);
        QVERIFY(error.isEmpty());
        for (qsizetype i = 1; i < records.size(); ++i)
            QVERIFY(records[i][5] != QLatin1String("matched"));
    }

    // The text's order depends on the names only, so two runs that list the same differences
    // in another order give the same bytes.
    void textOrderIsStable()
    {
        auto build = [](ItemList& lv1, ItemList& lv2, bool reversed) {
            captions(lv1);
            captions(lv2);
            QStringList tables{"B", "a", "C", "_x"};
            if (reversed)
                std::reverse(tables.begin(), tables.end());
            for (const QString& t : tables) {
                tableHeading(lv1, t);
                QStringList cols{"z", "y"};
                if (reversed)
                    std::reverse(cols.begin(), cols.end());
                for (const QString& c : cols)
                    lv1.addRow(QStringList{c, "int", "", ""}, U);
            }
        };
        ItemList a1, a2, b1, b2;
        build(a1, a2, false);
        build(b1, b2, true);
        CompareReportInput in;
        in.sides[0].table = in.sides[1].table = QStringLiteral("(All Tables)");
        in.system1 = &a1;
        in.system2 = &a2;
        const QByteArray first = CompareReport::text(CompareReportData(in));
        in.system1 = &b1;
        in.system2 = &b2;
        QCOMPARE(CompareReport::text(CompareReportData(in)), first);
        QVERIFY(first.startsWith("1\ttable\tB\tB\n1\tcolumn\tB\ty\tint\t\t\n1\tcolumn\tB\tz\t"));
    }

    // "Table: None defined" of a side without tables is no table; in a single-table run the two
    // tables are a pair whatever their names.
    void tableStatus_data()
    {
        QTest::addColumn<QString>("table1");
        QTest::addColumn<bool>("side1HasTable");
        QTest::addColumn<QString>("status1");
        QTest::addColumn<QString>("status2");
        QTest::newRow("all tables, side 1 empty") << "(All Tables)" << false << "none" << "unmatched";
        QTest::newRow("all tables, different names") << "(all tables)" << true << "unmatched" << "unmatched";
        QTest::newRow("single table, different names") << "Clients" << true << "matched" << "matched";
    }

    void tableStatus()
    {
        QFETCH(QString, table1);
        QFETCH(bool, side1HasTable);
        QFETCH(QString, status1);
        QFETCH(QString, status2);
        ItemList lv1, lv2;
        captions(lv1);
        captions(lv2);
        if (side1HasTable) {
            tableHeading(lv1, QStringLiteral("Clients"));
            lv1.addRow(QStringList{"Id", "int", "", ""}, U);
        } else {
            tableHeading(lv1, QStringLiteral("None defined"));
        }
        tableHeading(lv2, QStringLiteral("Customers"));
        lv2.addRow(QStringList{"Id", "bigint", "", ""}, U);
        CompareReportInput in;
        in.system1 = &lv1;
        in.system2 = &lv2;
        in.sides[0].table = table1;
        in.sides[1].table = table1 == QLatin1String("Clients") ? QStringLiteral("Customers") : table1;
        const CompareReportData data(in);
        QCOMPARE(CompareReportData::statusName(data.entryAt(1, 0)->status), status1);
        QCOMPARE(CompareReportData::statusName(data.entryAt(2, 0)->status), status2);
        QVERIFY(data.hasDifferences());
    }

    // A stopped run says so in every format that can carry it.
    void incompleteRun()
    {
        Result r;
        fill(r, QStringLiteral("T"));
        r.input.outcome = CompareOutcome::Cancelled;
        const CompareReportData data(r.input);
        const QJsonObject root = QJsonDocument::fromJson(CompareReport::json(data)).object();
        QCOMPARE(root.value("complete").toBool(), false);
        QCOMPARE(root.value("outcome").toString(), QStringLiteral("cancelled"));
        QVERIFY(parseHtml(CompareReport::html(data)).verdict.startsWith(QLatin1String("Incomplete")));
    }

    // CSV and text as well: a first row (or line) of its own for a run that did not finish, with
    // the counts so far, and none for a whole one, whose bytes stay as they were.
    void incompleteRunInCsvAndText_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("line");
        QTest::newRow("cancelled")
            << int(CompareOutcome::Cancelled)
            << "Incomplete: the comparison was cancelled; %1 matched, %2 unmatched so far";
        QTest::newRow("failed")
            << int(CompareOutcome::Failed)
            << "Incomplete: the comparison failed; %1 matched, %2 unmatched so far";
    }

    void incompleteRunInCsvAndText()
    {
        QFETCH(int, outcome);
        QFETCH(QString, line);
        Result whole;
        fill(whole, QStringLiteral("T"));
        const CompareReportData wholeData(whole.input);
        Result r;
        fill(r, QStringLiteral("T"));
        r.input.outcome = CompareOutcome(outcome);
        const CompareReportData data(r.input);
        const QString expected = line.arg(data.matched()).arg(data.unmatched());
        QVERIFY(data.matched() > 0 && data.unmatched() > 0);

        const QString status = outcome == int(CompareOutcome::Failed) ? QStringLiteral("failed")
                                                                      : QStringLiteral("cancelled");
        const QByteArray csv = CompareReport::csv(data);
        const QByteArray wholeCsv = CompareReport::csv(wholeData);
        const qsizetype headerEnd = wholeCsv.indexOf("\r\n") + 2;
        // Quoted as CSV quotes a field holding ';'.
        const QByteArray runRow =
            (QStringLiteral(",run,,,\"") + expected + QStringLiteral("\",") + status).toUtf8()
            + "\r\n";
        QCOMPARE(csv, wholeCsv.left(headerEnd) + runRow + wholeCsv.mid(headerEnd));
        QVERIFY(!wholeCsv.contains(",run,"));

        const QByteArray text = CompareReport::text(data);
        const QByteArray wholeText = CompareReport::text(wholeData);
        QCOMPARE(text, (QStringLiteral("# ") + expected + QLatin1Char('\n')).toUtf8() + wholeText);
        QVERIFY(!wholeText.startsWith("#"));
    }

    void saveWritesTheFormat()
    {
        Result r;
        fill(r, QStringLiteral("T"));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.json"));
        CompareReport::save(file, r.input, *ReportFormats::fromFileName(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), CompareReport::write(r.input, ReportFormat::Json));
        QCOMPARE(ReportFormats::fromFilter(ReportFormats::saveFilters().split(";;").at(1)), ReportFormat::Csv);
        QCOMPARE(ReportFormats::fromName("TXT"), ReportFormat::Text);
        QVERIFY(!ReportFormats::fromName("xml"));
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
