#pragma once
#include "core/shell/MessageSink.h"

#include <QString>
#include <exception>

namespace kelvaro {

// The placeholder texts the catalog methods put into lists and trees instead of data.
namespace Placeholder {
inline const QString NoConnection = QStringLiteral("<No Connection>");
inline const QString NoPermission = QStringLiteral("<No Permission>");
inline const QString Encrypted = QStringLiteral("<Encrypted>");
inline const QString NoColumnDefined = QStringLiteral("<No Column Defined>");
inline const QString NoData = QStringLiteral("<No Data>");
inline const QString Null = QStringLiteral("<NULL>");
inline const QString Unprintable = QStringLiteral("<UNPRINTABLE>");
} // namespace Placeholder

// Shows a failure caught by one of the catalog methods of DBConnection as the error box.
// A DbError carries its own number and description; anything else is shown as an unexpected
// failure with its message.
void reportCatalogFailure(MessageSink& sink, const std::exception& failure,
                          const QString& procedure);

} // namespace kelvaro
