#include "core/browser/SafeFile.h"
#include "core/browser/ListExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace kelvaro {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void refuse(const QString& fileName, const QString& reason)
{
    throw ExportError(ErrorInfo{ListExporter::FileAccessError,
                                QStringLiteral("Path/File access error: ") + fileName
                                    + QStringLiteral(" (") + reason + QLatin1Char(')')},
                      reason);
}

[[noreturn]] void writeFailed(const QString& fileName, const QString& reason)
{
    throw ExportError(
        ErrorInfo{ListExporter::WriteError, QStringLiteral("The file ") + fileName
                                                + QStringLiteral(" could not be written (") + reason
                                                + QLatin1Char(')')},
        reason);
}

#ifdef Q_OS_UNIX
mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Removes the new file unless it took the target's place.
class TemporaryFile {
public:
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
    int fd = -1;
    QByteArray path;
};

// The new file as a device: every write goes straight to the system; the first refusal is kept
// (its errno) and refuses everything after it.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : m_fd(fd)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    int failure() const { return m_error; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_error)
            return -1;
        qint64 done = 0;
        while (done < size) {
            const ssize_t written = ::write(m_fd, data + done, size_t(size - done));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                m_error = errno;
                setErrorString(systemReason(m_error));
                return -1;
            }
            done += written;
        }
        return done;
    }

private:
    int m_fd;
    int m_error = 0;
};

#endif

} // namespace

void SafeFile::write(const QString& fileName, const QByteArray& bytes,
                     std::optional<QFileDevice::Permissions> permissions)
{
    write(fileName, [&](QIODevice& device) { device.write(bytes); }, permissions);
}

#ifdef Q_OS_UNIX
void SafeFile::write(const QString& fileName, const std::function<void(QIODevice&)>& produce,
                     std::optional<QFileDevice::Permissions> permissions)
{
    if (fileName.isEmpty())
        refuse(fileName, QStringLiteral("no file name"));
    QByteArray target = QFile::encodeName(fileName);
    struct stat link { };
    if (::lstat(target.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        const QString resolved = QFileInfo(fileName).canonicalFilePath();
        if (resolved.isEmpty())
            refuse(fileName, QStringLiteral("a symbolic link to a file that does not exist"));
        target = QFile::encodeName(resolved);
    }
    struct stat existing { };
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (!exists && errno != ENOENT)
        refuse(fileName, systemReason(errno));
    if (exists && !S_ISREG(existing.st_mode))
        refuse(fileName, QStringLiteral("not a regular file"));
    if (exists && ::access(target.constData(), W_OK) != 0)
        refuse(fileName, systemReason(errno));

    const QFileInfo final(QFile::decodeName(target));
    TemporaryFile temporary;
    temporary.path =
        QFile::encodeName(QDir(final.absolutePath()).filePath(QLatin1Char('.') + final.fileName()))
        + ".XXXXXX";
    temporary.fd = ::mkostemp(temporary.path.data(), O_CLOEXEC);
    if (temporary.fd < 0) {
        const int error = errno;
        temporary.path.clear();
        refuse(fileName, systemReason(error));
    }
    mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    if (permissions) {
        mode = 0;
        const std::pair<QFileDevice::Permission, mode_t> bits[] = {
            {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR},
            {QFileDevice::ExeOwner, S_IXUSR},  {QFileDevice::ReadGroup, S_IRGRP},
            {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
            {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH},
            {QFileDevice::ExeOther, S_IXOTH}};
        for (const auto& [permission, bit] : bits)
            if (permissions->testFlag(permission))
                mode |= bit;
    }
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
        // Only the owner's or a privileged user's replacement can keep them; else the writer's.
        if (::fchown(temporary.fd, existing.st_uid, existing.st_gid) != 0)
            (void)::fchown(temporary.fd, uid_t(-1), existing.st_gid);
    }
    if (::fchmod(temporary.fd, mode) != 0)
        refuse(fileName, systemReason(errno));

    {
        DescriptorDevice device(temporary.fd);
        produce(device);
        if (device.failure())
            writeFailed(fileName, systemReason(device.failure()));
    }
    if (::fsync(temporary.fd) != 0 && errno != EINVAL)
        writeFailed(fileName, systemReason(errno));
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (::close(fd) != 0)
        writeFailed(fileName, systemReason(errno));
    if (::rename(temporary.path.constData(), target.constData()) != 0)
        writeFailed(fileName, systemReason(errno));
    temporary.path.clear();
}
#else
// Elsewhere the platform's own replace keeps the file's attributes; links are the system's.
void SafeFile::write(const QString& fileName, const std::function<void(QIODevice&)>& produce,
                     std::optional<QFileDevice::Permissions> permissions)
{
    const QFileInfo target(fileName);
    if (target.exists() && !target.isFile())
        refuse(fileName, QStringLiteral("not a regular file"));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        refuse(fileName, file.errorString());
    if (permissions && !file.setPermissions(*permissions))
        refuse(fileName, file.errorString());
    produce(file);
    if (file.error() != QFileDevice::NoError || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        writeFailed(fileName, reason);
    }
}
#endif

} // namespace kelvaro
