#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace kelvaro {

// Writes a whole file so that it is either complete or not there: the bytes go into a new file
// beside the target, which replaces the target only once everything is on disk. A failure throws
// ExportError with the system's reason and leaves an existing target as it was.
//
// A target that exists but is no regular file (a folder, a named pipe, a device) is refused
// before anything is written, so the window never blocks on a pipe. A replaced file keeps its
// mode (and, where the system allows, its owner and group); a new one gets 0666 less the umask.
// A symbolic link is followed and its target replaced; a link whose target does not exist is
// refused rather than creating a file wherever it points.
class SafeFile {
public:
    // permissions: the file's mode from the first byte on, whatever the umask or the mode of the
    // file it replaces; none: a new file's usual mode, an existing file's own.
    static void write(const QString& fileName, const QByteArray& bytes,
                      std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // The same for a file written a piece at a time: `produce` writes into the device it is
    // given, the new file beside the target; a write the system refuses fails the whole (the
    // device refuses the rest) and an exception from `produce` leaves the target as it was.
    static void write(const QString& fileName, const std::function<void(QIODevice&)>& produce,
                      std::optional<QFileDevice::Permissions> permissions = std::nullopt);
};

} // namespace kelvaro
