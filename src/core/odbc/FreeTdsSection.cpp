#include "core/odbc/FreeTdsSection.h"

namespace kelvaro {

QString FreeTdsSection::body() const
{
    QString out = QStringLiteral("\thost = ") + host + QLatin1Char('\n');
    if (port != 0)
        out += QStringLiteral("\tport = ") + QString::number(port) + QLatin1Char('\n');
    if (!instance.isEmpty())
        out += QStringLiteral("\tinstance = ") + instance + QLatin1Char('\n');
    out += QStringLiteral("\ttds version = 7.4\n\tencryption = require\n");
    out += QStringLiteral("\tca file = ") + caFile + QLatin1Char('\n');
    out += QStringLiteral("\tcheck certificate hostname = ")
           + (checkHostName ? QStringLiteral("yes") : QStringLiteral("no")) + QLatin1Char('\n');
    return out;
}

} // namespace kelvaro
