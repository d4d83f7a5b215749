#pragma once
#include <QString>

namespace kelvaro {
// The program's title: the main window caption, the settings application name and the default
// title of every message box.
inline const QString ProgramTitle = QStringLiteral("SQL Server Kelvaroscan");
} // namespace kelvaro
