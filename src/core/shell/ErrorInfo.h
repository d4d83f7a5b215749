#pragma once
#include <QString>
#include <QtGlobal>

namespace kelvaro {

// The failure a procedure caught: its number (data access failures carry their 32-bit result
// codes, shown negative) and its description.
struct ErrorInfo {
    qint32 number = 0;
    QString description;
};

// The result codes the data access layer reports.
namespace ErrorCode {
constexpr qint32 LoginRejected = -2147217843;       // 0x80040E4D
constexpr qint32 Unspecified = -2147467259;         // 0x80004005: unreachable server, refused database
constexpr qint32 Timeout = -2147217871;             // 0x80040E31
constexpr qint32 CommandFailed = -2147217900;       // 0x80040E14
constexpr qint32 DriverMissing = -2146824582;       // 0x800A0E7A: no driver to connect through
constexpr qint32 Unexpected = -2147418113;          // 0x8000FFFF: a fault of the program itself
constexpr qint32 NoCredentials = -2146893042;       // 0x8009030E: no Kerberos ticket to log in with
} // namespace ErrorCode

} // namespace kelvaro
