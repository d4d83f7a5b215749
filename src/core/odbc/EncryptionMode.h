#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace kelvaro {

// How a direct connection to a server is encrypted.
enum class EncryptionMode {
    Verify, // encryption required, the certificate checked against the trusted authorities and the
            // host name
    Trust, // encryption required, this server's own certificate trusted once the user accepted it
    Optional, // encrypted only when the server asks, the certificate not checked (servers without
              // TLS)
};

// The names the settings and the command line use for the modes, and the dialog's texts.
class EncryptionModes {
public:
    static QString name(EncryptionMode mode); // "verify", "trust", "optional"
    static std::optional<EncryptionMode> fromName(const QString& name);
    // The choices as the login dialog lists them, in the enum's order.
    static QStringList labels();
};

} // namespace kelvaro
