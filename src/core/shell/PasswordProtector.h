#pragma once
#include <QByteArray>
#include <QString>

namespace kelvaro {

// Protects the remembered password so that only the same user on the same machine can read it
// back: libsodium secretbox under a key derived from a random per-user key file (mode 0600)
// and the machine id. The stored form is text: "k1:" followed by base64 of nonce and box.
class PasswordProtector {
public:
    // keyFile: where the per-user random key lives (created on first use).
    // machineIdFile: the file holding this machine's id.
    explicit PasswordProtector(QString keyFile = defaultKeyFile(),
                               QString machineIdFile = QStringLiteral("/etc/machine-id"));

    // The protected text for a password; empty for an empty password or when no key is available.
    QString protect(const QString& password) const;
    // The password back; empty when the text is empty or cannot be unprotected here.
    QString unprotect(const QString& stored) const;

    static QString defaultKeyFile();

private:
    QByteArray key(bool create) const;

    QString m_keyFile;
    QString m_machineIdFile;
};

} // namespace kelvaro
