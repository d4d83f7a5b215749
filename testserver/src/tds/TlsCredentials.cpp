#include "tds/TlsCredentials.h"

#include <stdexcept>

namespace ts::tds {

TlsCredentials::TlsCredentials(const std::string& certificateFile, const std::string& keyFile)
{
    if (const int rc = gnutls_certificate_allocate_credentials(&m_credentials); rc < 0)
        throw std::runtime_error(std::string("TLS credentials: ") + gnutls_strerror(rc));
    const int rc = gnutls_certificate_set_x509_key_file(m_credentials, certificateFile.c_str(), keyFile.c_str(),
                                                        GNUTLS_X509_FMT_PEM);
    if (rc < 0) {
        gnutls_certificate_free_credentials(m_credentials);
        throw std::runtime_error("cannot load the certificate " + certificateFile + " with the key " + keyFile + ": "
                                 + gnutls_strerror(rc));
    }
}

TlsCredentials::~TlsCredentials()
{
    gnutls_certificate_free_credentials(m_credentials);
}

} // namespace ts::tds
