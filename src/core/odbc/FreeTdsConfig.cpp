#include "core/odbc/FreeTdsConfig.h"
#include "core/odbc/DbError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaro {

namespace {

const QString Prefix = QStringLiteral("kelvaro_");

[[noreturn]] void fail(const QString& text)
{
    throw DbError(ErrorInfo{ErrorCode::Unspecified, text}, {});
}

// FreeTDS reads a value up to "#" or ";", folds runs of blanks and reads a line in pieces of 255
// bytes: a value holding either, a line break, or a long one would be read as something else.
void checkValue(const QString& value, const QString& what)
{
    if (value.toUtf8().size() > 200)
        fail(QStringLiteral("The %1 \"%2\" is too long to be given to the driver (200 bytes at most).").arg(what, value));
    if (value.contains(QLatin1Char('#')) || value.contains(QLatin1Char(';'))
        || value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))
        || value.contains(QLatin1String("  ")) || value != value.trimmed())
        fail(QStringLiteral("The %1 \"%2\" cannot be given to the driver: it holds \"#\", \";\", a "
                            "line break or doubled blanks.")
                 .arg(what, value));
}

// Writes `content` to `path` by a new file renamed over it, owner only.
bool replaceFile(const QString& path, const QByteArray& content)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new." + QByteArray::number(::getpid());
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    const char* p = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.constData());
            return false;
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0
        || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

bool makePrivateDirectory(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    return ::chmod(QFile::encodeName(dir).constData(), 0700) == 0;
}

QString defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/kelvaroscan");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Kelvaroscan/freetds");
}

// Files left by processes of ours that ended without removing theirs.
void removeLeftovers(const QString& dir)
{
    const QStringList names = QDir(dir).entryList({QStringLiteral("freetds-*.conf")}, QDir::Files);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.mid(8, name.size() - 13).toLongLong(&ok);
        if (ok && pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0
            && errno == ESRCH)
            QFile::remove(dir + QLatin1Char('/') + name);
    }
}

} // namespace

FreeTdsConfig& FreeTdsConfig::shared()
{
    static FreeTdsConfig config(defaultDirectory());
    config.install();
    return config;
}

FreeTdsConfig::FreeTdsConfig(const QString& directory)
    : m_directory(directory), m_path(directory + QStringLiteral("/freetds-")
                                     + QString::number(::getpid()) + QStringLiteral(".conf"))
{ }

FreeTdsConfig::~FreeTdsConfig()
{
    if (m_installed)
        QFile::remove(m_path);
}

void FreeTdsConfig::install()
{
    std::lock_guard lock(m_mutex);
    if (m_installed)
        return;
    if (!makePrivateDirectory(m_directory))
        fail(QStringLiteral("The folder %1 for the driver's settings cannot be made.")
                 .arg(m_directory));
    removeLeftovers(m_directory);
    const QString before = qEnvironmentVariable("FREETDSCONF");
    if (!before.isEmpty()
        && QFileInfo(before).absoluteFilePath() != QFileInfo(m_path).absoluteFilePath())
        m_userFile = before;
    writeLocked();
    ::setenv("FREETDSCONF", QFile::encodeName(m_path).constData(), 1);
    m_installed = true;
}

QString FreeTdsConfig::section(const FreeTdsSection& section)
{
    checkValue(section.host, QStringLiteral("server name"));
    checkValue(section.instance, QStringLiteral("instance name"));
    checkValue(section.caFile, QStringLiteral("certificate authority file"));
    if (section.host.isEmpty() || section.host.contains(QLatin1Char('['))
        || section.host.contains(QLatin1Char(']')))
        fail(QStringLiteral("The server name \"%1\" cannot be given to the driver.")
                 .arg(section.host));
    const QByteArray identity = section.body().toUtf8();
    const QString name =
        Prefix
        + QString::fromLatin1(
            QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(20));
    std::lock_guard lock(m_mutex);
    const auto known = m_sections.constFind(name);
    if (known != m_sections.constEnd() && known->displayName == section.displayName)
        return name;
    if (known == m_sections.constEnd())
        m_order << name;
    m_sections.insert(name, section);
    writeLocked();
    return name;
}

QString FreeTdsConfig::displayNameOf(const QString& sectionName) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sections.constFind(sectionName.toLower());
    return found == m_sections.constEnd() ? QString() : found->displayName;
}

QString FreeTdsConfig::privateFile(const QString& prefix, const QByteArray& content)
{
    std::lock_guard lock(m_mutex);
    if (!makePrivateDirectory(m_directory))
        fail(QStringLiteral("The folder %1 for the driver's settings cannot be made.")
                 .arg(m_directory));
    const QString path =
        m_directory + QLatin1Char('/') + prefix
        + QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().left(32))
        + QStringLiteral(".pem");
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return path;
    if (!replaceFile(path, content))
        fail(QStringLiteral("The file %1 cannot be written.").arg(path));
    return path;
}

void FreeTdsConfig::writeLocked()
{
    QByteArray content;
    if (!m_userFile.isEmpty()) {
        QFile user(m_userFile);
        if (user.open(QIODevice::ReadOnly))
            content = user.readAll() + '\n';
    }
    content +=
        "; Written by Kelvaroscan for its encrypted connections; replaced at every change.\n";
    for (const QString& name : std::as_const(m_order))
        content += '[' + name.toUtf8() + "]\n" + m_sections.value(name).body().toUtf8();
    if (!makePrivateDirectory(m_directory) || !replaceFile(m_path, content))
        fail(QStringLiteral("The driver's settings file %1 cannot be written.").arg(m_path));
}

} // namespace kelvaro
