#include "core/odbc/ServerEndpoint.h"
#include "core/odbc/ServerAddress.h"

namespace kelvaro {

ServerEndpoint ServerEndpoint::parse(const QString& serverText)
{
    ServerEndpoint out;
    QString text = ServerAddress::forDriver(serverText.trimmed()).trimmed();
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        bool ok = false;
        const uint port = text.mid(comma + 1).trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return {};
        out.port = static_cast<quint16>(port);
        text.truncate(comma);
    }
    const qsizetype slash = text.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        out.instance = text.mid(slash + 1).trimmed();
        text.truncate(slash);
    }
    out.host = text.trimmed();
    return out;
}

QString ServerEndpoint::key() const
{
    const QString h = host.toLower();
    if (!instance.isEmpty() && port == 0)
        return h + QLatin1Char('\\') + instance.toUpper();
    return h + QLatin1Char(',') + QString::number(effectivePort());
}

} // namespace kelvaro
