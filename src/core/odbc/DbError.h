#pragma once
#include "core/odbc/DiagnosticRecord.h"
#include "core/shell/Failure.h"

#include <QList>
#include <QString>

namespace kelvaro {

// The one failure type of the data access layer. It carries the number the rest of the program
// reports (ErrorCode in shell/ErrorInfo.h), a description (the message of the first diagnostic
// record; for a refused database, the server's messages in the server's order, the refusal
// first, one a line) and every diagnostic record the driver gave.
//
// Numbers come from the native errors first and the SQLSTATEs second, because FreeTDS reports a
// failed login as 42000 while the login is still going on:
//   login rejected (native 18456)                         -> ErrorCode::LoginRejected
//   named database refused (native 4060 or 916)           -> ErrorCode::Unspecified, isRefused()
//   unreachable, unknown host, login time-out
//     (08001, 08S01, native 20009/20013, HYT00 at login)  -> ErrorCode::Unspecified
//   statement time-out (HYT00, HY008 after login)         -> ErrorCode::Timeout, isTimeout()
//   connection lost during a statement (08S01, 08003,
//     native 20004/20006/20017 as FreeTDS says it)        -> ErrorCode::Unspecified
//   any other failure of a statement                      -> ErrorCode::CommandFailed
//   any other failure while connecting                    -> ErrorCode::Unspecified
class DbError : public Failure {
public:
    // Where the failure happened; it decides how HYT00 and unknown states are read.
    enum class Phase { Connect, Statement };

    DbError(ErrorInfo info, QList<DiagnosticRecord> records, bool refused = false);

    // Builds the error for the given diagnostics, numbered by the rules above. `fallback` is the
    // description used when the driver gave no record at all.
    static DbError fromDiagnostics(const QList<DiagnosticRecord>& records, Phase phase,
                                   const QString& fallback = QString());
    static qint32 numberFor(const QList<DiagnosticRecord>& records, Phase phase);
    static bool isRefusal(const QList<DiagnosticRecord>& records);
    // The connection is gone (any 08xxx state, or FreeTDS's own numbers for a broken socket):
    // nothing more can be sent on it.
    static bool isConnectionLoss(const QList<DiagnosticRecord>& records);
    bool isConnectionLost() const { return isConnectionLoss(m_records); }

    const QList<DiagnosticRecord>& records() const { return m_records; }

    // The server refused to open the named database for this login (4060, 916): the catalog
    // reads this as "no permission" rather than as a general failure.
    bool isRefused() const { return m_refused; }
    bool isTimeout() const { return number() == ErrorCode::Timeout; }
    // True when one of the records carries this native error number.
    bool hasNativeError(qint32 native) const;

private:
    QList<DiagnosticRecord> m_records;
    bool m_refused = false;
};

} // namespace kelvaro
