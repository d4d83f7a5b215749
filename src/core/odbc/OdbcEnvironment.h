#pragma once
#include "core/odbc/DataSourceInfo.h"
#include "core/odbc/DriverInfo.h"

#include <QList>

#include <functional>

namespace kelvaro {

// Owns one ODBC environment handle (ODBC 3 behaviour). Move-only. Connections keep their
// environment alive through a shared pointer, so it may be created per connection or shared.
class OdbcEnvironment {
public:
    // Throws DbError (ErrorCode::Unspecified) when the driver manager cannot allocate it.
    OdbcEnvironment();
    ~OdbcEnvironment();
    OdbcEnvironment(OdbcEnvironment&& other) noexcept;
    OdbcEnvironment& operator=(OdbcEnvironment&& other) noexcept;
    OdbcEnvironment(const OdbcEnvironment&) = delete;
    OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;

    // Every data source name the driver manager knows (user and system), in its order, with the
    // description of its driver. Throws DbError when the enumeration fails.
    QList<DataSourceInfo> dataSources() const;
    // The same names handed over one at a time as the driver manager gives them, so a caller
    // keeps what came before a failure. Ends at the first return that is neither success nor
    // success with information, a failure included: false then, true at the end of the list.
    bool forEachDataSource(const std::function<void(const DataSourceInfo&)>& take) const;

    // Every driver the driver manager has registered, in its order, with the library its entry
    // names. Throws DbError when the enumeration fails.
    QList<DriverInfo> drivers() const;

    void* handle() const { return m_handle; }   // SQLHENV

private:
    void* m_handle = nullptr;
};

} // namespace kelvaro
