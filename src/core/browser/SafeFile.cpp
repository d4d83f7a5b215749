#include "core/browser/SafeFile.h"
#include "core/browser/ListExporter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace kelvaro {

void SafeFile::write(const QString& fileName, const QByteArray& bytes,
                     std::optional<QFileDevice::Permissions> permissions)
{
    const QFileInfo target(fileName);
    if (target.exists() && !target.isFile())
        throw ExportError(ErrorInfo{ListExporter::FileAccessError,
                                    QStringLiteral("Path/File access error: ") + fileName
                                        + QStringLiteral(" (not a regular file)")});
    QSaveFile file(fileName);
    // Unbuffered, so that a failing write carries the system's reason (a full disk) itself.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ExportError(ErrorInfo{ListExporter::FileAccessError,
                                    QStringLiteral("Path/File access error: ") + fileName
                                        + QStringLiteral(" (") + file.errorString() + QLatin1Char(')')});
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        throw ExportError(
            ErrorInfo{ListExporter::FileAccessError, QStringLiteral("Path/File access error: ")
                                                         + fileName + QStringLiteral(" (")
                                                         + file.errorString() + QLatin1Char(')')});
    }
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        // A short write leaves Qt without a reason of its own; the system's is in errno.
        const int systemError = errno;
        const QString reason = systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError))
                                                : file.errorString();
        file.cancelWriting();
        throw ExportError(ErrorInfo{ListExporter::WriteError,
                                    QStringLiteral("The file ") + fileName
                                        + QStringLiteral(" could not be written (") + reason
                                        + QLatin1Char(')')});
    }
}

} // namespace kelvaro
