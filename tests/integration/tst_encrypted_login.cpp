// Encrypted direct connections through the real FreeTDS driver, against test servers that speak
// TLS with throw-away certificates: the certificate read before the login and checked against a
// CA file or the system's authorities with the host name, each refusal in its own words and
// nothing sent in the clear; trust on first use asked once, remembered, and a changed
// certificate refused; the driver's own check behind ours; the program's freetds.conf.
// kelvaro-servers: login

#include "core/odbc/CertificateProbe.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"
#include "core/odbc/EncryptedLogin.h"
#include "core/odbc/FreeTdsConfig.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/ServerTrustStore.h"
#include "core/shell/SettingsStore.h"
#include "support/LoopbackRelay.h"
#include "support/TestServer.h"
#include "support/TlsTestServers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <sys/stat.h>

using namespace kelvaro;

namespace {

const QString User = QStringLiteral("browser");
const QString Password = QStringLiteral("secret");

struct CaptureState { };

// Keeps every byte that crosses, both ways.
class CapturingRelay : public test::LoopbackRelay<CaptureState> {
public:
    explicit CapturingRelay(int serverPort) : LoopbackRelay(serverPort) { start(); }
    ~CapturingRelay() override { stop(); }
    QByteArray bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    bool fromClient(Pair& pair, const char* data, qint64 size) override
    {
        keep(data, size);
        return sendAll(pair.server, data, size);
    }
    bool fromServer(Pair& pair, const char* data, qint64 size) override
    {
        keep(data, size);
        return sendAll(pair.client, data, size);
    }
    void keep(const char* data, qint64 size)
    {
        std::lock_guard lock(m_mutex);
        m_bytes.append(data, qsizetype(size));
    }
    std::mutex m_mutex;
    QByteArray m_bytes;
};

QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

int modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QByteArray derOf(const QString& pemFile)
{
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = f.readAll();
    const qsizetype begin = text.indexOf("-----BEGIN CERTIFICATE-----");
    const qsizetype end = text.indexOf("-----END CERTIFICATE-----");
    if (begin < 0 || end < 0)
        return {};
    return QByteArray::fromBase64(text.mid(begin + 27, end - begin - 27));
}

// The first customer through an open connection, so that a login alone does not pass for a session.
QString firstCustomer(const QString& connectionString)
{
    OdbcConnection conn;
    conn.open(connectionString, QStringLiteral("Shop"));
    OdbcStatement st(conn);
    st.execute(QStringLiteral("SELECT CompanyName FROM Customers WHERE CustomerID = 'ALFKI'"));
    return st.fetch() ? st.text(0) : QString();
}

} // namespace

class TestEncryptedLogin : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::TlsCertificates> m_certs;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<ServerTrustStore> m_store;
    std::map<QString, std::unique_ptr<test::TlsServer>> m_servers;

    test::TlsServer& server(const QString& certificate)
    {
        auto& s = m_servers[certificate];
        if (!s) {
            s = std::make_unique<test::TlsServer>(*m_certs, certificate);
            if (!s->start())
                qWarning("%s", qPrintable(s->error()));
        }
        return *s;
    }

    EncryptedLogin::Plan prepare(const QString& address, EncryptionMode mode, const QString& caFile,
                                 const EncryptedLogin::FirstUse& firstUse = {})
    {
        return EncryptedLogin::prepare(address, User, Password, mode, caFile, *m_store, firstUse,
                                       std::chrono::seconds(10));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The program's freetds.conf goes to a folder of this test's, before any connection.
        QDir().mkpath(m_dir.path() + QStringLiteral("/run"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path() + QStringLiteral("/run")));
        qunsetenv("FREETDSCONF");
        FreeTdsConfig::shared();
        m_certs = std::make_unique<test::TlsCertificates>(m_dir.path());
        QVERIFY2(m_certs->make(), qPrintable(m_certs->error()));
        m_settings =
            std::make_unique<SettingsStore>(m_dir.path() + QStringLiteral("/settings.ini"));
        m_store = std::make_unique<ServerTrustStore>(*m_settings);
    }

    void probeReadsTheServersCertificate()
    {
        test::TlsServer& good = server(QStringLiteral("good"));
        QVERIFY2(good.port() > 0, qPrintable(good.error()));
        const ServerCertificate c =
            CertificateProbe::fetch(QStringLiteral("127.0.0.1"), quint16(good.port()));
        QCOMPARE(c.chain.size(), 1);
        QCOMPARE(c.chain.first(), derOf(m_certs->certificate(QStringLiteral("good"))));
        QCOMPARE(c.sha256, ServerCertificate::fingerprintOf(c.chain.first()));
        QCOMPARE(c.sha256.size(), 32 * 3 - 1);
        QVERIFY2(c.subject.contains(QStringLiteral("CN=localhost")), qPrintable(c.subject));
        QVERIFY2(c.issuer.contains(QStringLiteral("CN=Test CA a")), qPrintable(c.issuer));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(c.notBefore <= now.addSecs(60) && c.notAfter > now.addDays(1)
                && c.notAfter < now.addDays(3));
        QCOMPARE(c.pem().trimmed(), [&] {
            QFile f(m_certs->certificate(QStringLiteral("good")));
            f.open(QIODevice::ReadOnly);
            return f.readAll().trimmed();
        }());
    }

    void probeFailsInWords_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("words");
        QTest::newRow("a server without TLS") << test::serverPort(QStringLiteral("login"))
                                              << QStringLiteral("does not offer encryption");
        QTest::newRow("no server") << 1 << QStringLiteral("cannot be reached");
    }
    void probeFailsInWords()
    {
        QFETCH(int, port);
        QFETCH(QString, words);
        QVERIFY2(port > 0, qPrintable(test::missingServer(QStringLiteral("login"))));
        try {
            CertificateProbe::fetch(QStringLiteral("127.0.0.1"), quint16(port),
                                    std::chrono::seconds(5));
            QFAIL("no certificate expected");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(words), qPrintable(e.description()));
        }
    }

    void verifySaysWhy_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("words"); // empty: trusted
        QTest::newRow("its own CA, by address") << "good"
                                                << "a"
                                                << "127.0.0.1"
                                                << "";
        QTest::newRow("its own CA, by name") << "good"
                                             << "a"
                                             << "localhost"
                                             << "";
        QTest::newRow("another CA")
            << "otherca"
            << "a"
            << "127.0.0.1"
            << "issued by an authority that is not trusted (CN=Test CA b,O=Kelvaroscan tests)";
        QTest::newRow("the system's authorities") << "good"
                                                  << ""
                                                  << "127.0.0.1"
                                                  << "issued by an authority that is not trusted";
        QTest::newRow("expired") << "expired"
                                 << "a"
                                 << "127.0.0.1"
                                 << "it expired on 2020-02-01T00:00:00Z";
        QTest::newRow("another host name")
            << "wronghost"
            << "a"
            << "127.0.0.1"
            << "it is for another host name (CN=elsewhere.example), not 127.0.0.1";
        QTest::newRow("the right name, another host") << "good"
                                                      << "a"
                                                      << "db.example.com"
                                                      << "it is for another host name";
    }
    void verifySaysWhy()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, ca);
        QFETCH(QString, host);
        QFETCH(QString, words);
        test::TlsServer& s = server(certificate);
        QVERIFY2(s.port() > 0, qPrintable(s.error()));
        const ServerCertificate c =
            CertificateProbe::fetch(QStringLiteral("127.0.0.1"), quint16(s.port()));
        const QString caFile = ca == QLatin1String("a") ? m_certs->caA() : QString();
        const QString why = CertificateProbe::verify(c, caFile, host);
        if (words.isEmpty())
            QVERIFY2(why.isEmpty(), qPrintable(why));
        else
            QVERIFY2(why.startsWith(QStringLiteral("The server's certificate is not trusted: "))
                         && why.contains(words),
                     qPrintable(why));
    }

    // Each refusal before the login, through the mode the dialog and the command line use.
    void checkedCertificateRefusals_data()
    {
        QTest::addColumn<QString>("certificate"); // "-": the plain server of the fixture
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("words");
        QTest::newRow("another CA") << "otherca"
                                    << "a"
                                    << "issued by an authority that is not trusted";
        QTest::newRow("expired") << "expired"
                                 << "a"
                                 << "it expired on 2020-02-01";
        QTest::newRow("another host name") << "wronghost"
                                           << "a"
                                           << "it is for another host name";
        QTest::newRow("not among the system's authorities") << "good"
                                                            << ""
                                                            << "not trusted";
        QTest::newRow("a server without TLS") << "-"
                                              << ""
                                              << "does not offer encryption";
    }
    void checkedCertificateRefusals()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, ca);
        QFETCH(QString, words);
        const QString address = certificate == QLatin1String("-")
                                    ? test::serverAddress(QStringLiteral("login"))
                                    : server(certificate).address();
        const QString caFile = ca == QLatin1String("a") ? m_certs->caA() : QString();
        try {
            prepare(address, EncryptionMode::Verify, caFile);
            QFAIL("refusal expected");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(words), qPrintable(e.description()));
            QVERIFY2(e.description().contains(QStringLiteral("Nothing was sent to the server.")),
                     qPrintable(e.description()));
        }
    }

    void checkedCertificateConnectsEncrypted()
    {
        test::TlsServer& good = server(QStringLiteral("good"));
        CapturingRelay relay(good.port());
        const QString address = QStringLiteral("127.0.0.1,") + QString::number(relay.port());
        const EncryptedLogin::Plan plan = prepare(address, EncryptionMode::Verify, m_certs->caA());
        QVERIFY2(plan.connectionString.startsWith(
                     QStringLiteral("driver={SQL Server};Servername=kelvaro_")),
                 qPrintable(plan.connectionString));
        QCOMPARE(plan.description,
                 QStringLiteral("Encrypted; certificate checked against %1 and the host name")
                     .arg(m_certs->caA()));
        QCOMPARE(firstCustomer(plan.connectionString), QStringLiteral("Alfreds Futterkiste"));
        const QByteArray wire = relay.bytes();
        QVERIFY(!wire.isEmpty());
        QVERIFY2(!wire.contains(utf16(User)), "the login name crossed in the clear");
        QVERIFY2(!wire.contains(utf16(QStringLiteral("Alfreds Futterkiste"))),
                 "a row crossed in the clear");

        // The window's label is the server as it was written, not the driver's entry.
        OdbcConnection conn;
        conn.open(plan.connectionString);
        QCOMPARE(ConnectionString::attribute(conn.connectionString(), QStringLiteral("Server")),
                 address);
    }

    void onlyIfTheServerAsksKeepsThePlainConnection()
    {
        const QString address = test::serverAddress(QStringLiteral("login"));
        QVERIFY2(!address.isEmpty(), qPrintable(test::missingServer(QStringLiteral("login"))));
        const EncryptedLogin::Plan plan = prepare(address, EncryptionMode::Optional, QString());
        QCOMPARE(plan.connectionString, ConnectionString::forServer(address, User, Password));
        QCOMPARE(firstCustomer(plan.connectionString), QStringLiteral("Alfreds Futterkiste"));
    }

    // Behind the check before the login stands the driver's own: an entry whose authority did not
    // sign the certificate is refused by FreeTDS itself.
    void theDriverChecksAsWell_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("checkHostName");
        QTest::addColumn<bool>("connects");
        QTest::newRow("its CA") << "good"
                                << "a" << true << true;
        QTest::newRow("another CA") << "good"
                                    << "b" << true << false;
        QTest::newRow("the system's") << "good"
                                      << "system" << true << false;
        QTest::newRow("another host name") << "wronghost"
                                           << "a" << true << false;
        QTest::newRow("another host name, not checked") << "wronghost"
                                                        << "a" << false << true;
        QTest::newRow("a pinned certificate") << "good"
                                              << "pin:good" << false << true;
        QTest::newRow("another certificate pinned") << "good"
                                                    << "pin:good2" << false << false;
    }
    void theDriverChecksAsWell()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, caFile);
        QFETCH(bool, checkHostName);
        QFETCH(bool, connects);
        test::TlsServer& s = server(certificate);
        FreeTdsSection section;
        section.host = QStringLiteral("127.0.0.1");
        section.port = quint16(s.port());
        section.checkHostName = checkHostName;
        section.displayName = s.address();
        if (caFile == QLatin1String("a"))
            section.caFile = m_certs->caA();
        else if (caFile == QLatin1String("b"))
            section.caFile = m_certs->caB();
        else if (caFile.startsWith(QLatin1String("pin:")))
            section.caFile = m_certs->certificate(caFile.mid(4));
        else
            section.caFile = caFile;
        const QString cs =
            ConnectionString::forSection(FreeTdsConfig::shared().section(section), User, Password);
        try {
            QCOMPARE(firstCustomer(cs), QStringLiteral("Alfreds Futterkiste"));
            QVERIFY2(connects, "the driver took a certificate it should have refused");
        } catch (const DbError& e) {
            QVERIFY2(!connects, qPrintable(e.description()));
        }
    }

    void trustOnFirstUse()
    {
        test::TlsServer swapped(*m_certs, QStringLiteral("good"));
        QVERIFY2(swapped.start(), qPrintable(swapped.error()));
        const QString address = swapped.address();
        int asked = 0;
        ServerCertificate shown;
        bool answer = false;
        const auto firstUse = [&](const QString& server, const ServerCertificate& c) {
            ++asked;
            shown = c;
            [&] { QCOMPARE(server, address); }();
            return answer;
        };

        // Refused once: nothing remembered, asked again next time.
        try {
            prepare(address, EncryptionMode::Trust, QString(), firstUse);
            QFAIL("a refused certificate must not connect");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("was not trusted")),
                     qPrintable(e.description()));
        }
        QCOMPARE(asked, 1);
        QVERIFY(m_store->pinned(address).isEmpty());
        const QString question = EncryptedLogin::firstUseQuestion(address, shown);
        QVERIFY(question.contains(shown.sha256)
                && question.contains(QStringLiteral("CN=localhost")));

        answer = true;
        EncryptedLogin::Plan plan = prepare(address, EncryptionMode::Trust, QString(), firstUse);
        QCOMPARE(asked, 2);
        QCOMPARE(m_store->pinned(address).sha256,
                 ServerCertificate::fingerprintOf(derOf(m_certs->certificate("good"))));
        QCOMPARE(plan.description,
                 QStringLiteral("Encrypted; certificate trusted on first use (SHA-256 %1)")
                     .arg(m_store->pinned(address).sha256));
        QCOMPARE(firstCustomer(plan.connectionString), QStringLiteral("Alfreds Futterkiste"));

        // The CA file the driver gets holds that certificate alone, for the owner only.
        const QString pinFile = [&] {
            QFile conf(FreeTdsConfig::shared().path());
            conf.open(QIODevice::ReadOnly);
            const QString text = QString::fromUtf8(conf.readAll());
            const qsizetype at = text.lastIndexOf(QStringLiteral("ca file = ")
                                                  + FreeTdsConfig::shared().directory());
            return text.mid(at + 10, text.indexOf(QLatin1Char('\n'), at) - at - 10);
        }();
        QFile pin(pinFile);
        QVERIFY2(pin.open(QIODevice::ReadOnly), qPrintable(pinFile));
        QCOMPARE(pin.readAll(), m_store->pinned(address).pem());
        QCOMPARE(modeOf(pinFile), 0600);

        // Remembered: not asked again, also by another store on the same settings.
        ServerTrustStore again(*m_settings);
        plan = EncryptedLogin::prepare(address, User, Password, EncryptionMode::Trust, QString(),
                                       again, firstUse, std::chrono::seconds(10));
        QCOMPARE(asked, 2);

        // The same port, another certificate: refused with both fingerprints, and the way out.
        const QString oldPrint = m_store->pinned(address).sha256;
        QVERIFY2(swapped.restartWith(QStringLiteral("good2")), qPrintable(swapped.error()));
        const QString newPrint =
            ServerCertificate::fingerprintOf(derOf(m_certs->certificate("good2")));
        try {
            prepare(address, EncryptionMode::Trust, QString(), firstUse);
            QFAIL("a changed certificate must not connect");
        } catch (const DbError& e) {
            const QString text = e.description();
            QVERIFY2(text.contains(QStringLiteral("Trusted: SHA-256 ") + oldPrint),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Presented: SHA-256 ") + newPrint),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("--forget-certificate ") + address),
                     qPrintable(text));
        }
        QCOMPARE(asked, 2);
        // The entry written for the old certificate no longer reaches the server either.
        try {
            firstCustomer(plan.connectionString);
            QFAIL("the driver took a certificate that is not the pinned one");
        } catch (const DbError&) {
        }

        // Forgotten, the new one is asked for like a first.
        QVERIFY(m_store->forget(address));
        QVERIFY(!m_store->forget(address));
        plan = prepare(address, EncryptionMode::Trust, QString(), firstUse);
        QCOMPARE(asked, 3);
        QCOMPARE(shown.sha256, newPrint);
        QCOMPARE(firstCustomer(plan.connectionString), QStringLiteral("Alfreds Futterkiste"));
    }

    void trustOnFirstUseRefusesWhatCannotBeRead()
    {
        try {
            prepare(test::serverAddress(QStringLiteral("login")), EncryptionMode::Trust, QString(),
                    [](const QString&, const ServerCertificate&) { return true; });
            QFAIL("a server without TLS must not connect");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("does not offer encryption")),
                     qPrintable(e.description()));
        }
        QVERIFY(m_store->pinned(test::serverAddress(QStringLiteral("login"))).isEmpty());
    }

    void storeKnowsAServerHoweverWritten()
    {
        m_store->setMode(QStringLiteral("DbHost"), EncryptionMode::Trust);
        QCOMPARE(m_store->mode(QStringLiteral("dbhost,1433")), EncryptionMode::Trust);
        QCOMPARE(m_store->mode(QStringLiteral(" DBHOST ")), EncryptionMode::Trust);
        QCOMPARE(m_store->mode(QStringLiteral("dbhost,1434")), EncryptionMode::Verify);
        m_settings->WriteSetting(QStringLiteral("EncryptConnection"), QStringLiteral("optional"));
        QCOMPARE(m_store->mode(QStringLiteral("dbhost,1434")), EncryptionMode::Optional);
        QCOMPARE(m_store->mode(QStringLiteral("dbhost")), EncryptionMode::Trust);
        m_store->setMode(QStringLiteral("(local)\\SQLEXPRESS"), EncryptionMode::Optional);
        QCOMPARE(m_store->rememberedMode(QStringLiteral("localhost\\sqlexpress")),
                 EncryptionMode::Optional);
        m_settings->WriteSetting(QStringLiteral("EncryptConnection"), QString());
    }

    void configFileIsPrivateAndKeepsTheUsersEntries()
    {
        const FreeTdsConfig& shared = FreeTdsConfig::shared();
        QCOMPARE(qEnvironmentVariable("FREETDSCONF"), shared.path());
        QCOMPARE(modeOf(shared.path()), 0600);
        QCOMPARE(modeOf(shared.directory()), 0700);

        // A user's own FREETDSCONF: its entries still reach their servers.
        const QString userFile = m_dir.path() + QStringLiteral("/users-freetds.conf");
        QFile user(userFile);
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write("[mine]\n\thost = 127.0.0.1\n\tport = "
                   + QByteArray::number(test::serverPort(QStringLiteral("login")))
                   + "\n\ttds version = 7.4\n");
        user.close();
        const QByteArray before = qgetenv("FREETDSCONF");
        qputenv("FREETDSCONF", QFile::encodeName(userFile));
        {
            FreeTdsConfig own(m_dir.path() + QStringLiteral("/own"));
            own.install();
            QCOMPARE(qEnvironmentVariable("FREETDSCONF"), own.path());
            FreeTdsSection section;
            section.host = QStringLiteral("127.0.0.1");
            section.port = quint16(server(QStringLiteral("good")).port());
            section.caFile = m_certs->caA();
            const QString name = own.section(section);
            QCOMPARE(
                firstCustomer(ConnectionString::forSection(QStringLiteral("mine"), User, Password)),
                QStringLiteral("Alfreds Futterkiste"));
            QCOMPARE(firstCustomer(ConnectionString::forSection(name, User, Password)),
                     QStringLiteral("Alfreds Futterkiste"));
            try {
                section.host = QStringLiteral("bad;host");
                own.section(section);
                QFAIL("a value freetds.conf cannot hold went in");
            } catch (const DbError& e) {
                QVERIFY2(e.description().contains(QStringLiteral("cannot be given to the driver")),
                         qPrintable(e.description()));
            }
        }
        QVERIFY(!QFile::exists(m_dir.path() + QStringLiteral("/own/freetds-")
                               + QString::number(QCoreApplication::applicationPid())
                               + QStringLiteral(".conf")));
        qputenv("FREETDSCONF", before);
    }

    void cleanupTestCase() { m_servers.clear(); }
};

QTEST_GUILESS_MAIN(TestEncryptedLogin)
#include "tst_encrypted_login.moc"
