#pragma once
#include "ErrorInfo.h"
#include "MessageSink.h"

namespace kelvaro {

// The text of the error box for a caught failure, with its hint, extra text and location lines.
QString BuildErrorMessage(const ErrorInfo& error, const QString& procedure, const QString& module,
                          const QString& extra);

// Shows the caught failure as one error box through the sink and returns.
void ReportError(MessageSink& sink, const ErrorInfo& error, const QString& procedure,
                 const QString& module, const QString& extra = QString());

} // namespace kelvaro
