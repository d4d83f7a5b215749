#pragma once
// Pieces shared by the benchmarks that talk to the test server: starting it, registering the
// driver, timing child processes and summing up repeated timings.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

// A field of /proc/self/status in KiB (VmHWM, VmRSS); -1 when missing.
inline qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User plus system CPU time of a process so far, in milliseconds; -1 when it cannot be read.
inline double processCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The command name may hold blanks: the fields are counted after its closing parenthesis.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Points the driver manager at a folder of our own with FreeTDS registered as "SQL Server".
// Must run before the first ODBC call of the process. Returns false when registering failed.
inline bool registerDriver(const QString& dir)
{
    const QString script = QStringLiteral(KELVARO_SOURCE_DIR "/scripts/register-driver");
    if (QProcess::execute(QStringLiteral("bash"), {script, dir}) != 0)
        return false;
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    qputenv("ODBCINI", QFile::encodeName(dir + QStringLiteral("/odbc.ini")));
    return true;
}

inline QString defaultServerExe()
{
    return QStringLiteral(KELVARO_BINARY_DIR "/testserver/kelvaro-testserver");
}

// The test server in a child process, for the lifetime of this object.
class TestServer {
public:
    ~TestServer() { stop(); }

    // Starts the server on a free port and waits until it says where it listens. Large
    // fixtures take a while to load, hence the generous wait.
    bool start(const QString& exe, const QString& fixture, QString& error, int waitMs = 600000)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(exe, {QStringLiteral("--fixture"), fixture, QStringLiteral("--port"), QStringLiteral("0")});
        if (!m_process.waitForStarted(10000)) {
            error = QStringLiteral("cannot start ") + exe;
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (timer.elapsed() < waitMs) {
            if (!m_process.waitForReadyRead(1000)) {
                if (m_process.state() != QProcess::Running) {
                    error = QStringLiteral("the test server ended before it listened (fixture %1)").arg(fixture);
                    return false;
                }
                continue;
            }
            out += m_process.readAllStandardOutput();
            const qsizetype at = out.indexOf("listening on 127.0.0.1:");
            const qsizetype end = out.indexOf('\n', at);
            if (at >= 0 && end > at) {
                m_port = out.mid(at + 23, end - at - 23).trimmed().toInt();
                m_loadMs = double(timer.elapsed());
                return m_port > 0;
            }
        }
        error = QStringLiteral("the test server did not listen in time");
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    double loadMs() const { return m_loadMs; }

private:
    QProcess m_process;
    int m_port = 0;
    double m_loadMs = 0;
};

// What a finished child process took.
struct ChildRun {
    bool started = false;
    int exitCode = -1;      // -1: killed by a signal
    double wallMs = 0;
    double userMs = 0;
    double sysMs = 0;
    qint64 maxRssKb = 0;    // its peak resident size (ru_maxrss)
};

// Runs a program with its standard streams on the given files (an empty path: /dev/null) and
// waits for it, measuring wall time from spawn to exit and the child's own resource use.
inline ChildRun runChild(const QString& program, const QStringList& args, const QString& stdinPath,
                         const QString& stdoutPath, const QString& stderrPath)
{
    ChildRun run;
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const QByteArray in = QFile::encodeName(stdinPath.isEmpty() ? QStringLiteral("/dev/null") : stdinPath);
    const QByteArray out = QFile::encodeName(stdoutPath.isEmpty() ? QStringLiteral("/dev/null") : stdoutPath);
    const QByteArray err = QFile::encodeName(stderrPath.isEmpty() ? QStringLiteral("/dev/null") : stderrPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    run.started = true;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.userMs = double(usage.ru_utime.tv_sec) * 1000.0 + double(usage.ru_utime.tv_usec) / 1000.0;
    run.sysMs = double(usage.ru_stime.tv_sec) * 1000.0 + double(usage.ru_stime.tv_usec) / 1000.0;
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

// The p-th percentile (0..100) of the samples, nearest rank.
inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = size_t(std::ceil(p / 100.0 * double(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

inline double median(const std::vector<double>& samples)
{
    if (samples.empty())
        return 0;
    std::vector<double> s = samples;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

} // namespace bench
