#include "core/browser/ListText.h"
#include "core/browser/ItemList.h"

#include <QRegularExpression>

namespace kelvaro {

namespace {

QString flattened(QString cell)
{
    for (QChar& c : cell)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return cell;
}

} // namespace

int ListText::columnCount(const ItemList& list)
{
    return qMax(1, list.columnCount());
}

QString ListText::tabSeparated(const ItemList& list, const QList<int>& rows)
{
    if (rows.isEmpty())
        return QString();
    const int columns = columnCount(list);
    QString text;
    for (int column = 0; column < columns; ++column)
        text += (column ? QStringLiteral("\t") : QString()) + flattened(list.caption(column));
    text += QLatin1Char('\n');
    for (const int row : rows) {
        for (int column = 0; column < columns; ++column)
            text += (column ? QStringLiteral("\t") : QString()) + flattened(list.cell(row, column));
        text += QLatin1Char('\n');
    }
    return text;
}

bool ListText::isFormulaLike(const QString& value)
{
    if (value.isEmpty())
        return false;
    const QChar first = value.front();
    if (first != QLatin1Char('=') && first != QLatin1Char('+') && first != QLatin1Char('-')
        && first != QLatin1Char('@') && first != QLatin1Char('\t') && first != QLatin1Char('\r'))
        return false;
    // A signed number is a number to every spreadsheet, never a formula.
    static const QRegularExpression number(QStringLiteral("\\A[+-][0-9]+(\\.[0-9]+)?\\z"));
    return !number.match(value).hasMatch();
}

QString ListText::csvField(const QString& value)
{
    const bool formula = isFormulaLike(value);
    const bool quoted = formula || value.contains(QLatin1Char(','))
                        || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n'))
                        || value.contains(QLatin1Char('\r')) || value.startsWith(QLatin1Char(' '))
                        || value.endsWith(QLatin1Char(' '));
    if (!quoted)
        return value;
    QString out = value;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + (formula ? QStringLiteral("'") : QString()) + out + QLatin1Char('"');
}

QByteArray ListText::csv(const ItemList& list)
{
    const int columns = columnCount(list);
    QString text;
    auto line = [&](auto cellAt) {
        for (int column = 0; column < columns; ++column)
            text += (column ? QStringLiteral(",") : QString()) + cellAt(column);
        text += QLatin1String("\r\n");
    };
    line([&](int column) { return csvField(list.caption(column)); });
    // Readers tell an empty text ("") from a missing value (nothing between the commas).
    for (int row = 0; row < list.rowCount(); ++row)
        line([&](int column) {
            if (list.isNull(row, column))
                return QString();
            const QString value = list.cell(row, column);
            return value.isEmpty() ? QStringLiteral("\"\"") : csvField(value);
        });
    return text.toUtf8();
}

} // namespace kelvaro
