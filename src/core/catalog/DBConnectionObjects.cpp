// The text of one view, procedure, function or trigger, for the browser's definition pane.
#include "core/catalog/CatalogFailure.h"
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"

namespace kelvaro {

QString DBConnection::FillObjectDefinition(const QString& database, const TableRef& object,
                                           MessageSink& sink)
{
    try {
        OdbcConnection connection;
        connection.open(m_connectionString, database);
        OdbcStatement recordset(connection);
        recordset.execute(CatalogStatements::ObjectDefinitionQuery(object));
        const int definition = recordset.columnIndex(QStringLiteral("Definition"));
        const int encrypted = recordset.columnIndex(QStringLiteral("Encrypted"));
        QString text;
        bool isEncrypted = false;
        while (recordset.fetch()) {
            const QString flag =
                recordset.isNull(encrypted) ? QString() : recordset.text(encrypted);
            if (flag == QLatin1String("1")
                || flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                isEncrypted = true;
            if (!recordset.isNull(definition))
                text += recordset.text(definition);
        }
        if (isEncrypted)
            return Placeholder::Encrypted;
        // No rows, or rows without text: the server keeps what this login may not see to itself.
        return text.isEmpty() ? Placeholder::NoPermission : text;
    } catch (const std::exception& failure) {
        reportCatalogFailure(sink, failure, QStringLiteral("FillObjectDefinition"));
        return QString();
    }
}

} // namespace kelvaro
