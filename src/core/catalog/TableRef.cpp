#include "core/catalog/TableRef.h"
#include "core/odbc/SqlQuote.h"

namespace kelvaro {

bool TableRef::ownerIsDbo() const
{
    return owner.isEmpty() || owner.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0;
}

QString TableRef::quoted() const
{
    return hasOwner() ? quoteIdentifier(owner) + QLatin1Char('.') + quoteIdentifier(name)
                      : quoteIdentifier(name);
}

QString TableRef::displayName() const
{
    return hasOwner() ? owner + QLatin1Char('.') + name : name;
}

} // namespace kelvaro
