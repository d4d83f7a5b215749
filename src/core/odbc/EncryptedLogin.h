#pragma once
#include "core/odbc/EncryptionMode.h"
#include "core/odbc/ServerCertificate.h"

#include <QString>
#include <chrono>
#include <functional>

namespace kelvaro {

class FreeTdsConfig;
class ServerTrustStore;

// Makes a direct connection encrypted as its mode says, before anything is sent to the server.
// The driver refuses a certificate only as "connection failed": the certificate is read and
// checked here first (CertificateProbe), so that a refusal says why, and the driver then checks
// it again itself at the login, against the same authorities (a freetds.conf entry, see
// FreeTdsConfig) or, for a certificate trusted on first use, against a CA file that holds exactly
// that certificate. Nothing ever falls back to a connection in the clear.
class EncryptedLogin {
public:
    // Asked once for a certificate not trusted yet under EncryptionMode::Trust: true trusts it
    // for the server from now on.
    using FirstUse =
        std::function<bool(const QString& server, const ServerCertificate& certificate)>;

    struct Plan {
        QString connectionString;
        QString description; // how the connection is encrypted and its certificate checked
        ServerCertificate certificate; // as the server presented it; empty for Optional
    };

    // The connection string for a direct connection to `server` in `mode`. `caFile` names the
    // authorities to trust under Verify (empty: the system's). Throws DbError, its description
    // in plain words, when the certificate is refused or cannot be read; then nothing was sent
    // to the server but the encryption handshake. Optional gives the plain direct string.
    static Plan prepare(const QString& server, const QString& user, const QString& password,
                        EncryptionMode mode, const QString& caFile, ServerTrustStore& store,
                        const FirstUse& firstUse,
                        std::chrono::milliseconds timeout = std::chrono::seconds(15));
    static Plan prepare(const QString& server, const QString& user, const QString& password,
                        EncryptionMode mode, const QString& caFile, ServerTrustStore& store,
                        const FirstUse& firstUse, FreeTdsConfig& config,
                        std::chrono::milliseconds timeout);

    // The question shown before a certificate is trusted on first use.
    static QString firstUseQuestion(const QString& server, const ServerCertificate& certificate);
    // How a connection in the mode is protected, for the status bar and the server's tooltip.
    static QString description(EncryptionMode mode, const QString& caFile,
                               const ServerCertificate& certificate);
    // The same for a data source, which keeps its own settings.
    static QString dataSourceDescription();
    // The words for a certificate that is not the one trusted, and how to accept the new one.
    static QString changedCertificateText(const QString& server, const ServerCertificate& trusted,
                                          const ServerCertificate& presented);
};

} // namespace kelvaro
