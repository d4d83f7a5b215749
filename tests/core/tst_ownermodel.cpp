// How a table's owner is told and written: the server's version decides whether owners are
// users or schemas, and the catalog statements name a table by its owner when they know it.
#include "core/catalog/CatalogStatements.h"
#include "core/catalog/OwnerModel.h"
#include "core/catalog/TableRef.h"

#include <QtTest>

using kelvaro::CatalogStatements;
using kelvaro::OwnerModel;
using kelvaro::TableRef;

Q_DECLARE_METATYPE(kelvaro::OwnerModel)

class TestOwnerModel : public QObject {
    Q_OBJECT
private slots:
    void ofVersion_data();
    void ofVersion();
    void tableQueryNamesTheOwner();
    void statements_data();
    void statements();
    void tableRef_data();
    void tableRef();
};

void TestOwnerModel::ofVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<OwnerModel>("model");
    QTest::newRow("2000") << "8.00.2039" << OwnerModel::Users;
    QTest::newRow("7.0") << "7.00.623" << OwnerModel::Users;
    QTest::newRow("2005") << "9.00.5000.00" << OwnerModel::Schemas;
    QTest::newRow("2019") << "15.0.2000.5" << OwnerModel::Schemas;
    QTest::newRow("two-digit major beyond 9") << "10.50.1600.1" << OwnerModel::Schemas;
    QTest::newRow("blank around") << " 16.0.1000.6 " << OwnerModel::Schemas;
    QTest::newRow("nothing") << "" << OwnerModel::Users;
    QTest::newRow("no number") << "unknown" << OwnerModel::Users;
}

void TestOwnerModel::ofVersion()
{
    QFETCH(QString, version);
    QFETCH(OwnerModel, model);
    QCOMPARE(kelvaro::ownerModelOfVersion(version), model);
}

void TestOwnerModel::tableQueryNamesTheOwner()
{
    // SCHEMA_NAME is unknown to SQL Server 2000, and USER_NAME of a schema id names no schema.
    QVERIFY(CatalogStatements::TableQuery(OwnerModel::Users).contains(QLatin1String("USER_NAME(uid) AS Owner")));
    QVERIFY(!CatalogStatements::TableQuery(OwnerModel::Users).contains(QLatin1String("SCHEMA_NAME")));
    QVERIFY(CatalogStatements::TableQuery(OwnerModel::Schemas).contains(QLatin1String("SCHEMA_NAME(uid) AS Owner")));
}

void TestOwnerModel::statements_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("objectName");
    QTest::newRow("bare name") << "" << "Orders" << "sp_columns N'Orders'" << "N'Orders'";
    QTest::newRow("with owner") << "Sales" << "Orders" << "sp_columns N'Orders', N'Sales'" << "N'[Sales].[Orders]'";
    // Both sp_columns arguments are patterns; OBJECT_ID takes the name as it is.
    QTest::newRow("patterns escaped") << "my_schema" << "order_item" << "sp_columns N'order[_]item', N'my[_]schema'"
                                      << "N'[my_schema].[order_item]'";
    QTest::newRow("quotes and brackets") << "o'k" << "a]b" << "sp_columns N'a]b', N'o''k'" << "N'[o''k].[a]]b]'";
}

void TestOwnerModel::statements()
{
    QFETCH(QString, owner);
    QFETCH(QString, table);
    QFETCH(QString, columns);
    QFETCH(QString, objectName);
    const TableRef ref(owner, table);
    QCOMPARE(CatalogStatements::ColumnQuery(ref), columns);
    const QString primaryKey = CatalogStatements::PrimaryKeyQuery(ref);
    QCOMPARE(primaryKey.count(QStringLiteral("OBJECT_ID(") + objectName + QLatin1Char(')')), 2);
    QVERIFY(primaryKey.contains(QStringLiteral("INDEX_COL(") + objectName + QLatin1Char(',')));
    const QString foreignKey = CatalogStatements::ForeignKeyQuery(ref);
    if (owner.isEmpty())
        QVERIFY(foreignKey.contains(QStringLiteral("sysobjects.Name = ") + objectName));
    else
        QVERIFY(foreignKey.contains(QStringLiteral("sysobjects.id = OBJECT_ID(") + objectName + QLatin1Char(')')));
}

void TestOwnerModel::tableRef_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("dbo");
    QTest::newRow("unknown owner") << "" << "Orders" << "[Orders]" << "Orders" << true;
    QTest::newRow("dbo") << "dbo" << "Orders" << "[dbo].[Orders]" << "dbo.Orders" << true;
    QTest::newRow("DBO") << "DBO" << "Orders" << "[DBO].[Orders]" << "DBO.Orders" << true;
    QTest::newRow("schema") << "Sales" << "Order Details" << "[Sales].[Order Details]" << "Sales.Order Details" << false;
    QTest::newRow("dbox is not dbo") << "dbox" << "T" << "[dbox].[T]" << "dbox.T" << false;
}

void TestOwnerModel::tableRef()
{
    QFETCH(QString, owner);
    QFETCH(QString, table);
    QFETCH(QString, quoted);
    QFETCH(QString, shown);
    QFETCH(bool, dbo);
    const TableRef ref(owner, table);
    QCOMPARE(ref.quoted(), quoted);
    QCOMPARE(ref.displayName(), shown);
    QCOMPARE(ref.ownerIsDbo(), dbo);
}

QTEST_GUILESS_MAIN(TestOwnerModel)
#include "tst_ownermodel.moc"
