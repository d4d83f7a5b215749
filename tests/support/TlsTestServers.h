#pragma once
// Test servers that speak TLS, with throw-away certificates made by openssl in a folder of the
// test's own (private keys never leave it):
//
//     test::TlsCertificates certs(dir.path());            // CA "a" and CA "b", see make()
//     QVERIFY2(certs.make(), qPrintable(certs.error()));
//     test::TlsServer server(certs, "good");             // kelvaro-testserver --certificate ...
//     QVERIFY2(server.start(), qPrintable(server.error()));
//     server.address();                                  // "127.0.0.1,PORT"
//
// The certificates: "good" (CA a, for localhost and 127.0.0.1), "good2" (the same names, another
// key: a swapped certificate), "otherca" (CA b), "expired" (CA a, valid in January 2020 only),
// "wronghost" (CA a, for elsewhere.example only). The CA files: caA(), caB().

#include "support/FixtureServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

namespace kelvaro::test {

class TlsCertificates {
public:
    explicit TlsCertificates(const QString& dir) : m_dir(dir) { }

    bool make()
    {
        return makeCa(QStringLiteral("a")) && makeCa(QStringLiteral("b"))
               && makeServer(QStringLiteral("good"), QStringLiteral("a"),
                             QStringLiteral("DNS:localhost,IP:127.0.0.1"))
               && makeServer(QStringLiteral("good2"), QStringLiteral("a"),
                             QStringLiteral("DNS:localhost,IP:127.0.0.1"))
               && makeServer(QStringLiteral("otherca"), QStringLiteral("b"),
                             QStringLiteral("DNS:localhost,IP:127.0.0.1"))
               && makeServer(QStringLiteral("wronghost"), QStringLiteral("a"),
                             QStringLiteral("DNS:elsewhere.example"))
               && makeExpired();
    }
    QString error() const { return m_error; }
    QString dir() const { return m_dir; }
    QString caA() const { return m_dir + QStringLiteral("/ca-a.pem"); }
    QString caB() const { return m_dir + QStringLiteral("/ca-b.pem"); }
    QString certificate(const QString& name) const
    {
        return m_dir + QLatin1Char('/') + name + QStringLiteral(".pem");
    }
    QString key(const QString& name) const
    {
        return m_dir + QLatin1Char('/') + name + QStringLiteral(".key");
    }

private:
    bool openssl(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit
            || p.exitCode() != 0) {
            m_error = QStringLiteral("openssl ") + args.join(QLatin1Char(' '))
                      + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        return true;
    }
    bool makeCa(const QString& name)
    {
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        "ca-" + name + ".key", "-out", "ca-" + name + ".pem", "-days", "2", "-subj",
                        "/O=Kelvaroscan tests/CN=Test CA " + name});
    }
    bool request(const QString& name, const QString& names)
    {
        return openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                        name + ".csr", "-subj",
                        "/CN=" + names.section(QLatin1Char(','), 0, 0).section(QLatin1Char(':'), 1),
                        "-addext", "subjectAltName=" + names});
    }
    bool makeServer(const QString& name, const QString& ca, const QString& names)
    {
        QFile ext(m_dir + QLatin1Char('/') + name + QStringLiteral(".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=" + names.toLatin1() + "\n");
        ext.close();
        return request(name, names)
               && openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca-" + ca + ".pem",
                           "-CAkey", "ca-" + ca + ".key", "-CAcreateserial", "-out", name + ".pem",
                           "-days", "2", "-extfile", name + ".ext"});
    }
    // openssl x509 takes no start date: the CA command does.
    bool makeExpired()
    {
        const QString ca = m_dir + QStringLiteral("/ca");
        QDir().mkpath(ca);
        QFile(ca + QStringLiteral("/index.txt")).open(QIODevice::WriteOnly);
        QFile serial(ca + QStringLiteral("/serial"));
        QFile config(ca + QStringLiteral("/ca.cnf"));
        if (!serial.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
            return false;
        serial.write("1000\n");
        serial.close();
        config.write(
            "[ca]\ndefault_ca = own\n[own]\ndatabase = ca/index.txt\nnew_certs_dir = ca\n"
            "certificate = ca-a.pem\nprivate_key = ca-a.key\ndefault_md = sha256\npolicy = any\n"
            "serial = ca/serial\ncopy_extensions = copy\nunique_subject = no\n[any]\ncommonName = "
            "supplied\n");
        config.close();
        return request(QStringLiteral("expired"), QStringLiteral("DNS:localhost,IP:127.0.0.1"))
               && openssl({"ca", "-batch", "-config", "ca/ca.cnf", "-in", "expired.csr", "-out",
                           "expired.pem", "-startdate", "20200101000000Z", "-enddate",
                           "20200201000000Z", "-notext"});
    }

    QString m_dir;
    QString m_error;
};

// One kelvaro-testserver with a certificate (or none: an empty name), on a free port or a given
// one.
class TlsServer {
public:
    TlsServer(const TlsCertificates& certs, const QString& certificate, bool force = false)
        : m_certs(certs), m_certificate(certificate), m_force(force)
    { }

    bool start(int port = 0)
    {
        QStringList args;
        if (!m_certificate.isEmpty())
            args << QStringLiteral("--certificate") << m_certs.certificate(m_certificate)
                 << QStringLiteral("--key") << m_certs.key(m_certificate);
        if (m_force)
            args << QStringLiteral("--force-encryption");
        return m_server.start(QStringLiteral(KELVARO_SOURCE_DIR "/tests/integration/fixtures/login.sql"),
                              0, args, port);
    }
    void stop() { m_server.stop(); }
    // The same port, another certificate: what a client sees when the server's certificate changed.
    bool restartWith(const QString& certificate)
    {
        const int port = m_server.port();
        stop();
        m_certificate = certificate;
        return start(port);
    }
    int port() const { return m_server.port(); }
    QString address() const { return m_server.address(); }
    QString error() const { return m_server.error(); }

private:
    const TlsCertificates& m_certs;
    QString m_certificate;
    bool m_force;
    FixtureServer m_server;
};

} // namespace kelvaro::test
