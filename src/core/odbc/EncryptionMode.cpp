#include "core/odbc/EncryptionMode.h"

namespace kelvaro {

QString EncryptionModes::name(EncryptionMode mode)
{
    switch (mode) {
    case EncryptionMode::Verify:
        return QStringLiteral("verify");
    case EncryptionMode::Trust:
        return QStringLiteral("trust");
    case EncryptionMode::Optional:
        return QStringLiteral("optional");
    }
    return QString();
}

std::optional<EncryptionMode> EncryptionModes::fromName(const QString& name)
{
    for (EncryptionMode mode :
         {EncryptionMode::Verify, EncryptionMode::Trust, EncryptionMode::Optional})
        if (name.trimmed().compare(EncryptionModes::name(mode), Qt::CaseInsensitive) == 0)
            return mode;
    return std::nullopt;
}

QStringList EncryptionModes::labels()
{
    return {QStringLiteral("Required, certificate checked"),
            QStringLiteral("Required, trust this server's certificate on first use"),
            QStringLiteral("Only if the server asks (not checked)")};
}

} // namespace kelvaro
