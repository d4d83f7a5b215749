#include "core/catalog/SystemObjectNames.h"

namespace kelvaro {

bool isSystemDatabase(const QString& name)
{
    static const QString names[] = {
        QStringLiteral("master"), QStringLiteral("model"), QStringLiteral("msdb"),
        QStringLiteral("tempdb"), QStringLiteral("distribution"),
    };
    for (const QString& system : names) {
        if (name == system)
            return true;
    }
    return false;
}

bool isSystemTable(const QString& name)
{
    return name == QLatin1String("dtproperties") || name.startsWith(QLatin1String("sys"));
}

bool isSystemObject(const QString& name)
{
    return name.startsWith(QLatin1String("sys")) || name.startsWith(QLatin1String("dt_"));
}

} // namespace kelvaro
