#pragma once
#include "core/odbc/EncryptionMode.h"

#include <QObject>

class QComboBox;
class QWidget;
class QLabel;
class QPushButton;

namespace kelvaro {
class MessageSink;
class SettingsStore;
} // namespace kelvaro

// The login dialog's "Encrypt connection" line: how a direct connection to the server in the
// box is encrypted, remembered per server, and the button that forgets a certificate trusted on
// first use (the way to accept a server's new one). Its controls are made in `parent`; the
// dialog lays them out.
class EncryptionChooser : public QObject {
    Q_OBJECT
public:
    EncryptionChooser(kelvaro::SettingsStore& settings, kelvaro::MessageSink& sink,
                      QWidget* parent);

    // Shows what is remembered for the server (the mode, whether a certificate is trusted).
    void showServer(const QString& server);
    kelvaro::EncryptionMode mode() const;
    // Remembers the mode for the server, after a login that worked.
    void remember(const QString& server);
    void cmdForgetCertificate_Click();
    void setEnabled(bool enabled);
    bool isEnabled() const;

    QLabel* lblEncrypt = nullptr;
    QComboBox* cbEncrypt = nullptr;
    QPushButton* cmdForgetCertificate = nullptr;

private:
    kelvaro::SettingsStore& m_settings;
    kelvaro::MessageSink& m_sink;
    QString m_server;
    bool m_shown = false;
};
