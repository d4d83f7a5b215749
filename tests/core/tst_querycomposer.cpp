// The query builder's clause rules and the statement Execute composes from them.
#include "core/query/QueryComposer.h"

#include <QtTest>

using kelvaro::QueryComposer;

class TestQueryComposer : public QObject {
    Q_OBJECT
private slots:
    void fromClause_data();
    void fromClause();
    void selectClause_data();
    void selectClause();
    void conditions();
    void operators();
    void beginsWithSelect_data();
    void beginsWithSelect();
    void compose_data();
    void compose();
};

void TestQueryComposer::fromClause_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QString>("from");
    QTest::newRow("two tables") << QStringList{"Orders", "Customers"} << "FROM [Orders], [Customers]";
    QTest::newRow("same table again") << QStringList{"Orders", "Customers", "Orders"} << "FROM [Orders], [Customers]";
    QTest::newRow("name inside another") << QStringList{"Orders", "Order"} << "FROM [Orders]";
    QTest::newRow("case ignored") << QStringList{"Orders", "ORDERS"} << "FROM [Orders]";
    QTest::newRow("longer name added") << QStringList{"Order", "Orders"} << "FROM [Order], [Orders]";
    QTest::newRow("closing bracket doubled") << QStringList{"a]b"} << "FROM [a]]b]";
    // "owner|table": a table the list gave with its owner.
    QTest::newRow("dbo's table bare") << QStringList{"dbo|Orders"} << "FROM [Orders]";
    QTest::newRow("dbo in any case") << QStringList{"DBO|Orders"} << "FROM [Orders]";
    QTest::newRow("another owner's qualified") << QStringList{"Sales|Orders", "dbo|Customers"}
                                               << "FROM [Sales].[Orders], [Customers]";
    QTest::newRow("owner quoted") << QStringList{"a]b|T"} << "FROM [a]]b].[T]";
    // "owner|table|shared": another owner has a table of that name too.
    QTest::newRow("dbo's table of a shared name") << QStringList{"dbo|Orders|shared"} << "FROM [dbo].[Orders]";
    QTest::newRow("shared name, other owner") << QStringList{"Sales|Orders|shared"} << "FROM [Sales].[Orders]";
}

void TestQueryComposer::fromClause()
{
    QFETCH(QStringList, tables);
    QFETCH(QString, from);
    QString clause;
    for (const QString& t : tables) {
        const kelvaro::TableRef table = t.contains(QLatin1Char('|'))
                                            ? kelvaro::TableRef(t.section(QLatin1Char('|'), 0, 0),
                                                                t.section(QLatin1Char('|'), 1, 1))
                                            : kelvaro::TableRef(t);
        const bool shared = t.section(QLatin1Char('|'), 2, 2) == QLatin1String("shared");
        clause = QueryComposer::withTable(clause, table, shared);
    }
    QCOMPARE(clause, from);
}

void TestQueryComposer::selectClause_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("select");
    QTest::newRow("two columns") << "SELECT *" << QStringList{"OrderID", "CustomerID"}
                                 << "SELECT [Orders].[OrderID], [Orders].[CustomerID]";
    QTest::newRow("twice listed twice") << "SELECT *" << QStringList{"OrderID", "OrderID"}
                                        << "SELECT [Orders].[OrderID], [Orders].[OrderID]";
    QTest::newRow("all columns back to star") << "SELECT *" << QStringList{"OrderID", "(All Columns)"} << "SELECT *";
    QTest::newRow("empty column back to star") << "SELECT [Orders].[OrderID]" << QStringList{""} << "SELECT *";
    QTest::newRow("empty clause") << "" << QStringList{"OrderID"} << "SELECT [Orders].[OrderID]";
    QTest::newRow("star with blanks around") << "  SELECT *  " << QStringList{"OrderID"} << "SELECT [Orders].[OrderID]";
    QTest::newRow("lower-case star extended") << "select *" << QStringList{"OrderID"} << "select *, [Orders].[OrderID]";
    QTest::newRow("star with tab extended") << "SELECT *\t" << QStringList{"OrderID"} << "SELECT *\t, [Orders].[OrderID]";
    QTest::newRow("bracket in column") << "SELECT *" << QStringList{"x]y"} << "SELECT [Orders].[x]]y]";
}

void TestQueryComposer::selectClause()
{
    QFETCH(QString, start);
    QFETCH(QStringList, columns);
    QFETCH(QString, select);
    QString clause = start;
    for (const QString& c : columns)
        clause = QueryComposer::withColumn(clause, QStringLiteral("Orders"), c);
    QCOMPARE(clause, select);
}

void TestQueryComposer::conditions()
{
    QString where = QueryComposer::withConditionColumn(QString(), QStringLiteral("Orders"), QStringLiteral("Freight"));
    where = QueryComposer::withOperator(where, QStringLiteral("> (greater than)"));
    where += QStringLiteral("100");
    where = QueryComposer::withOperator(where, QStringLiteral("AND "));
    where = QueryComposer::withConditionColumn(where, QStringLiteral("Orders"), QStringLiteral("ShipVia"));
    QCOMPARE(where, QStringLiteral("WHERE [Orders].[Freight] > 100 AND [Orders].[ShipVia]"));
}

void TestQueryComposer::operators()
{
    const QStringList entries = QueryComposer::operatorEntries();
    QCOMPARE(entries.size(), 14);
    QStringList texts;
    for (const QString& e : entries)
        texts << QueryComposer::operatorText(e);
    QCOMPARE(texts, (QStringList{"=", ">", "<", "<=", ">=", "!=", "<>", "!<", "!>", "LIKE", "BETWEEN", "AND", "OR", "NOT"}));
    QCOMPARE(entries.at(3), QStringLiteral("<= (less than or equal to)"));
    QCOMPARE(entries.at(9), QStringLiteral("LIKE "));
    QCOMPARE(QueryComposer::withOperator(QStringLiteral("WHERE [t].[a]"), QStringLiteral("LIKE ")),
             QStringLiteral("WHERE [t].[a] LIKE "));
}

void TestQueryComposer::beginsWithSelect_data()
{
    QTest::addColumn<QString>("clause");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("upper") << "SELECT *" << true;
    QTest::newRow("lower") << "select *" << true;
    QTest::newRow("mixed") << "SeLeCt a" << true;
    QTest::newRow("leading blank") << " SELECT *" << false;
    QTest::newRow("leading newline") << "\nSELECT *" << false;
    QTest::newRow("too short") << "SELEC" << false;
    QTest::newRow("other statement") << "DELETE FROM t" << false;
    QTest::newRow("empty") << "" << false;
}

void TestQueryComposer::beginsWithSelect()
{
    QFETCH(QString, clause);
    QFETCH(bool, accepted);
    QCOMPARE(QueryComposer::beginsWithSelect(clause), accepted);
}

void TestQueryComposer::compose_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("tables");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("statement");
    QTest::newRow("no conditions") << "SELECT *" << "FROM [t]" << "" << "SELECT * FROM [t] ";
    QTest::newRow("select trimmed") << "  SELECT a  " << "FROM [t]" << "" << "SELECT a FROM [t] ";
    QTest::newRow("where kept") << "SELECT *" << "FROM [t]" << "WHERE a = 1" << "SELECT * FROM [t] WHERE a = 1";
    QTest::newRow("lower-case where kept") << "SELECT *" << "FROM [t]" << "where a = 1" << "SELECT * FROM [t] where a = 1";
    QTest::newRow("where added") << "SELECT *" << "FROM [t]" << "a = 1" << "SELECT * FROM [t] WHERE a = 1";
    QTest::newRow("blank before where is not where") << "SELECT *" << "FROM [t]" << " where a = 1"
                                                     << "SELECT * FROM [t] WHERE  where a = 1";
}

void TestQueryComposer::compose()
{
    QFETCH(QString, columns);
    QFETCH(QString, tables);
    QFETCH(QString, where);
    QFETCH(QString, statement);
    QCOMPARE(QueryComposer::compose(columns, tables, where), statement);
}

QTEST_GUILESS_MAIN(TestQueryComposer)
#include "tst_querycomposer.moc"
