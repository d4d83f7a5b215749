#include "core/shell/ReportError.h"
#include "core/shell/Failure.h"
#include "core/shell/ProgramTitle.h"

#include <QtDebug>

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
    // Nothing can connect until a driver is installed: whoever started the program from a terminal
    // reads how, also after the box is gone.
    if (error.number == ErrorCode::DriverMissing)
        qWarning("%s", qUtf8Printable(error.description));
    MessageRequest request;
    request.text = BuildErrorMessage(error, procedure, module, extra);
    request.icon = MessageIcon::Exclamation;
    request.buttons = MessageButtons::Ok;
    request.title = ProgramTitle + QStringLiteral(" - Error!");
    sink.show(request);
}

ErrorInfo errorInfoOf(const std::exception& caught)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&caught))
        return failure->info();
    return ErrorInfo{ErrorCode::Unexpected, QString::fromUtf8(caught.what())};
}

void ReportError(MessageSink& sink, const std::exception& caught, const QString& procedure,
                 const QString& module, const QString& extra)
{
    ReportError(sink, errorInfoOf(caught), procedure, module, extra);
}

void endSilently(const std::exception& caught, const QString& procedure)
{
    if (dynamic_cast<const Failure*>(&caught))
        return;
    qWarning("Unexpected failure in %s: %s", qUtf8Printable(procedure), caught.what());
}

} // namespace kelvaro
