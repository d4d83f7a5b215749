#pragma once
#include <QString>

namespace kelvaro {

// One driver as SQLDrivers lists it: the name it is registered under (its odbcinst.ini section)
// and the library its "Driver" entry names, with or without a path.
struct DriverInfo {
    QString name;
    QString library;
};

} // namespace kelvaro
