#pragma once
// A DbError thrown where a test expects none fails that test with the error's number and
// description; left alone it would end the whole run ("Caught unhandled exception") and hide why.

#include "core/odbc/DbError.h"

#include <QString>
#include <QtTest>

#include <netdb.h>
#include <sys/socket.h>

#define KELVARO_VERIFY_NO_DBERROR(statement)                                                           \
    do {                                                                                               \
        try {                                                                                          \
            statement;                                                                                 \
        } catch (const kelvaro::DbError& kelvaroError) {                                               \
            QFAIL(qPrintable(QStringLiteral(#statement " threw DbError ")                              \
                             + QString::number(kelvaroError.number()) + QStringLiteral(": ")           \
                             + kelvaroError.description()));                                           \
        }                                                                                              \
    } while (false)

namespace kelvaro::test {

// Whether "localhost", which the driver is given for SQL Server's "(local)" and ".", resolves
// here; a machine without an /etc/hosts entry for it cannot reach a local server by that name.
inline bool localhostResolves()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo("localhost", nullptr, &hints, &found);
    if (found)
        ::freeaddrinfo(found);
    return rc == 0;
}

} // namespace kelvaro::test

// Skips the test, saying why, when "localhost" does not resolve.
#define KELVARO_SKIP_UNLESS_LOCALHOST_RESOLVES()                                                       \
    do {                                                                                               \
        if (!kelvaro::test::localhostResolves())                                                       \
            QSKIP("\"localhost\" does not resolve on this machine (no /etc/hosts entry), so "          \
                  "\"(local)\" cannot reach the test server");                                         \
    } while (false)
