#pragma once
#include "core/compare/SchemaSnapshot.h"

#include <QByteArray>
#include <QString>

namespace kelvaro {

// The schema snapshot file: UTF-8 JSON in one fixed layout (help page "Schema snapshots"), one
// table, column or detail item a line, members in a fixed order, so that two snapshots of an
// unchanged database differ only in the line "taken" and a line diff shows what changed. A
// checksum over everything but "taken" and itself tells a damaged file from a snapshot.
//
// Reading treats the file as outside input: it checks the file's kind and size before it reads
// a byte, reads no more than MaxFileSize, trusts no count in it, and checks every member's kind;
// whatever is wrong ends in one SnapshotError naming the file and the fault.
class SnapshotFile {
public:
    static constexpr int FormatVersion = 1;
    static constexpr qint64 MaxFileSize = qint64(256) * 1024 * 1024;

    static QByteArray toJson(const SchemaSnapshot& snapshot);
    // fileName: only for the messages.
    static SchemaSnapshot fromJson(const QByteArray& bytes, const QString& fileName);

    // Whole or not at all (SafeFile), readable by others, writable only by its owner (0644).
    static void write(const QString& fileName, const SchemaSnapshot& snapshot);
    static SchemaSnapshot read(const QString& fileName);

    // "sha256:" and the hex digest of the snapshot's canonical text without "taken" and
    // "checksum".
    static QString checksum(const SchemaSnapshot& snapshot);
};

} // namespace kelvaro
