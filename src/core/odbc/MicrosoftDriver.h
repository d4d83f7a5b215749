#pragma once
#include <QString>

namespace kelvaro {

// Microsoft's ODBC Driver 17 or 18 for SQL Server (or a later one), which a data source may name.
// It reads its own keywords from the data source (Encrypt, TrustServerCertificate, Authentication
// for a Microsoft Entra sign-in, which FreeTDS cannot do) and takes the connection string in the
// standard syntax: what the program does for FreeTDS (its reading of braces, the pinned protocol
// version, the Kerberos ticket looked for before an integrated login) is not done for it.
class MicrosoftDriver {
public:
    // A driver name "ODBC Driver N for SQL Server" (case ignored), or the path of its library
    // (libmsodbcsql-N...so).
    static bool isMicrosoft(const QString& driver);
    // Whether the string goes to Microsoft's driver: through its Driver attribute, or the driver
    // that the entry of its data source names.
    static bool serves(const QString& connectionString);
};

} // namespace kelvaro
