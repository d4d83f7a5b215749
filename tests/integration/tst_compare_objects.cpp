// kelvaro-servers: objects2000 objects2019
// kelvaro-link: kelvaro_ui
// Views, procedures, functions and triggers compared through the real driver on both server
// versions: what pairs and what matches (layout, brackets, case, comments on and off, a literal,
// encryption, an object one side lacks), the few statements it costs, the command line's switches
// and exit codes with its reports, and the result window's side-by-side view of a changed
// procedure. With KELVARO_SCREENSHOTS set to a folder, the diff view is saved there.
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/CompareIcon.h"
#include "core/compare/ProgressRecorder.h"
#include "core/report/CompareReport.h"
#include "core/report/CompareReportData.h"
#include "core/shell/ProgramValues.h"
#include "support/MainWindowFixture.h"
#include "support/TestServer.h"
#include "ui/browser/DefinitionView.h"
#include "ui/compare/frmCompareResult.h"
#include "ui/compare/frmObjectDiff.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace kelvaro;

namespace {

QString program()
{
    return QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare");
}

struct Cli {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Cli runCli(const QString& server, const QStringList& extra)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), QString());
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program(), QStringList{"--server1", test::serverAddress(server), "--user1", "sa",
                                   "--database1", "ObjA", "--database2", "ObjB"}
                           + extra);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

class NullSink : public MessageSink {
public:
    MessageAnswer show(const MessageRequest& request) override
    {
        messages << request.text;
        return MessageAnswer::Ok;
    }
    QStringList messages;
};

struct EngineRun {
    DBConnection conn[2];
    ProgramValues values;
    NullSink sink;
    ProgressRecorder progress{&values};
    ItemList lv1;
    ItemList lv2;
    std::unique_ptr<CompareEngine> engine;

    CompareOutcome run(const QString& server, const CompareOptions& options)
    {
        for (int s = 0; s < 2; ++s) {
            conn[s].setServer(server);
            conn[s].setDatabase(s == 0 ? QStringLiteral("ObjA") : QStringLiteral("ObjB"));
            conn[s].setTable(QStringLiteral("(All Tables)"));
            conn[s].setConnectionString(
                test::connectionString(server, QStringLiteral("sa"), QString()));
        }
        engine = std::make_unique<CompareEngine>(conn[0], conn[1], values, sink);
        engine->setOptions(options);
        return engine->CompareDatabases(lv1, lv2, progress, QStringLiteral("1"),
                                        QStringLiteral("2"));
    }
};

// "Section/name" -> "M:state" or "U:state" for every object and constraint row of a list.
QMap<QString, QString> itemsOf(const ItemList& list)
{
    QMap<QString, QString> out;
    QString section;
    for (int row = 0; row < list.rowCount(); ++row) {
        const int icon = list.icon(row);
        if (icon != int(CompareIcon::Matched) && icon != int(CompareIcon::Unmatched)) {
            section = list.text(row);
            continue;
        }
        if (section.startsWith(QLatin1String("Table: ")))
            continue;
        const QString state =
            section == QLatin1String("Constraints") ? QString() : list.subItem(row, 1);
        out.insert(section + QLatin1Char('/') + list.text(row),
                   (icon == int(CompareIcon::Matched) ? QStringLiteral("M:") : QStringLiteral("U:"))
                       + state);
    }
    return out;
}

using Expected = QMap<QString, QString>;

// What the two fixtures hold, side by side; `owner` is the other owner's name on that server.
Expected expectedItems(int side, const QString& owner, bool ignoreComments, bool checksAgree)
{
    Expected e;
    e["Views/vItems"] = "M:Same";
    e["Procedures/pSame"] = "M:Same";
    e["Procedures/pLayout"] = "M:Same";
    e["Procedures/pLong"] = "M:Same";
    e["Procedures/" + owner + ".pOwn"] = "M:Same";
    e["Procedures/pComment"] = ignoreComments ? "M:Same" : "U:Changed";
    e["Procedures/pLiteral"] = "U:Changed";
    e["Procedures/pSecret"] = "M:Encrypted";
    if (side == 1)
        e["Procedures/pOnlyA"] = "U:Only in system 1";
    else
        e["Procedures/pOnlyB"] = "U:Only in system 2";
    e["Functions/fnPrice"] = "U:Changed";
    e["Triggers/trItems"] = "M:Same";
    e["Constraints/CK_Items_Price"] = checksAgree ? "M:" : "U:";
    return e;
}

} // namespace

class TestCompareObjects : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pairsAndDefinitions_data();
    void pairsAndDefinitions();
    void fewStatementsPerSide_data();
    void fewStatementsPerSide();
    void commandLine_data();
    void commandLine();
    void helpNamesTheSwitches();
    void reportsCarryBothTexts();
    void diffViewOfAChangedProcedure_data();
    void diffViewOfAChangedProcedure();
};

void TestCompareObjects::initTestCase()
{
    for (const char* server : {"objects2000", "objects2019"})
        QVERIFY2(test::serverPort(QString::fromLatin1(server)) > 0,
                 qPrintable(test::missingServer(QString::fromLatin1(server))));
}

void TestCompareObjects::pairsAndDefinitions_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("ignoreComments");
    QTest::addColumn<Expected>("side1");
    QTest::addColumn<Expected>("side2");
    // SQL Server 2019 keeps a check's text in its own normal form, so (Price>=0) and
    // (Price >= 0) are one text there already.
    QTest::newRow("2000") << "objects2000" << false << expectedItems(1, "clerk", false, false)
                          << expectedItems(2, "clerk", false, false);
    QTest::newRow("2000, comments ignored")
        << "objects2000" << true << expectedItems(1, "clerk", true, true)
        << expectedItems(2, "clerk", true, true);
    QTest::newRow("2019") << "objects2019" << false << expectedItems(1, "Sales", false, true)
                          << expectedItems(2, "Sales", false, true);
    QTest::newRow("2019, comments ignored")
        << "objects2019" << true << expectedItems(1, "Sales", true, true)
        << expectedItems(2, "Sales", true, true);
}

void TestCompareObjects::pairsAndDefinitions()
{
    QFETCH(QString, server);
    QFETCH(bool, ignoreComments);
    QFETCH(Expected, side1);
    QFETCH(Expected, side2);
    CompareOptions options;
    options.compareConstraint = true;
    options.compareViews = options.compareProcedures = options.compareFunctions =
        options.compareTriggers = true;
    options.ignoreComments = ignoreComments;
    EngineRun r;
    QCOMPARE(r.run(server, options), CompareOutcome::Finished);
    QVERIFY2(r.sink.messages.isEmpty(), qPrintable(r.sink.messages.join('\n')));
    QCOMPARE(itemsOf(r.lv1), side1);
    QCOMPARE(itemsOf(r.lv2), side2);
    // The trigger's row names its table; the long procedure came whole from its text rows.
    for (const ObjectPair& pair : r.engine->objectPairs()) {
        if (pair.name == QLatin1String("trItems"))
            QCOMPARE(pair.side(0)->parent, QStringLiteral("Items"));
        if (pair.name == QLatin1String("pLong"))
            QCOMPARE(pair.side(0)->definition.count(QStringLiteral("'padding text")), 120);
    }
}

void TestCompareObjects::fewStatementsPerSide_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("2000") << "objects2000";
    QTest::newRow("2019") << "objects2019";
}

// All four kinds cost one batch per side (and the server's version, where the table list has
// not asked for it yet), however many objects there are.
void TestCompareObjects::fewStatementsPerSide()
{
    QFETCH(QString, server);
    EngineRun plain;
    QCOMPARE(plain.run(server, CompareOptions{}), CompareOutcome::Finished);
    CompareOptions options;
    options.compareViews = options.compareProcedures = options.compareFunctions =
        options.compareTriggers = true;
    EngineRun objects;
    QCOMPARE(objects.run(server, options), CompareOutcome::Finished);
    for (int side = 0; side < 2; ++side) {
        const qint64 extra =
            objects.engine->statistics().batches[side] - plain.engine->statistics().batches[side];
        QVERIFY2(extra >= 1 && extra <= 2, qPrintable(QString::number(extra)));
        QCOMPARE(objects.engine->statistics().logins[side],
                 plain.engine->statistics().logins[side]);
    }
}

void TestCompareObjects::commandLine_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines"); // the text report; null: not checked
    for (const char* s : {"objects2000", "objects2019"}) {
        const QString server = QString::fromLatin1(s);
        QTest::addRow("%s, no object switch", s) << server << QStringList{} << 0 << QStringList{};
        QTest::addRow("%s, views", s) << server << QStringList{"--views"} << 0 << QStringList{};
        QTest::addRow("%s, triggers", s)
            << server << QStringList{"--triggers"} << 0 << QStringList{};
        QTest::addRow("%s, functions", s) << server << QStringList{"--functions"} << 1
                                          << QStringList{"both\tfunction\t\tfnPrice\tChanged"};
        QTest::addRow("%s, procedures", s)
            << server << QStringList{"--procedures"} << 1
            << QStringList{"both\tprocedure\t\tpComment\tChanged",
                           "both\tprocedure\t\tpLiteral\tChanged",
                           "1\tprocedure\t\tpOnlyA\tOnly in system 1",
                           "2\tprocedure\t\tpOnlyB\tOnly in system 2"};
        QTest::addRow("%s, procedures, comments ignored", s)
            << server << QStringList{"--procedures", "--ignore-comments"} << 1
            << QStringList{"both\tprocedure\t\tpLiteral\tChanged",
                           "1\tprocedure\t\tpOnlyA\tOnly in system 1",
                           "2\tprocedure\t\tpOnlyB\tOnly in system 2"};
        QTest::addRow("%s, all objects", s)
            << server << QStringList{"--all-objects"} << 1 << QStringList();
        QTest::addRow("%s, check texts as T-SQL", s)
            << server << QStringList{"--constraints", "--ignore-comments"} << 0 << QStringList{};
    }
    QTest::newRow("2000, check texts letter for letter")
        << "objects2000" << QStringList{"--constraints"} << 1
        << QStringList{"1\tconstraint\tItems\tCK_Items_Price\t(Price>=0)",
                       "2\tconstraint\tItems\tCK_Items_Price\t(Price >= 0)"};
}

void TestCompareObjects::commandLine()
{
    QFETCH(QString, server);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    const Cli r = runCli(server, args);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QCOMPARE(r.exitCode, exitCode);
    if (!lines.isEmpty() || exitCode == 0) {
        QStringList got = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(got, lines);
    }
}

void TestCompareObjects::helpNamesTheSwitches()
{
    QProcess p;
    p.start(program(), {QStringLiteral("--help")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray text = p.readAllStandardOutput();
    for (const char* option : {"--views", "--procedures", "--functions", "--triggers", "--all-objects", "--ignore-comments"})
        QVERIFY2(text.contains(option), option);
}

// JSON and CSV carry both texts of a changed procedure; the HTML report shows it line against
// line, the changed line marked, in a page that stays well-formed.
void TestCompareObjects::reportsCarryBothTexts()
{
    const QString literalA = QStringLiteral(
        "CREATE PROCEDURE dbo.pLiteral AS\nSELECT Code FROM Items WHERE Code LIKE 'A%'");
    const QString literalB = QStringLiteral(
        "CREATE PROCEDURE dbo.pLiteral AS\nSELECT Code FROM Items WHERE Code LIKE 'B%'");
    const Cli json = runCli(QStringLiteral("objects2000"), {"--procedures", "--format", "json"});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(root.value("options").toObject().value("procedures").toBool(), true);
    QCOMPARE(root.value("summary")
                 .toObject()
                 .value("kinds")
                 .toObject()
                 .value("procedure")
                 .toObject()
                 .value("unmatched")
                 .toArray(),
             QJsonArray({3, 3}));
    int found = 0;
    for (const QJsonValue& row : root.value("rows").toArray()) {
        const QJsonObject o = row.toObject();
        if (o.value("name").toString() == QLatin1String("pLiteral")) {
            ++found;
            QCOMPARE(o.value("kind").toString(), QStringLiteral("procedure"));
            QCOMPARE(o.value("definitions").toArray(), QJsonArray({literalA, literalB}));
        }
        if (o.value("name").toString() == QLatin1String("pOnlyA"))
            QVERIFY(o.value("definitions").toArray().at(1).isNull());
    }
    QCOMPARE(found, 2);

    const Cli csv = runCli(QStringLiteral("objects2000"), {"--procedures", "--format", "csv"});
    QCOMPARE(csv.exitCode, 1);
    QVERIFY(csv.out.startsWith("side,kind,table,name,detail,status,definition1,definition2\r\n"));
    QVERIFY2(csv.out.contains(("1,procedure,,pLiteral,Changed,unmatched,\"" + literalA + "\",\""
                               + literalB + "\"\r\n")
                                  .toUtf8()),
             csv.out.constData());
    // Without objects the columns stay as they were.
    QVERIFY(runCli(QStringLiteral("objects2000"), {"--format", "csv"})
                .out.startsWith("side,kind,table,name,detail,status\r\n"));

    const Cli html = runCli(QStringLiteral("objects2000"), {"--procedures", "--format", "html"});
    QCOMPARE(html.exitCode, 1);
    QXmlStreamReader xml(html.out);
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    const QString page = QString::fromUtf8(html.out);
    QVERIFY(page.contains(QStringLiteral("<h2>Changed definitions</h2>")));
    QVERIFY(!page.contains(QStringLiteral("<script")));
    const qsizetype at = page.indexOf(QStringLiteral("procedure pLiteral: 1 changed line"));
    QVERIFY(at > 0);
    const QString block = page.mid(at, page.indexOf(QStringLiteral("</details>"), at) - at);
    QVERIFY2(block.contains(QStringLiteral(
                 "<tr class=\"chg\"><td class=\"n\">2</td><td class=\"l\">SELECT Code FROM Items "
                 "WHERE Code LIKE &#39;A%&#39;</td><td class=\"n\">2</td><td class=\"r\">SELECT "
                 "Code FROM Items WHERE Code LIKE &#39;B%&#39;</td></tr>")),
             qPrintable(block));
    QVERIFY(block.contains(QStringLiteral(
        "<tr><td class=\"n\">1</td><td class=\"l\">CREATE PROCEDURE dbo.pLiteral AS</td>")));
    // Equal procedures have no block.
    QVERIFY(!page.contains(QStringLiteral("procedure pSame:")));
}

void TestCompareObjects::diffViewOfAChangedProcedure_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("2000") << "objects2000";
    QTest::newRow("2019") << "objects2019";
}

// Opening a changed procedure's row shows both texts with the changed line marked on each side;
// Enter opens it as a double click does; a table's row opens nothing.
void TestCompareObjects::diffViewOfAChangedProcedure()
{
    QFETCH(QString, server);
    QTemporaryDir dir;
    test::MainWindowFixture<> f(dir.path());
    f.main.resize(1200, 800);
    auto* r = new frmCompareResult(f.main);
    for (int s = 0; s < 2; ++s) {
        DBConnection& c = s == 0 ? *r->DBConn1() : *r->DBConn2();
        c.setServer(QStringLiteral("OBJSRV"));
        c.setDatabase(s == 0 ? QStringLiteral("ObjA") : QStringLiteral("ObjB"));
        c.setTable(QStringLiteral("(All Tables)"));
        c.setConnectionString(test::connectionString(server, QStringLiteral("sa"), QString()));
    }
    r->setCompareObjects(ObjectKind::Procedure, true);
    r->Show();
    QVERIFY(f.sink.requests.isEmpty());
    int row = -1;
    for (int i = 0; i < r->lvSystem1().rowCount(); ++i)
        if (r->lvSystem1().text(i) == QLatin1String("pComment"))
            row = i;
    QVERIFY(row > 0);
    QCOMPARE(r->openRow(1, 0), nullptr); // the "Procedures" heading
    QTableView* view = r->lvSystem2View();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(row, 0)); // pComment is at the same row on side 2
    QCOMPARE(r->lvSystem2().text(row), QStringLiteral("pComment"));
    QTest::keyClick(view, Qt::Key_Return);
    frmObjectDiff* diff = r->findChild<frmObjectDiff*>();
    QVERIFY(diff);
    QCOMPARE(diff->windowTitle(), QStringLiteral("Procedure Definitions: pComment"));
    // ObjB has the comment line between the two ObjA has: one added line, beside an empty one.
    QCOMPARE(diff->txtSystem1()->toPlainText(),
             QStringLiteral("CREATE PROCEDURE dbo.pComment AS\n\nSELECT Code, Price FROM Items"));
    QCOMPARE(diff->txtSystem2()->toPlainText(),
             QStringLiteral("CREATE PROCEDURE dbo.pComment AS\n-- both columns, for "
                            "the price list\nSELECT Code, Price FROM Items"));
    QCOMPARE(diff->markedLines(1), QList<int>({1}));
    QCOMPARE(diff->markedLines(2), QList<int>({1}));
    QCOMPARE(diff->lblSummary()->text(), QStringLiteral("1 changed line."));
    const QByteArray shots = qgetenv("KELVARO_SCREENSHOTS");
    if (!shots.isEmpty()) {
        QCoreApplication::processEvents();
        diff->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/objects-diff-") + server
                          + QStringLiteral(".png"));
        r->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/objects-result-") + server
                       + QStringLiteral(".png"));
    }
    diff->close();
    QTRY_VERIFY(r->findChildren<frmObjectDiff*>().isEmpty());  // gone once closed
    // A double click on system 1's row of pLiteral opens its pair too.
    int literal = -1;
    for (int i = 0; i < r->lvSystem1().rowCount(); ++i)
        if (r->lvSystem1().text(i) == QLatin1String("pLiteral"))
            literal = i;
    QTableView* left = r->lvSystem1View();
    left->scrollTo(left->model()->index(literal, 0));
    const QRect cell = left->visualRect(left->model()->index(literal, 0));
    QVERIFY(left->viewport()->rect().contains(cell.center()));
    // As a mouse gives it: a click, then the double click.
    QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(left->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(r->findChild<frmObjectDiff*>());
    QCOMPARE(r->findChild<frmObjectDiff*>()->windowTitle(), QStringLiteral("Procedure Definitions: pLiteral"));
    r->close();
}

QTEST_MAIN(TestCompareObjects)
#include "tst_compare_objects.moc"
