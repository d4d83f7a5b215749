// The sample rows of DBConnection: the table's first NumberRecShow rows and its row count.
#include "core/browser/ItemList.h"
#include "core/catalog/CatalogFailure.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/SqlQuote.h"
#include "core/shell/ReportError.h"

#include <exception>
#include <optional>
#include <span>
#include <vector>

namespace kelvaro {

namespace {

// Numbers in the caption carry the sign position: a blank in front of a value that is not
// negative.
QString signedNumber(qint64 value)
{
    const QString digits = QString::number(value);
    return value < 0 ? digits : QLatin1Char(' ') + digits;
}

QString sampleCaption(const QString& table, qint64 total, qint64 shown)
{
    return QStringLiteral("Table: ") + table + QStringLiteral(".  Total rows: ")
           + signedNumber(total) + QStringLiteral(".  Selected rows: ") + signedNumber(shown);
}

// Counts the rows of the table and opens it; false when either step fails. The total is taken
// once the count has been read, whatever the open then does.
bool countAndOpen(OdbcStatement& recordset, const QString& source, qint64& total)
{
    try {
        recordset.execute(QStringLiteral("SELECT COUNT(*) AS x FROM ") + source);
        if (!recordset.fetch())
            return false;
        total = recordset.text(QStringLiteral("X")).trimmed().toLongLong();
        recordset.close();
    } catch (const std::exception& failure) {
        endSilently(failure, QStringLiteral("FillLvTblData"));
        recordset.close();
        return false;
    }
    try {
        recordset.execute(QStringLiteral("SELECT * FROM ") + source);
        return recordset.hasResult();
    } catch (const std::exception& failure) {
        endSilently(failure, QStringLiteral("FillLvTblData"));
        recordset.close();
        return false;
    }
}

} // namespace

QString DBConnection::FillLvTblData(ItemList& list, const QString& database,
                                    const TableRef& tableRef, qint32 numberRecShow,
                                    MessageSink& sink)
{
    const QString& table = tableRef.name;
    list.clearColumns();
    list.clearRows();
    QString caption;
    if (database == Placeholder::NoConnection)
        return caption;
    if (table == Placeholder::NoPermission) {
        list.addColumn(QString());
        caption = QStringLiteral("Table: ") + Placeholder::NoPermission;
        list.addRow(Placeholder::NoPermission);
        return caption;
    }
    caption = sampleCaption(table, 0, 0);

    OdbcConnection connection;
    std::optional<OdbcStatement> recordset;
    QStringList owners;
    try {
        connection.open(m_connectionString, database);
        recordset.emplace(connection);

        recordset->execute(CatalogStatements::ColumnQuery(tableRef));
        const int nameField = recordset->columnIndex(QStringLiteral("COLUMN_NAME"));
        int columns = 0;
        while (recordset->fetch()) {
            list.addColumn(recordset->text(nameField));
            ++columns;
        }
        recordset->close();
        if (columns == 0) {
            list.addColumn(Placeholder::NoColumnDefined);
            return caption;
        }

        // The users are the owners to try for a bare name.
        if (!tableRef.hasOwner()) {
            recordset->execute(QStringLiteral("sp_helpuser"));
            const int userField = recordset->columnIndex(QStringLiteral("UserName"));
            while (recordset->fetch())
                owners << recordset->text(userField);
            recordset->close();
        }
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FillLvTblData"));
        return caption;
    }

    // From here on nothing is reported: a table none of the attempts can read shows
    // "<No Permission>", a value that cannot be shown "<UNPRINTABLE>".
    try {
        recordset->setMaxRows(numberRecShow > 0 ? numberRecShow : 0);
    } catch (const std::exception& failure) {
        endSilently(failure, QStringLiteral("FillLvTblData"));
    }

    // A table whose owner is known is read as that owner's, and only so: every other attempt
    // could only reach another table of the same name. A bare name is tried alone, then with
    // each user of the database as its owner.
    qint64 total = 0;
    bool opened = countAndOpen(*recordset, tableRef.quoted(), total);
    for (qsizetype i = 0; !opened && i < owners.size(); ++i) {
        opened = countAndOpen(*recordset,
                              quoteIdentifier(owners.at(i)) + QLatin1Char('.') + quoteIdentifier(table),
                              total);
    }
    if (!opened) {
        list.addRow(Placeholder::NoPermission);
        return caption;
    }

    qint64 shown = 0;
    std::exception_ptr readFailure;
    {
        ItemList::UpdateGuard batch(list);
        const int fieldCount = recordset->columnCount();
        std::vector<QString> cells(static_cast<size_t>(fieldCount > 0 ? fieldCount : 1));
        try {
            std::vector<int> nulls;
            while (recordset->fetch()) {
                ++shown;
                nulls.clear();
                for (int c = 0; c < fieldCount; ++c) {
                    QString& cell = cells[static_cast<size_t>(c)];
                    switch (recordset->cell(c, cell)) {
                    case CellState::Value:
                        break;
                    case CellState::Null:
                        cell = Placeholder::Null;
                        nulls.push_back(c);
                        break;
                    case CellState::Unprintable:
                        cell = Placeholder::Unprintable;
                        break;
                    }
                }
                const int row = list.addRow(std::span<const QString>(cells.data(), cells.size()));
                for (const int c : nulls)
                    list.setNull(row, c);
            }
        } catch (const std::exception&) {
            readFailure = std::current_exception();
        }
        if (shown == 0 && !readFailure)
            list.addRow(Placeholder::NoData);
    }
    recordset->close();
    // A result cut off (the server gone part-way) is not a finished read: the rows read so far
    // stay, the caption counts them, and the failure is shown, once the list is whole again.
    if (readFailure) {
        try {
            std::rethrow_exception(readFailure);
        } catch (const std::exception& failure) {
            reportCatalogFailure(sink, failure, QStringLiteral("FillLvTblData"));
        }
    }
    return sampleCaption(table, total, shown);
}

} // namespace kelvaro
