#include "core/odbc/DbError.h"

#include <QStringList>

namespace kelvaro {

namespace {

bool hasNative(const QList<DiagnosticRecord>& records, qint32 native)
{
    for (const DiagnosticRecord& r : records)
        if (r.nativeError == native)
            return true;
    return false;
}

bool hasState(const QList<DiagnosticRecord>& records, const char* state)
{
    const QLatin1String wanted(state);
    for (const DiagnosticRecord& r : records)
        if (r.sqlState == wanted)
            return true;
    return false;
}

// A refused database comes as the server sent it: the refusal that says why ("Cannot open
// database ... requested by the login"), then the login failure it caused. The driver lists the
// login failure first; alone, it would read as a wrong password.
QString refusalDescription(const QList<DiagnosticRecord>& records, const QString& fallback)
{
    auto refusal = [](const DiagnosticRecord& r) {
        return r.nativeError == 4060 || r.nativeError == 916;
    };
    QStringList lines;
    for (const DiagnosticRecord& r : records)
        if (refusal(r) && !r.message.isEmpty() && !lines.contains(r.message))
            lines << r.message;
    for (const DiagnosticRecord& r : records)
        if (!refusal(r) && r.nativeError != 0 && !r.sqlState.startsWith(QLatin1String("01"))
            && !r.message.isEmpty() && !lines.contains(r.message))
            lines << r.message;
    return lines.isEmpty() ? fallback : lines.join(QStringLiteral("\r\n"));
}

} // namespace

DbError::DbError(ErrorInfo info, QList<DiagnosticRecord> records, bool refused)
    : Failure(std::move(info)), m_records(std::move(records)), m_refused(refused)
{
}

bool DbError::isRefusal(const QList<DiagnosticRecord>& records)
{
    return hasNative(records, 4060) || hasNative(records, 916);
}

qint32 DbError::numberFor(const QList<DiagnosticRecord>& records, Phase phase)
{
    // The database refusal comes with 18456 as well; it must win over the login rejection.
    if (isRefusal(records))
        return ErrorCode::Unspecified;
    if (hasNative(records, 18456))
        return ErrorCode::LoginRejected;
    if (phase == Phase::Connect)
        return ErrorCode::Unspecified;
    if (hasState(records, "HYT00") || hasState(records, "HY008"))
        return ErrorCode::Timeout;
    if (isConnectionLoss(records))
        return ErrorCode::Unspecified;
    return ErrorCode::CommandFailed;
}

bool DbError::isConnectionLoss(const QList<DiagnosticRecord>& records)
{
    // FreeTDS reports a server gone while rows stream in as 01000 with its own numbers: EOF from
    // the server (20017), a failed read (20004) or write (20006).
    for (const DiagnosticRecord& r : records)
        if (r.sqlState.startsWith(QLatin1String("08")))
            return true;
    return hasNative(records, 20017) || hasNative(records, 20004) || hasNative(records, 20006);
}

DbError DbError::fromDiagnostics(const QList<DiagnosticRecord>& records, Phase phase,
                                 const QString& fallback)
{
    QString description = fallback;
    // The first error record is the one that says what went wrong; informational ones
    // (01xxx, e.g. "Changed database context") only come along.
    for (const DiagnosticRecord& r : records) {
        if (!r.sqlState.startsWith(QLatin1String("01"))) {
            description = r.message;
            break;
        }
    }
    if (description.isEmpty() && !records.isEmpty())
        description = records.front().message;
    if (phase == Phase::Connect && isRefusal(records))
        description = refusalDescription(records, description);
    return DbError(ErrorInfo{numberFor(records, phase), description}, records,
                   phase == Phase::Connect && isRefusal(records));
}

bool DbError::hasNativeError(qint32 native) const
{
    return hasNative(m_records, native);
}

} // namespace kelvaro
