#pragma once
#include <QString>
#include <optional>

namespace kelvaro {

// The connection strings the program builds, and small readers of them. Values typed by the
// user go in through the connection-string quoting (quoteConnectionValue), so a password with
// ";" stays one value; ordinary values are written exactly as typed.
class ConnectionString {
public:
    // "DSN=" name ";"
    static QString forDataSource(const QString& dsn);
    // "DSN=" name ";uid=" user ";pwd=" password ";": FreeTDS reads no login from a data source.
    static QString forDataSource(const QString& dsn, const QString& user, const QString& password);
    // "driver={SQL Server};server=" server ";uid=" user ";pwd=" password
    static QString forServer(const QString& server, const QString& user, const QString& password);
    // "driver={SQL Server};Servername=" section ";uid=" user ";pwd=" password: a server reached
    // through an entry of the program's own freetds.conf (FreeTdsConfig), for an encrypted
    // connection whose certificate the driver checks.
    static QString forSection(const QString& section, const QString& user, const QString& password);
    // The string followed by ";Database=" and the name (brace-quoted when needed). A trailing
    // ";" of the string is not doubled.
    static QString withDatabase(const QString& connectionString, const QString& database,
                                const QString& keyword = QStringLiteral("Database"));

    // Whether an attribute with this keyword (without regard to case) is in the string.
    static bool hasAttribute(const QString& connectionString, const QString& keyword);
    // The value of the first attribute with this keyword, braces removed and "}}" read as "}";
    // an empty text when it is absent.
    static QString attribute(const QString& connectionString, const QString& keyword);
    // Where the text after "keyword=" begins, for the first attribute whose key is written exactly
    // so (no blank before "="; case ignored); -1 when no attribute is. A look-alike inside another
    // attribute's value, braced or not, never counts.
    static qsizetype valueStart(const QString& connectionString, const QString& keyword);
    // The string with the value of every attribute of this keyword replaced (quoted as needed);
    // the string unchanged when it has none.
    static QString withAttribute(const QString& connectionString, const QString& keyword,
                                 const QString& value);

    // The same attributes as FreeTDS reads them: a braced value without "}}" for "}", and a ";"
    // after every attribute (FreeTDS keeps the closing brace of a value that ends the string).
    // Nothing when a value holds "};", which FreeTDS would read as the end of the value and
    // the start of another attribute.
    static std::optional<QString> inFreeTdsSyntax(const QString& connectionString);
};

} // namespace kelvaro
