// kelvaro-servers: server_types
// The test server types result columns of expressions as SQL Server does, whatever the rows
// hold: seen through the real FreeTDS driver's column descriptions (SQLDescribeCol and
// SQLColAttribute), which is what a client reads before the first row.
#include "core/odbc/CellState.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "support/TestServer.h"

#include <QTest>

#include <sql.h>
#include <sqlext.h>

using namespace kelvaro;

namespace {

const QString Fixture = QStringLiteral("server_types");
const QString Order = QStringLiteral(" FROM Typing..Addresses ORDER BY AddressID");

struct Described {
    QString typeName;
    qint64 size = 0;
    int digits = 0;
    int nullable = 0;
};

Described describe(const OdbcStatement& st, int column)
{
    Described d;
    auto* stmt = static_cast<SQLHSTMT>(st.handle());
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(stmt, SQLUSMALLINT(column + 1), name, SQLSMALLINT(std::size(name)), &nameLength, &type, &size,
                    &digits, &nullable);
    SQLWCHAR typeName[128];
    SQLSMALLINT typeNameLength = 0;
    SQLColAttributeW(stmt, SQLUSMALLINT(column + 1), SQL_DESC_TYPE_NAME, typeName, SQLSMALLINT(sizeof typeName),
                     &typeNameLength, nullptr);
    d.typeName = QString::fromUtf16(reinterpret_cast<const char16_t*>(typeName), typeNameLength / 2);
    d.size = qint64(size);
    d.digits = digits;
    d.nullable = nullable == SQL_NULLABLE ? 1 : 0;
    return d;
}

} // namespace

class TestServerTypes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void expressionColumns_data();
    void expressionColumns();

private:
    OdbcConnection m_conn;
};

void TestServerTypes::initTestCase()
{
    QVERIFY2(test::serverPort(Fixture) > 0, qPrintable(test::missingServer(Fixture)));
    m_conn.open(test::connectionString(Fixture, QStringLiteral("typist"), QStringLiteral("typed")));
}

void TestServerTypes::expressionColumns_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<qint64>("size");       // -1: FreeTDS's own business, not compared
    QTest::addColumn<int>("digits");        // -1: not compared
    QTest::addColumn<int>("nullable");      // -1: not compared
    QTest::addColumn<QStringList>("values");

    const QString null = QStringLiteral("<NULL>");
    auto row = [](const char* tag, const QString& sql, const char* type, qint64 size, int digits, int nullable,
                  const QStringList& values) {
        QTest::newRow(tag) << sql << QString::fromLatin1(type) << size << digits << nullable << values;
    };
    // Columns whose first row is NULL: typed from the expression, not from that NULL.
    row("string function keeps its argument's type",
        QStringLiteral("SELECT UPPER(Address) FROM Typing..Addresses WHERE AddressID < 3 ORDER BY AddressID"),
        "varchar", 60, -1, 1, {null, QStringLiteral("12 OBERE STR.")});
    // The literal 2 meets the decimal as decimal(1,0): precision 10 + 1 + 1, scale 2 + 0.
    row("decimal times int keeps its decimal", "SELECT Price * 2" + Order, "decimal", 12, 2, 1,
        {null, QStringLiteral("39.98"), QStringLiteral("15.00")});
    row("money times int is money", "SELECT Fee * 2" + Order, "money", 19, 4, 1,
        {null, QStringLiteral("5.0000"), QStringLiteral("0.5000")});
    row("CASE yielding text is text", "SELECT CASE WHEN Qty > 2 THEN 'many' ELSE 'few' END" + Order, "varchar", 4,
        -1, -1, {QStringLiteral("few"), QStringLiteral("many"), QStringLiteral("many")});
    row("CASE takes its branches' highest precedence", "SELECT CASE WHEN Qty > 2 THEN Price ELSE 0 END" + Order,
        "decimal", 10, 2, 1, {QStringLiteral("0.00"), QStringLiteral("19.99"), QStringLiteral("7.50")});
    row("COALESCE by precedence, longest length", "SELECT COALESCE(City, Address)" + Order, "nvarchar", 60, -1, 1,
        {null, QStringLiteral("Berlin"), QStringLiteral("México D.F.")});
    row("ISNULL takes its first argument's type", "SELECT ISNULL(Code, 'none')" + Order, "char", 4, -1, 0,
        {QStringLiteral("none"), QStringLiteral("B1  "), QStringLiteral("M22 ")});
    row("smallint over an int literal is int", "SELECT Qty / 2" + Order, "int", 10, 0, 0,
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("6")});
    row("concatenation adds lengths", "SELECT Address + '!'" + Order, "varchar", 61, -1, 1,
        {null, QStringLiteral("12 Obere Str.!"), QStringLiteral("Avda. de la Constitución 2222!")});
    row("DATEADD of a datetime", "SELECT DATEADD(day, 1, Stamp)" + Order, "datetime", -1, -1, 1,
        {null, QStringLiteral("1998-01-02 10:00:00.000"), QStringLiteral("1998-02-02 00:00:00.000")});
    row("LEN is int", "SELECT LEN(Address)" + Order, "int", 10, 0, 1,
        {null, QStringLiteral("13"), QStringLiteral("29")});
    row("CAST to the named type and length", "SELECT CAST(Qty AS varchar(7))" + Order, "varchar", 7, -1, -1,
        {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("12")});
    row("CONVERT to the named type and length", "SELECT CONVERT(nchar(3), Code)" + Order, "nchar", 3, -1, -1,
        {null, QStringLiteral("B1 "), QStringLiteral("M22")});
    // Aggregates.
    row("SUM of decimal is decimal(38, s)", QStringLiteral("SELECT SUM(Price) FROM Typing..Addresses"), "decimal",
        38, 2, -1, {QStringLiteral("27.49")});
    row("AVG of smallint is int", QStringLiteral("SELECT AVG(Qty) FROM Typing..Addresses"), "int", 10, 0, -1,
        {QStringLiteral("5")});
    // Literals, typed as SQL Server types them.
    row("string literal", QStringLiteral("SELECT 'abc'"), "varchar", 3, -1, 0, {QStringLiteral("abc")});
    row("national literal", QStringLiteral("SELECT N'Жу'"), "nvarchar", 2, -1, 0, {QStringLiteral("Жу")});
    row("decimal literal", QStringLiteral("SELECT 12.50"), "numeric", 4, 2, 0, {QStringLiteral("12.50")});
    row("integer beyond int", QStringLiteral("SELECT 9000000000"), "numeric", 10, 0, 0,
        {QStringLiteral("9000000000")});
    row("binary literal", QStringLiteral("SELECT 0x00FF10"), "varbinary", 3, -1, 0, {QStringLiteral("0x00FF10")});
    row("float literal", QStringLiteral("SELECT 1e3"), "float", -1, -1, 0, {});
    row("float literal with an exponent of no digits", QStringLiteral("SELECT .5e * 3"), "float", -1, -1, 0,
        {QStringLiteral("1.5")});
    row("float literals ending in e", QStringLiteral("SELECT 1.e + 1e+ + 1E"), "float", -1, -1, 0,
        {QStringLiteral("3")});
    row("money literal", QStringLiteral("SELECT $12.5"), "money", 19, 4, 0, {QStringLiteral("12.5000")});
    row("ODBC function escape", QStringLiteral("SELECT {fn UCASE('abc')}"), "varchar", 3, -1, 0,
        {QStringLiteral("ABC")});
    row("decimal over an integer literal", QStringLiteral("SELECT 7.0 / 2"), "numeric", 7, 6, 0,
        {QStringLiteral("3.500000")});
    row("DB_NAME", QStringLiteral("SELECT DB_NAME()"), "nvarchar", 128, -1, -1, {QStringLiteral("master")});
    row("USER_NAME", QStringLiteral("SELECT USER_NAME()"), "nvarchar", 128, -1, -1, {QStringLiteral("guest")});
    row("OBJECT_NAME", QStringLiteral("SELECT OBJECT_NAME(1)"), "nvarchar", 128, -1, -1,
        {QStringLiteral("sysobjects")});
    row("INDEX_COL", QStringLiteral("SELECT INDEX_COL('Typing..Addresses', 1, 1)"), "nvarchar", 128, -1, -1,
        {QStringLiteral("AddressID")});
    row("UNION takes the longer branch", QStringLiteral("SELECT 'a' UNION ALL SELECT 'abcd'"), "varchar", 4, -1, 0,
        {QStringLiteral("a"), QStringLiteral("abcd")});
}

void TestServerTypes::expressionColumns()
{
    QFETCH(QString, sql);
    QFETCH(QString, typeName);
    QFETCH(qint64, size);
    QFETCH(int, digits);
    QFETCH(int, nullable);
    QFETCH(QStringList, values);

    OdbcStatement st(m_conn);
    QVERIFY(st.execute(sql));
    QCOMPARE(st.columnCount(), 1);
    const Described d = describe(st, 0);
    QCOMPARE(d.typeName, typeName);
    if (size >= 0)
        QCOMPARE(d.size, size);
    if (digits >= 0)
        QCOMPARE(d.digits, digits);
    if (nullable >= 0)
        QCOMPARE(d.nullable, nullable);
    if (values.isEmpty())
        return;
    QStringList got;
    while (st.fetch()) {
        QString text;
        got << (st.cell(0, text) == CellState::Null ? QStringLiteral("<NULL>") : text);
    }
    QCOMPARE(got, values);
}

QTEST_GUILESS_MAIN(TestServerTypes)
#include "tst_server_types.moc"
