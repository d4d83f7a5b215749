#include "tds/GssAcceptor.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

#include <cctype>

namespace ts::tds {

namespace {

std::string statusText(OM_uint32 code, int type, gss_OID mech)
{
    std::string text;
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_display_status(&minor, code, type, mech, &context, &message)))
            break;
        if (!text.empty())
            text += "; ";
        text.append(static_cast<const char*>(message.value), message.length);
        gss_release_buffer(&minor, &message);
    } while (context != 0);
    return text;
}

std::string nameText(gss_name_t name)
{
    OM_uint32 minor = 0;
    gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_name(&minor, name, &text, nullptr)))
        return {};
    std::string s(static_cast<const char*>(text.value), text.length);
    gss_release_buffer(&minor, &text);
    return s;
}

} // namespace

std::string realmOf(const std::string& principal)
{
    // A "\@" inside a name part is not the realm's separator.
    for (std::size_t i = principal.size(); i-- > 0;)
        if (principal[i] == '@' && (i == 0 || principal[i - 1] != '\\'))
            return principal.substr(i + 1);
    return {};
}

std::string windowsLoginOf(const std::string& principal, const std::string& serviceRealm)
{
    const std::string realm = realmOf(principal);
    if (realm.empty() || serviceRealm.empty())
        return {};
    std::string a = realm, b = serviceRealm;
    for (char& c : a)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : b)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (a != b)
        return {};
    const std::string domain = a.substr(0, a.find('.'));
    return domain + "\\" + principal.substr(0, principal.size() - realm.size() - 1);
}

GssAcceptor::GssAcceptor() = default;

GssAcceptor::~GssAcceptor()
{
    if (m_context) {
        OM_uint32 minor = 0;
        gss_ctx_id_t context = static_cast<gss_ctx_id_t>(m_context);
        gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    }
}

GssAcceptor::State GssAcceptor::step(const Bytes& in, Bytes& out)
{
    out.clear();
    gss_ctx_id_t context = static_cast<gss_ctx_id_t>(m_context);
    gss_buffer_desc input{in.size(), const_cast<std::uint8_t*>(in.data())};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_name_t client = GSS_C_NO_NAME;
    gss_OID mech = GSS_C_NO_OID;
    OM_uint32 minor = 0;
    const OM_uint32 major = gss_accept_sec_context(&minor, &context, GSS_C_NO_CREDENTIAL, &input,
                                                   GSS_C_NO_CHANNEL_BINDINGS, &client, &mech,
                                                   &output, nullptr, nullptr, nullptr);
    m_context = context;
    if (output.length > 0)
        out.assign(static_cast<const std::uint8_t*>(output.value),
                   static_cast<const std::uint8_t*>(output.value) + output.length);
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
    if (GSS_ERROR(major)) {
        m_error = statusText(major, GSS_C_GSS_CODE, GSS_C_NO_OID);
        const std::string detail = statusText(minor, GSS_C_MECH_CODE, mech);
        if (!detail.empty())
            m_error += " (" + detail + ")";
        if (client != GSS_C_NO_NAME)
            gss_release_name(&ignored, &client);
        return State::Failed;
    }
    if (major & GSS_S_CONTINUE_NEEDED) {
        if (client != GSS_C_NO_NAME)
            gss_release_name(&ignored, &client);
        return State::Continue;
    }
    m_client = nameText(client);
    gss_release_name(&ignored, &client);
    gss_name_t service = GSS_C_NO_NAME;
    if (!GSS_ERROR(gss_inquire_context(&ignored, context, nullptr, &service, nullptr, nullptr,
                                       nullptr, nullptr, nullptr))) {
        m_serviceRealm = realmOf(nameText(service));
        gss_release_name(&ignored, &service);
    }
    return State::Complete;
}

} // namespace ts::tds
