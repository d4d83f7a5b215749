#pragma once
#include "core/shell/Failure.h"

#include <QString>

namespace kelvaro {

// A schema snapshot file that cannot be read or written: the file's name and what is wrong with
// it, in one sentence ("FILE: is truncated").
class SnapshotError : public Failure {
public:
    static constexpr qint32 FileAccessError = 75; // missing, a folder, unreadable, unwritable
    static constexpr qint32 BadFormat = 321; // not a snapshot, damaged, too new, too large

    SnapshotError(qint32 number, const QString& fileName, const QString& reason);

    const QString& fileName() const { return m_fileName; }
    const QString& reason() const { return m_reason; }

private:
    QString m_fileName;
    QString m_reason;
};

} // namespace kelvaro
