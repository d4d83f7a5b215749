#pragma once
#include "core/shell/Failure.h"

#include <QString>
#include <QStringList>

namespace kelvaro {

class ItemList;

// A failure while writing an export file: what the error box shows, and the reason alone (the
// system's words, "Permission denied"), for a message of another shape.
class ExportError : public Failure {
public:
    using Failure::Failure;
    ExportError(ErrorInfo info, QString reason)
        : Failure(std::move(info)), m_reason(std::move(reason))
    { }

    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// The export file of a browser window's list: "Server: " and the server part of the window's
// caption, the two titles, a rule, a blank line, then one line per row with the first
// columnCount columns joined by ", ". Written in the system's 8-bit encoding, CRLF line ends.
class ListExporter {
public:
    // The caption's server part: all but the first 13 characters, the length of "Connected to ".
    static QString serverLine(const QString& caption);
    // Every line of the file, without line ends.
    static QStringList lines(const QString& caption, const QString& title0, const QString& title1,
                             const ItemList& list, int columnCount);

    // Whether the file can be opened for reading (and closed again).
    static bool IsFileExists(const QString& fileName);

    // Writes the lines into a new file beside the target, which takes the target's place only
    // once it is complete (SafeFile). Throws ExportError with the system's reason when the file
    // cannot be created or a write fails, and for a target that is no regular file (a folder, a
    // named pipe, a device); an existing target then stays as it was.
    static void write(const QString& fileName, const QStringList& lines);

    static constexpr qint32 FileAccessError = 75;  // the file could not be created or opened
    static constexpr qint32 WriteError = 61;       // a write failed, e.g. the disk is full
};

} // namespace kelvaro
