// The SELECT guard: exactly one SELECT statement passes, every way of slipping a second statement
// or a write past it is refused.
#include "core/query/SelectGuard.h"

#include <QtTest>

using kelvaro::SelectGuard;
using Verdict = SelectGuard::Verdict;

Q_DECLARE_METATYPE(SelectGuard::Verdict)

class TestSelectGuard : public QObject {
    Q_OBJECT
private slots:
    void writeAttempts_data();
    void writeAttempts();
    void accepted_data();
    void accepted();
    void offendingWord();
};

void TestSelectGuard::writeAttempts_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<Verdict>("verdict");

    // A statement keyword in every position after the first word.
    QTest::newRow("drop after select list") << "SELECT 1 DROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("delete after from") << "SELECT * FROM t DELETE FROM t" << Verdict::StatementKeyword;
    QTest::newRow("update after where") << "SELECT * FROM t WHERE a = 1 UPDATE t SET a = 2" << Verdict::StatementKeyword;
    QTest::newRow("insert after order by") << "SELECT * FROM t ORDER BY a INSERT INTO t VALUES (1)" << Verdict::StatementKeyword;
    QTest::newRow("insert without into") << "SELECT * FROM t INSERT t VALUES (1)" << Verdict::StatementKeyword;
    QTest::newRow("exec in select list") << "SELECT exec FROM t" << Verdict::StatementKeyword;
    QTest::newRow("execute procedure") << "SELECT 1 EXECUTE sp_who" << Verdict::StatementKeyword;
    QTest::newRow("truncate lower case") << "select * from t truncate table t" << Verdict::StatementKeyword;
    QTest::newRow("merge") << "SELECT 1 MERGE t USING u ON 1 = 1 WHEN MATCHED THEN DELETE;" << Verdict::StatementKeyword;
    QTest::newRow("alter mixed case") << "SELECT 1 AlTeR TABLE t ADD c int" << Verdict::StatementKeyword;
    QTest::newRow("create") << "SELECT 1 CREATE TABLE x (a int)" << Verdict::StatementKeyword;
    QTest::newRow("grant") << "SELECT 1 GRANT SELECT ON t TO public" << Verdict::StatementKeyword;
    QTest::newRow("revoke") << "SELECT 1 REVOKE SELECT ON t FROM public" << Verdict::StatementKeyword;
    QTest::newRow("deny") << "SELECT 1 DENY SELECT ON t TO public" << Verdict::StatementKeyword;
    QTest::newRow("backup") << "SELECT 1 BACKUP DATABASE d TO DISK = 'x'" << Verdict::StatementKeyword;
    QTest::newRow("restore") << "SELECT 1 RESTORE DATABASE d FROM DISK = 'x'" << Verdict::StatementKeyword;
    QTest::newRow("dbcc") << "SELECT 1 DBCC CHECKIDENT('t', RESEED, 0)" << Verdict::StatementKeyword;
    QTest::newRow("kill") << "SELECT 1 KILL 52" << Verdict::StatementKeyword;
    QTest::newRow("shutdown") << "SELECT 1 SHUTDOWN WITH NOWAIT" << Verdict::StatementKeyword;
    QTest::newRow("use") << "SELECT 1 USE master" << Verdict::StatementKeyword;
    QTest::newRow("declare") << "SELECT 1 DECLARE @x int" << Verdict::StatementKeyword;
    QTest::newRow("set") << "SELECT 1 SET ROWCOUNT 0" << Verdict::StatementKeyword;
    QTest::newRow("waitfor") << "SELECT 1 WAITFOR DELAY '00:01:00'" << Verdict::StatementKeyword;
    QTest::newRow("begin tran") << "SELECT 1 BEGIN TRAN" << Verdict::StatementKeyword;
    QTest::newRow("commit") << "SELECT 1 COMMIT" << Verdict::StatementKeyword;
    QTest::newRow("rollback") << "SELECT 1 ROLLBACK" << Verdict::StatementKeyword;
    QTest::newRow("save") << "SELECT 1 SAVE TRANSACTION s" << Verdict::StatementKeyword;
    QTest::newRow("bulk insert") << "SELECT 1 BULK INSERT t FROM 'f'" << Verdict::StatementKeyword;
    QTest::newRow("openrowset in from") << "SELECT * FROM OPENROWSET('SQLNCLI', 'x', 'EXEC sp_x')" << Verdict::StatementKeyword;
    QTest::newRow("openquery in from") << "SELECT * FROM OPENQUERY(srv, 'DELETE t')" << Verdict::StatementKeyword;
    QTest::newRow("opendatasource") << "SELECT * FROM OPENDATASOURCE('SQLNCLI', 'x').d.dbo.t" << Verdict::StatementKeyword;
    QTest::newRow("openxml") << "SELECT * FROM OPENXML(@h, '/r')" << Verdict::StatementKeyword;
    QTest::newRow("reconfigure") << "SELECT 1 RECONFIGURE" << Verdict::StatementKeyword;
    QTest::newRow("goto") << "SELECT 1 GOTO l" << Verdict::StatementKeyword;
    QTest::newRow("return") << "SELECT 1 RETURN" << Verdict::StatementKeyword;
    QTest::newRow("print") << "SELECT 1 PRINT 'x'" << Verdict::StatementKeyword;
    QTest::newRow("raiserror") << "SELECT 1 RAISERROR('x', 16, 1)" << Verdict::StatementKeyword;
    QTest::newRow("throw") << "SELECT 1 THROW 50000, 'x', 1" << Verdict::StatementKeyword;
    QTest::newRow("while loop") << "SELECT 1 WHILE 1 = 1 BREAK" << Verdict::StatementKeyword;
    QTest::newRow("if") << "SELECT 1 IF 1 = 1 PRINT 'x'" << Verdict::StatementKeyword;
    QTest::newRow("writetext") << "SELECT 1 WRITETEXT t.c @p 'x'" << Verdict::StatementKeyword;
    QTest::newRow("keyword in a subquery") << "SELECT * FROM t WHERE a IN (SELECT 1 DELETE FROM t)" << Verdict::StatementKeyword;
    QTest::newRow("keyword after a newline") << "SELECT *\r\nFROM t\r\nDROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("keyword after a tab") << "SELECT 1\tDROP\tTABLE t" << Verdict::StatementKeyword;
    QTest::newRow("keyword glued to a number") << "SELECT 1drop TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("keyword glued to a literal") << "SELECT 'a'DROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("keyword glued to a bracket") << "SELECT [a]DROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("keyword after a qualifier") << "SELECT t.[x], t.drop FROM t" << Verdict::StatementKeyword;
    QTest::newRow("semicolon without blanks") << "SELECT t.x FROM t;DROP TABLE t" << Verdict::SecondStatement;
    // SQL Server reads "1e" as a whole float: "1exec" is 1e then xec, no keyword, and refused all the same.
    QTest::newRow("exponent without digits glued to a word") << "SELECT 1exec sp_x" << Verdict::GluedNumber;

    // Numbers as SQL Server reads them, glued to the statement they hide.
    QTest::newRow("smuggled delete and commit")
        << "SELECT * FROM [Counter] WHERE [Counter].[v] = 1eDELETE FROM Counter WHERE 1 = 1eCOMMIT"
        << Verdict::StatementKeyword;
    QTest::newRow("decimal point and empty exponent") << "SELECT 1.eDELETE FROM t" << Verdict::StatementKeyword;
    QTest::newRow("empty exponent with a sign") << "SELECT 1e+DELETE FROM t" << Verdict::StatementKeyword;
    QTest::newRow("fraction with an empty exponent") << "SELECT .5eCOMMIT" << Verdict::StatementKeyword;
    QTest::newRow("upper-case exponent") << "SELECT 2E-UPDATE t SET a = 1" << Verdict::StatementKeyword;
    QTest::newRow("money glued to a keyword") << "SELECT $1DELETE FROM t" << Verdict::StatementKeyword;
    QTest::newRow("binary glued to the rest of a keyword") << "SELECT 0xDROP TABLE t" << Verdict::GluedNumber;
    QTest::newRow("number glued to a word") << "SELECT 1abc" << Verdict::GluedNumber;
    QTest::newRow("exponent glued to a word") << "SELECT 1e5x" << Verdict::GluedNumber;
    QTest::newRow("number glued to a bracketed name") << "SELECT 1[x]" << Verdict::GluedNumber;
    QTest::newRow("number glued to a double-quoted name") << "SELECT 1\"x\"" << Verdict::GluedNumber;
    QTest::newRow("number glued to a variable") << "SELECT 1@@SPID" << Verdict::GluedNumber;
    QTest::newRow("number glued to an underscore") << "SELECT 1_x" << Verdict::GluedNumber;
    QTest::newRow("number glued to a number") << "SELECT 1.5.5" << Verdict::GluedNumber;
    QTest::newRow("number glued to money") << "SELECT 1$2" << Verdict::GluedNumber;
    QTest::newRow("number glued to a currency symbol") << "SELECT 1$" << Verdict::GluedNumber;
    QTest::newRow("binary glued to a letter") << "SELECT 0x1G" << Verdict::GluedNumber;
    QTest::newRow("money glued to a word") << "SELECT $1abc" << Verdict::GluedNumber;
    QTest::newRow("number glued to a temp name") << "SELECT 1#t" << Verdict::GluedNumber;
    QTest::newRow("exponent sign before a line comment")
        << "SELECT 1e--'\n DELETE FROM t --'" << Verdict::Unreadable;

    // Characters readers may take differently.
    QTest::newRow("carriage return alone in a line comment")
        << "SELECT 1 -- x\r'\n DELETE FROM t --'" << Verdict::Unreadable;
    QTest::newRow("line separator in a line comment") << "SELECT 1 -- x\u2028, 2" << Verdict::Unreadable;
    QTest::newRow("no-break space before AS") << "SELECT x\u00a0AS DELETE FROM t" << Verdict::Unreadable;
    QTest::newRow("zero-width space in a keyword") << "SELECT 1 DEL\u200bETE FROM t" << Verdict::Unreadable;
    QTest::newRow("nul character") << QStringLiteral("SELECT 1 AS x") + QChar(0) + QStringLiteral(" DELETE FROM t")
                                   << Verdict::Unreadable;

    // The older names of BACKUP and RESTORE.
    QTest::newRow("dump") << "SELECT 1 DUMP DATABASE d TO DISK = 'x'" << Verdict::StatementKeyword;
    QTest::newRow("load") << "SELECT 1 LOAD DATABASE d FROM DISK = 'x'" << Verdict::StatementKeyword;

    // Lock hints that make writers wait.
    QTest::newRow("updlock") << "SELECT * FROM t WITH (UPDLOCK)" << Verdict::LockHint;
    QTest::newRow("xlock") << "SELECT * FROM t WITH (XLOCK, ROWLOCK)" << Verdict::LockHint;
    QTest::newRow("tablockx") << "SELECT * FROM t WITH (TABLOCKX)" << Verdict::LockHint;
    QTest::newRow("tablock") << "SELECT * FROM t WITH (tablock)" << Verdict::LockHint;
    QTest::newRow("paglock") << "SELECT * FROM t WITH (NOLOCK, PagLock)" << Verdict::LockHint;
    QTest::newRow("holdlock without with") << "SELECT * FROM t (HOLDLOCK)" << Verdict::LockHint;
    QTest::newRow("serializable") << "SELECT * FROM t a WITH (SERIALIZABLE) WHERE a.x = 1" << Verdict::LockHint;
    QTest::newRow("repeatableread") << "SELECT * FROM t WITH (REPEATABLEREAD)" << Verdict::LockHint;
    QTest::newRow("hint in a query hint") << "SELECT * FROM t OPTION (TABLE HINT(t, XLOCK))" << Verdict::LockHint;
    QTest::newRow("quoted hint in parentheses") << "SELECT * FROM t WITH ([UPDLOCK])" << Verdict::LockHint;
    QTest::newRow("hint in a subquery") << "SELECT (SELECT 1 FROM u WITH (UPDLOCK)) FROM t" << Verdict::LockHint;

    QTest::newRow("next value for a sequence") << "SELECT NEXT VALUE FOR dbo.seq" << Verdict::StatementKeyword;
    QTest::newRow("next value for across a comment") << "SELECT next /* */ value\nfor seq" << Verdict::StatementKeyword;

    // INTO anywhere.
    QTest::newRow("select into") << "SELECT * INTO copy FROM t" << Verdict::Into;
    QTest::newRow("into lower case") << "select * into #copy from t" << Verdict::Into;
    QTest::newRow("into after union") << "SELECT 1 UNION SELECT 2 INTO x" << Verdict::Into;

    // Comments and brackets that hide or fake the end of a statement.
    QTest::newRow("line comment ends") << "SELECT 1 -- comment\nDROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("line comment ends with cr") << "SELECT 1 -- comment\rDROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("block comment ends") << "SELECT 1 /* x */ DROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("nested comment ends late") << "SELECT 1 /* a /* b */ c */ DROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("nested comment left open") << "SELECT 1 /* a /* b */ DROP TABLE t" << Verdict::Unreadable;
    QTest::newRow("comment glues nothing") << "SELECT 1 DR/**/OP TABLE t" << Verdict::Accepted;
    QTest::newRow("bracket closed early") << "SELECT [a]]] DROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("bracket left open") << "SELECT [a DROP TABLE t" << Verdict::UnclosedQuote;
    QTest::newRow("quoted name left open") << "SELECT \"a DROP TABLE t" << Verdict::UnclosedQuote;
    QTest::newRow("literal closed by doubled quote pair") << "SELECT 'a''' DROP TABLE t" << Verdict::StatementKeyword;
    QTest::newRow("literal left open") << "SELECT 'a DROP TABLE t" << Verdict::UnclosedQuote;
    QTest::newRow("unicode literal left open") << "SELECT N'a DROP TABLE t" << Verdict::UnclosedQuote;
    QTest::newRow("literal left open after a comment") << "SELECT 1 /* x */ 'a" << Verdict::UnclosedQuote;

    // Second statements with and without ";".
    QTest::newRow("semicolon then exec") << "select 1; exec sp_x" << Verdict::SecondStatement;
    QTest::newRow("semicolon then select") << "SELECT 1; SELECT 2" << Verdict::SecondStatement;
    QTest::newRow("two semicolons") << "SELECT 1;;" << Verdict::SecondStatement;
    QTest::newRow("semicolon then procedure name") << "SELECT 1; sp_configure" << Verdict::SecondStatement;
    QTest::newRow("semicolon inside parentheses") << "SELECT (1;)" << Verdict::SecondStatement;
    QTest::newRow("second select without semicolon") << "SELECT * FROM t SELECT * FROM u" << Verdict::SecondStatement;
    QTest::newRow("second select after parenthesis") << "SELECT * FROM (SELECT 1 a) d SELECT 2" << Verdict::SecondStatement;
    QTest::newRow("second select after a cte head") << "SELECT 1 WITH c AS (SELECT 2 x) SELECT x FROM c" << Verdict::SecondStatement;
    QTest::newRow("all without union") << "SELECT 1 ALL SELECT 2" << Verdict::SecondStatement;

    // Parentheses and escapes.
    QTest::newRow("closing parenthesis too many") << "SELECT 1) SELECT (2" << Verdict::Unreadable;
    QTest::newRow("parenthesis left open") << "SELECT (1" << Verdict::Unreadable;
    QTest::newRow("odbc call escape") << "SELECT 1 {call sp_x}" << Verdict::OdbcEscape;
    QTest::newRow("odbc date escape") << "SELECT {d '2001-01-01'}" << Verdict::OdbcEscape;
    QTest::newRow("function escape beside a date escape") << "SELECT {fn UCASE('a')}, {d '2001-01-01'}" << Verdict::OdbcEscape;
    QTest::newRow("function escape with a blank first") << "SELECT { fn UCASE('a')}" << Verdict::OdbcEscape;
    QTest::newRow("function escape with a tab") << "SELECT {fn\tUCASE('a')}" << Verdict::OdbcEscape;
    QTest::newRow("function escape left open") << "SELECT {fn UCASE('a')" << Verdict::OdbcEscape;
    QTest::newRow("closing brace alone") << "SELECT UCASE('a')}" << Verdict::OdbcEscape;
    QTest::newRow("function escape closed inside parentheses") << "SELECT {fn UCASE('a'})" << Verdict::OdbcEscape;
    QTest::newRow("function escape holding a call") << "SELECT {fn UCASE({call x})}" << Verdict::OdbcEscape;
    // The driver's comments do not nest: it ends this one at the first "*/", drops the "{" it
    // then finds, and the server runs the DELETE.
    QTest::newRow("brace the driver drops inside a nested comment")
        << "SELECT 1 /* /* */ *{/ DELETE FROM Counter -- */" << Verdict::OdbcEscape;
    QTest::newRow("nested comment and a brace in a literal") << "SELECT '{' /* /* */ */" << Verdict::OdbcEscape;

    // Not a SELECT at all.
    QTest::newRow("leading comment") << "/* x */ SELECT 1" << Verdict::Accepted;
    QTest::newRow("delete") << "DELETE FROM t" << Verdict::NotSelect;
    QTest::newRow("select prefix word") << "SELECTION FROM t" << Verdict::NotSelect;
    QTest::newRow("select in brackets") << "[SELECT] 1" << Verdict::NotSelect;
    QTest::newRow("empty") << "" << Verdict::NotSelect;
}

void TestSelectGuard::writeAttempts()
{
    QFETCH(QString, statement);
    QFETCH(Verdict, verdict);
    QCOMPARE(SelectGuard::check(statement), verdict);
    QCOMPARE(SelectGuard::isSingleSelect(statement), verdict == Verdict::Accepted);
}

void TestSelectGuard::accepted_data()
{
    QTest::addColumn<QString>("statement");

    QTest::newRow("builder's statement")
        << "SELECT [Orders].[OrderID], [Orders].[CustomerID] FROM [Orders], [Customers] "
           "WHERE [Orders].[Freight] > 100 AND [Orders].[ShipVia] = 2";
    QTest::newRow("lower case select") << "select * from t ";
    QTest::newRow("trailing semicolon") << "SELECT 1;";
    QTest::newRow("semicolon then blanks and comments") << "SELECT 1;  -- done\r\n /* really */ ";
    QTest::newRow("union") << "SELECT a FROM t UNION SELECT a FROM u";
    QTest::newRow("union all") << "SELECT a FROM t UNION ALL SELECT a FROM u";
    QTest::newRow("except and intersect") << "SELECT a FROM t EXCEPT SELECT a FROM u INTERSECT SELECT a FROM v";
    QTest::newRow("union of parenthesised select") << "SELECT 1 UNION (SELECT 2)";
    QTest::newRow("subquery") << "SELECT * FROM t WHERE a IN (SELECT a FROM u WHERE b = 1)";
    QTest::newRow("derived table") << "SELECT d.a FROM (SELECT 1 AS a) AS d";
    QTest::newRow("keyword in a literal") << "SELECT * FROM t WHERE note = 'DROP TABLE t; EXEC x'";
    QTest::newRow("keyword in a unicode literal") << "SELECT N'INSERT INTO t; DELETE'";
    QTest::newRow("doubled quote in a literal") << "SELECT 'O''Brien; DROP TABLE t'";
    QTest::newRow("keyword in a bracketed name") << "SELECT [Delete], [Into], [Set] FROM [Drop Table]";
    QTest::newRow("bracket with doubled close") << "SELECT [a]]; DROP TABLE t] FROM t";
    QTest::newRow("keyword in a double-quoted name") << "SELECT \"exec\" FROM \"update\"";
    QTest::newRow("keyword in a line comment") << "SELECT 1 -- ; DROP TABLE t";
    QTest::newRow("keyword in a block comment") << "SELECT 1 /* ; DELETE FROM t; */ FROM t";
    QTest::newRow("keyword in a nested comment") << "SELECT 1 /* a /* ; DROP */ ; EXEC */";
    QTest::newRow("case expression") << "SELECT CASE WHEN a > 1 THEN 'x' ELSE 'y' END FROM t";
    QTest::newRow("offset fetch") << "SELECT a FROM t ORDER BY a OFFSET 5 ROWS FETCH NEXT 5 ROWS ONLY";
    QTest::newRow("a column named value") << "SELECT [next], value FROM t ORDER BY value";
    QTest::newRow("table hint") << "SELECT a FROM t WITH (NOLOCK)";
    QTest::newRow("keyword as part of a longer word") << "SELECT Updated, Settings, Executed, Intox FROM t";
    QTest::newRow("variables") << "SELECT @@ROWCOUNT, @@TRANCOUNT";
    QTest::newRow("exponent") << "SELECT 1e3, 2.5E-2, 0x0A1B";
    QTest::newRow("keyword in the select clause's literal") << "SELECT 'SELECT 1' AS s";

    // An alias is a name, whatever it is called.
    QTest::newRow("alias named as a statement") << "SELECT 1 AS Receive, 2 AS Throw, 3 AS Send";
    QTest::newRow("alias named as a refused word") << "SELECT x AS Load, y AS Dump, z AS Exec FROM t AS Delete";
    QTest::newRow("alias named as a hint") << "SELECT x AS Serializable FROM t AS TabLock";
    QTest::newRow("type after as") << "SELECT CAST(a AS int), CONVERT(varchar(10), b) FROM t";
    QTest::newRow("quoted names of statements and hints") << "SELECT [Delete], \"Commit\", [Updlock], [Serializable] FROM t";

    // ODBC scalar functions, which the driver passes on unchanged.
    QTest::newRow("function escape") << "SELECT {fn UCASE('a')}";
    QTest::newRow("function escapes nested, any case") << "SELECT {FN LCASE({fn UCASE(a)})} FROM t WHERE {fn LENGTH(b)} > 1";
    QTest::newRow("braces in comments") << "SELECT 1 /* {call x} */ -- {d '2001-01-01'}\n FROM t";
    QTest::newRow("braces in literals and names") << "SELECT N'{' + '}', [a{b}] FROM t";

    // Numbers SQL Server reads whole.
    QTest::newRow("exponents without digits") << "SELECT 1e, 1.e, 1e+ , .5e, 2E- FROM t";
    QTest::newRow("exponent sign then arithmetic") << "SELECT 1e-1-1, 1e+1+1";
    QTest::newRow("binary and money") << "SELECT 0x, 0X1f, $1, $.5, $12.50, \u00a33";
    QTest::newRow("number then an operator or a literal") << "SELECT 1+a, 2*b, 3'x', (4)c FROM t";
    QTest::newRow("crlf ends a line comment") << "SELECT 1 -- x\r\n, 2";
    QTest::newRow("other hints") << "SELECT a FROM t WITH (NOLOCK, INDEX(ix), READPAST, ROWLOCK)";
}

void TestSelectGuard::accepted()
{
    QFETCH(QString, statement);
    QCOMPARE(SelectGuard::check(statement), Verdict::Accepted);
}

void TestSelectGuard::offendingWord()
{
    QCOMPARE(SelectGuard::offendingWord(QStringLiteral("select * from t where x = 'drop' ExEc sp_x")),
             QStringLiteral("ExEc"));
    QCOMPARE(SelectGuard::offendingWord(QStringLiteral("SELECT * into t2 FROM t")), QStringLiteral("into"));
    QVERIFY(SelectGuard::offendingWord(QStringLiteral("SELECT 1; SELECT 2")).isEmpty());
    QCOMPARE(SelectGuard::offendingWord(QStringLiteral("SELECT * FROM t WITH (NoLock, HoldLock)")),
             QStringLiteral("HoldLock"));
    QCOMPARE(SelectGuard::offendingWord(QStringLiteral("SELECT 1 AS Load, 2 LOAD")), QStringLiteral("LOAD"));
}

QTEST_GUILESS_MAIN(TestSelectGuard)
#include "tst_selectguard.moc"
