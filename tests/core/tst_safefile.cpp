#include "core/browser/ListExporter.h"
#include "core/browser/SafeFile.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvaro;

namespace {

QByteArray contentOf(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesAndReplaces()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("list.csv"));
        SafeFile::write(target, "old\r\n");
        SafeFile::write(target, "new\r\n");
        QCOMPARE(contentOf(target), QByteArray("new\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"list.csv"});
    }

    void failedWriteKeepsOldFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("list.csv"));
        SafeFile::write(target, "the good one\r\n");
        try {
            const test::FileSizeLimit limit(4096);
            SafeFile::write(target, QByteArray(1 << 20, 'x'));
            QFAIL("a write beyond the limit succeeded");
        } catch (const ExportError& e) {
            QCOMPARE(e.number(), ListExporter::WriteError);
            QVERIFY2(e.description().contains(QStringLiteral("could not be written (")), qPrintable(e.description()));
            QVERIFY2(e.description().contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                     qPrintable(e.description()));
        }
        QCOMPARE(contentOf(target), QByteArray("the good one\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"list.csv"});
    }

    void refusesWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("named pipe") << "fifo";
    }
    void refusesWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
        else
            QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        // A pipe nobody reads would block an open for writing; the refusal comes first.
        QVERIFY_THROWS_EXCEPTION(ExportError, SafeFile::write(target, "x"));
        QVERIFY(!QFileInfo(target).isFile());
    }

    // A replaced file keeps its mode; a new one gets what the umask leaves of 0666.
    void replacedFileKeepsItsMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("read-only for all") << 0444;
        QTest::newRow("owner only") << 0600;
        QTest::newRow("group writable") << 0664;
        QTest::newRow("executable") << 0755;
    }
    void replacedFileKeepsItsMode()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("report.html")));
        SafeFile::write(QFile::decodeName(target), "old");
        QCOMPARE(chmod(target.constData(), mode_t(mode)), 0);
        if (mode == 0444 && access(target.constData(), W_OK) != 0) {
            // Not privileged: a read-only file is refused, and stays.
            QVERIFY_THROWS_EXCEPTION(ExportError,
                                     SafeFile::write(QFile::decodeName(target), "new"));
            QCOMPARE(contentOf(QFile::decodeName(target)), QByteArray("old"));
            return;
        }
        SafeFile::write(QFile::decodeName(target), "new");
        QCOMPARE(contentOf(QFile::decodeName(target)), QByteArray("new"));
        struct stat st { };
        QCOMPARE(stat(target.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
    }

    void newFileFollowsTheUmask()
    {
        QTemporaryDir dir;
        const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("new.csv")));
        const mode_t old = umask(027);
        SafeFile::write(QFile::decodeName(target), "x");
        umask(old);
        struct stat st { };
        QCOMPARE(stat(target.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }

    // A link is followed: its target is replaced and the link stays a link. A link to nothing
    // is refused, and nothing is created where it points.
    void symbolicLinks()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.txt"));
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        SafeFile::write(real, "old");
        QVERIFY(QFile::link(real, link));
        SafeFile::write(link, "new");
        QCOMPARE(contentOf(real), QByteArray("new"));
        QVERIFY(QFileInfo(link).isSymLink());

        const QString nowhere = dir.filePath(QStringLiteral("sub/nowhere.txt"));
        const QString dangling = dir.filePath(QStringLiteral("dangling.txt"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere.txt")), dangling));
        try {
            SafeFile::write(dangling, "x");
            QFAIL("a dangling link was written through");
        } catch (const ExportError& e) {
            QCOMPARE(e.number(), ListExporter::FileAccessError);
            QVERIFY2(e.reason().contains(QStringLiteral("symbolic link")), qPrintable(e.reason()));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere.txt"))));
        QVERIFY(!QFileInfo::exists(nowhere));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"dangling.txt", "link.txt", "real.txt"}));
    }

    // The reason alone, in the system's words, for messages of other shapes.
    void reasonIsTheSystems()
    {
        QTemporaryDir dir;
        try {
            SafeFile::write(dir.filePath(QStringLiteral("no/such/folder/x.txt")), "x");
            QFAIL("written into a folder that does not exist");
        } catch (const ExportError& e) {
            QCOMPARE(e.reason(), QString::fromLocal8Bit(std::strerror(ENOENT)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
