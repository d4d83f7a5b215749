#include "core/catalog/OwnerModel.h"
#include "core/catalog/CatalogStatements.h"
#include "core/odbc/DbError.h"
#include "core/odbc/OdbcStatement.h"

namespace kelvaro {

OwnerModel ownerModelOfVersion(const QString& productVersion)
{
    const QString major = productVersion.trimmed().section(QLatin1Char('.'), 0, 0);
    bool ok = false;
    const int number = major.toInt(&ok);
    return ok && number >= 9 ? OwnerModel::Schemas : OwnerModel::Users;
}

OwnerModel readOwnerModel(OdbcConnection& connection)
{
    try {
        OdbcStatement recordset(connection);
        recordset.execute(CatalogStatements::ServerVersionQuery());
        const QString version = recordset.fetch() ? recordset.text(0) : QString();
        recordset.close();
        return ownerModelOfVersion(version);
    } catch (const DbError& failure) {
        if (failure.isConnectionLost())
            throw;
        return OwnerModel::Users;
    }
}

OwnerModel executeTableQuery(OdbcStatement& recordset, const QString& prefix,
                             std::optional<OwnerModel> known)
{
    if (known) {
        recordset.execute(prefix + CatalogStatements::TableQuery(*known));
        return *known;
    }
    recordset.execute(prefix + CatalogStatements::ServerVersionQuery() + QStringLiteral(";\n")
                      + CatalogStatements::TableQuery(OwnerModel::Users));
    const QString version = recordset.hasResult() && recordset.fetch() ? recordset.text(0) : QString();
    const OwnerModel model = ownerModelOfVersion(version);
    if (model == OwnerModel::Users) {
        recordset.nextResult();
        return model;
    }
    recordset.close();
    recordset.execute(CatalogStatements::TableQuery(model));
    return model;
}

} // namespace kelvaro
