// kelvaro-servers: objects objects_2019
// Views, procedures, functions and triggers on the test server, through the real FreeTDS driver
// on both server versions: the texts syscomments keeps (one over 4,000 characters in several
// rows, an encrypted one without text), sp_helptext's lines and messages, sys.sql_modules and
// OBJECT_DEFINITION on 2019, DROP, the rule that a CREATE VIEW or PROCEDURE begins its batch, a
// view's rows and columns.
#include "core/odbc/OdbcConnection.h"
#include "support/TestServer.h"

#include <QTest>

#include <sql.h>
#include <sqlext.h>

using namespace kelvaro;

namespace {

struct Diagnostic {
    int number = 0;
    QString text;
};

QList<Diagnostic> diagnostics(SQLHSTMT stmt)
{
    QList<Diagnostic> out;
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLWCHAR state[6], text[1024];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, rec, state, &native, text, 1024, &length)))
            break;
        Diagnostic d;
        d.number = native;
        d.text = QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
        d.text = d.text.mid(d.text.lastIndexOf(QLatin1Char(']')) + 1);
        out << d;
    }
    return out;
}

// One statement handle: runs a batch, reads its first result as text ("<NULL>" for NULL).
class Statement {
public:
    explicit Statement(OdbcConnection& conn)
    {
        SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(conn.handle()), &m_stmt);
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_stmt); }
    SQLRETURN execute(const QString& sql)
    {
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        m_rc = SQLExecDirectW(
            m_stmt, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(sql.utf16())), SQL_NTS);
        m_diags = diagnostics(m_stmt);
        return m_rc;
    }
    SQLSMALLINT columns() const
    {
        SQLSMALLINT n = 0;
        SQLNumResultCols(m_stmt, &n);
        return n;
    }
    QList<QStringList> rows()
    {
        QList<QStringList> out;
        const SQLSMALLINT n = columns();
        while (n > 0 && SQL_SUCCEEDED(SQLFetch(m_stmt))) {
            QStringList row;
            for (SQLUSMALLINT k = 1; k <= SQLUSMALLINT(n); ++k) {
                QString value;
                bool null = false;
                for (;;) {
                    SQLWCHAR buf[2048];
                    SQLLEN got = 0;
                    const SQLRETURN rc = SQLGetData(m_stmt, k, SQL_C_WCHAR, buf, sizeof buf, &got);
                    if (!SQL_SUCCEEDED(rc))
                        break;
                    if (got == SQL_NULL_DATA) {
                        null = true;
                        break;
                    }
                    const SQLLEN chars = (got == SQL_NO_TOTAL || got >= SQLLEN(sizeof buf))
                                             ? SQLLEN(sizeof buf / sizeof(SQLWCHAR)) - 1
                                             : got / SQLLEN(sizeof(SQLWCHAR));
                    value += QString::fromUtf16(reinterpret_cast<const char16_t*>(buf), chars);
                    if (rc == SQL_SUCCESS)
                        break;
                }
                row << (null ? QStringLiteral("<NULL>") : value);
            }
            out << row;
        }
        return out;
    }
    // The batch's first result: its rows; the batch must have run.
    QList<QStringList> query(const QString& sql)
    {
        const SQLRETURN rc = execute(sql);
        if (!SQL_SUCCEEDED(rc))
            return {{QStringLiteral("error"),
                     m_diags.isEmpty() ? QString() : QString::number(m_diags[0].number)}};
        return rows();
    }
    QString value(const QString& sql)
    {
        const QList<QStringList> r = query(sql);
        return r.size() == 1 && r[0].size() == 1 ? r[0][0] : QStringLiteral("<not one value>");
    }
    const QList<Diagnostic>& diags() const { return m_diags; }

private:
    SQLHSTMT m_stmt = nullptr;
    SQLRETURN m_rc = SQL_SUCCESS;
    QList<Diagnostic> m_diags;
};

// A batch that makes or drops an object sends no row count: SQLExecDirect answers SQL_NO_DATA.
bool ran(SQLRETURN rc)
{
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

const QString InStockText = QStringLiteral("-- What is left on the shelf.\nCREATE VIEW dbo.InStock "
                                           "AS\nSELECT ItemID, Name, Qty FROM Stock WHERE Qty > 0");

} // namespace

class TestServerObjects : public QObject {
    Q_OBJECT
private slots:
    void storedTexts_data() { servers(); }
    void storedTexts();
    void longTextInRows_data() { servers(); }
    void longTextInRows();
    void helpTextMessages_data() { servers(); }
    void helpTextMessages();
    void createBeginsItsBatch_data() { servers(); }
    void createBeginsItsBatch();
    void viewRowsAndColumns_data() { servers(); }
    void viewRowsAndColumns();
    void catalogViews2019();

private:
    static void servers()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("2000") << QStringLiteral("objects");
        QTest::newRow("2019") << QStringLiteral("objects_2019");
    }
    static void open(OdbcConnection& conn, const QString& server)
    {
        QVERIFY2(test::serverPort(server) > 0, qPrintable(test::missingServer(server)));
        conn.open(test::connectionString(server, QStringLiteral("keeper"), QStringLiteral("kept")),
                  QStringLiteral("Modules"));
    }
};

void TestServerObjects::storedTexts()
{
    QFETCH(QString, server);
    OdbcConnection conn;
    open(conn, server);
    Statement st(conn);
    const QString table = st.value(QStringLiteral("SELECT OBJECT_ID('Stock')"));
    QCOMPARE(st.query(QStringLiteral("SELECT name, xtype, parent_obj FROM sysobjects WHERE xtype "
                                     "IN ('V', 'P', 'FN', 'TR') ORDER BY name")),
             (QList<QStringList>{{"InStock", "V ", "0"},
                                 {"Restock", "P ", "0"},
                                 {"StockOf", "FN", "0"},
                                 {"trStock", "TR", table}}));
    // The text from the comment before CREATE on, its line ends as the fixture has them.
    QCOMPARE(st.query(QStringLiteral(
                 "SELECT colid, encrypted, text FROM syscomments WHERE id = OBJECT_ID('InStock')")),
             (QList<QStringList>{{"1", "0", InStockText}}));
    QCOMPARE(
        st.query(QStringLiteral(
            "SELECT number, encrypted, text FROM syscomments WHERE id = OBJECT_ID('dbo.Restock')")),
        (QList<QStringList>{{"1", "1", "<NULL>"}}));
}

void TestServerObjects::longTextInRows()
{
    QFETCH(QString, server);
    OdbcConnection conn;
    open(conn, server);
    Statement st(conn);
    QString text = QStringLiteral("CREATE PROCEDURE dbo.Report AS\r\n");
    QList<QStringList> lines = {{text}};
    for (int k = 0; text.size() < 9000; ++k) {
        const QString line = QStringLiteral("SELECT 'line %1'\r\n").arg(k, 4, 10, QLatin1Char('0'));
        text += line;
        lines << QStringList{line};
    }
    QVERIFY(text[3999] != QLatin1Char('\r') && text[7999] != QLatin1Char('\r'));
    QVERIFY(ran(st.execute(text)));
    QCOMPARE(st.query(QStringLiteral("SELECT colid, LEN(text) FROM syscomments WHERE id = "
                                     "OBJECT_ID('Report') ORDER BY colid")),
             (QList<QStringList>{
                 {"1", "4000"}, {"2", "4000"}, {"3", QString::number(text.size() - 8000)}}));
    QString joined;
    for (const QStringList& r : st.query(QStringLiteral(
             "SELECT text FROM syscomments WHERE id = OBJECT_ID('Report') ORDER BY colid")))
        joined += r[0];
    QCOMPARE(joined, text);
    QCOMPARE(st.query(QStringLiteral("EXEC sp_helptext 'dbo.Report'")), lines);
    if (server == QStringLiteral("objects_2019")) {
        QCOMPARE(st.value(QStringLiteral("SELECT OBJECT_DEFINITION(OBJECT_ID('dbo.Report'))")),
                 text);
        QCOMPARE(
            st.value(QStringLiteral(
                "SELECT definition FROM sys.sql_modules WHERE object_id = OBJECT_ID('Report')")),
            text);
    }
    QVERIFY(ran(st.execute(QStringLiteral("DROP PROCEDURE dbo.Report"))));
    QCOMPARE(st.value(QStringLiteral(
                 "SELECT count(*) FROM syscomments WHERE id NOT IN (SELECT id FROM sysobjects)")),
             QStringLiteral("0"));
    QCOMPARE(st.execute(QStringLiteral("DROP PROCEDURE dbo.Report")), SQLRETURN(SQL_ERROR));
    QCOMPARE(st.diags().value(0).number, 3701);
}

void TestServerObjects::helpTextMessages()
{
    QFETCH(QString, server);
    OdbcConnection conn;
    open(conn, server);
    Statement st(conn);
    QCOMPARE(st.query(QStringLiteral("EXEC sp_helptext 'InStock'")),
             (QList<QStringList>{{InStockText}}));
    // Encrypted: a message and no rows; the procedure itself succeeds.
    QVERIFY(SQL_SUCCEEDED(st.execute(QStringLiteral("EXEC sp_helptext 'Restock'"))));
    QCOMPARE(st.columns(), SQLSMALLINT(0));
    QCOMPARE(st.diags().value(0).number, 15471);
    QCOMPARE(st.diags().value(0).text,
             QStringLiteral("The text for object 'Restock' is encrypted."));
    QCOMPARE(st.execute(QStringLiteral("EXEC sp_helptext 'Missing'")), SQLRETURN(SQL_ERROR));
    QCOMPARE(st.diags().value(0).number, 15009);
    QCOMPARE(st.diags().value(0).text,
             QStringLiteral("The object 'Missing' does not exist in database 'Modules' or is "
                            "invalid for this operation."));
}

void TestServerObjects::createBeginsItsBatch()
{
    QFETCH(QString, server);
    OdbcConnection conn;
    open(conn, server);
    Statement st(conn);
    QCOMPARE(st.execute(QStringLiteral("SELECT 1 AS a\nCREATE VIEW Late AS SELECT 2 AS b")),
             SQLRETURN(SQL_ERROR));
    QCOMPARE(st.columns(), SQLSMALLINT(0));
    QCOMPARE(st.diags().size(), 1);
    QCOMPARE(st.diags()[0].number, 111);
    QCOMPARE(st.diags()[0].text,
             QStringLiteral("'CREATE VIEW' must be the first statement in a query batch."));
    QCOMPARE(st.value(QStringLiteral("SELECT count(*) FROM sysobjects WHERE name = 'Late'")),
             QStringLiteral("0"));
    // Alone in its batch it is made, and DROP takes it again.
    QVERIFY(ran(st.execute(QStringLiteral("CREATE VIEW Late AS SELECT 2 AS b"))));
    QCOMPARE(st.query(QStringLiteral("SELECT * FROM Late")), (QList<QStringList>{{"2"}}));
    QVERIFY(ran(st.execute(QStringLiteral("DROP VIEW Late"))));
    QCOMPARE(st.execute(QStringLiteral("SELECT * FROM Late")), SQLRETURN(SQL_ERROR));
    QCOMPARE(st.diags().value(0).number, 208);
}

void TestServerObjects::viewRowsAndColumns()
{
    QFETCH(QString, server);
    OdbcConnection conn;
    open(conn, server);
    Statement st(conn);
    QCOMPARE(st.query(QStringLiteral("SELECT * FROM dbo.InStock ORDER BY ItemID")),
             (QList<QStringList>{{"1", "Bolt", "40"}, {"3", "Washer", "12"}}));
    // SQLColumns asks sp_columns.
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(conn.handle()), &h);
    const std::u16string name = u"InStock";
    QVERIFY(SQL_SUCCEEDED(
        SQLColumnsW(h, nullptr, 0, nullptr, 0,
                    const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(name.c_str())), SQL_NTS,
                    nullptr, 0)));
    QStringList columns;
    while (SQL_SUCCEEDED(SQLFetch(h))) {
        SQLWCHAR buf[256];
        SQLLEN got = 0;
        SQLGetData(h, 4, SQL_C_WCHAR, buf, sizeof buf, &got);
        columns << QString::fromUtf16(reinterpret_cast<const char16_t*>(buf),
                                      got / SQLLEN(sizeof(SQLWCHAR)));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    QCOMPARE(columns, (QStringList{"ItemID", "Name", "Qty"}));
}

void TestServerObjects::catalogViews2019()
{
    OdbcConnection conn;
    open(conn, QStringLiteral("objects_2019"));
    Statement st(conn);
    const QString table = st.value(QStringLiteral("SELECT OBJECT_ID('Stock')"));
    QCOMPARE(st.query(QStringLiteral("SELECT name, type, type_desc, SCHEMA_NAME(schema_id), "
                                     "parent_object_id FROM sys.objects "
                                     "WHERE type IN ('V', 'P', 'FN', 'TR') ORDER BY name")),
             (QList<QStringList>{{"InStock", "V ", "VIEW", "dbo", "0"},
                                 {"Restock", "P ", "SQL_STORED_PROCEDURE", "dbo", "0"},
                                 {"StockOf", "FN", "SQL_SCALAR_FUNCTION", "dbo", "0"},
                                 {"trStock", "TR", "SQL_TRIGGER", "dbo", table}}));
    QCOMPARE(st.query(QStringLiteral("SELECT o.name, m.definition FROM sys.sql_modules m JOIN "
                                     "sys.objects o ON o.object_id = m.object_id "
                                     "WHERE o.name IN ('InStock', 'Restock') ORDER BY o.name")),
             (QList<QStringList>{{"InStock", InStockText}, {"Restock", "<NULL>"}}));
    QCOMPARE(
        st.query(QStringLiteral("SELECT name, parent_id, is_instead_of_trigger FROM sys.triggers")),
        (QList<QStringList>{{"trStock", table, "0"}}));
    QCOMPARE(st.query(QStringLiteral("SELECT name FROM sys.views")),
             (QList<QStringList>{{"InStock"}}));
    QCOMPARE(st.query(QStringLiteral("SELECT name FROM sys.procedures")),
             (QList<QStringList>{{"Restock"}}));
}

QTEST_GUILESS_MAIN(TestServerObjects)
#include "tst_server_objects.moc"
