// Views, procedures, functions and triggers in the comparison: pairing by owner and name, the
// definitions compared on their tokens, the rows and steps written, and check texts compared as
// T-SQL only when asked.
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/CompareIcon.h"
#include "core/compare/ProgressRecorder.h"
#include "core/shell/ProgramValues.h"
#include "support/LiteralCompare.h"
#include "support/RecordingSink.h"

#include <QtTest>

using namespace kelvaro;

namespace {

class ObjectSource : public test::MemoryCompareSource {
public:
    std::vector<SchemaObject> objects[2];
    QList<ObjectKind> asked;
    int objectCalls = 0;
    void fetchObjects(const QList<ObjectKind>& kinds, std::vector<SchemaObject>& system1,
                      std::vector<SchemaObject>& system2) override
    {
        ++objectCalls;
        asked = kinds;
        system1 = objects[0];
        system2 = objects[1];
    }
};

SchemaObject procedure(const QString& owner, const QString& name, const QString& text,
                       bool encrypted = false)
{
    SchemaObject object;
    object.kind = ObjectKind::Procedure;
    object.owner = owner;
    object.name = name;
    object.definition = text;
    object.encrypted = encrypted;
    return object;
}

struct Run {
    DBConnection conn1;
    DBConnection conn2;
    ProgramValues values;
    test::RecordingSink sink;
    ProgressRecorder progress{&values};
    ItemList lv1;
    ItemList lv2;
    CompareEngine engine{conn1, conn2, values, sink};

    CompareOutcome run(CompareSource& source, const CompareOptions& options)
    {
        conn1.setTable(QStringLiteral("(All Tables)"));
        conn2.setTable(QStringLiteral("(All Tables)"));
        engine.setSource(&source);
        engine.setOptions(options);
        return engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("S1"),
                                       QStringLiteral("S2"));
    }
};

// "icon:text:sub1" for every row from `from` on; icons M, U, or the heading's text alone.
QStringList rowsOf(const ItemList& list, int from = 0)
{
    QStringList out;
    for (int row = from; row < list.rowCount(); ++row) {
        const int icon = list.icon(row);
        const char* mark = icon == int(CompareIcon::Matched)     ? "M"
                           : icon == int(CompareIcon::Unmatched) ? "U"
                                                                 : "H";
        out << QString::fromLatin1(mark) + QLatin1Char(':') + list.text(row) + QLatin1Char(':')
                   + list.subItem(row, 1);
    }
    return out;
}

} // namespace

class TestCompareObjects : public QObject {
    Q_OBJECT
private slots:
    void definitions_data();
    void definitions();
    void caseCountsUnderACaseSensitiveCollation_data();
    void caseCountsUnderACaseSensitiveCollation();
    void pairsByOwnerAndName();
    void sectionsFollowForeignKeysInKindOrder();
    void nothingAskedNothingFetched();
    void checkTextsAsSqlOnlyWhenAsked_data();
    void checkTextsAsSqlOnlyWhenAsked();
};

void TestCompareObjects::definitions_data()
{
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<bool>("encrypted1");
    QTest::addColumn<bool>("encrypted2");
    QTest::addColumn<bool>("ignoreComments");
    QTest::addColumn<QString>("row1");
    QTest::addColumn<QString>("row2");

    const QString p =
        QStringLiteral("CREATE PROCEDURE dbo.p AS\nSELECT Price FROM Items WHERE Code = 'A1'");
    QTest::newRow("same text") << p << p << false << false << false << "M:p:Same"
                               << "M:p:Same";
    QTest::newRow("whitespace") << p
                                << QStringLiteral("CREATE PROCEDURE dbo.p\r\nAS\r\n    SELECT "
                                                  "Price\r\n    FROM Items\r\n    WHERE Code='A1'")
                                << false << false << false << "M:p:Same"
                                << "M:p:Same";
    QTest::newRow("brackets")
        << p
        << QStringLiteral(
               "CREATE PROCEDURE [dbo].[p] AS\nSELECT [Price] FROM [Items] WHERE [Code] = 'A1'")
        << false << false << false << "M:p:Same"
        << "M:p:Same";
    QTest::newRow("case")
        << p
        << QStringLiteral("create procedure DBO.P as\nselect price from items where code = 'A1'")
        << false << false << false << "M:p:Same"
        << "M:p:Same";
    const QString commented = QStringLiteral("CREATE PROCEDURE dbo.p AS\n-- priced items "
                                             "only\nSELECT Price FROM Items WHERE Code = 'A1'");
    QTest::newRow("comment counts") << p << commented << false << false << false << "U:p:Changed"
                                    << "U:p:Changed";
    QTest::newRow("comment ignored") << p << commented << false << false << true << "M:p:Same"
                                     << "M:p:Same";
    QTest::newRow("literal")
        << p
        << QStringLiteral("CREATE PROCEDURE dbo.p AS\nSELECT Price FROM Items WHERE Code = 'a1'")
        << false << false << false << "U:p:Changed"
        << "U:p:Changed";
    QTest::newRow("CREATE vs ALTER")
        << p
        << QStringLiteral("ALTER PROCEDURE dbo.p AS\nSELECT Price FROM Items WHERE Code = 'A1'")
        << false << false << false << "M:p:Same"
        << "M:p:Same";
    QTest::newRow("encrypted on one side")
        << p << QString() << false << true << false << "U:p:Changed"
        << "U:p:Encrypted";
    QTest::newRow("encrypted on both")
        << QString() << QString() << true << true << false << "M:p:Encrypted"
        << "M:p:Encrypted";
    QTest::newRow("not to be seen on one side")
        << p << QString() << false << false << false << "U:p:Changed"
        << "U:p:<No Permission>";
}

void TestCompareObjects::definitions()
{
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(bool, encrypted1);
    QFETCH(bool, encrypted2);
    QFETCH(bool, ignoreComments);
    QFETCH(QString, row1);
    QFETCH(QString, row2);
    ObjectSource source;
    source.objects[0] = {procedure(QStringLiteral("dbo"), QStringLiteral("p"), text1, encrypted1)};
    source.objects[1] = {procedure(QStringLiteral("dbo"), QStringLiteral("p"), text2, encrypted2)};
    CompareOptions options;
    options.compareProcedures = true;
    options.ignoreComments = ignoreComments;
    Run r;
    QCOMPARE(r.run(source, options), CompareOutcome::Finished);
    QCOMPARE(rowsOf(r.lv1).mid(0, 2),
             QStringList({QStringLiteral("H:Procedures:Definition"), row1}));
    QCOMPARE(rowsOf(r.lv2).mid(0, 2),
             QStringList({QStringLiteral("H:Procedures:Definition"), row2}));
    const bool same = row1.startsWith(QLatin1Char('M'));
    QCOMPARE(r.progress.matched(), same ? 1 : 0);
    QCOMPARE(r.progress.unmatched(), same ? 0 : 2);
    // The pair keeps both texts and the rows written for it.
    QCOMPARE(r.engine.objectPairs().size(), size_t(1));
    const ObjectPair& pair = r.engine.objectPairs().front();
    QCOMPARE(pair.rows[0], 1);
    QCOMPARE(pair.rows[1], 1);
    QCOMPARE(pair.side(0)->definition, text1);
    QCOMPARE(pair.side(1)->definition, text2);
}

void TestCompareObjects::caseCountsUnderACaseSensitiveCollation_data()
{
    QTest::addColumn<bool>("caseSensitive1");
    QTest::addColumn<bool>("caseSensitive2");
    QTest::addColumn<QString>("row");
    QTest::newRow("both case-insensitive") << false << false << "M:p:Same";
    QTest::newRow("system 1 case-sensitive") << true << false << "U:p:Changed";
    QTest::newRow("system 2 case-sensitive") << false << true << "U:p:Changed";
}

// A name in another case is another name where a server's collation says so; keywords in
// another case never count.
void TestCompareObjects::caseCountsUnderACaseSensitiveCollation()
{
    QFETCH(bool, caseSensitive1);
    QFETCH(bool, caseSensitive2);
    QFETCH(QString, row);
    ObjectSource source;
    source.objects[0] = {procedure(QStringLiteral("dbo"), QStringLiteral("p"), QStringLiteral("CREATE PROCEDURE p AS SELECT Price FROM Items"))};
    source.objects[1] = {procedure(QStringLiteral("dbo"), QStringLiteral("p"), QStringLiteral("create procedure p as select price from Items"))};
    source.objects[0][0].caseSensitive = caseSensitive1;
    source.objects[1][0].caseSensitive = caseSensitive2;
    CompareOptions options;
    options.compareProcedures = true;
    Run r;
    QCOMPARE(r.run(source, options), CompareOutcome::Finished);
    QCOMPARE(rowsOf(r.lv1).at(1), row);
    // Keywords alone in another case: the same under any collation.
    source.objects[1][0].definition = QStringLiteral("create procedure p as select Price from Items");
    Run again;
    QCOMPARE(again.run(source, options), CompareOutcome::Finished);
    QCOMPARE(rowsOf(again.lv1).at(1), QStringLiteral("M:p:Same"));
}

// Owner and name pair exactly: another owner's object of that name, or a name in another case,
// is another object; one side only is unmatched there alone.
void TestCompareObjects::pairsByOwnerAndName()
{
    const QString t = QStringLiteral("CREATE PROCEDURE x AS SELECT 1");
    ObjectSource source;
    source.objects[0] = {procedure(QStringLiteral("dbo"), QStringLiteral("a"), t),
                         procedure(QStringLiteral("dbo"), QStringLiteral("b"), t),
                         procedure(QStringLiteral("sales"), QStringLiteral("a"), t),
                         procedure(QStringLiteral("dbo"), QStringLiteral("only1"), t)};
    source.objects[1] = {procedure(QStringLiteral("dbo"), QStringLiteral("a"), t),
                         procedure(QStringLiteral("dbo"), QStringLiteral("B"), t),
                         procedure(QStringLiteral("audit"), QStringLiteral("a"), t)};
    CompareOptions options;
    options.compareProcedures = true;
    Run r;
    QCOMPARE(r.run(source, options), CompareOutcome::Finished);
    QCOMPARE(rowsOf(r.lv1, 1).mid(0, 4),
             QStringList({"M:a:Same", "U:b:Only in system 1", "U:sales.a:Only in system 1",
                          "U:only1:Only in system 1"}));
    QCOMPARE(rowsOf(r.lv2, 1).mid(0, 3),
             QStringList({"M:a:Same", "U:B:Only in system 2", "U:audit.a:Only in system 2"}));
    QCOMPARE(r.progress.matched(), 1);
    QCOMPARE(r.progress.unmatched(), 5);
}

// Each kind asked for has its heading after the foreign keys and before the tables, in the
// order views, procedures, functions, triggers; a trigger's row names its table.
void TestCompareObjects::sectionsFollowForeignKeysInKindOrder()
{
    ObjectSource source;
    SchemaObject trigger =
        procedure(QStringLiteral("dbo"), QStringLiteral("trItems"),
                  QStringLiteral("CREATE TRIGGER trItems ON Items AFTER INSERT AS SELECT 1"));
    trigger.kind = ObjectKind::Trigger;
    trigger.parent = QStringLiteral("Items");
    SchemaObject view = procedure(QStringLiteral("dbo"), QStringLiteral("vItems"),
                                  QStringLiteral("CREATE VIEW vItems AS SELECT 1 AS n"));
    view.kind = ObjectKind::View;
    source.objects[0] = {trigger, view};
    source.objects[1] = {view};
    source.names[0] = source.names[1] = {QStringLiteral("Items")};
    CompareOptions options;
    options.compareForeignKey = true;
    options.compareViews = true;
    options.compareTriggers = true;
    Run r;
    QCOMPARE(r.run(source, options), CompareOutcome::Finished);
    QCOMPARE(source.asked, QList<ObjectKind>({ObjectKind::View, ObjectKind::Trigger}));
    QStringList texts;
    for (int row = 0; row < r.lv1.rowCount(); ++row)
        texts << r.lv1.text(row);
    QCOMPARE(texts.mid(0, 6), QStringList({"Foreign Keys", "Views", "vItems", "Triggers", "trItems",
                                           "Table: Items"}));
    QCOMPARE(r.lv1.subItem(3, 2), QStringLiteral("Table"));
    QCOMPARE(r.lv1.subItem(4, 1), QStringLiteral("Only in system 1"));
    QCOMPARE(r.lv1.subItem(4, 2), QStringLiteral("Items"));
    QCOMPARE(r.lv1.icon(1), int(CompareIcon::View));
    QCOMPARE(r.lv1.icon(3), int(CompareIcon::Trigger));
    QCOMPARE(rowsOf(r.lv2).mid(1, 3),
             QStringList({"H:Views:Definition", "M:vItems:Same", "H:Triggers:Definition"}));
}

// Without an object kind asked, the source is not asked for objects and the rows are those of
// a run without them.
void TestCompareObjects::nothingAskedNothingFetched()
{
    ObjectSource source;
    source.objects[0] = {procedure(QStringLiteral("dbo"), QStringLiteral("p"),
                                   QStringLiteral("CREATE PROCEDURE p AS SELECT 1"))};
    source.names[0] = {QStringLiteral("T")};
    CompareOptions options;
    options.compareIndex = true;
    options.ignoreComments = true;
    Run r;
    QCOMPARE(r.run(source, options), CompareOutcome::Finished);
    QCOMPARE(source.objectCalls, 0);
    QVERIFY(r.engine.objectPairs().empty());
    QCOMPARE(rowsOf(r.lv1), QStringList({"H:Indexes:Index Table", "H:Table: T:Data type",
                                         "U:<No Column Defined>:"}));
}

void TestCompareObjects::checkTextsAsSqlOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("check1");
    QTest::addColumn<QString>("check2");
    QTest::addColumn<bool>("asSql");
    QTest::addColumn<QString>("mark");
    QTest::newRow("spacing, character for character") << "(Price>=0)"
                                                      << "(Price >= 0)" << false << "U";
    QTest::newRow("spacing, as T-SQL") << "(Price>=0)"
                                       << "(Price >= 0)" << true << "M";
    QTest::newRow("brackets and case, as T-SQL") << "([price]>=0)"
                                                 << "(Price >= 0)" << true << "M";
    QTest::newRow("another bound, as T-SQL") << "(Price>=0)"
                                             << "(Price >= 1)" << true << "U";
}

// The constraint rows keep each side's own text; only the comparison reads the normal form.
void TestCompareObjects::checkTextsAsSqlOnlyWhenAsked()
{
    QFETCH(QString, check1);
    QFETCH(QString, check2);
    QFETCH(bool, asSql);
    QFETCH(QString, mark);
    ObjectSource source;
    source.details[0] = {test::Cells{QStringLiteral("Items"), QStringLiteral("CK_Price"), check1}};
    source.details[1] = {test::Cells{QStringLiteral("Items"), QStringLiteral("CK_Price"), check2}};
    CompareOptions options;
    options.compareConstraint = true;
    options.ignoreComments = asSql;
    Run r;
    QCOMPARE(r.run(source, options), CompareOutcome::Finished);
    QCOMPARE(r.lv1.text(1), QStringLiteral("CK_Price"));
    QCOMPARE(rowsOf(r.lv1).at(1).left(1), mark);
    QCOMPARE(r.lv1.subItem(1, 2), check1);
    QCOMPARE(r.lv2.subItem(1, 2), check2);
}

QTEST_GUILESS_MAIN(TestCompareObjects)
#include "tst_compareobjects.moc"
