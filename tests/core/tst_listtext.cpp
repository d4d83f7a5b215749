#include "core/browser/ItemList.h"
#include "core/browser/ListText.h"

#include <QtTest>

using namespace kelvaro;

namespace {

// An RFC 4180 reader, to read back what the writer wrote: fields separated by commas, records by
// CRLF, a quoted field may hold commas, quotes (doubled) and line breaks.
QList<QStringList> readCsv(const QString& text)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            record << field;
            records << record;
            record.clear();
            field.clear();
            fieldStarted = false;
            ++i;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !record.isEmpty())
        records << (record << field);
    return records;
}

} // namespace

class TestListText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabSeparated_data()
    {
        QTest::addColumn<QStringList>("cells");  // one row of three cells
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList{"1", "Alfreds", "Berlin"} << "1\tAlfreds\tBerlin";
        QTest::newRow("NULL as shown") << QStringList{"2", "<NULL>", ""} << "2\t<NULL>\t";
        QTest::newRow("tab and line breaks become blanks")
            << QStringList{"a\tb", "line1\r\nline2", "x\ny"} << "a b\tline1  line2\tx y";
        QTest::newRow("non-ASCII") << QStringList{"Жу", "Ærøskøbing", "東京"} << "Жу\tÆrøskøbing\t東京";
    }
    void tabSeparated()
    {
        QFETCH(QStringList, cells);
        QFETCH(QString, line);
        ItemList list;
        for (const char* caption : {"ID", "Na\tme", "City"})
            list.addColumn(QString::fromUtf8(caption));
        list.addRow(QStringList{"first", "-", "-"});
        list.addRow(cells);
        QCOMPARE(ListText::tabSeparated(list, {1}), QStringLiteral("ID\tNa me\tCity\n") + line + "\n");
    }

    void tabSeparatedSelection()
    {
        ItemList list;
        list.addColumn(QStringLiteral("Name"));
        list.addColumn(QStringLiteral("Data Type"));
        list.addRow(QStringLiteral("a"));  // a sub-item never set reads as empty
        list.addRow(QStringList{"b", "int"});
        list.addRow(QStringList{"c", "char(10)"});
        QCOMPARE(ListText::tabSeparated(list, {0, 2}), QStringLiteral("Name\tData Type\na\t\nc\tchar(10)\n"));
        QVERIFY(ListText::tabSeparated(list, {}).isEmpty());

        // A placeholder row in a list without captions still comes across.
        ItemList refused;
        refused.addRow(QStringLiteral("<No Permission>"));
        QCOMPARE(ListText::tabSeparated(refused, {0}), QStringLiteral("\n<No Permission>\n"));
    }

    void csvField_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Berlin" << "Berlin";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("leading zeros stay text") << "007" << "007";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "a\nb" << "\"a\nb\"";
        QTest::newRow("edge blank") << " a" << "\" a\"";
        QTest::newRow("non-ASCII") << "Øre" << "Øre";
        // A text a spreadsheet would run as a formula gets a leading ' inside the quotes.
        QTest::newRow("equals") << "=1+2"
                                << "\"'=1+2\"";
        QTest::newRow("plus") << "+A1"
                              << "\"'+A1\"";
        QTest::newRow("minus expression") << "-2+3"
                                          << "\"'-2+3\"";
        QTest::newRow("at") << "@SUM(A1)"
                            << "\"'@SUM(A1)\"";
        QTest::newRow("tab") << "\t=1"
                             << "\"'\t=1\"";
        QTest::newRow("carriage return") << "\r=1"
                                         << "\"'\r=1\"";
        QTest::newRow("formula with quotes") << "=HYPERLINK(\"x\")"
                                             << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("minus alone") << "-"
                                     << "\"'-\"";
        QTest::newRow("negative whole number") << "-5"
                                               << "-5";
        QTest::newRow("signed whole number") << "+42"
                                             << "+42";
        QTest::newRow("negative decimal") << "-1.25"
                                          << "-1.25";
        QTest::newRow("equals inside") << "a=b"
                                       << "a=b";
    }
    void csvField()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(ListText::csvField(value), field);
    }

    void csvReadsBack()
    {
        const QList<QStringList> rows = {
            {"1", "a,\"b\"", "line1\r\nline2"},
            {"007", "", "<NULL>"},
            {"Жу", " edge ", "x\ny,z"},
            {"\"", ",", "\r\n"},
        };
        ItemList list;
        for (const char* caption : {"ID", "Name, full", "Note"})
            list.addColumn(QString::fromUtf8(caption));
        for (const QStringList& row : rows)
            list.addRow(row);
        const QByteArray bytes = ListText::csv(list);
        QVERIFY(bytes.endsWith("\r\n"));
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> read = readCsv(QString::fromUtf8(bytes));
        QCOMPARE(read.size(), rows.size() + 1);
        QCOMPARE(read[0], (QStringList{"ID", "Name, full", "Note"}));
        // A text beginning with a line break reads back with the ' that keeps it from a formula.
        for (int i = 0; i < rows.size(); ++i) {
            QStringList expected = rows[i];
            for (QString& cell : expected)
                if (cell.startsWith(QLatin1Char('\r')))
                    cell.prepend(QLatin1Char('\''));
            QCOMPARE(read[i + 1], expected);
        }
    }

    // A NULL (marked by the filler) is an empty field, an empty text "", a "<NULL>" text that is
    // no NULL stays; a changed cell loses its mark, so do cleared rows.
    void csvTellsNullFromEmpty()
    {
        ItemList list;
        list.addColumn(QStringLiteral("a"));
        list.addColumn(QStringLiteral("b"));
        list.addColumn(QStringLiteral("c"));
        list.addRow(QStringList{"<NULL>", "", "<NULL>"});
        list.setNull(0, 0);
        list.addRow(QStringList{"<NULL>", "x", "<NULL>"});
        list.setNull(1, 2);
        QCOMPARE(list.cell(0, 0), QStringLiteral("<NULL>"));
        QCOMPARE(ListText::csv(list), QByteArray("a,b,c\r\n,\"\",<NULL>\r\n<NULL>,x,\r\n"));
        list.setCell(1, 2, QStringLiteral("y"));
        QVERIFY(!list.isNull(1, 2));
        QVERIFY(list.isNull(0, 0));
        list.clearRows();
        list.addRow(QStringList{"<NULL>", "", ""});
        QVERIFY(!list.isNull(0, 0));
        QCOMPARE(ListText::csv(list), QByteArray("a,b,c\r\n<NULL>,\"\",\"\"\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestListText)
#include "tst_listtext.moc"
