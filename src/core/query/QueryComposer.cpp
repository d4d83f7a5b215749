#include "core/query/QueryComposer.h"
#include "core/odbc/SqlQuote.h"

namespace kelvaro {

QString QueryComposer::trimBlanks(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && text.at(e - 1) == QLatin1Char(' '))
        --e;
    return text.mid(b, e - b);
}

QString QueryComposer::quoteTable(const QString& table)
{
    return quoteIdentifier(table);
}

QString QueryComposer::quoteColumn(const QString& table, const QString& column)
{
    return quoteIdentifier(table) + QLatin1Char('.') + quoteIdentifier(column);
}

QString QueryComposer::quoteTable(const TableRef& table, bool sharedName)
{
    const bool bare = !table.hasOwner() || (table.ownerIsDbo() && !sharedName);
    return bare ? quoteIdentifier(table.name) : table.quoted();
}

QString QueryComposer::withTable(const QString& fromClause, const TableRef& table, bool sharedName)
{
    if (fromClause.isEmpty())
        return QStringLiteral("FROM ") + quoteTable(table, sharedName);
    if (fromClause.contains(table.name, Qt::CaseInsensitive))
        return fromClause;
    return fromClause + QStringLiteral(", ") + quoteTable(table, sharedName);
}

QString QueryComposer::withColumn(const QString& selectClause, const QString& table, const QString& column)
{
    if (column.isEmpty() || column == allColumnsEntry())
        return initialColumns();
    const QString col = quoteColumn(table, column);
    if (selectClause.isEmpty() || trimBlanks(selectClause) == initialColumns())
        return QStringLiteral("SELECT ") + col;
    return selectClause + QStringLiteral(", ") + col;
}

QString QueryComposer::withConditionColumn(const QString& conditions, const QString& table, const QString& column)
{
    const QString col = quoteColumn(table, column);
    if (conditions.isEmpty())
        return QStringLiteral("WHERE ") + col;
    return conditions + col;
}

QString QueryComposer::withOperator(const QString& conditions, const QString& operatorEntry)
{
    return conditions + QLatin1Char(' ') + operatorText(operatorEntry) + QLatin1Char(' ');
}

QStringList QueryComposer::operatorEntries()
{
    return {
        QStringLiteral("= (equals)"),
        QStringLiteral("> (greater than)"),
        QStringLiteral("< (less than)"),
        QStringLiteral("<= (less than or equal to)"),
        QStringLiteral(">= (greater than or equal to)"),
        QStringLiteral("!= (not equal to)"),
        QStringLiteral("<> (not equal to)"),
        QStringLiteral("!< (not less than)"),
        QStringLiteral("!> (not greater than)"),
        QStringLiteral("LIKE "),
        QStringLiteral("BETWEEN "),
        QStringLiteral("AND "),
        QStringLiteral("OR "),
        QStringLiteral("NOT "),
    };
}

QString QueryComposer::operatorText(const QString& operatorEntry)
{
    const qsizetype blank = operatorEntry.indexOf(QLatin1Char(' '));
    return blank < 0 ? operatorEntry : operatorEntry.left(blank);
}

bool QueryComposer::beginsWithSelect(const QString& selectClause)
{
    return selectClause.left(6).toUpper() == QLatin1String("SELECT");
}

QString QueryComposer::compose(const QString& selectClause, const QString& fromClause, const QString& conditions)
{
    QString statement = trimBlanks(selectClause) + QLatin1Char(' ') + fromClause + QLatin1Char(' ');
    if (!conditions.isEmpty()) {
        if (conditions.left(5).toUpper() == QLatin1String("WHERE"))
            statement += conditions;
        else
            statement += QStringLiteral("WHERE ") + conditions;
    }
    return statement;
}

} // namespace kelvaro
