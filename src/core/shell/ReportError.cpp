#include "ReportError.h"
#include "ProgramTitle.h"

namespace kelvaro {

QString BuildErrorMessage(const ErrorInfo& error, const QString& procedure, const QString& module,
                          const QString& extra)
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = QStringLiteral("Error: ") + QString::number(error.number) + QLatin1Char('.') + crlf
                   + error.description + crlf + crlf;
    if (error.number == ErrorCode::LoginRejected) {
        text += QStringLiteral("Please make sure your User ID and Password have been entered correctly.")
                + crlf + crlf;
    } else if (error.number == ErrorCode::Unspecified) {
        text += QStringLiteral("Please make sure that the Server Name has been entered correctly "
                               "and the SQL Server has started successfully.")
                + crlf + crlf;
    }
    if (!extra.isEmpty())
        text += extra + crlf + crlf;
    text += QStringLiteral("Debug Information: Error occured in subroutine ") + procedure
            + QStringLiteral(" of module ") + module + QStringLiteral(".     ") + crlf + crlf;
    return text;
}

void ReportError(MessageSink& sink, const ErrorInfo& error, const QString& procedure,
                 const QString& module, const QString& extra)
{
    MessageRequest request;
    request.text = BuildErrorMessage(error, procedure, module, extra);
    request.icon = MessageIcon::Exclamation;
    request.buttons = MessageButtons::Ok;
    request.title = ProgramTitle + QStringLiteral(" - Error!");
    sink.show(request);
}

} // namespace kelvaro
