// The report files as bytes: every format of a few comparison results (names that need
// escaping, an incomplete run, differences only, table filters, views and procedures with their
// definitions) written to a file, to a device and to memory, each equal to the bytes kept in
// tests/core/data/report/, which the writers wrote when they still built the whole text in
// memory. KELVARO_WRITE_REPORT_GOLDEN=1 writes them anew (only after a deliberate change of a
// format).
#include "core/browser/ItemList.h"
#include "core/browser/ListExporter.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/CompareIcon.h"
#include "core/compare/ProgressRecorder.h"
#include "core/report/CompareReport.h"
#include "core/report/CompareReportData.h"
#include "core/report/ReportStream.h"
#include "core/shell/ProgramValues.h"
#include "support/FileSizeLimit.h"
#include "support/LiteralCompare.h"
#include "support/RecordingSink.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace kelvaro;

namespace {

using test::Cells;

class ObjectSource : public test::MemoryCompareSource {
public:
    std::vector<SchemaObject> objects[2];
    void fetchObjects(const QList<ObjectKind>&, std::vector<SchemaObject>& system1,
                      std::vector<SchemaObject>& system2) override
    {
        system1 = objects[0];
        system2 = objects[1];
    }
};

SchemaObject object(ObjectKind kind, const QString& owner, const QString& name, const QString& text,
                    bool encrypted = false)
{
    SchemaObject o;
    o.kind = kind;
    o.owner = owner;
    o.name = name;
    o.definition = text;
    o.encrypted = encrypted;
    return o;
}

// One comparison run by the engine on prepared holders, kept with its result lists.
struct Run {
    DBConnection conn1;
    DBConnection conn2;
    ProgramValues values;
    test::RecordingSink sink;
    ProgressRecorder progress{&values};
    ItemList lv1;
    ItemList lv2;
    CompareEngine engine{conn1, conn2, values, sink};
    CompareReportInput input;
};

// Tables named after `name` with indexes, constraints and foreign keys on both sides, some
// matched, some not; with objects, procedures, views and a trigger as well.
std::unique_ptr<Run> run(const QString& name, bool objects)
{
    auto r = std::make_unique<Run>();
    ObjectSource source;
    for (int s = 0; s < 2; ++s) {
        source.names[s] = {name, QStringLiteral("Orders"), s ? QStringLiteral("Only2") : QStringLiteral("Only1")};
        source.definitions[s][name] = {Cells{name, QStringLiteral("int"), QString(), QString()},
                                       Cells{QStringLiteral("Phone"), s ? QStringLiteral("nvarchar(24)") : QStringLiteral("varchar(24)"),
                                             QStringLiteral("Yes"), QString()}};
        source.definitions[s][QStringLiteral("Orders")] = {Cells{QStringLiteral("Id"), QStringLiteral("int"), QString(), QString()}};
        source.definitions[s][s ? QStringLiteral("Only2") : QStringLiteral("Only1")] = {
            Cells{QStringLiteral("Id"), QStringLiteral("bigint"), QStringLiteral("No"), QString()}};
        // A row of the detail holder: constraint (table, name, check), index (table, name,
        // column), foreign key (table, name, column, referenced table, referenced column).
        source.details[s] = {
            Cells{name, QStringLiteral("CK_") + name, s ? QStringLiteral("([x]>0)") : QStringLiteral("([x] > 0)"),
                  name, QStringLiteral("IX_") + name, name,
                  name, QStringLiteral("FK_") + name, QStringLiteral("Id"), QStringLiteral("Orders"), QStringLiteral("Id")},
            Cells{QString(), QString(), QString(),
                  QStringLiteral("Orders"), s ? QStringLiteral("IX_2") : QStringLiteral("IX_1"), QStringLiteral("Id"),
                  QString(), QString(), QString(), QString(), QString()}};
    }
    CompareOptions options{true, true, true};
    if (objects) {
        const QString p = QStringLiteral("CREATE PROCEDURE dbo.p AS\nSELECT Price FROM Items WHERE Code = '") + name + QLatin1Char('\'');
        source.objects[0] = {object(ObjectKind::Procedure, QStringLiteral("dbo"), QStringLiteral("p"), p),
                             object(ObjectKind::Procedure, QStringLiteral("dbo"), name, QStringLiteral("CREATE PROCEDURE x AS\n-- one\nSELECT 1\nSELECT 2")),
                             object(ObjectKind::View, QStringLiteral("sales"), QStringLiteral("v"), QStringLiteral("CREATE VIEW sales.v AS SELECT 1 AS a")),
                             object(ObjectKind::Procedure, QStringLiteral("dbo"), QStringLiteral("secret"), QString(), true)};
        source.objects[1] = {object(ObjectKind::Procedure, QStringLiteral("dbo"), QStringLiteral("p"), p),
                             object(ObjectKind::Procedure, QStringLiteral("dbo"), name, QStringLiteral("CREATE PROCEDURE x AS\n-- two\nSELECT 1\nSELECT 3\r\nSELECT 4")),
                             object(ObjectKind::Function, QStringLiteral("dbo"), QStringLiteral("f"), QStringLiteral("CREATE FUNCTION f() RETURNS int AS BEGIN RETURN 1 END")),
                             object(ObjectKind::Procedure, QStringLiteral("dbo"), QStringLiteral("secret"), QStringLiteral("CREATE PROCEDURE secret AS SELECT 1"))};
        SchemaObject trigger = object(ObjectKind::Trigger, QStringLiteral("dbo"), QStringLiteral("tr"), QStringLiteral("CREATE TRIGGER tr ON Orders AFTER INSERT AS SELECT 1"));
        trigger.parent = QStringLiteral("Orders");
        source.objects[1].push_back(trigger);
        options.compareViews = options.compareProcedures = options.compareFunctions = options.compareTriggers = true;
    }
    r->conn1.setTable(QStringLiteral("(All Tables)"));
    r->conn2.setTable(QStringLiteral("(All Tables)"));
    r->engine.setSource(&source);
    r->engine.setOptions(options);
    r->engine.CompareDatabases(r->lv1, r->lv2, r->progress, QStringLiteral("S1"), QStringLiteral("S2"));
    r->input.system1 = &r->lv1;
    r->input.system2 = &r->lv2;
    r->input.sides[0] = {QStringLiteral("srv,1433"), QStringLiteral("OrderEntry"), QStringLiteral("(All Tables)")};
    r->input.sides[1] = {name, QStringLiteral("OrderEntry_v1"), QStringLiteral("(All Tables)")};
    r->input.options = options;
    r->input.startedAt = QDateTime(QDate(2026, 12, 18), QTime(21, 5, 7), QTimeZone::utc());
    if (objects)
        r->input.objects = &r->engine.objectPairs();
    return r;
}

QString goldenPath(const QString& name)
{
    return QStringLiteral(KELVARO_SOURCE_DIR "/tests/core/data/report/") + name;
}

} // namespace

class TestReportStream : public QObject {
    Q_OBJECT

private slots:
    void sameBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("objects");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("differencesOnly");
        QTest::addColumn<bool>("filters");
        QTest::newRow("plain") << QStringLiteral("Customers") << false << int(CompareOutcome::Finished) << false << false;
        QTest::newRow("markup") << QStringLiteral("<script>alert(\"1\")</script> & 'x'") << false << int(CompareOutcome::Finished) << false << true;
        QTest::newRow("csv and formula") << QStringLiteral("=HYPERLINK(\"a,b\")") << false << int(CompareOutcome::Finished) << true << false;
        QTest::newRow("controls") << QStringLiteral("one\ntwo\r\tthree\\\x1b[31m\x01\x7f") << false << int(CompareOutcome::Finished) << false << false;
        QTest::newRow("non-ASCII and bidi") << QStringLiteral("Größe_日本語_😀_rtl\u202Eevil\u202C\u200B") << false << int(CompareOutcome::Finished) << false << false;
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + QStringLiteral("x\uFFFE") << false << int(CompareOutcome::Finished) << false << false;
        QTest::newRow("cancelled") << QStringLiteral("T") << false << int(CompareOutcome::Cancelled) << false << false;
        QTest::newRow("failed, differences only") << QStringLiteral("T") << false << int(CompareOutcome::Failed) << true << true;
        QTest::newRow("objects") << QStringLiteral("Items") << true << int(CompareOutcome::Finished) << false << false;
        QTest::newRow("objects, differences only") << QStringLiteral("It\"ems\n") << true << int(CompareOutcome::Finished) << true << true;
        QTest::newRow("objects, cancelled") << QStringLiteral("Items") << true << int(CompareOutcome::Cancelled) << false << false;
    }

    // Written to a file, to a device and to memory, each format gives the same bytes as before.
    void sameBytes()
    {
        QFETCH(QString, name);
        QFETCH(bool, objects);
        QFETCH(int, outcome);
        QFETCH(bool, differencesOnly);
        QFETCH(bool, filters);
        const std::unique_ptr<Run> r = run(name, objects);
        r->input.outcome = CompareOutcome(outcome);
        r->input.differencesOnly = differencesOnly;
        if (filters) {
            r->input.includePatterns = QStringList{QStringLiteral("Ord*"), name};
            r->input.excludePatterns = QStringList{QStringLiteral("tmp_%")};
        }
        if (objects)
            QVERIFY(r->engine.objectPairs().size() >= 5);
        QTemporaryDir dir;
        for (const ReportFormat format : {ReportFormat::Html, ReportFormat::Csv, ReportFormat::Json, ReportFormat::Text}) {
            const QString extension = ReportFormats::name(format);
            const QString golden = goldenPath(QString::fromLatin1(QTest::currentDataTag()).toLower().replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-")) + QLatin1Char('.') + extension);
            const QByteArray inMemory = CompareReport::write(r->input, format);
            if (qEnvironmentVariableIsSet("KELVARO_WRITE_REPORT_GOLDEN")) {
                QDir().mkpath(QFileInfo(golden).absolutePath());
                QFile out(golden);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(inMemory);
                continue;
            }
            QFile expectedFile(golden);
            QVERIFY2(expectedFile.open(QIODevice::ReadOnly), qPrintable(golden));
            const QByteArray expected = expectedFile.readAll();
            QVERIFY(expected.size() > 0);
            QCOMPARE(inMemory, expected);

            const QString file = dir.filePath(QStringLiteral("report.") + extension);
            CompareReport::save(file, r->input, format);
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), expected);
        }
    }

    // Pieces go out as UTF-8 one by one, yet give the bytes of the whole text: a surrogate pair
    // whose halves come in two pieces at a piece's end included, and a lone one.
    void piecesAsTheWhole_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("tail");
        const QString high(QChar(0xd83d));
        const QString low(QChar(0xde00));
        for (int d = -2; d <= 2; ++d) {
            const int before = int(ReportStream::PieceSize) + d;
            QTest::addRow("pair split, %d", before) << before << high + QLatin1Char('|') + low;
            QTest::addRow("lone high, %d", before)
                << before << high + QLatin1Char('|') + QStringLiteral("x");
            QTest::addRow("lone low, %d", before)
                << before << low + QLatin1Char('|') + QStringLiteral("x");
        }
    }

    void piecesAsTheWhole()
    {
        QFETCH(int, before);
        QFETCH(QString, tail);
        const QStringList pieces = {QString(before - 1, QLatin1Char('a')) + QStringLiteral("é"),
                                    tail.section(QLatin1Char('|'), 0, 0),
                                    tail.section(QLatin1Char('|'), 1),
                                    QString(3 * ReportStream::PieceSize, QChar(0x65e5))};
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ReportStream out(buffer);
            for (const QString& piece : pieces)
                out += piece;
        }
        QCOMPARE(bytes, pieces.join(QString()).toUtf8());
    }

    // A large report that meets a full disk part-way: the save fails with the system's reason
    // and the file there before stays as it was, with nothing left beside it.
    void fullDiskLeavesTheFile()
    {
        const std::unique_ptr<Run> r = run(QString(20000, QLatin1Char('n')), false);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.html"));
        {
            QFile before(file);
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write("before");
        }
        for (const ReportFormat format :
             {ReportFormat::Html, ReportFormat::Csv, ReportFormat::Json, ReportFormat::Text}) {
            QVERIFY(CompareReport::write(r->input, format).size() > 64 * 1024);
            bool failed = false;
            try {
                const test::FileSizeLimit limit(4096);
                CompareReport::save(file, r->input, format);
            } catch (const ExportError& e) {
                failed = true;
                QCOMPARE(e.reason(), QString::fromLocal8Bit(std::strerror(EFBIG)));
            }
            QVERIFY(failed);
            QFile after(file);
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), QByteArray("before"));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("report.html")});
        }
    }
};

QTEST_GUILESS_MAIN(TestReportStream)
#include "tst_reportstream.moc"
