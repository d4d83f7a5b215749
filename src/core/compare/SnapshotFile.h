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
    // A snapshot of 10,000 tables of 50 columns is about 55 MB.
    static constexpr qint64 MaxFileSize = qint64(128) * 1024 * 1024;
    // The parsed document costs some 16 bytes a value: a file of nothing but "[1,1,1,..." is
    // refused before it is parsed. A real snapshot has one value in about 20 bytes.
    static constexpr qint64 MaxValues = 8'000'000;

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
