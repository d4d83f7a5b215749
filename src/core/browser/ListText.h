#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace kelvaro {

class ItemList;

// A list's rows as text for other programs: tab-separated for the clipboard, CSV for a file. Both
// carry a header line of the column captions. The clipboard has the cells as the list shows them
// ("<NULL>" stays "<NULL>"); the CSV file has the values, for spreadsheets and tools (a NULL is
// an empty field, a text that would run as a formula is neutralised). A list without captions
// counts as one column with an empty caption, so a lone placeholder row still comes across.
class ListText {
public:
    // The given rows (0-based, in the order given) with a header line, cells joined by tabs, lines
    // ended by "\n"; tabs and line breaks inside a cell become blanks. Empty when rows is empty.
    static QString tabSeparated(const ItemList& list, const QList<int>& rows);

    // Every row as RFC 4180 CSV in UTF-8: a header row, CRLF line ends, a field quoted when it
    // holds a comma, a quote, a line break or an edge blank, quotes doubled inside. A NULL cell
    // (ItemList::isNull) is an empty field, an empty text "" (quoted).
    static QByteArray csv(const ItemList& list);
    // A text a spreadsheet would run as a formula (isFormulaLike) is written quoted with a
    // leading "'", which the spreadsheet takes as "this is text": "=1+2" gives "'=1+2".
    static QString csvField(const QString& value);
    // Begins with =, +, -, @, a tab or a carriage return, and is no signed number ("-5",
    // "+1.25" stay as they are).
    static bool isFormulaLike(const QString& value);

    // The number of columns written: the captions, or 1 when there are none.
    static int columnCount(const ItemList& list);
};

} // namespace kelvaro
