#pragma once
// The server's half of an integrated (SSPI) login, through GSSAPI: the client's tokens in, the
// server's tokens out, until the context is complete or has failed. The service's keys come from
// the keytab GSSAPI finds itself (KRB5_KTNAME), read anew at every login.

#include "tds/Bytes.h"

#include <string>

namespace ts::tds {

class GssAcceptor {
public:
    enum class State { Continue, Complete, Failed };

    GssAcceptor();
    ~GssAcceptor();
    GssAcceptor(const GssAcceptor&) = delete;
    GssAcceptor& operator=(const GssAcceptor&) = delete;

    // Takes the client's next token; `out` receives the token to send back (possibly empty).
    State step(const Bytes& in, Bytes& out);

    // Once complete: the client's principal ("alice@KELVARO.TEST") and the realm of the service
    // principal the client's ticket was for.
    const std::string& clientPrincipal() const { return m_client; }
    const std::string& serviceRealm() const { return m_serviceRealm; }
    // Once failed: GSSAPI's words for why.
    const std::string& error() const { return m_error; }

private:
    void* m_context = nullptr;  // gss_ctx_id_t
    std::string m_client;
    std::string m_serviceRealm;
    std::string m_error;
};

// The realm part of a Kerberos principal name ("alice@KELVARO.TEST" gives "KELVARO.TEST"); empty
// when it has none.
std::string realmOf(const std::string& principal);

// The Windows login a principal of the server's own realm stands for, as a domain controller
// would name it: "alice@KELVARO.TEST" is "KELVARO\alice" (the realm's first label, upper case,
// as the domain's NetBIOS name). Empty for a principal of another realm, or one without a realm.
std::string windowsLoginOf(const std::string& principal, const std::string& serviceRealm);

} // namespace ts::tds
