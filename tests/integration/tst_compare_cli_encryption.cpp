// kelvaroscan-compare's encryption per side, through the real program, the real FreeTDS driver
// and test servers with and without TLS: the checked certificate by default, a CA file named on
// the command line, refusals in words with exit status 2, and trust on first use without a
// terminal: refused with the fingerprint and the option that pins it, pinned, remembered in the
// settings, a changed certificate refused until --forget-certificate.
// kelvaro-servers: login

#include "core/odbc/ServerCertificate.h"
#include "support/TestServer.h"
#include "support/TlsTestServers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvaro;

namespace {

struct Run {
    int exitCode = -1;
    QString err;
};

QByteArray derOf(const QString& pemFile)
{
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll();
    const qsizetype begin = text.indexOf("-----BEGIN CERTIFICATE-----") + 27;
    return QByteArray::fromBase64(
        text.mid(begin, text.indexOf("-----END CERTIFICATE-----") - begin));
}

} // namespace

class TestCompareCliEncryption : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::TlsCertificates> m_certs;

    // The program on settings of this test's own, no terminal; system 1 and 2 are two tables of
    // the shop on `server`, which differ.
    Run run(const QString& server, const QStringList& extra)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), QStringLiteral("secret"));
        env.remove(QStringLiteral("FREETDSCONF"));
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        QStringList args;
        if (!server.isEmpty())
            args << QStringLiteral("--server1") << server << QStringLiteral("--user1")
                 << QStringLiteral("browser") << QStringLiteral("--database1")
                 << QStringLiteral("Shop") << QStringLiteral("--table1")
                 << QStringLiteral("Customers") << QStringLiteral("--table2")
                 << QStringLiteral("Orders");
        p.start(QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare"), args + extra);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
        }
        Run r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
    QString fingerprint(const QString& certificate) const
    {
        return ServerCertificate::fingerprintOf(derOf(m_certs->certificate(certificate)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(test::serverPort(QStringLiteral("login")) > 0,
                 qPrintable(test::missingServer(QStringLiteral("login"))));
        QDir().mkpath(m_dir.path() + QStringLiteral("/run"));
        QDir().mkpath(m_dir.path() + QStringLiteral("/certs"));
        m_certs = std::make_unique<test::TlsCertificates>(m_dir.path() + QStringLiteral("/certs"));
        QVERIFY2(m_certs->make(), qPrintable(m_certs->error()));
    }

    void eachModeAndItsRefusal_data()
    {
        QTest::addColumn<QString>("certificate"); // "-": the fixture's server in the clear
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("words");
        const QString ca = m_certs->caA();
        QTest::newRow("verify refuses a server in the clear")
            << "-" << QStringList{"--encrypt1", "verify"} << 2 << "does not offer encryption";
        QTest::newRow("without an option, as before: a server in the clear")
            << "-" << QStringList{} << 1 << "";
        QTest::newRow("only if the server asks")
            << "-" << QStringList{"--encrypt1", "optional"} << 1 << "";
        QTest::newRow("checked against a CA file")
            << "good" << QStringList{"--encrypt1", "verify", "--ca-file1", ca} << 1 << "";
        QTest::newRow("checked when a CA file is given") << "good" << QStringList{"--ca-file1", ca} << 1 << "";
        QTest::newRow("not among the system's authorities")
            << "good" << QStringList{"--encrypt1", "verify"} << 2 << "issued by an authority that is not trusted";
        QTest::newRow("expired") << "expired" << QStringList{"--ca-file1", ca} << 2
                                 << "it expired on 2020-02-01";
        QTest::newRow("another CA") << "otherca" << QStringList{"--ca-file1", ca} << 2
                                    << "issued by an authority that is not trusted (CN=Test CA b";
        QTest::newRow("another host name") << "wronghost" << QStringList{"--ca-file1", ca} << 2
                                           << "it is for another host name (CN=elsewhere.example)";
        QTest::newRow("a CA file that is not there")
            << "good" << QStringList{"--ca-file1", "/nonexistent/ca.pem"} << 2
            << "The certificate authority file /nonexistent/ca.pem cannot be read.";
    }
    void eachModeAndItsRefusal()
    {
        QFETCH(QString, certificate);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, words);
        std::unique_ptr<test::TlsServer> server;
        QString address = test::serverAddress(QStringLiteral("login"));
        if (certificate != QLatin1String("-")) {
            server = std::make_unique<test::TlsServer>(*m_certs, certificate);
            QVERIFY2(server->start(), qPrintable(server->error()));
            address = server->address();
        }
        const Run r = run(address, options);
        QVERIFY2(r.exitCode == exitCode,
                 qPrintable(QString::number(r.exitCode) + QLatin1Char(' ') + r.err));
        if (!words.isEmpty()) {
            QVERIFY2(r.err.startsWith(
                         QStringLiteral("kelvaroscan-compare: system 1 (%1): ").arg(address)),
                     qPrintable(r.err));
            QVERIFY2(r.err.contains(words), qPrintable(r.err));
        }
    }

    void trustOnFirstUseWithoutATerminal()
    {
        test::TlsServer server(*m_certs, QStringLiteral("good"));
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString address = server.address();
        const QString print = fingerprint(QStringLiteral("good"));
        const QStringList trust{QStringLiteral("--encrypt1"), QStringLiteral("trust")};

        Run r = run(address, trust);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("not trusted yet"))
                     && r.err.contains(QStringLiteral("SHA-256 ") + print),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("--trust-certificate1 ") + print),
                 qPrintable(r.err));

        r = run(address, trust
                             + QStringList{QStringLiteral("--trust-certificate1"),
                                           fingerprint(QStringLiteral("good2"))});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("it is not the one given")), qPrintable(r.err));

        // Pinned as typed (lower case, no colons), then remembered without the option.
        r = run(address, trust
                             + QStringList{QStringLiteral("--trust-certificate1"),
                                           print.toLower().remove(QLatin1Char(':'))});
        QVERIFY2(r.exitCode == 1, qPrintable(r.err));
        r = run(address, trust);
        QVERIFY2(r.exitCode == 1, qPrintable(r.err));

        // The same server with another certificate: refused, both fingerprints, the way out.
        QVERIFY2(server.restartWith(QStringLiteral("good2")), qPrintable(server.error()));
        r = run(address, trust);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Trusted: SHA-256 ") + print), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Presented: SHA-256 ")
                                + fingerprint(QStringLiteral("good2"))),
                 qPrintable(r.err));
        QVERIFY2(
            r.err.contains(QStringLiteral("kelvaroscan-compare --forget-certificate ") + address),
            qPrintable(r.err));
        QVERIFY2(!r.err.contains(QLatin1Char('\n')) || r.err.count(QLatin1Char('\n')) == 1,
                 qPrintable(r.err));

        r = run(QString(), {QStringLiteral("--forget-certificate"), address});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(
                     QStringLiteral("the certificate trusted for %1 is forgotten").arg(address)),
                 qPrintable(r.err));
        r = run(QString(), {QStringLiteral("--forget-certificate"), address});
        QVERIFY2(r.err.contains(QStringLiteral("no certificate is trusted for")),
                 qPrintable(r.err));
        r = run(address, trust);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--trust-certificate1 ")
                                + fingerprint(QStringLiteral("good2"))),
                 qPrintable(r.err));
    }

    // On a terminal (script(1) gives the program one) the question is asked, once.
    void askedOnATerminal()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("script (util-linux) is not installed");
        test::TlsServer server(*m_certs, QStringLiteral("good"));
        QVERIFY2(server.start(), qPrintable(server.error()));
        auto onTerminal = [&](const QByteArray& answer) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_dir.path() + QStringLiteral("/terminal-config"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/run"));
            env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), QStringLiteral("secret"));
            p.setProcessEnvironment(env);
            const QString command =
                QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare --server1 ")
                + server.address()
                + QStringLiteral(" --user1 browser --database1 Shop --table1 Customers --table2 "
                                 "Orders --encrypt1 trust --quiet");
            p.start(QStringLiteral("script"),
                    {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
            p.write(answer);
            p.closeWriteChannel();
            if (!p.waitForFinished(60000))
                p.kill();
            return std::make_pair(p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()));
        };
        const QString print = fingerprint(QStringLiteral("good"));
        auto [code, out] = onTerminal("n\n");
        QVERIFY2(code == 2, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("SHA-256 fingerprint: ") + print)
                     && out.contains(QStringLiteral("[y/N]")),
                 qPrintable(out));
        std::tie(code, out) = onTerminal("y\n");
        QVERIFY2(code == 1, qPrintable(out));
        // Remembered: not asked again.
        std::tie(code, out) = onTerminal("");
        QVERIFY2(code == 1 && !out.contains(QStringLiteral("[y/N]")), qPrintable(out));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("words");
        QTest::newRow("unknown mode")
            << QStringList{"--server1", "h", "--database1", "A", "--encrypt1", "always"}
            << "--encrypt1 takes verify, trust or optional, not 'always'";
        QTest::newRow("a data source")
            << QStringList{"--dsn1", "x", "--database1", "A", "--encrypt1", "verify"}
            << "a data source encrypts as its odbc.ini entry says";
        QTest::newRow("not a fingerprint")
            << QStringList{"--server1", "h", "--database1", "A", "--trust-certificate1", "AB:CD"}
            << "--trust-certificate1 takes a SHA-256 fingerprint";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, words);
        const Run r = run(QString(), args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(words), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestCompareCliEncryption)
#include "tst_compare_cli_encryption.moc"
