// The login dialog's "Encrypt connection" through the real window (offscreen), the real FreeTDS
// driver and test servers with and without TLS: the checked certificate by default (a server in
// the clear refused), "only if the server asks" as before, trust on first use asked once,
// remembered with the server and refused when the certificate changes until it is forgotten,
// and the connection's protection in the server node's tooltip and the status bar.
// kelvaro-servers: login
// kelvaro-link: kelvaro_ui

#include "core/browser/TreeNode.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/EncryptionMode.h"
#include "core/odbc/FreeTdsConfig.h"
#include "core/odbc/ServerTrustStore.h"
#include "support/MainWindowFixture.h"
#include "support/TestServer.h"
#include "support/TlsTestServers.h"
#include "ui/connection/EncryptionChooser.h"
#include "ui/connection/frmConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvaro;

namespace {

using Fixture = test::MainWindowFixture<>;

const QString RefusedNumber = QStringLiteral("Error: -2146762487.\r\n");

void picture(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("KELVARO_SCREENSHOTS");
    if (dir.isEmpty() || !w)
        return;
    QCoreApplication::processEvents();
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestLoginEncryption : public QObject {
    Q_OBJECT

    QTemporaryDir m_certDir;
    std::unique_ptr<test::TlsCertificates> m_certs;
    std::unique_ptr<QTemporaryDir> m_dir;

    // A fixture on fresh settings; `encryptNew` as the choice for servers not seen yet (empty:
    // the program's default).
    std::unique_ptr<Fixture> fixture(const QString& encryptNew = QString())
    {
        m_dir = std::make_unique<QTemporaryDir>();
        auto f = std::make_unique<Fixture>(m_dir->path());
        f->store.WriteSetting(QStringLiteral("EncryptConnection"), encryptNew);
        return f;
    }
    std::unique_ptr<frmConnection> dialog(Fixture& f)
    {
        auto d = std::make_unique<frmConnection>(f.main, &f.main);
        d->show();
        return d;
    }
    static void fill(frmConnection& d, const QString& server, EncryptionMode mode)
    {
        if (!d.chkSQLAuthentication->isChecked())
            d.chkSQLAuthentication->click();
        d.cbServer->setEditText(server);
        d.encryption->cbEncrypt->setCurrentIndex(int(mode));
        d.txtUserName->setText(QStringLiteral("browser"));
        d.txtPassword->setText(QStringLiteral("secret"));
    }
    static QString rootToolTip(Fixture& f)
    {
        TreeNode* root = f.doc->tvDB().TopLevel(0);
        return root ? root->ToolTipText() : QString();
    }
    static QString status(Fixture& f) { return f.main.statusPanels().value(0)->text(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(test::serverPort(QStringLiteral("login")) > 0,
                 qPrintable(test::missingServer(QStringLiteral("login"))));
        QDir().mkpath(m_certDir.path() + QStringLiteral("/run"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_certDir.path() + QStringLiteral("/run")));
        qunsetenv("FREETDSCONF");
        FreeTdsConfig::shared();
        m_certs = std::make_unique<test::TlsCertificates>(m_certDir.path());
        QVERIFY2(m_certs->make(), qPrintable(m_certs->error()));
    }

    void controlFollowsTheDialogsOwn()
    {
        auto f = fixture();
        auto d = dialog(*f);
        EncryptionChooser* e = d->encryption;
        QCOMPARE(e->lblEncrypt->text(), QStringLiteral("Encrypt connection"));
        QCOMPARE(e->cbEncrypt->count(), 3);
        QCOMPARE(e->cbEncrypt->itemText(0), QStringLiteral("Required, certificate checked"));
        QCOMPARE(e->cbEncrypt->itemText(1),
                 QStringLiteral("Required, trust this server's certificate on first use"));
        QCOMPARE(e->cbEncrypt->itemText(2),
                 QStringLiteral("Only if the server asks (not checked)"));
        // The default: the certificate checked.
        QCOMPARE(e->cbEncrypt->currentIndex(), 0);
        QCOMPARE(e->mode(), EncryptionMode::Verify);
        QVERIFY(!e->cmdForgetCertificate->isEnabled());
        // Inside the direct connection's frame, below the password.
        QVERIFY(d->Frame1->isAncestorOf(e->cbEncrypt));
        QVERIFY(e->cbEncrypt->mapTo(d.get(), QPoint()).y()
                > d->txtPassword->mapTo(d.get(), QPoint()).y());
        QCOMPARE(e->lblEncrypt->buddy(), e->cbEncrypt);

        // The tab order: the dialog's own controls as they were, then the new ones.
        QList<QWidget*> order;
        QWidget* w = d->cbDSN;
        do {
            if (w->focusPolicy() & Qt::TabFocus)
                order << w;
            w = w->nextInFocusChain();
        } while (w != d->cbDSN);
        const QList<QWidget*> expected = {
            d->cbDSN,           d->cbServer,    d->chkSQLAuthentication,
            d->txtUserName,     d->txtPassword, d->chkSaveUserID,
            d->chkSavePassword, d->cmdOK,       d->cmdCancel,
            d->cmdHelp,         e->cbEncrypt,   e->cmdForgetCertificate};
        QList<QWidget*> seen;
        for (QWidget* x : order)
            if (expected.contains(x))
                seen << x;
        QCOMPARE(seen, expected);

        // A data source encrypts as its own entry says: the choice is not offered for it.
        d->cbDSN->addItem(QStringLiteral("Some DSN"));
        d->cbDSN->setCurrentIndex(1);
        QVERIFY(!e->isEnabled() && !e->lblEncrypt->isEnabled());
        d->cbDSN->setCurrentIndex(0);
        QVERIFY(e->isEnabled());

        fill(*d, QStringLiteral("dbhost.example.com,1433"), EncryptionMode::Trust);
        picture(d.get(), QStringLiteral("login-encryption"));
    }

    void defaultRefusesAServerInTheClear()
    {
        auto f = fixture();
        auto d = dialog(*f);
        fill(*d, test::serverAddress(QStringLiteral("login")), EncryptionMode::Verify);
        d->cmdOK_Click();
        QVERIFY(d->isVisible());
        QVERIFY(!f->doc->isConnected());
        QCOMPARE(f->sink.requests.size(), 1);
        const QString text = f->sink.requests.first().text;
        QVERIFY2(text.startsWith(RefusedNumber), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("does not offer encryption")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("choose \"Only if the server asks\"")),
                 qPrintable(text));
        // A refused server is not remembered, nor its choice.
        QCOMPARE(
            ServerTrustStore(f->store).rememberedMode(test::serverAddress(QStringLiteral("login"))),
            std::nullopt);
    }

    void onlyIfTheServerAsksConnectsInTheClear()
    {
        auto f = fixture();
        auto d = dialog(*f);
        const QString address = test::serverAddress(QStringLiteral("login"));
        fill(*d, address, EncryptionMode::Optional);
        d->cmdOK_Click();
        QVERIFY2(f->sink.requests.isEmpty(), qPrintable(f->sink.texts().join(QLatin1Char('\n'))));
        QVERIFY(f->doc->isConnected());
        QCOMPARE(
            f->doc->DBConn->getConnectionString(),
            QStringLiteral("driver={SQL Server};server=%1;uid=browser;pwd=secret").arg(address));
        const QString expected =
            QStringLiteral("Encrypted only if the server asks; certificate not checked");
        QVERIFY2(rootToolTip(*f).endsWith(QStringLiteral("\n") + expected),
                 qPrintable(rootToolTip(*f)));
        QCOMPARE(status(*f), expected);
        d.reset();
        // Remembered for that server: the next dialog shows it.
        auto next = dialog(*f);
        next->cbServer->setEditText(address);
        QCOMPARE(next->encryption->mode(), EncryptionMode::Optional);
        next->cbServer->setEditText(QStringLiteral("otherhost"));
        QCOMPARE(next->encryption->mode(), EncryptionMode::Verify);
    }

    void checkedAgainstTheServersCaFile()
    {
        test::TlsServer server(*m_certs, QStringLiteral("good"));
        QVERIFY2(server.start(), qPrintable(server.error()));
        auto f = fixture();
        ServerTrustStore(f->store).setCaFile(server.address(), m_certs->caA());
        auto d = dialog(*f);
        fill(*d, server.address(), EncryptionMode::Verify);
        d->cmdOK_Click();
        QVERIFY2(f->sink.requests.isEmpty(), qPrintable(f->sink.texts().join(QLatin1Char('\n'))));
        QVERIFY(f->doc->isConnected());
        const QString expected =
            QStringLiteral("Encrypted; certificate checked against %1 and the host name")
                .arg(m_certs->caA());
        QCOMPARE(status(*f), expected);
        QVERIFY2(rootToolTip(*f).endsWith(expected), qPrintable(rootToolTip(*f)));
        // The tree's label is the server as typed, not the driver's entry for it.
        QCOMPARE(f->doc->tvDB().TopLevel(0)->Text(), server.address());
    }

    void checkedCertificateRefusedInWords()
    {
        test::TlsServer server(*m_certs, QStringLiteral("otherca"));
        QVERIFY2(server.start(), qPrintable(server.error()));
        auto f = fixture();
        ServerTrustStore(f->store).setCaFile(server.address(), m_certs->caA());
        auto d = dialog(*f);
        fill(*d, server.address(), EncryptionMode::Verify);
        d->cmdOK_Click();
        QVERIFY(!f->doc->isConnected());
        QCOMPARE(f->sink.requests.size(), 1);
        const QString text = f->sink.requests.first().text;
        QVERIFY2(text.startsWith(RefusedNumber), qPrintable(text));
        QVERIFY2(text.contains(
                     QStringLiteral("issued by an authority that is not trusted (CN=Test CA b")),
                 qPrintable(text));
    }

    void trustOnFirstUse()
    {
        test::TlsServer server(*m_certs, QStringLiteral("good"));
        QVERIFY2(server.start(), qPrintable(server.error()));
        auto f = fixture();
        f->sink.answer = MessageAnswer::Yes;
        auto d = dialog(*f);
        fill(*d, server.address(), EncryptionMode::Trust);
        d->cmdOK_Click();
        QVERIFY(f->doc->isConnected());
        QCOMPARE(f->sink.requests.size(), 1);
        const MessageRequest question = f->sink.requests.first();
        const QString print = ServerTrustStore(f->store).pinned(server.address()).sha256;
        QVERIFY(!print.isEmpty());
        QCOMPARE(question.buttons, MessageButtons::YesNo);
        QCOMPARE(question.defaultButton, MessageAnswer::No);
        QVERIFY2(question.text.contains(QStringLiteral("SHA-256 fingerprint: ") + print),
                 qPrintable(question.text));
        QVERIFY2(question.text.contains(QStringLiteral("Subject: CN=localhost")),
                 qPrintable(question.text));
        QCOMPARE(
            status(*f),
            QStringLiteral("Encrypted; certificate trusted on first use (SHA-256 %1)").arg(print));
        d.reset();

        // Remembered: the mode and the certificate; not asked again.
        f->sink.requests.clear();
        d = dialog(*f);
        d->cbServer->setEditText(server.address());
        QCOMPARE(d->encryption->mode(), EncryptionMode::Trust);
        QVERIFY(d->encryption->cmdForgetCertificate->isEnabled());
        fill(*d, server.address(), EncryptionMode::Trust);
        d->cmdOK_Click();
        QVERIFY2(f->sink.requests.isEmpty(), qPrintable(f->sink.texts().join(QLatin1Char('\n'))));
        d.reset();

        // Another certificate on the same server: refused, with the way to accept it.
        QVERIFY2(server.restartWith(QStringLiteral("good2")), qPrintable(server.error()));
        d = dialog(*f);
        fill(*d, server.address(), EncryptionMode::Trust);
        d->cmdOK_Click();
        QVERIFY(d->isVisible());
        QCOMPARE(f->sink.requests.size(), 1);
        const QString refusal = f->sink.requests.first().text;
        QVERIFY2(refusal.startsWith(RefusedNumber), qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("Trusted: SHA-256 ") + print),
                 qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("\"Forget Certificate\"")), qPrintable(refusal));

        // Forgotten through the dialog: asked again, and the new one trusted.
        f->sink.requests.clear();
        QVERIFY(d->encryption->cmdForgetCertificate->isEnabled());
        d->encryption->cmdForgetCertificate->click();
        QCOMPARE(f->sink.requests.size(), 1);
        QVERIFY(f->sink.requests.first().text.startsWith(
            QStringLiteral("The certificate trusted for ")));
        QVERIFY(!d->encryption->cmdForgetCertificate->isEnabled());
        QVERIFY(ServerTrustStore(f->store).pinned(server.address()).isEmpty());
        f->sink.requests.clear();
        d->cmdOK_Click();
        QCOMPARE(f->sink.requests.size(), 1);
        QVERIFY(f->sink.requests.first().text.contains(QStringLiteral("not trusted yet")));
        QVERIFY(f->doc->isConnected());
        QVERIFY(ServerTrustStore(f->store).pinned(server.address()).sha256 != print);
    }

    void declinedCertificateConnectsNothing()
    {
        test::TlsServer server(*m_certs, QStringLiteral("good"));
        QVERIFY2(server.start(), qPrintable(server.error()));
        auto f = fixture();
        f->sink.answer = MessageAnswer::No;
        auto d = dialog(*f);
        fill(*d, server.address(), EncryptionMode::Trust);
        d->cmdOK_Click();
        QVERIFY(!f->doc->isConnected());
        QCOMPARE(f->sink.requests.size(), 2); // the question, then what became of the login
        QVERIFY(f->sink.requests.at(1).text.contains(QStringLiteral("was not trusted")));
        QVERIFY(ServerTrustStore(f->store).pinned(server.address()).isEmpty());
    }
};

QTEST_MAIN(TestLoginEncryption)
#include "tst_login_encryption.moc"
