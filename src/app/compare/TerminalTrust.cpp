#include "app/compare/TerminalTrust.h"
#include "core/odbc/EncryptedLogin.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

bool TerminalTrust::operator()(const QString& server, const kelvaro::ServerCertificate& certificate)
{
    m_server = server;
    if (!m_fingerprint.isEmpty()) {
        if (certificate.sha256 == m_fingerprint)
            return true;
        m_refused = certificate;
        return false;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) {
        m_refused = certificate;
        return false;
    }
    QString question = kelvaro::EncryptedLogin::firstUseQuestion(server, certificate);
    question.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fprintf(stderr, "System %d: %s [y/N] ", m_side, question.toLocal8Bit().constData());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line))
        return false;
    const QString answer = QString::fromLocal8Bit(line.c_str()).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

QString TerminalTrust::refusalHint() const
{
    if (m_refused.isEmpty())
        return QString();
    const QString given = m_fingerprint.isEmpty()
                              ? QString()
                              : QStringLiteral("it is not the one given (%1); ").arg(m_fingerprint);
    return QStringLiteral(
               "the certificate of %1 is not trusted yet: %2subject %3, issued by %4, SHA-256 %5. "
               "Check the fingerprint with the server's administrator, then run again with "
               "--trust-certificate%6 %5")
        .arg(m_server, given, m_refused.subject, m_refused.issuer, m_refused.sha256)
        .arg(m_side);
}
