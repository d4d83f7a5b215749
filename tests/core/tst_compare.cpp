// The comparison engine against the literal walks of the result window's routines: the same
// rows, icons and progress steps on hand-made cases and on random holders, and the same state
// when a cancel stops either of them at the same place.
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/CompareIcon.h"
#include "core/compare/ProgressRecorder.h"
#include "core/shell/ProgramValues.h"
#include "support/LiteralCompare.h"
#include "support/RecordingSink.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kelvaro;
using kelvaro::test::Cells;
using kelvaro::test::MemoryCompareSource;

namespace {

// One comparison to run: the holders, the options and the two table fields.
struct Scenario {
    MemoryCompareSource source;
    CompareOptions options;
    QString table1 = QStringLiteral("(All Tables)");
    QString table2 = QStringLiteral("(All Tables)");
};

// What a run leaves behind.
struct Outcome {
    QStringList rows1;
    QStringList rows2;
    QStringList steps;
    QString table1;
    QString table2;
    QList<int> marks1;
    QList<int> marks2;
    qint64 yields = 0;
    qint32 matched = 0;
    qint32 unmatched = 0;
    CompareOutcome result = CompareOutcome::Finished;
};

const QString Title1 = QStringLiteral("S1 - Db1 - (All Tables)");
const QString Title2 = QStringLiteral("S2 - Db2 - (All Tables)");

// One engine over a source of the test's own, and what a run leaves behind.
struct SourceRun {
    explicit SourceRun(CompareSource& source, const QString& table1 = QStringLiteral("(All Tables)"),
                       const QString& table2 = QStringLiteral("(All Tables)"), CompareOptions options = {})
        : engine(c1, c2, values, sink)
    {
        c1.setTable(table1);
        c2.setTable(table2);
        engine.setOptions(options);
        engine.setSource(&source);
    }
    explicit SourceRun(Scenario& scenario)
        : SourceRun(scenario.source, scenario.table1, scenario.table2, scenario.options)
    {
    }
    CompareOutcome run() { return engine.CompareDatabases(lv1, lv2, progress, Title1, Title2); }

    DBConnection c1, c2;
    ProgramValues values;
    test::RecordingSink sink;
    CompareEngine engine;
    ItemList lv1, lv2;
    ProgressRecorder progress{&values};
};

// cancelAt: the yield (1-based) during which the button is pressed; 0 never. abandonToo: the
// result window closes in the same yield.
Outcome runEngine(Scenario& scenario, qint64 cancelAt = 0, bool abandonToo = false)
{
    SourceRun r(scenario);
    r.values.UserCancelled = true;  // left over from the login dialog: showing the progress clears it
    CompareTuning tuning;
    tuning.yieldInterval = std::chrono::milliseconds(0);
    r.engine.setTuning(tuning);
    qint64 yields = 0;
    r.engine.setYield([&] {
        ++yields;
        if (yields == cancelAt) {
            r.values.UserCancelled = true;
            if (abandonToo)
                r.engine.abandon();
        }
    });
    Outcome out;
    out.result = r.run();
    out.rows1 = test::describeRows(r.lv1);
    out.rows2 = test::describeRows(r.lv2);
    out.steps = test::describeSteps(r.progress);
    out.table1 = r.c1.getTable();
    out.table2 = r.c2.getTable();
    out.marks1 = r.engine.cbTable1Marks();
    out.marks2 = r.engine.cbTable2Marks();
    out.yields = yields;
    out.matched = r.progress.matched();
    out.unmatched = r.progress.unmatched();
    if (!r.sink.requests.isEmpty())
        qWarning() << "messages:" << r.sink.texts();
    return out;
}

// The literal walks; stopWhen decides at each yield whether the button is pressed then.
Outcome runLiteral(Scenario& scenario, const std::function<bool(const ItemList&, const ItemList&,
                                                                const ProgressRecorder&)>& stopWhen = {})
{
    DBConnection c1;
    DBConnection c2;
    c1.setTable(scenario.table1);
    c2.setTable(scenario.table2);
    ProgramValues values;
    ItemList lv1;
    ItemList lv2;
    ProgressRecorder progress(&values);
    test::LiteralCompare literal(c1, c2, values, scenario.source, scenario.options, [&] {
        if (stopWhen && !values.UserCancelled && stopWhen(lv1, lv2, progress))
            values.UserCancelled = true;
    });
    literal.CompareDatabases(lv1, lv2, progress, Title1, Title2);
    Outcome out;
    out.rows1 = test::describeRows(lv1);
    out.rows2 = test::describeRows(lv2);
    out.steps = test::describeSteps(progress);
    out.table1 = c1.getTable();
    out.table2 = c2.getTable();
    out.marks1 = literal.mark1;
    out.marks2 = literal.mark2;
    out.yields = literal.yields;
    out.matched = progress.matched();
    out.unmatched = progress.unmatched();
    out.result = values.UserCancelled ? CompareOutcome::Cancelled : CompareOutcome::Finished;
    return out;
}

void compareOutcomes(const Outcome& engine, const Outcome& literal)
{
    QCOMPARE(engine.rows1, literal.rows1);
    QCOMPARE(engine.rows2, literal.rows2);
    QCOMPARE(engine.steps, literal.steps);
    QCOMPARE(engine.table1, literal.table1);
    QCOMPARE(engine.table2, literal.table2);
    QCOMPARE(engine.marks1, literal.marks1);
    QCOMPARE(engine.marks2, literal.marks2);
    QCOMPARE(engine.result, literal.result);
}

// A detail holder as FillLvDBDetail lays it out: the three groups side by side, repeated index
// tables and names blanked against the row above.
QList<Cells> detailRows(const QList<Cells>& constraints, const QList<Cells>& indexes,
                        const QList<Cells>& foreignKeys)
{
    QList<Cells> rows;
    const qsizetype count = std::max({constraints.size(), indexes.size(), foreignKeys.size(), qsizetype(1)});
    QString lastTable;
    QString lastIndex;
    for (qsizetype i = 0; i < count; ++i) {
        Cells cells(11);
        if (i < constraints.size())
            for (int c = 0; c < 3; ++c)
                cells[c] = constraints[i][c];
        if (i < indexes.size()) {
            if (indexes[i][0] != lastTable)
                cells[3] = lastTable = indexes[i][0];
            if (indexes[i][1] != lastIndex)
                cells[4] = lastIndex = indexes[i][1];
            cells[5] = indexes[i][2];
        }
        if (i < foreignKeys.size())
            for (int c = 0; c < 5; ++c)
                cells[6 + c] = foreignKeys[i][c];
        rows << cells;
    }
    return rows;
}

Cells column(const QString& name, const QString& type, const QString& nullable = QString(),
             const QString& foreign = QString())
{
    return {name, type, nullable, foreign};
}

const QString Int = QStringLiteral("Integer");
const QString Yes = QStringLiteral("Yes");

QString rowOf(const QString& text, CompareIcon icon, const QStringList& subItems)
{
    QString line = text + QLatin1Char('|') + QString::number(int(icon));
    for (int j = 0; j < 4; ++j)
        line += QLatin1Char('|') + subItems.value(j);
    return line;
}

// Random holders over a small alphabet, so that equal entries, equal names in other cases and
// repeated partners happen often.
Scenario randomScenario(QRandomGenerator& random)
{
    auto pick = [&random](const QStringList& from) { return from[int(random.bounded(from.size()))]; };
    const QStringList tables = {QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B"),
                                QStringLiteral("C"), QStringLiteral("Dd")};
    const QStringList names = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("X")};
    const QStringList texts = {QStringLiteral("([q] > 0)"), QStringLiteral("([q]>0)"), QString()};
    Scenario s;
    s.options.compareIndex = random.bounded(2) == 1;
    s.options.compareConstraint = random.bounded(2) == 1;
    s.options.compareForeignKey = random.bounded(2) == 1;
    if (random.bounded(4) == 0) {
        s.table1 = pick(tables);
        s.table2 = random.bounded(3) == 0 ? QString() : pick(tables);
    }
    for (int side = 0; side < 2; ++side) {
        if (random.bounded(10) == 0) {
            s.source.details[side] = {Cells{QStringLiteral("<No Permission>")}};
        } else if (random.bounded(5) == 0) {
            // Rows as no filler writes them: blanks anywhere.
            const int rows = int(random.bounded(6));
            for (int r = 0; r < rows; ++r) {
                Cells cells;
                for (int c = 0; c < 11; ++c)
                    cells << (random.bounded(3) == 0 ? QString() : pick(c % 3 == 0 ? tables : names));
                s.source.details[side] << cells;
            }
        } else {
            QList<Cells> constraints, indexes, foreignKeys;
            for (int i = int(random.bounded(5)); i > 0; --i)
                constraints << Cells{pick(tables), pick(names), pick(texts)};
            for (int i = int(random.bounded(7)); i > 0; --i)
                indexes << Cells{pick(tables), pick(names), pick(names)};
            for (int i = int(random.bounded(4)); i > 0; --i)
                foreignKeys << Cells{pick(names), pick(tables), pick(names), pick(tables), pick(names)};
            std::sort(indexes.begin(), indexes.end());
            s.source.details[side] = detailRows(constraints, indexes, foreignKeys);
        }
        for (int i = int(random.bounded(6)); i > 0; --i)
            s.source.names[side] << pick(tables);
        for (const QString& table : tables) {
            if (random.bounded(6) == 0)
                continue;  // unknown: "<No Column Defined>"
            QList<Cells> columns;
            for (int i = int(random.bounded(5)); i > 0; --i)
                columns << column(pick(names), pick({Int, QStringLiteral("Char(1)")}), pick({QString(), Yes}),
                                  pick({QString(), Yes}));
            s.source.definitions[side].insert(table, columns);
        }
    }
    return s;
}


} // namespace

class TestCompare : public QObject {
    Q_OBJECT
private slots:
    void cases_data();
    void cases();
    void randomHolders();
    void cancelAnywhere_data();
    void cancelAnywhere();
    void cancelDuringPairing();
    void cancelDuringIndexesWritesLaterHeadings_data();
    void cancelDuringIndexesWritesLaterHeadings();
    void cancelThenClose();
    void rowsAreAnnouncedAtEachYield();
    void noSixteenBitLimit();
    void yieldsOnTimeBudget();
    void planListsTablesInAskingOrder();
    void tablesOfOneNamePairByOwner_data();
    void tablesOfOneNamePairByOwner();
    void faultInsideTheRunIsReportedOnce();
};

void TestCompare::cases_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QStringList>("expected1");  // rows that must be in lvSystem1, in this order
    QTest::addColumn<QStringList>("expected2");
    QTest::addColumn<int>("matched");
    QTest::addColumn<int>("unmatched");

    const QStringList tableHead = {QStringLiteral("Data type"), QStringLiteral("Nullable"), QStringLiteral("Foreign key")};
    QTest::newRow("column type differs") << 0
        << QStringList{rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int}),
                       rowOf(QStringLiteral("name"), CompareIcon::Unmatched, {QStringLiteral("Char(10)")})}
        << QStringList{rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int}),
                       rowOf(QStringLiteral("name"), CompareIcon::Unmatched, {QStringLiteral("Varchar(10)")})}
        << 1 << 2;
    QTest::newRow("names differing in case") << 1
        << QStringList{rowOf(QStringLiteral("Table: Orders"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Unmatched, {Int})}
        << QStringList{rowOf(QStringLiteral("Table: ORDERS"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Unmatched, {Int})}
        << 0 << 2;
    QTest::newRow("two system-1 tables of one name") << 2
        << QStringList{rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int}),
                       rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int})}
        << QStringList{rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int}),
                       rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int}),
                       rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Unmatched, {Int})}
        << 2 << 1;
    QTest::newRow("single table, different names") << 3
        << QStringList{rowOf(QStringLiteral("Table: Left"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int})}
        << QStringList{rowOf(QStringLiteral("Table: Right"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int})}
        << 1 << 0;
    QTest::newRow("empty databases") << 4
        << QStringList{rowOf(QStringLiteral("Table: None defined"), CompareIcon::Table, tableHead)}
        << QStringList{rowOf(QStringLiteral("Table: None defined"), CompareIcon::Table, tableHead)}
        << 0 << 0;
    const QStringList conHead = {QStringLiteral("Constraint Table"), QStringLiteral("Constraint Check")};
    QTest::newRow("check text differing in spacing") << 5
        << QStringList{rowOf(QStringLiteral("Constraints"), CompareIcon::Constraint, conHead),
                       rowOf(QStringLiteral("CK"), CompareIcon::Unmatched, {QStringLiteral("T"), QStringLiteral("([q] > 0)")})}
        << QStringList{rowOf(QStringLiteral("Constraints"), CompareIcon::Constraint, conHead),
                       rowOf(QStringLiteral("CK"), CompareIcon::Unmatched, {QStringLiteral("T"), QStringLiteral("([q]>0)")})}
        << 0 << 2;
    QTest::newRow("constraint on another table") << 6
        << QStringList{rowOf(QStringLiteral("Constraints"), CompareIcon::Constraint, conHead),
                       rowOf(QStringLiteral("CK"), CompareIcon::Unmatched, {QStringLiteral("T"), QStringLiteral("([q] > 0)")})}
        << QStringList{rowOf(QStringLiteral("Constraints"), CompareIcon::Constraint, conHead),
                       rowOf(QStringLiteral("CK"), CompareIcon::Unmatched, {QStringLiteral("U"), QStringLiteral("([q] > 0)")})}
        << 0 << 2;
    const QStringList idxHead = {QStringLiteral("Index Table"), QStringLiteral("Index Column")};
    const QStringList twoColumns = {rowOf(QStringLiteral("Indexes"), CompareIcon::Index, idxHead),
                                    rowOf(QStringLiteral("IX"), CompareIcon::Matched, {QStringLiteral("T"), QStringLiteral("a")}),
                                    rowOf(QStringLiteral("IX"), CompareIcon::Matched, {QStringLiteral("T"), QStringLiteral("b")})};
    QTest::newRow("two-column index") << 7 << twoColumns << twoColumns << 2 << 0;
    QTest::newRow("index on one side only") << 8
        << QStringList{rowOf(QStringLiteral("Indexes"), CompareIcon::Index, idxHead),
                       rowOf(QStringLiteral("IX"), CompareIcon::Matched, {QStringLiteral("T"), QStringLiteral("a")}),
                       rowOf(QStringLiteral("IY"), CompareIcon::Unmatched, {QStringLiteral("T"), QStringLiteral("b")}),
                       rowOf(QStringLiteral("IY"), CompareIcon::Unmatched, {QStringLiteral("T"), QStringLiteral("c")})}
        << QStringList{rowOf(QStringLiteral("Indexes"), CompareIcon::Index, idxHead),
                       rowOf(QStringLiteral("IX"), CompareIcon::Matched, {QStringLiteral("T"), QStringLiteral("a")})}
        << 1 << 2;
    const QStringList fkHead = {QStringLiteral("Foreign Table"), QStringLiteral("Foreign Column"),
                                QStringLiteral("Reference Table"), QStringLiteral("Reference Column")};
    QTest::newRow("foreign key differing in its reference column") << 9
        << QStringList{rowOf(QStringLiteral("Foreign Keys"), CompareIcon::Foreign, fkHead),
                       rowOf(QStringLiteral("FK"), CompareIcon::Unmatched, {QStringLiteral("O"), QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("id")})}
        << QStringList{rowOf(QStringLiteral("Foreign Keys"), CompareIcon::Foreign, fkHead),
                       rowOf(QStringLiteral("FK"), CompareIcon::Unmatched, {QStringLiteral("O"), QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("key")})}
        << 0 << 2;
    const QStringList headings = {rowOf(QStringLiteral("Indexes"), CompareIcon::Index, idxHead),
                                  rowOf(QStringLiteral("Constraints"), CompareIcon::Constraint, conHead),
                                  rowOf(QStringLiteral("Foreign Keys"), CompareIcon::Foreign, fkHead),
                                  rowOf(QStringLiteral("Table: None defined"), CompareIcon::Table, tableHead)};
    QTest::newRow("heading order on empty databases") << 10 << headings << headings << 0 << 0;
    QTest::newRow("no permission") << 11
        << QStringList{rowOf(QStringLiteral("Constraints"), CompareIcon::Constraint, conHead),
                       rowOf(QString(), CompareIcon::Unmatched, {QStringLiteral("<No Permission>"), QString()})}
        << QStringList{rowOf(QStringLiteral("Constraints"), CompareIcon::Constraint, conHead)}
        << 0 << 1;
    QTest::newRow("several equal partners") << 12
        << QStringList{rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int}),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int})}
        << QStringList{rowOf(QStringLiteral("Table: T"), CompareIcon::Table, tableHead),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int}),
                       rowOf(QStringLiteral("id"), CompareIcon::Matched, {Int})}
        << 2 << 0;
}

Scenario caseScenario(int which)
{
    Scenario s;
    auto& src = s.source;
    const QString T = QStringLiteral("T");
    switch (which) {
    case 0:
        src.names[0] = src.names[1] = {T};
        src.definitions[0][T] = {column(QStringLiteral("id"), Int), column(QStringLiteral("name"), QStringLiteral("Char(10)"))};
        src.definitions[1][T] = {column(QStringLiteral("id"), Int), column(QStringLiteral("name"), QStringLiteral("Varchar(10)"))};
        break;
    case 1:
        src.names[0] = {QStringLiteral("Orders")};
        src.names[1] = {QStringLiteral("ORDERS")};
        src.definitions[0][QStringLiteral("Orders")] = {column(QStringLiteral("id"), Int)};
        src.definitions[1][QStringLiteral("ORDERS")] = {column(QStringLiteral("id"), Int)};
        break;
    case 2:
        src.names[0] = {T, T};
        src.names[1] = {T, T};
        src.definitions[0][T] = {column(QStringLiteral("id"), Int)};
        src.definitions[1][T] = {column(QStringLiteral("id"), Int)};
        break;
    case 3:
        s.table1 = QStringLiteral("Left");
        s.table2 = QStringLiteral("Right");
        src.definitions[0][QStringLiteral("Left")] = {column(QStringLiteral("id"), Int)};
        src.definitions[1][QStringLiteral("Right")] = {column(QStringLiteral("id"), Int)};
        break;
    case 4:
        break;
    case 5:
        s.options.compareConstraint = true;
        src.details[0] = detailRows({{T, QStringLiteral("CK"), QStringLiteral("([q] > 0)")}}, {}, {});
        src.details[1] = detailRows({{T, QStringLiteral("CK"), QStringLiteral("([q]>0)")}}, {}, {});
        src.names[0] = src.names[1] = QStringList();
        break;
    case 6:
        s.options.compareConstraint = true;
        src.details[0] = detailRows({{T, QStringLiteral("CK"), QStringLiteral("([q] > 0)")}}, {}, {});
        src.details[1] = detailRows({{QStringLiteral("U"), QStringLiteral("CK"), QStringLiteral("([q] > 0)")}}, {}, {});
        break;
    case 7:
        s.options.compareIndex = true;
        src.details[0] = src.details[1] = detailRows({}, {{T, QStringLiteral("IX"), QStringLiteral("a")},
                                                          {T, QStringLiteral("IX"), QStringLiteral("b")}}, {});
        break;
    case 8:
        s.options.compareIndex = true;
        src.details[0] = detailRows({}, {{T, QStringLiteral("IX"), QStringLiteral("a")},
                                         {T, QStringLiteral("IY"), QStringLiteral("b")},
                                         {T, QStringLiteral("IY"), QStringLiteral("c")}}, {});
        src.details[1] = detailRows({}, {{T, QStringLiteral("IX"), QStringLiteral("a")}}, {});
        break;
    case 9:
        s.options.compareForeignKey = true;
        src.details[0] = detailRows({}, {}, {{QStringLiteral("FK"), QStringLiteral("O"), QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("id")}});
        src.details[1] = detailRows({}, {}, {{QStringLiteral("FK"), QStringLiteral("O"), QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("key")}});
        break;
    case 10:
        s.options = {true, true, true};
        src.details[0] = src.details[1] = detailRows({}, {}, {});
        break;
    case 11:
        s.options.compareConstraint = true;
        src.details[0] = {Cells{QStringLiteral("<No Permission>")}};
        src.details[1] = detailRows({}, {}, {});
        break;
    case 12:
        s.table1 = s.table2 = T;
        src.definitions[0][T] = {column(QStringLiteral("id"), Int), column(QStringLiteral("id"), Int)};
        src.definitions[1][T] = {column(QStringLiteral("id"), Int)};
        break;
    }
    return s;
}

void TestCompare::cases()
{
    QFETCH(int, which);
    QFETCH(QStringList, expected1);
    QFETCH(QStringList, expected2);
    QFETCH(int, matched);
    QFETCH(int, unmatched);

    Scenario forEngine = caseScenario(which);
    Scenario forLiteral = caseScenario(which);
    if (forEngine.source.names[0].isEmpty() && forEngine.source.names[1].isEmpty()
        && forEngine.table1 == QStringLiteral("(All Tables)") && which != 4 && which != 10) {
        // Detail cases on databases without tables: the table comparison ends the lists.
        const QString none = rowOf(QStringLiteral("Table: None defined"), CompareIcon::Table,
                                   {QStringLiteral("Data type"), QStringLiteral("Nullable"), QStringLiteral("Foreign key")});
        expected1 << none;
        expected2 << none;
    }
    const Outcome engine = runEngine(forEngine);
    const Outcome literal = runLiteral(forLiteral);
    compareOutcomes(engine, literal);

    // The rows the case is about, in order, within each list.
    auto containsInOrder = [](const QStringList& rows, const QStringList& wanted) {
        qsizetype at = 0;
        for (const QString& row : rows)
            if (at < wanted.size() && row == wanted[at])
                ++at;
        return at == wanted.size();
    };
    QVERIFY2(containsInOrder(engine.rows1, expected1), qPrintable(engine.rows1.join(QLatin1Char('\n'))));
    QVERIFY2(containsInOrder(engine.rows2, expected2), qPrintable(engine.rows2.join(QLatin1Char('\n'))));
    QCOMPARE(engine.rows1.size(), expected1.size());
    QCOMPARE(engine.rows2.size(), expected2.size());
    QCOMPARE(engine.matched, matched);
    QCOMPARE(engine.unmatched, unmatched);
    QCOMPARE(engine.steps.last(), QStringLiteral("9 Finished"));
    QCOMPARE(engine.steps.mid(0, 3), (QStringList{QStringLiteral("show"), engine.steps[1],
                                                  QStringLiteral("labels %1 / %2").arg(Title1, Title2)}));
    if (which == 3) {
        // The progress text names the system-2 table.
        QVERIFY(engine.steps.contains(QStringLiteral("1 Table: Right")));
        QVERIFY(engine.steps.contains(QStringLiteral("2 Table: Right")));
    }
}

void TestCompare::randomHolders()
{
    QRandomGenerator random(20261218);
    for (int round = 0; round < 3000; ++round) {
        Scenario forEngine = randomScenario(random);
        Scenario forLiteral = forEngine;
        const Outcome engine = runEngine(forEngine);
        const Outcome literal = runLiteral(forLiteral);
        compareOutcomes(engine, literal);
        if (QTest::currentTestFailed()) {
            qWarning() << "round" << round;
            return;
        }
    }
}

void TestCompare::cancelAnywhere_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 10; ++seed)
        QTest::addRow("seeds %u..", seed * 40 - 39) << seed * 40 - 39;
}

// The button pressed during each of the engine's yields in turn: the literal walks, stopped at
// the first of their yields that has written the same, end with the same rows and steps.
void TestCompare::cancelAnywhere()
{
    QFETCH(quint32, seed);
    for (quint32 round = seed; round < seed + 40; ++round) {
        QRandomGenerator random(round);
        const Scenario scenario = randomScenario(random);
        Scenario whole = scenario;
        const Outcome full = runEngine(whole);
        QVERIFY(full.yields > 0 || full.steps.size() <= 4);
        for (qint64 k = 1; k <= full.yields; ++k) {
            Scenario forEngine = scenario;
            // What the engine had written when the button was pressed.
            qsizetype rows1 = 0, rows2 = 0, steps = 0;
            {
                SourceRun r(forEngine);
                r.engine.setTuning({std::chrono::milliseconds(0), 100, true});
                qint64 yields = 0;
                r.engine.setYield([&] {
                    if (++yields == k) {
                        rows1 = r.lv1.rowCount();
                        rows2 = r.lv2.rowCount();
                        steps = r.progress.steps().size();
                    }
                });
                r.run();
            }
            Scenario again = scenario;
            const Outcome engine = runEngine(again, k);
            QCOMPARE(engine.result, CompareOutcome::Cancelled);
            QVERIFY(!engine.steps.contains(QStringLiteral("9 Finished")));
            Scenario forLiteral = scenario;
            const Outcome literal = runLiteral(forLiteral, [&](const ItemList& lv1, const ItemList& lv2,
                                                               const ProgressRecorder& progress) {
                return lv1.rowCount() == rows1 && lv2.rowCount() == rows2 && progress.steps().size() == steps;
            });
            compareOutcomes(engine, literal);
            if (QTest::currentTestFailed()) {
                qWarning() << "seed" << round << "cancelled at yield" << k << "of" << full.yields;
                return;
            }
        }
    }
}

void TestCompare::cancelDuringPairing()
{
    Scenario s;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("T%1").arg(i);
        s.source.names[0] << name;
        s.source.names[1] << name;
        s.source.definitions[0][name] = s.source.definitions[1][name] = {column(QStringLiteral("id"), Int)};
    }
    // Yielding at every test, the engine yields before each pair and before each of its two
    // column rows: the seventh yield is before the third pair.
    Scenario forEngine = s;
    const Outcome engine = runEngine(forEngine, 7);
    QCOMPARE(engine.result, CompareOutcome::Cancelled);
    QCOMPARE(engine.matched, 2);
    QCOMPARE(engine.rows1.size(), 4);
    QCOMPARE(engine.table1, QStringLiteral("T1"));
    QCOMPARE(engine.marks1, (QList<int>{1, 1, 0, 0, 0}));
    QVERIFY(!engine.steps.contains(QStringLiteral("9 Finished")));
    Scenario forLiteral = s;
    const Outcome literal = runLiteral(forLiteral, [](const ItemList& lv1, const ItemList& lv2, const ProgressRecorder&) {
        return lv1.rowCount() == 4 && lv2.rowCount() == 4;
    });
    compareOutcomes(engine, literal);
}

void TestCompare::cancelDuringIndexesWritesLaterHeadings_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("all tables") << QStringLiteral("(all tables)");
    QTest::newRow("single table") << QStringLiteral("T");
}

void TestCompare::cancelDuringIndexesWritesLaterHeadings()
{
    QFETCH(QString, table);
    Scenario s;
    s.options = {true, true, true};
    s.table1 = s.table2 = table;
    QList<Cells> indexes;
    for (int i = 0; i < 10; ++i)
        indexes << Cells{QStringLiteral("T"), QStringLiteral("IX%1").arg(i), QStringLiteral("c")};
    s.source.details[0] = s.source.details[1] =
        detailRows({{QStringLiteral("T"), QStringLiteral("CK"), QStringLiteral("(1)")}}, indexes,
                   {{QStringLiteral("FK"), QStringLiteral("T"), QStringLiteral("c"), QStringLiteral("U"), QStringLiteral("id")}});
    s.source.names[0] = s.source.names[1] = {QStringLiteral("T")};
    s.source.definitions[0][QStringLiteral("T")] = s.source.definitions[1][QStringLiteral("T")] = {column(QStringLiteral("c"), Int)};

    Scenario forEngine = s;
    const Outcome engine = runEngine(forEngine, 4);
    QCOMPARE(engine.result, CompareOutcome::Cancelled);
    QCOMPARE(engine.matched, 3);
    const QStringList conHead = {QStringLiteral("Constraint Table"), QStringLiteral("Constraint Check")};
    const QStringList fkHead = {QStringLiteral("Foreign Table"), QStringLiteral("Foreign Column"),
                                QStringLiteral("Reference Table"), QStringLiteral("Reference Column")};
    for (const QStringList& rows : {engine.rows1, engine.rows2}) {
        QVERIFY(rows.contains(rowOf(QStringLiteral("Constraints"), CompareIcon::Constraint, conHead)));
        QVERIFY(rows.contains(rowOf(QStringLiteral("Foreign Keys"), CompareIcon::Foreign, fkHead)));
        auto startingWith = [&rows](const QString& start) {
            return std::count_if(rows.begin(), rows.end(), [&](const QString& row) { return row.startsWith(start); });
        };
        QCOMPARE(startingWith(QStringLiteral("CK|")), 0);
        QCOMPARE(startingWith(QStringLiteral("FK|")), 0);
        // All tables: the pairing stops at once; one table: both headings, no column.
        QCOMPARE(rows.contains(QStringLiteral("Table: T|4|Data type|Nullable|Foreign key|")), table == QStringLiteral("T"));
        QCOMPARE(startingWith(QStringLiteral("c|")), 0);
    }
    Scenario forLiteral = s;
    const Outcome literal = runLiteral(forLiteral, [](const ItemList& lv1, const ItemList&, const ProgressRecorder&) {
        return lv1.rowCount() == 4;
    });
    compareOutcomes(engine, literal);
}

// Cancel, and the result window closes in the same yield: nothing is written after it, no step.
void TestCompare::cancelThenClose()
{
    QRandomGenerator random(77);
    for (int round = 0; round < 50; ++round) {
        const Scenario scenario = randomScenario(random);
        Scenario whole = scenario;
        const Outcome full = runEngine(whole);
        for (qint64 k = 1; k <= full.yields; ++k) {
            Scenario forEngine = scenario;
            qsizetype rows1 = -1, rows2 = -1, steps = -1;
            DBConnection c1, c2;
            c1.setTable(forEngine.table1);
            c2.setTable(forEngine.table2);
            ProgramValues values;
            test::RecordingSink sink;
            CompareEngine engine(c1, c2, values, sink);
            engine.setOptions(forEngine.options);
            engine.setTuning({std::chrono::milliseconds(0), 100, true});
            engine.setSource(&forEngine.source);
            ItemList lv1, lv2;
            ProgressRecorder progress(&values);
            qint64 yields = 0;
            engine.setYield([&] {
                if (++yields == k) {
                    values.UserCancelled = true;
                    engine.abandon();
                    rows1 = lv1.rowCount();
                    rows2 = lv2.rowCount();
                    steps = progress.steps().size();
                }
            });
            QCOMPARE(engine.CompareDatabases(lv1, lv2, progress, Title1, Title2), CompareOutcome::Cancelled);
            QCOMPARE(yields, k);
            QCOMPARE(lv1.rowCount(), rows1);
            QCOMPARE(lv2.rowCount(), rows2);
            QCOMPARE(progress.steps().size(), steps);
        }
    }
}

// Holders and name lists far beyond 32767 entries.
// The result lists tell their views of new rows in batches: by each yield every row written so
// far has been announced, and by the end all of them; once the window has closed, nothing more.
void TestCompare::rowsAreAnnouncedAtEachYield()
{
    QRandomGenerator random(20270102);
    for (int round = 0; round < 400; ++round) {
        Scenario s = randomScenario(random);
        SourceRun r(s);
        ItemList& lv1 = r.lv1;
        ItemList& lv2 = r.lv2;
        CompareEngine& engine = r.engine;
        CompareTuning tuning;
        // Every test of the button yields in even rounds; the time budget decides in odd ones.
        if (round % 2 == 0)
            tuning.yieldInterval = std::chrono::milliseconds(0);
        engine.setTuning(tuning);
        std::array<int, 2> announced = {0, 0};
        int signalsAfterClose = 0;
        bool closed = false;
        for (int side = 0; side < 2; ++side)
            connect(side == 0 ? &lv1 : &lv2, &ItemList::rowsAppended, this,
                    [&, side](int first, int last) {
                        QCOMPARE(first, announced[size_t(side)]);
                        announced[size_t(side)] = last + 1;
                        signalsAfterClose += closed ? 1 : 0;
                    });
        qint64 yields = 0;
        const qint64 closeAt = round % 3 == 0 ? qint64(random.bounded(1, 40)) : 0;
        bool allAnnounced = true;
        engine.setYield([&] {
            allAnnounced =
                allAnnounced && announced[0] == lv1.rowCount() && announced[1] == lv2.rowCount();
            if (++yields == closeAt) {
                closed = true;
                engine.abandon();
            }
        });
        r.run();
        QVERIFY2(allAnnounced, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(signalsAfterClose, 0);
        QVERIFY(!lv1.isUpdating());
        QVERIFY(!lv2.isUpdating());
        if (!closed) {
            QCOMPARE(announced[0], lv1.rowCount());
            QCOMPARE(announced[1], lv2.rowCount());
        }
        if (QTest::currentTestFailed()) {
            qWarning() << "round" << round;
            return;
        }
    }
}

void TestCompare::noSixteenBitLimit()
{
    Scenario s;
    s.options.compareConstraint = true;
    QList<Cells> constraints;
    const int n = 40000;
    for (int i = 0; i < n; ++i)
        constraints << Cells{QStringLiteral("T%1").arg(i), QStringLiteral("CK"), QStringLiteral("(1)")};
    s.source.details[0] = s.source.details[1] = detailRows(constraints, {}, {});
    for (int i = 0; i < n; ++i) {
        s.source.names[0] << QStringLiteral("T%1").arg(i);
        s.source.names[1] << QStringLiteral("T%1").arg(n - 1 - i);
    }
    DBConnection c1, c2;
    c1.setTable(s.table1);
    c2.setTable(s.table2);
    ProgramValues values;
    test::RecordingSink sink;
    CompareEngine engine(c1, c2, values, sink);
    engine.setOptions(s.options);
    engine.setSource(&s.source);
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    QCOMPARE(engine.CompareDatabases(lv1, lv2, progress, Title1, Title2), CompareOutcome::Finished);
    QCOMPARE(progress.steps()[1].number, 3 * (n / 2) + 5 * 2 * n);
    // n matched constraints, then every table paired: its heading and its placeholder row.
    QCOMPARE(progress.matched(), n + n);
    QCOMPARE(progress.unmatched(), 0);
    QCOMPARE(lv1.rowCount(), 1 + n + 2 * n);
    QCOMPARE(lv2.rowCount(), 1 + n + 2 * n);
    QCOMPARE(lv1.text(1 + n), QStringLiteral("Table: T0"));
    QCOMPARE(lv2.text(1 + n), QStringLiteral("Table: T0"));
    QCOMPARE(lv2.text(lv2.rowCount() - 2), QStringLiteral("Table: T%1").arg(n - 1));
    QCOMPARE(c2.getTable(), QStringLiteral("T%1").arg(n - 1));
    QCOMPARE(engine.cbTable2Marks().count(1), n);
}

// With the budget a run yields at least once per table compared and far less than once per step.
void TestCompare::yieldsOnTimeBudget()
{
    Scenario s;
    s.options.compareIndex = true;
    QList<Cells> indexes;
    for (int i = 0; i < 3000; ++i)
        indexes << Cells{QStringLiteral("T%1").arg(i / 3), QStringLiteral("IX"), QStringLiteral("c%1").arg(i % 3)};
    s.source.details[0] = s.source.details[1] = detailRows({}, indexes, {});
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("T%1").arg(i);
        s.source.names[0] << name;
        s.source.names[1] << name;
        s.source.definitions[0][name] = s.source.definitions[1][name] = {column(QStringLiteral("a"), Int), column(QStringLiteral("b"), Int)};
    }
    DBConnection c1, c2;
    c1.setTable(s.table1);
    c2.setTable(s.table2);
    ProgramValues values;
    test::RecordingSink sink;
    CompareEngine engine(c1, c2, values, sink);
    engine.setOptions(s.options);
    engine.setSource(&s.source);
    int yields = 0;
    engine.setYield([&] { ++yields; });
    ItemList lv1, lv2;
    ProgressRecorder progress(&values);
    QCOMPARE(engine.CompareDatabases(lv1, lv2, progress, Title1, Title2), CompareOutcome::Finished);
    QVERIFY2(yields >= 300, qPrintable(QString::number(yields)));
    Scenario forLiteral = s;
    const Outcome literal = runLiteral(forLiteral);
    QVERIFY2(yields * 100 < literal.yields, qPrintable(QStringLiteral("%1 / %2").arg(yields).arg(literal.yields)));
    QCOMPARE(engine.statistics().yields, qint64(yields));
}

// The source is told every definition the run asks for, in the order it asks.
void TestCompare::planListsTablesInAskingOrder()
{
    Scenario s;
    s.source.names[0] = {QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("B")};
    s.source.names[1] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Y"), QStringLiteral("B")};
    Scenario forEngine = s;
    runEngine(forEngine);
    QCOMPARE(forEngine.source.planned[0], (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("X")}));
    QCOMPARE(forEngine.source.planned[1], (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Y"), QStringLiteral("B")}));
}

void TestCompare::tablesOfOneNamePairByOwner_data()
{
    // Each list as "owner.name"; each fetch as "side:owner.name", in the order asked.
    QTest::addColumn<QStringList>("tables1");
    QTest::addColumn<QStringList>("tables2");
    QTest::addColumn<QStringList>("fetches");
    QTest::newRow("each with its own owner's, wherever it stands")
        << QStringList{"dbo.A", "dbo.Orders", "Sales.Orders"} << QStringList{"Sales.Orders", "dbo.Orders", "dbo.Z"}
        << QStringList{"1:dbo.Orders", "2:dbo.Orders", "1:Sales.Orders", "2:Sales.Orders", "1:dbo.A", "2:dbo.Z"};
    // One table of the name on system 2: both pair with it, as by name alone.
    QTest::newRow("one partner for two") << QStringList{"dbo.Orders", "Sales.Orders"} << QStringList{"Sales.Orders"}
                                         << QStringList{"1:dbo.Orders", "2:Sales.Orders", "1:Sales.Orders",
                                                        "2:Sales.Orders"};
    // No table of system 2 under the owner: the first of the name.
    QTest::newRow("no partner of the owner") << QStringList{"Audit.Orders"} << QStringList{"dbo.Orders", "Sales.Orders"}
                                             << QStringList{"1:Audit.Orders", "2:dbo.Orders", "2:Sales.Orders"};
}

// Where one name stands under several owners, a table pairs with its own owner's if system 2 has
// it, and every definition is fetched as its owner's table.
void TestCompare::tablesOfOneNamePairByOwner()
{
    QFETCH(QStringList, tables1);
    QFETCH(QStringList, tables2);
    QFETCH(QStringList, fetches);
    class OwnedSource : public MemoryCompareSource {
    public:
        QStringList owners[2];
        QStringList fetched;
        QList<TableRef> plannedTables[2];
        void tableOwners(QStringList& owners1, QStringList& owners2) override
        {
            owners1 = owners[0];
            owners2 = owners[1];
        }
        void planTables(const QList<TableRef>& system1, const QList<TableRef>& system2) override
        {
            plannedTables[0] = system1;
            plannedTables[1] = system2;
        }
        void fetchTable(int side, const TableRef& table, ItemList& holder) override
        {
            fetched << QString::number(side) + QLatin1Char(':') + table.displayName();
            MemoryCompareSource::fetchDefinition(side, table.displayName(), holder);
        }
    };
    OwnedSource source;
    for (int side = 0; side < 2; ++side) {
        for (const QString& table : side == 0 ? tables1 : tables2) {
            source.owners[side] << table.section(QLatin1Char('.'), 0, 0);
            source.names[side] << table.section(QLatin1Char('.'), 1);
            // One column named after the table's owner.
            source.definitions[side].insert(table, {test::Cells{table.section(QLatin1Char('.'), 0, 0),
                                                                QStringLiteral("Int")}});
        }
    }
    SourceRun r(source);
    QCOMPARE(r.run(), CompareOutcome::Finished);
    QCOMPARE(source.fetched, fetches);
    QStringList planned;
    for (int side = 0; side < 2; ++side)
        for (const TableRef& table : source.plannedTables[side])
            planned << QString::number(side + 1) + QLatin1Char(':') + table.displayName();
    QStringList expectedPlan = fetches;
    std::stable_sort(expectedPlan.begin(), expectedPlan.end(),
                     [](const QString& a, const QString& b) { return a.at(0) < b.at(0); });
    QCOMPARE(planned, expectedPlan);
}

// A fault inside the run ends it with one error box of the engine's own, no finished step, and
// what was written stays.
void TestCompare::faultInsideTheRunIsReportedOnce()
{
    class FaultySource : public MemoryCompareSource {
    public:
        void fetchDefinition(int side, const QString& table, ItemList& holder) override
        {
            if (definitionCalls == 3)
                throw std::runtime_error("broken holder");
            MemoryCompareSource::fetchDefinition(side, table, holder);
        }
    };
    FaultySource source;
    source.names[0] = source.names[1] = {QStringLiteral("A"), QStringLiteral("B")};
    SourceRun r(source);
    QCOMPARE(r.run(), CompareOutcome::Failed);
    QCOMPARE(r.sink.requests.size(), 1);
    QVERIFY2(r.sink.requests[0].text.contains(QStringLiteral("CompareDatabases")), qPrintable(r.sink.requests[0].text));
    QVERIFY2(r.sink.requests[0].text.contains(QStringLiteral("frmCompareResult")), qPrintable(r.sink.requests[0].text));
    QVERIFY(!r.progress.finished());
    QCOMPARE(r.lv1.text(0), QStringLiteral("Table: A"));
    QVERIFY(!r.engine.isRunning());
}

QTEST_GUILESS_MAIN(TestCompare)
#include "tst_compare.moc"
