#include "core/odbc/CertificateProbe.h"

#include "core/odbc/DbError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTimeZone>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvaro {

namespace {

constexpr std::size_t kHeader = 8;
constexpr std::uint8_t kPreLogin = 0x12;
constexpr std::uint8_t kEndOfMessage = 0x01;

[[noreturn]] void fail(const QString& text)
{
    throw DbError(ErrorInfo{ErrorCode::Unspecified, text}, {});
}

class Socket {
public:
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

int connectTo(const QString& host, quint16 port, std::chrono::milliseconds timeout)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0 || !found)
        fail(QStringLiteral("The server %1 is not known.").arg(host));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1
                && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                timeval tv{static_cast<time_t>(timeout.count() / 1000),
                           static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                return fd;
            }
        }
        ::close(fd);
    }
    fail(QStringLiteral("The server %1 on port %2 cannot be reached.").arg(host).arg(port));
}

bool sendAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool recvAll(int fd, std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sendPacket(int fd, std::uint8_t type, const std::uint8_t* data, std::size_t n)
{
    constexpr std::size_t kMaxPayload = 4096 - kHeader;
    std::uint8_t id = 1;
    do {
        const std::size_t k = std::min(n, kMaxPayload);
        QByteArray packet(static_cast<qsizetype>(kHeader), '\0');
        packet[0] = static_cast<char>(type);
        packet[1] = static_cast<char>(k == n ? kEndOfMessage : 0);
        packet[2] = static_cast<char>((k + kHeader) >> 8);
        packet[3] = static_cast<char>((k + kHeader) & 0xFF);
        packet[6] = static_cast<char>(id++);
        packet.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(k));
        if (!sendAll(fd, reinterpret_cast<const std::uint8_t*>(packet.constData()), static_cast<std::size_t>(packet.size())))
            return false;
        data += k;
        n -= k;
    } while (n > 0);
    return true;
}

// One packet's payload appended to `out`; false at the end of the stream or on a bad header.
bool readPacket(int fd, QByteArray& out, bool& last)
{
    std::uint8_t h[kHeader];
    if (!recvAll(fd, h, kHeader))
        return false;
    const std::size_t len = static_cast<std::size_t>((h[2] << 8) | h[3]);
    if (len < kHeader)
        return false;
    last = (h[1] & kEndOfMessage) != 0;
    const qsizetype at = out.size();
    out.resize(at + static_cast<qsizetype>(len - kHeader));
    return recvAll(fd, reinterpret_cast<std::uint8_t*>(out.data()) + at, len - kHeader);
}

// The PRELOGIN answer's ENCRYPTION value; -1 when the answer has none or is malformed.
int encryptionOf(const QByteArray& p)
{
    for (qsizetype at = 0; at + 5 <= p.size(); at += 5) {
        const auto token = static_cast<std::uint8_t>(p[at]);
        if (token == 0xFF)
            break;
        const qsizetype offset = (static_cast<std::uint8_t>(p[at + 1]) << 8) | static_cast<std::uint8_t>(p[at + 2]);
        const qsizetype length = (static_cast<std::uint8_t>(p[at + 3]) << 8) | static_cast<std::uint8_t>(p[at + 4]);
        if (offset + length > p.size())
            return -1;
        if (token == 0x01 && length >= 1)
            return static_cast<std::uint8_t>(p[offset]);
    }
    return -1;
}

struct Wrapped {
    int fd;
    QByteArray in;
    qsizetype at = 0;
};

ssize_t push(gnutls_transport_ptr_t self, const void* data, std::size_t n)
{
    auto* w = static_cast<Wrapped*>(self);
    return sendPacket(w->fd, kPreLogin, static_cast<const std::uint8_t*>(data), n) ? static_cast<ssize_t>(n) : -1;
}

ssize_t pull(gnutls_transport_ptr_t self, void* data, std::size_t n)
{
    auto* w = static_cast<Wrapped*>(self);
    while (w->at >= w->in.size()) {
        w->in.clear();
        w->at = 0;
        bool last = false;
        if (!readPacket(w->fd, w->in, last))
            return 0;
    }
    const std::size_t k = std::min(n, static_cast<std::size_t>(w->in.size() - w->at));
    std::memcpy(data, w->in.constData() + w->at, k);
    w->at += static_cast<qsizetype>(k);
    return static_cast<ssize_t>(k);
}

QString dnText(gnutls_x509_crt_t crt, bool issuer)
{
    gnutls_datum_t dn{};
    const int rc = issuer ? gnutls_x509_crt_get_issuer_dn3(crt, &dn, 0) : gnutls_x509_crt_get_dn3(crt, &dn, 0);
    if (rc < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(dn.data), static_cast<qsizetype>(dn.size));
    gnutls_free(dn.data);
    return text;
}

QString colonHex(const QByteArray& bytes)
{
    QStringList pairs;
    for (char c : bytes)
        pairs << QStringLiteral("%1").arg(static_cast<std::uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(QLatin1Char(':'));
}

bool isAddress(const QString& host)
{
    in6_addr a6;
    in_addr a4;
    const QByteArray h = host.toUtf8();
    return ::inet_pton(AF_INET, h.constData(), &a4) == 1 || ::inet_pton(AF_INET6, h.constData(), &a6) == 1;
}

} // namespace

ServerCertificate CertificateProbe::fetch(const QString& host, quint16 port, std::chrono::milliseconds timeout)
{
    Socket socket;
    socket.fd = connectTo(host, port, timeout);

    // VERSION, ENCRYPTION (on), INSTOPT (none), THREADID, MARS (off), terminator.
    const std::uint8_t preLogin[] = {0x00, 0x00, 0x1A, 0x00, 0x06, 0x01, 0x00, 0x20, 0x00, 0x01, 0x02, 0x00, 0x21,
                                     0x00, 0x01, 0x03, 0x00, 0x22, 0x00, 0x04, 0x04, 0x00, 0x26, 0x00, 0x01, 0xFF,
                                     0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    QByteArray answer;
    bool last = false;
    if (!sendPacket(socket.fd, kPreLogin, preLogin, sizeof preLogin))
        fail(QStringLiteral("The server %1 closed the connection.").arg(host));
    while (!last)
        if (!readPacket(socket.fd, answer, last))
            fail(QStringLiteral("The server %1 closed the connection before it answered.").arg(host));
    const int encryption = encryptionOf(answer);
    if (encryption < 0)
        fail(QStringLiteral("The server %1 does not answer as SQL Server does.").arg(host));
    if (encryption == 0x02)
        fail(QStringLiteral("The server %1 does not offer encryption.").arg(host));

    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_certificate_allocate_credentials(&credentials);
    std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>, decltype(&gnutls_certificate_free_credentials)>
        ownCredentials(credentials, &gnutls_certificate_free_credentials);
    gnutls_session_t session = nullptr;
    gnutls_init(&session, GNUTLS_CLIENT);
    std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, decltype(&gnutls_deinit)> ownSession(session, &gnutls_deinit);
    gnutls_set_default_priority(session);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
    const QByteArray hostName = host.toUtf8();
    if (!isAddress(host))
        gnutls_server_name_set(session, GNUTLS_NAME_DNS, hostName.constData(), static_cast<std::size_t>(hostName.size()));
    Wrapped wrapped{socket.fd, {}, 0};
    gnutls_transport_set_ptr(session, &wrapped);
    gnutls_transport_set_push_function(session, push);
    gnutls_transport_set_pull_function(session, pull);
    gnutls_handshake_set_timeout(session, static_cast<unsigned>(timeout.count()));
    int rc;
    do {
        rc = gnutls_handshake(session);
    } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
    if (rc < 0)
        fail(QStringLiteral("The TLS handshake with %1 failed: %2.").arg(host, QString::fromUtf8(gnutls_strerror(rc))));

    unsigned count = 0;
    const gnutls_datum_t* peers = gnutls_certificate_get_peers(session, &count);
    if (!peers || count == 0)
        fail(QStringLiteral("The server %1 presented no certificate.").arg(host));
    ServerCertificate out;
    for (unsigned i = 0; i < count; ++i)
        out.chain << QByteArray(reinterpret_cast<const char*>(peers[i].data), static_cast<qsizetype>(peers[i].size));
    out.sha256 = colonHex(QCryptographicHash::hash(out.chain.first(), QCryptographicHash::Sha256));
    gnutls_x509_crt_t crt = nullptr;
    gnutls_x509_crt_init(&crt);
    if (gnutls_x509_crt_import(crt, &peers[0], GNUTLS_X509_FMT_DER) >= 0) {
        out.subject = dnText(crt, false);
        out.issuer = dnText(crt, true);
        out.notBefore = QDateTime::fromSecsSinceEpoch(gnutls_x509_crt_get_activation_time(crt), Qt::UTC);
        out.notAfter = QDateTime::fromSecsSinceEpoch(gnutls_x509_crt_get_expiration_time(crt), Qt::UTC);
    }
    gnutls_x509_crt_deinit(crt);
    return out;
}

QString CertificateProbe::verify(const ServerCertificate& certificate, const QString& caFile, const QString& hostName)
{
    if (certificate.isEmpty())
        return QStringLiteral("The server presented no certificate.");
    gnutls_x509_trust_list_t trust = nullptr;
    gnutls_x509_trust_list_init(&trust, 0);
    std::unique_ptr<std::remove_pointer_t<gnutls_x509_trust_list_t>, void (*)(gnutls_x509_trust_list_t)> ownTrust(
        trust, [](gnutls_x509_trust_list_t t) { gnutls_x509_trust_list_deinit(t, 1); });
    if (caFile.isEmpty()) {
        if (gnutls_x509_trust_list_add_system_trust(trust, 0, 0) <= 0)
            return QStringLiteral("The system's certificate authorities cannot be read.");
    } else {
        const QByteArray file = QFile::encodeName(caFile);
        if (gnutls_x509_trust_list_add_trust_file(trust, file.constData(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0) <= 0)
            return QStringLiteral("The certificate authority file %1 holds no certificate that can be read.").arg(caFile);
    }
    QList<gnutls_x509_crt_t> crts;
    auto freeAll = [&crts] {
        for (gnutls_x509_crt_t c : crts)
            gnutls_x509_crt_deinit(c);
    };
    for (const QByteArray& der : certificate.chain) {
        gnutls_x509_crt_t c = nullptr;
        gnutls_x509_crt_init(&c);
        gnutls_datum_t d{reinterpret_cast<unsigned char*>(const_cast<char*>(der.constData())),
                         static_cast<unsigned>(der.size())};
        if (gnutls_x509_crt_import(c, &d, GNUTLS_X509_FMT_DER) < 0) {
            gnutls_x509_crt_deinit(c);
            freeAll();
            return QStringLiteral("The server's certificate cannot be read.");
        }
        crts << c;
    }
    const QByteArray host = hostName.toUtf8();
    gnutls_typed_vdata_st data[2] = {
        {GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char*>(const_cast<char*>(host.constData())), 0},
        {GNUTLS_DT_KEY_PURPOSE_OID, reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0}};
    unsigned status = 0;
    const int rc = gnutls_x509_trust_list_verify_crt2(trust, crts.data(), static_cast<unsigned>(crts.size()), data,
                                                      hostName.isEmpty() ? 0 : 1, 0, &status, nullptr);
    freeAll();
    if (rc < 0)
        return QStringLiteral("The certificate cannot be checked: %1.").arg(QString::fromUtf8(gnutls_strerror(rc)));
    if (status == 0)
        return {};
    QStringList why;
    if (status & GNUTLS_CERT_EXPIRED)
        why << QStringLiteral("it expired on %1").arg(certificate.notAfter.toString(Qt::ISODate));
    if (status & GNUTLS_CERT_NOT_ACTIVATED)
        why << QStringLiteral("it is not valid before %1").arg(certificate.notBefore.toString(Qt::ISODate));
    if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA))
        why << QStringLiteral("it was issued by an authority that is not trusted (%1)").arg(certificate.issuer);
    if (status & GNUTLS_CERT_UNEXPECTED_OWNER)
        why << QStringLiteral("it is for another host name (%1), not %2").arg(certificate.subject, hostName);
    if (status & GNUTLS_CERT_REVOKED)
        why << QStringLiteral("it was revoked");
    if (status & GNUTLS_CERT_INSECURE_ALGORITHM)
        why << QStringLiteral("it is signed with an insecure algorithm");
    if (why.isEmpty())
        why << QStringLiteral("its signature does not check out");
    return QStringLiteral("The server's certificate is not trusted: %1.").arg(why.join(QStringLiteral("; ")));
}

} // namespace kelvaro
