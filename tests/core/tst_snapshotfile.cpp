#include "core/compare/SnapshotError.h"
#include "core/compare/SnapshotFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace kelvaro;

namespace {

SchemaSnapshot sample()
{
    SchemaSnapshot s;
    s.origin.server = QStringLiteral("dbhost,1433");
    s.origin.database = QStringLiteral("Order\"Entry");
    s.origin.serverVersion = QStringLiteral("15.0.2000.5");
    s.origin.collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    s.origin.program = QStringLiteral("Kelvaroscan 9.9.9");
    s.origin.taken = QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // Names as a UCS-2 catalog may hold them: quotes, backslashes, control characters, a
    // character outside the BMP and a lone surrogate.
    const QString odd = QStringLiteral("a\"b\\c\nd\te") + QChar(0x01)
                        + QStringLiteral("\u00e9\u4e2d") + QString::fromUcs4(U"\U0001F600")
                        + QChar(0xD800) + QStringLiteral("z");
    s.tables.push_back(
        {QStringLiteral("dbo"),
         QStringLiteral("customer"),
         {{QStringLiteral("id"), QStringLiteral("Int"), false, true, false},
          {QStringLiteral("name"), QStringLiteral("Nvarchar(50)"), true, false, false},
          {odd, QStringLiteral("Int"), true, false, true}}});
    s.tables.push_back({QString(), odd, {}});
    s.tables.push_back({QStringLiteral("clerk"),
                        QStringLiteral("customer"),
                        {{QStringLiteral("id"), QStringLiteral("Char(10)"), false, false, false}}});
    SnapshotDetails d;
    d.constraints.push_back(
        {QStringLiteral("customer"), QStringLiteral("CK_x"), QStringLiteral("([id] > 0)")});
    d.indexes.push_back(
        {QStringLiteral("customer"), QStringLiteral("PK_customer"), QStringLiteral("id")});
    d.indexes.push_back({QStringLiteral("customer"), QStringLiteral("PK_customer"), odd});
    d.foreignKeys.push_back({QStringLiteral("FK_a"), QStringLiteral("order"),
                             QStringLiteral("customer_id"), QStringLiteral("customer"),
                             QStringLiteral("id")});
    s.details = d;
    s.objectKinds = {ObjectKind::View, ObjectKind::Procedure, ObjectKind::Trigger};
    s.objectNamesCaseSensitive = true;
    s.objects.push_back(
        {ObjectKind::View, QStringLiteral("dbo"), QStringLiteral("v_customer"), QString(),
         QStringLiteral("CREATE VIEW v_customer\r\nAS\r\n\tSELECT id FROM customer -- \"x\""),
         false});
    s.objects.push_back(
        {ObjectKind::Procedure, QStringLiteral("clerk"), odd, QString(), QString(), true});
    s.objects.push_back({ObjectKind::Trigger, QStringLiteral("dbo"), QStringLiteral("tr_c"),
                         QStringLiteral("customer"),
                         QStringLiteral("CREATE TRIGGER tr_c ON customer FOR INSERT AS\n"), false});
    return s;
}

void writeBytes(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = bytes.indexOf(from);
    if (at < 0)
        return QByteArray("<pattern not found>");
    return bytes.replace(at, from.size(), to);
}

} // namespace

class TestSnapshotFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsBackWhatItWrote()
    {
        const SchemaSnapshot s = sample();
        const QByteArray json = SnapshotFile::toJson(s);
        const SchemaSnapshot back = SnapshotFile::fromJson(json, QStringLiteral("s.json"));
        QCOMPARE(back.tables.size(), s.tables.size());
        QCOMPARE(back.tables[1].name, s.tables[1].name); // the odd name, code unit for code unit
        QVERIFY(back.objects == s.objects);
        QCOMPARE(back.objectKinds, s.objectKinds);
        QVERIFY(back.objectNamesCaseSensitive);
        QVERIFY(back == s);
        QCOMPARE(SnapshotFile::toJson(back), json);
    }

    void withoutDetails()
    {
        SchemaSnapshot s = sample();
        s.details.reset();
        const SchemaSnapshot back =
            SnapshotFile::fromJson(SnapshotFile::toJson(s), QStringLiteral("s.json"));
        QVERIFY(!back.details);
        QVERIFY(back == s);
    }

    // Two snapshots of one unchanged database differ in the line "taken" alone, and every
    // table, column and detail item stands on a line of its own.
    void diffsLineByLine()
    {
        SchemaSnapshot a = sample();
        SchemaSnapshot b = sample();
        b.origin.taken = a.origin.taken.addDays(1);
        const QList<QByteArray> linesA = SnapshotFile::toJson(a).split('\n');
        const QList<QByteArray> linesB = SnapshotFile::toJson(b).split('\n');
        QCOMPARE(linesA.size(), linesB.size());
        QList<QByteArray> differing;
        for (qsizetype i = 0; i < linesA.size(); ++i)
            if (linesA[i] != linesB[i])
                differing << linesA[i].trimmed();
        QCOMPARE(differing.size(), 1);
        QVERIFY(differing[0].startsWith("\"taken\": \"2027-01-02T03:04:05Z\""));

        b.tables[0].columns[1].type = QStringLiteral("Nvarchar(60)");
        const QList<QByteArray> linesC = SnapshotFile::toJson(b).split('\n');
        QCOMPARE(linesC.size(), linesA.size());
        int changed = 0;
        for (qsizetype i = 0; i < linesA.size(); ++i)
            if (linesA[i] != linesC[i])
                ++changed;
        QCOMPARE(changed, 3); // the checksum, the time, the column
        int columnLines = 0;
        for (const QByteArray& line : linesA)
            columnLines += line.contains("\"type\": ") ? 1 : 0;
        QCOMPARE(columnLines, 4);
    }

    void writesWholeAndNotWritableByOthers()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("release.json"));
        writeBytes(target, "old");
        QFile::setPermissions(target, QFileDevice::Permissions(0x6666)); // rw for everybody
        const mode_t saved = umask(0);
        SnapshotFile::write(target, sample());
        umask(saved);
        QCOMPARE(QFileInfo(target).permissions() & 0x0FFF,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup
                     | QFileDevice::ReadOther);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"release.json"});
        QVERIFY(SnapshotFile::read(target) == sample());
    }

    void refusesToWriteIntoAFolder()
    {
        QTemporaryDir dir;
        try {
            SnapshotFile::write(dir.path(), sample());
            QFAIL("a folder was written");
        } catch (const SnapshotError& e) {
            QVERIFY2(
                e.description().startsWith(dir.path() + QStringLiteral(": could not be written")),
                qPrintable(e.description()));
        }
    }

    void refusesDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = SnapshotFile::toJson(sample());
        QTest::newRow("empty") << QByteArray() << "is empty, not a snapshot";
        QTest::newRow("blanks only")
            << QByteArray("  \n") << "is not a Kelvaroscan schema snapshot";
        QTest::newRow("truncated") << good.left(good.size() / 2) << "is truncated";
        QTest::newRow("truncated before the last brace")
            << good.left(good.size() - 3) << "is truncated";
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11)
                                << "is not a Kelvaroscan schema snapshot";
        QTest::newRow("corrupted in the middle")
            << replaced(good, "\"tables\": [", "\"tables\": [}{")
            << "is damaged: no valid JSON at byte";
        QTest::newRow("other JSON") << QByteArray("{\"name\": \"package\", \"version\": \"1.0\"}")
                                    << "is not a Kelvaroscan schema snapshot";
        QTest::newRow("a JSON list")
            << QByteArray("[1, 2, 3]") << "is not a Kelvaroscan schema snapshot";
        QTest::newRow("newer format")
            << replaced(good, "\"formatVersion\": 1,", "\"formatVersion\": 2,")
            << "was written by a newer Kelvaroscan (snapshot format 2)";
        QTest::newRow("huge format")
            << replaced(good, "\"formatVersion\": 1,", "\"formatVersion\": 1e300,")
            << "was written by a newer Kelvaroscan (snapshot format ?)";
        QTest::newRow("format zero")
            << replaced(good, "\"formatVersion\": 1,", "\"formatVersion\": 0,")
            << "is damaged: formatVersion is not a version number";
        QTest::newRow("format a text")
            << replaced(good, "\"formatVersion\": 1,", "\"formatVersion\": \"1\",")
            << "is damaged: formatVersion is not a version number";
        QTest::newRow("column kind")
            << replaced(good, "\"nullable\": false", "\"nullable\": 0")
            << "is damaged: tables[0].columns[0].nullable is not true or false";
        QTest::newRow("missing name") << replaced(
            good, "{\"owner\": \"dbo\", \"name\": \"customer\", ", "{\"owner\": \"dbo\", ")
                                      << "is damaged: tables[0].name is missing";
        QTest::newRow("tables not a list")
            << replaced(good, "\"tables\": [", "\"tables\": {\"x\": [")
                   .replace("\n  ],\n  \"details\"", "\n  ]},\n  \"details\"")
            << "is damaged: tables is not a list";
        QTest::newRow("unknown member")
            << replaced(good, "\"program\":", "\"password\": \"x\", \"program\":")
            << "is damaged:  has an unknown member \"password\"";
        QTest::newRow("edited") << replaced(
            good, "Nvarchar(50)",
            "Nvarchar(60)") << "is damaged or was edited: its content does not match its checksum";
        QTest::newRow("unknown object kind")
            << replaced(good, "\"kinds\": [\"view\"", "\"kinds\": [\"synonym\"")
            << "is damaged: objects.kinds[0] is no object kind";
        QTest::newRow("object of a kind not taken")
            << replaced(good, "{\"kind\": \"procedure\"", "{\"kind\": \"function\"")
            << "is damaged: objects.items[1].kind is not among objects.kinds";
        QTest::newRow("a kind twice") << replaced(good, "\"kinds\": [\"view\", \"procedure\"",
                                                  "\"kinds\": [\"view\", \"view\"")
                                      << "is damaged: objects.kinds[1] names a kind twice";
        QTest::newRow("bad time") << replaced(good, "2027-01-02T03:04:05Z", "yesterday")
                                  << "is damaged: taken is not a date and time";
        QTest::newRow("deep nesting") << QByteArray("{\"a\": ") + QByteArray(100000, '[')
                                      << "is damaged: no valid JSON at byte";
        // 16 MB of values the parser would hold at 16 bytes each: refused before it parses.
        QByteArray many = "{\"format\": \"kelvaroscan-schema-snapshot\", \"x\": [";
        for (int i = 0; i < 8'000'000; ++i)
            many += "1,";
        many += "1]}";
        QTest::newRow("millions of values")
            << many << "holds more items than a snapshot may (at most 8000000)";
        QTest::newRow("commas inside texts are no values")
            << replaced(good, "\"Order\\\"Entry\"", "\"" + QByteArray(9'000'000, ',') + "\"")
            << "is damaged or was edited";
    }

    void refusesDamagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("bad.json"));
        writeBytes(fileName, bytes);
        try {
            SnapshotFile::read(fileName);
            QFAIL("a damaged file was read");
        } catch (const SnapshotError& e) {
            QVERIFY2(e.description().startsWith(fileName + QStringLiteral(": ") + reason),
                     qPrintable(e.description()));
            QCOMPARE(e.fileName(), fileName);
        }
    }

    void refusesWhatIsNoSnapshotFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "no such file";
        QTest::newRow("folder") << "folder"
                                << "is a folder, not a snapshot file";
        QTest::newRow("pipe") << "pipe"
                              << "is not a regular file";
        QTest::newRow("gigabytes") << "huge"
                                   << "is 3221225472 bytes, larger than a snapshot may be";
        QTest::newRow("unreadable") << "unreadable"
                                    << "cannot be read";
    }

    void refusesWhatIsNoSnapshotFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString fileName = dir.filePath(QStringLiteral("s.json"));
        if (kind == QLatin1String("folder")) {
            fileName = dir.path();
        } else if (kind == QLatin1String("pipe")) {
            // Opening a pipe would wait for a writer: it must be refused before that.
            QCOMPARE(mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);
        } else if (kind == QLatin1String("huge")) {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(3) << 30)); // sparse: nothing is written
        } else if (kind == QLatin1String("unreadable")) {
            if (geteuid() == 0)
                QSKIP("root reads any file");
            writeBytes(fileName, SnapshotFile::toJson(sample()));
            QFile::setPermissions(fileName, QFileDevice::WriteOwner);
        }
        try {
            SnapshotFile::read(fileName);
            QFAIL("no snapshot file was read");
        } catch (const SnapshotError& e) {
            QVERIFY2(e.description().startsWith(fileName + QStringLiteral(": ") + reason),
                     qPrintable(e.description()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSnapshotFile)
#include "tst_snapshotfile.moc"
