#include "ui/connection/EncryptionChooser.h"
#include "core/odbc/ServerTrustStore.h"
#include "core/shell/MessageSink.h"
#include "core/shell/SettingsStore.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace kelvaro;

EncryptionChooser::EncryptionChooser(SettingsStore& settings, MessageSink& sink, QWidget* parent)
    : QObject(parent), m_settings(settings), m_sink(sink)
{
    setObjectName(QStringLiteral("EncryptionChooser"));
    lblEncrypt = new QLabel(QStringLiteral("Encrypt connection"), parent);
    lblEncrypt->setObjectName(QStringLiteral("lblEncrypt"));
    cbEncrypt = new QComboBox(parent);
    cbEncrypt->setObjectName(QStringLiteral("cbEncrypt"));
    cbEncrypt->addItems(EncryptionModes::labels());
    lblEncrypt->setBuddy(cbEncrypt);
    cbEncrypt->setAccessibleName(QStringLiteral("Encrypt connection"));
    cmdForgetCertificate = new QPushButton(QStringLiteral("Forget Certificate"), parent);
    cmdForgetCertificate->setObjectName(QStringLiteral("cmdForgetCertificate"));
    cmdForgetCertificate->setAutoDefault(false);
    cmdForgetCertificate->setToolTip(QStringLiteral(
        "Forget the certificate trusted for this server: the next connection shows the "
        "server's certificate and asks again"));
    connect(cmdForgetCertificate, &QPushButton::clicked, this,
            [this] { cmdForgetCertificate_Click(); });
    connect(cbEncrypt, &QComboBox::currentIndexChanged, this, [this] { showServer(m_server); });
}

void EncryptionChooser::showServer(const QString& server)
{
    const ServerTrustStore store(m_settings);
    if (!m_shown || server != m_server) {
        m_shown = true;
        m_server = server;
        const QSignalBlocker blocker(cbEncrypt);
        cbEncrypt->setCurrentIndex(static_cast<int>(store.mode(server.trimmed())));
    }
    cmdForgetCertificate->setEnabled(cbEncrypt->isEnabled()
                                     && !store.pinned(server.trimmed()).isEmpty());
}

void EncryptionChooser::setEnabled(bool enabled)
{
    lblEncrypt->setEnabled(enabled);
    cbEncrypt->setEnabled(enabled);
    cmdForgetCertificate->setEnabled(
        enabled && !ServerTrustStore(m_settings).pinned(m_server.trimmed()).isEmpty());
}

bool EncryptionChooser::isEnabled() const
{
    return cbEncrypt->isEnabled();
}

EncryptionMode EncryptionChooser::mode() const
{
    return static_cast<EncryptionMode>(qBound(0, cbEncrypt->currentIndex(), 2));
}

void EncryptionChooser::remember(const QString& server)
{
    ServerTrustStore(m_settings).setMode(server.trimmed(), mode());
}

void EncryptionChooser::cmdForgetCertificate_Click()
{
    const QString server = m_server.trimmed();
    if (!ServerTrustStore(m_settings).forget(server))
        return;
    cmdForgetCertificate->setEnabled(false);
    MessageRequest request;
    request.text =
        QStringLiteral("The certificate trusted for %1 is forgotten. The next connection shows the "
                       "server's certificate and asks whether to trust it.")
            .arg(server);
    request.icon = MessageIcon::Information;
    m_sink.show(request);
}
