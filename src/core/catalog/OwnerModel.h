#pragma once
#include <QString>

namespace kelvaro {

class OdbcConnection;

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

} // namespace kelvaro
