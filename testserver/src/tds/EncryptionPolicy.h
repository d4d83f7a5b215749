#pragma once
// What the server offers in PRELOGIN: no certificate, encryption is not supported; with one,
// the client chooses (the LOGIN7 is always encrypted); forced, the whole session is encrypted and a
// client that cannot encrypt is turned away (SQL Server's "Force Encryption").

namespace ts::tds {

class TlsCredentials;

struct EncryptionPolicy {
    const TlsCredentials* credentials = nullptr;
    bool force = false;
};

} // namespace ts::tds
