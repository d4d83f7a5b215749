#pragma once
#include <QString>

#include <optional>

namespace kelvaro {

class OdbcConnection;
class OdbcStatement;

// Who owns a table on the server at hand. SQL Server 2000 records the owning user in
// sysobjects.uid; from 2005 on the same column holds the schema, and the old compatibility
// views give no way to name it that works on both.
enum class OwnerModel { Users, Schemas };

// From SERVERPROPERTY('ProductVersion'): major version 9 (SQL Server 2005) and up have schemas.
// A text that names no version is taken for the older kind.
OwnerModel ownerModelOfVersion(const QString& productVersion);
// Asks the open connection. A server that cannot answer the question is taken for the older
// kind; a connection lost while asking throws.
OwnerModel readOwnerModel(OdbcConnection& connection);

// Runs the table list (CatalogStatements::TableQuery) after `prefix` (statements of the same
// batch that give no result, such as SET and USE) and leaves the recordset on its rows. When
// the owner model is not known yet, the server's version is asked in the same batch and the
// list read as SQL Server 2000 names owners; a server with schemas then gets the list again in
// its own terms, so only such a server pays a second round trip. Returns the model used.
OwnerModel executeTableQuery(OdbcStatement& recordset, const QString& prefix,
                             std::optional<OwnerModel> known);

} // namespace kelvaro
