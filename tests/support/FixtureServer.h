#pragma once
// One kelvaro-testserver of a flavour that a test starts itself, over a fixture file or a
// fixture script it wrote (a generated one, say), on a free port; stopped when it goes:
//
//     test::FixtureServer server;
//     QVERIFY2(server.startScript(test::variedSchemaFixture(2019, 7), 2019),
//     qPrintable(server.error())); conn.open(ConnectionString::forServer(server.address(), "sa",
//     test::VariedPassword), "Varied");
//
// Needs KELVARO_BINARY_DIR (tests/integration/CMakeLists.txt defines it).

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace kelvaro::test {

class FixtureServer {
public:
    ~FixtureServer() { stop(); }

    // Starts the server over the fixture file, with more arguments if given (a certificate), on
    // a free port or a given one; false (see error()) when it did not listen, a fixture error
    // among the reasons. Version 0: the fixture's own first line decides.
    bool start(const QString& fixture, int version, const QStringList& more = {}, int port = 0)
    {
        stop();
        m_fixture = fixture;
        QStringList args{QStringLiteral("--fixture"), fixture, QStringLiteral("--port"),
                         QString::number(port)};
        if (version != 0)
            args << QStringLiteral("--version") << QString::number(version);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // A test that crashes takes its servers with it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral(KELVARO_BINARY_DIR "/testserver/kelvaro-testserver"),
                        args + more);
        static const QRegularExpression listening(
            QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        while (m_process.waitForReadyRead(30000)) {
            out += m_process.readAllStandardOutput();
            const auto m = listening.match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return true;
            }
        }
        m_process.waitForFinished(5000);
        m_error = QStringLiteral("the test server did not listen: ")
                  + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }

    // Writes the script into a folder of its own (removed with the server) and starts on it.
    bool startScript(const QString& script, int version)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString path = m_dir->filePath(QStringLiteral("fixture.sql"));
        QFile file(path);
        if (!m_dir->isValid() || !file.open(QIODevice::WriteOnly)
            || file.write(script.toUtf8()) < 0) {
            m_error = QStringLiteral("cannot write the fixture script ") + path;
            return false;
        }
        file.close();
        return start(path, version);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    int port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1,") + QString::number(m_port); }
    QString fixture() const { return m_fixture; }
    QString error() const { return m_error; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QString m_fixture;
    int m_port = 0;
    QString m_error;
};

} // namespace kelvaro::test
