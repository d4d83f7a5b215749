#include "CatalogFailure.h"
#include "DbError.h"
#include "shell/ReportError.h"

namespace kelvaro {

namespace {
constexpr qint32 UnexpectedFailure = -2147418113;   // 0x8000FFFF
}

void reportCatalogFailure(MessageSink& sink, const std::exception& failure,
                          const QString& procedure)
{
    ErrorInfo info;
    if (const auto* dbError = dynamic_cast<const DbError*>(&failure))
        info = dbError->info();
    else
        info = ErrorInfo{UnexpectedFailure, QString::fromLocal8Bit(failure.what())};
    ReportError(sink, info, procedure, QStringLiteral("DBConnection"));
}

} // namespace kelvaro
