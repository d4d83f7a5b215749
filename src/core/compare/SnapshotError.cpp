#include "core/compare/SnapshotError.h"

namespace kelvaro {

SnapshotError::SnapshotError(qint32 number, const QString& fileName, const QString& reason)
    : Failure(ErrorInfo{number, fileName + QStringLiteral(": ") + reason}), m_fileName(fileName),
      m_reason(reason)
{ }

} // namespace kelvaro
