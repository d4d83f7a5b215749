#pragma once
#include "core/odbc/EncryptionMode.h"
#include "core/odbc/ServerCertificate.h"

#include <QString>
#include <optional>

namespace kelvaro {

class SettingsStore;

// What the settings remember of each server's encryption: the mode chosen for it, a CA file
// named for it, and the certificate trusted on first use (the whole certificate, so that a
// changed one is told by its fingerprint). A server is known by ServerEndpoint::key(), however
// it was written. The settings file is readable by its owner only.
class ServerTrustStore {
public:
    explicit ServerTrustStore(SettingsStore& settings) : m_settings(settings) { }

    // The mode remembered for the server; else the one under "EncryptConnection" (the choice
    // for servers not seen yet); else `fallback`.
    EncryptionMode mode(const QString& server, EncryptionMode fallback = EncryptionMode::Verify) const;
    std::optional<EncryptionMode> rememberedMode(const QString& server) const;
    void setMode(const QString& server, EncryptionMode mode);

    QString caFile(const QString& server) const;
    void setCaFile(const QString& server, const QString& caFile);

    // The certificate trusted for the server; empty when none is.
    ServerCertificate pinned(const QString& server) const;
    void pin(const QString& server, const ServerCertificate& certificate);
    // False when none was trusted.
    bool forget(const QString& server);

    // The settings key of a server's value.
    static QString key(const QString& what, const QString& server);

private:
    SettingsStore& m_settings;
};

} // namespace kelvaro
