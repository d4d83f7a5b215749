#pragma once
#include <QString>

namespace kelvaro {

// The user's Kerberos credential, looked at before an integrated ("Windows authentication")
// login. Without a ticket FreeTDS gives up before it reaches the server and says only that the
// connection failed; asking GSSAPI first lets the program say what is missing and what to do.
class KerberosCredential {
public:
    // Whether the connection string logs in with the user's own identity, which FreeTDS does
    // through Kerberos: "Trusted_Connection=yes", or no user name at all (an empty "uid=").
    // A string with a driver's own "Authentication" method is not: that sign-in is the driver's.
    static bool isIntegrated(const QString& connectionString);

    // Why there is no usable credential to start a login with, in a sentence that says how to
    // get one; empty when there is one (a ticket-granting ticket that has not expired, or
    // whatever else GSSAPI's Kerberos finds, such as a client keytab).
    static QString problem();

    // For an integrated connection string, throws DbError (ErrorCode::NoCredentials, the text of
    // problem()) when there is no usable credential; does nothing for any other string.
    static void requireFor(const QString& connectionString);
};

} // namespace kelvaro
