#pragma once
// The server's certificate and key (PEM files given on the command line), shared by every
// connection that encrypts.

#include <gnutls/gnutls.h>

#include <string>

namespace ts::tds {

class TlsCredentials {
public:
    // Throws std::runtime_error naming the file when the pair cannot be loaded.
    TlsCredentials(const std::string& certificateFile, const std::string& keyFile);
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    gnutls_certificate_credentials_t get() const { return m_credentials; }

private:
    gnutls_certificate_credentials_t m_credentials = nullptr;
};

} // namespace ts::tds
