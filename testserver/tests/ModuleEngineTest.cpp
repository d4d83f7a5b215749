// Views, procedures, functions and triggers in the engine, on both flavours: their sysobjects and
// syscomments rows (a text over 4,000 characters in several rows, an encrypted one without text),
// sp_helptext's lines, the 2019 catalog views and OBJECT_DEFINITION, the batch rule, DROP and a
// rollback, a view's rows and columns. Answers worked out by hand from the fixture below.

#include "EngineHarness.h"
#include "engine/Engine.h"

#include <iostream>

namespace {

using enginetest::Capture;
using enginetest::Flavour;
using enginetest::Row;
using enginetest::rowsOf;
using enginetest::run;
using enginetest::show;

enginetest::Checks check;

const char* kFixture = R"(CREATE LOGIN sa WITH PASSWORD = 'sa-pw'
CREATE LOGIN clerk WITH PASSWORD = 'clerk-pw'
CREATE DATABASE Shop
GO
USE Shop
CREATE USER clerk FOR LOGIN clerk
CREATE TABLE Items (ID int NOT NULL PRIMARY KEY, Name nvarchar(40) NOT NULL, Price money NULL)
INSERT INTO Items VALUES (1, N'Tea', 2.50), (2, N'Cake', 4.00)
GO
-- cheap items
CREATE VIEW dbo.Cheap AS SELECT ID, Name FROM Items WHERE Price < 3
GO
CREATE PROC GetItems WITH ENCRYPTION AS SELECT * FROM Items
GO
CREATE FUNCTION dbo.Twice (@x int) RETURNS int AS BEGIN RETURN @x * 2 END
GO
CREATE FUNCTION ItemsOver (@p money) RETURNS TABLE AS RETURN (SELECT * FROM Items WHERE Price > @p)
GO
CREATE FUNCTION ItemList () RETURNS @t TABLE (ID int) AS BEGIN INSERT INTO @t SELECT ID FROM Items RETURN END
GO
CREATE TRIGGER trItems ON Items INSTEAD OF DELETE AS SELECT 1
GO
CREATE TRIGGER trItems2 ON [dbo].[Items] AFTER INSERT, UPDATE AS SELECT 2
GO
)";

// The first result's rows, or the first error's number and text.
std::string one(ts::Session& s, const std::string& sql)
{
    std::vector<Row> r = rowsOf(s, sql);
    return r.size() == 1 && r[0].size() == 1 ? r[0][0] : "<not one value>" + show(r);
}

void testStoredRows(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string tag = std::string(f.version) + ": ";
    const std::string items = one(s, "SELECT OBJECT_ID('Items')");
    const std::string tr1 = one(s, "SELECT OBJECT_ID('trItems')");
    const std::string tr2 = one(s, "SELECT OBJECT_ID('dbo.trItems2')");
    // type and xtype are char(2): one-letter types carry a blank; a trigger's parent is its table.
    std::vector<Row> expected = {{"Cheap", "V ", "V ", "0"},     {"GetItems", "P ", "P ", "0"},
                                 {"ItemList", "TF", "TF", "0"},  {"ItemsOver", "IF", "IF", "0"},
                                 {"trItems", "TR", "TR", items}, {"trItems2", "TR", "TR", items},
                                 {"Twice", "FN", "FN", "0"}};
    auto rows = rowsOf(s, "SELECT name, xtype, type, parent_obj FROM sysobjects WHERE xtype IN "
                          "('V', 'P', 'FN', 'IF', 'TF', 'TR') ORDER BY name");
    check(rows == expected, tag + "sysobjects rows of the modules", show(rows));
    rows = rowsOf(s, "SELECT deltrig, instrig, updtrig FROM sysobjects WHERE name = 'Items'");
    check(rows == std::vector<Row>{{tr1, tr2, tr2}}, tag + "the table's first trigger of each kind",
          show(rows));
    rows = rowsOf(s, "SELECT deltrig, instrig, updtrig FROM sysobjects WHERE name = 'trItems'");
    check(rows == std::vector<Row>{{items, "0", "0"}}, tag + "a trigger's deltrig is its table",
          show(rows));

    // The text as written, with the comment before CREATE; a procedure's rows are its group 1's.
    rows = rowsOf(s, "SELECT c.number, c.colid, c.encrypted, c.text FROM syscomments c JOIN "
                     "sysobjects o ON o.id = c.id "
                     "WHERE o.name IN ('Cheap', 'GetItems') ORDER BY o.name");
    expected = {
        {"0", "1", "0",
         "-- cheap items\nCREATE VIEW dbo.Cheap AS SELECT ID, Name FROM Items WHERE Price < 3"},
        {"1", "1", "1", "<NULL>"}};
    check(rows == expected, tag + "syscomments of a view and of an encrypted procedure",
          show(rows));

    rows = rowsOf(s, "SELECT * FROM Cheap");
    check(rows == std::vector<Row>{{"1", "Tea"}}, tag + "a view's rows", show(rows));
    Capture c = run(s, "EXEC sp_columns 'Cheap'");
    rows = enginetest::pick(c, {"COLUMN_NAME", "TYPE_NAME", "LENGTH", "NULLABLE"});
    check(rows == std::vector<Row>{{"ID", "int", "4", "0"}, {"Name", "nvarchar", "80", "0"}},
          tag + "sp_columns of a view", show(rows));
    rows = rowsOf(s, "SELECT c.name, c.xtype FROM syscolumns c WHERE c.id = OBJECT_ID('Cheap') "
                     "ORDER BY c.colid");
    check(rows == std::vector<Row>{{"ID", "56"}, {"Name", "231"}}, tag + "syscolumns of a view",
          show(rows));
    c = run(s, "EXEC sp_tables 'Cheap'");
    rows = enginetest::pick(c, {"TABLE_NAME", "TABLE_TYPE"});
    check(rows == std::vector<Row>{{"Cheap", "VIEW"}}, tag + "sp_tables names a view a VIEW",
          show(rows));
    rows = rowsOf(s, "SELECT OBJECTPROPERTY(OBJECT_ID('Cheap'), 'IsView'), "
                     "OBJECTPROPERTY(OBJECT_ID('GetItems'), 'IsProcedure')");
    check(rows == std::vector<Row>{{"1", "1"}}, tag + "OBJECTPROPERTY IsView and IsProcedure",
          show(rows));
}

void testHelpText(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string tag = std::string(f.version) + ": sp_helptext ";
    struct Case {
        const char* what;
        std::string create; // a batch of its own, empty for none
        std::string call;
        std::vector<Row> rows; // the result, or the message's number and text
    };
    const std::string long300(300, 'a');
    const std::string wide = "CREATE VIEW Wide AS SELECT '";
    const std::vector<Case> cases = {
        {"splits at CR LF, which ends each line",
         "CREATE VIEW CrLf AS\r\nSELECT 1 AS one\r\n  -- end",
         "EXEC sp_helptext 'CrLf'",
         {{"CREATE VIEW CrLf AS\r\n"}, {"SELECT 1 AS one\r\n"}, {"  -- end"}}},
        {"cuts a long line at 255",
         wide + long300 + "' AS x\r\n",
         "EXEC sp_helptext 'Wide'",
         {{wide + long300.substr(0, 255 - wide.size())},
          {long300.substr(255 - wide.size()) + "' AS x\r\n"}}},
        {"keeps LF alone inside a line",
         "",
         "EXEC sp_helptext 'dbo.Cheap'",
         {{"-- cheap items\nCREATE VIEW dbo.Cheap AS SELECT ID, Name FROM Items WHERE Price < 3"}}},
        {"says an encrypted text is encrypted",
         "",
         "EXEC sp_helptext 'GetItems'",
         {{"15471", "The text for object 'GetItems' is encrypted."}}},
        {"names a missing object",
         "",
         "EXEC sp_helptext 'Nothing'",
         {{"15009", "The object 'Nothing' does not exist in database 'Shop' or is invalid for this "
                    "operation."}}},
        {"has no text for a table",
         "",
         "EXEC sp_helptext 'Items'",
         {{"15197", "There is no text for object 'Items'."}}},
    };
    for (const Case& k : cases) {
        if (!k.create.empty()) {
            Capture made = run(s, k.create);
            check(!made.error(), tag + k.what + ": creating", made.errorText());
        }
        Capture c = run(s, k.call);
        std::vector<Row> rows;
        if (!c.results.empty()) {
            rows = c.results[0].rows;
            check(c.results[0].cols[0].name == "Text" && c.results[0].cols[0].length == 510,
                  tag + k.what + ": column Text nvarchar(255)");
        }
        for (const ts::Message& m : c.messages)
            rows.push_back({std::to_string(m.number), m.text});
        check(rows == k.rows, tag + k.what, show(rows));
    }
}

// A procedure longer than 4,000 characters, sent as a batch with CR LF line ends.
void testLongText(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string tag = std::string(f.version) + ": long text ";
    std::string text = "CREATE PROCEDURE dbo.LongOne AS\r\n";
    std::vector<Row> lines = {{text}};
    for (int k = 0; text.size() < 9000; ++k) {
        char line[32];
        std::snprintf(line, sizeof line, "SELECT 'row %04d'\r\n", k);
        text += line;
        lines.push_back({line});
    }
    // No row boundary falls between a CR and its LF, where sp_helptext would join two lines.
    check(text[3999] != '\r' && text[7999] != '\r', tag + "fixture: boundaries inside lines");
    Capture made = run(s, text);
    check(!made.error(), tag + "created", made.errorText());
    auto rows = rowsOf(s, "SELECT colid, number, LEN(text) FROM syscomments WHERE id = "
                          "OBJECT_ID('LongOne') ORDER BY colid");
    const std::string rest = std::to_string(text.size() - 8000);
    check(rows == std::vector<Row>{{"1", "1", "4000"}, {"2", "1", "4000"}, {"3", "1", rest}},
          tag + "rows of 4000 by colid", show(rows));
    std::string joined;
    for (const Row& r :
         rowsOf(s, "SELECT text FROM syscomments WHERE id = OBJECT_ID('LongOne') ORDER BY colid"))
        joined += r[0];
    check(joined == text, tag + "the rows together are the batch");
    rows = rowsOf(s, "EXEC sp_helptext 'LongOne'");
    check(rows == lines, tag + "sp_helptext gives the lines across rows",
          std::to_string(rows.size()) + " lines");
    if (f.v2019()) {
        check(one(s, "SELECT OBJECT_DEFINITION(OBJECT_ID('LongOne'))") == text,
              tag + "OBJECT_DEFINITION whole");
        check(
            one(s, "SELECT definition FROM sys.sql_modules WHERE object_id = OBJECT_ID('LongOne')")
                == text,
            tag + "sys.sql_modules.definition whole");
    }
    Capture dropped = run(s, "DROP PROCEDURE LongOne");
    check(!dropped.error() && dropped.results.empty(), tag + "dropped", dropped.errorText());
    rows =
        rowsOf(s, "SELECT count(*) FROM syscomments WHERE id NOT IN (SELECT id FROM sysobjects)");
    check(rows == std::vector<Row>{{"0"}}, tag + "DROP takes its syscomments rows", show(rows));
    rows = rowsOf(s, "DROP PROCEDURE LongOne");
    check(rows
              == std::vector<Row>{{"error 3701", "Cannot drop the procedure 'LongOne', because it "
                                                 "does not exist or you do not have permission."}},
          tag + "a second DROP", show(rows));
}

void testStatements(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string tag = std::string(f.version) + ": ";
    struct Case {
        const char* what;
        const char* sql;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"CREATE VIEW after another statement",
         "SELECT 1 AS a\nCREATE VIEW v9 AS SELECT 2 AS b",
         {{"error 111", "'CREATE VIEW' must be the first statement in a query batch."}}},
        {"CREATE PROC after another statement",
         "PRINT 'x'\nCREATE PROC p9 AS SELECT 2",
         {{"error 111", "'CREATE PROCEDURE' must be the first statement in a query batch."}}},
        {"a view of two statements",
         "CREATE VIEW v9 AS SELECT 1 AS a SELECT 2",
         {{"error 156", "Incorrect syntax near the keyword 'SELECT'."}}},
        {"a name taken",
         "CREATE PROCEDURE Cheap AS SELECT 1",
         {{"error 2714", "There is already an object named 'Cheap' in the database."}}},
        {"a trigger on no table",
         "CREATE TRIGGER t9 ON Nothing FOR INSERT AS SELECT 1",
         {{"error 8197", "The object 'Nothing' does not exist or is invalid for this operation."}}},
        {"DROP VIEW of a table",
         "DROP VIEW Items",
         {{"error 3705",
           "Cannot use DROP VIEW with 'Items' because 'Items' is a table. Use DROP TABLE."}}},
        {"DROP TABLE of a view",
         "DROP TABLE Cheap",
         {{"error 3705",
           "Cannot use DROP TABLE with 'Cheap' because 'Cheap' is a view. Use DROP VIEW."}}},
        {"DROP FUNCTION of a procedure",
         "DROP FUNCTION GetItems",
         {{"error 3705", "Cannot use DROP FUNCTION with 'GetItems' because 'GetItems' is a "
                         "procedure. Use DROP PROCEDURE."}}},
        {"EXEC of a stored procedure",
         "EXEC GetItems",
         {{"error 50000",
           "This test server stores procedures but does not run them: 'GetItems'."}}},
        {"a procedure in FROM",
         "SELECT * FROM GetItems",
         {{"error 208", "Invalid object name 'GetItems'."}}},
    };
    for (const Case& k : cases) {
        Capture c = run(s, k.sql);
        const std::vector<Row> rows =
            c.error()
                ? std::vector<Row>{{"error " + std::to_string(c.error()->number), c.error()->text}}
            : c.results.empty() ? std::vector<Row>{{"<no result>"}}
                                : c.results[0].rows;
        check(rows == k.rows && (!c.error() || c.results.empty()), tag + k.what, show(rows));
    }
    // A batch rule error leaves nothing behind.
    check(one(s, "SELECT count(*) FROM sysobjects WHERE name IN ('v9', 'p9', 't9')") == "0",
          tag + "nothing made by a refused batch");

    // Made and dropped in a transaction, undone by its rollback; committed when none is open.
    run(s, "BEGIN TRAN");
    Capture made = run(s, "CREATE VIEW InTran AS SELECT Name FROM Items");
    check(!made.error(), tag + "CREATE VIEW in a transaction", made.errorText());
    check(one(s, "SELECT count(*) FROM InTran") == "2",
          tag + "the new view's rows in its transaction");
    run(s, "DROP TRIGGER trItems2");
    check(one(s, "SELECT instrig FROM sysobjects WHERE name = 'Items'") == "0",
          tag + "a dropped trigger leaves instrig");
    run(s, "ROLLBACK");
    std::vector<Row> rows = rowsOf(s, "SELECT * FROM InTran");
    check(rows == std::vector<Row>{{"error 208", "Invalid object name 'InTran'."}},
          tag + "rolled back view", show(rows));
    check(one(s, "SELECT count(*) FROM sysobjects WHERE name IN ('InTran', 'trItems2')") == "1",
          tag + "rollback keeps the trigger only");
    check(one(s, "SELECT instrig FROM sysobjects WHERE name = 'Items'")
              == one(s, "SELECT OBJECT_ID('trItems2')"),
          tag + "rollback gives instrig back");

    // Owners: schema-qualified on 2019, a user's own object on 2000.
    if (f.v2019()) {
        rows = rowsOf(s, "CREATE PROCEDURE [Sales].[Orders] AS SELECT 1"); // no such schema
        check(rows.size() == 1 && rows[0][0] == "error 2760",
              tag + "a procedure in a missing schema", show(rows));
    } else {
        Capture own = run(s, "CREATE PROCEDURE clerk.Mine AS SELECT 1");
        check(!own.error(), tag + "a procedure of another owner", own.errorText());
        rows = rowsOf(s, "SELECT uid FROM sysobjects WHERE name = 'Mine'");
        check(rows == std::vector<Row>{{one(s, "SELECT USER_ID('clerk')")}},
              tag + "its uid is the owner's", show(rows));
        run(s, "DROP PROCEDURE clerk.Mine");
    }
}

void test2019Catalog(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string items = one(s, "SELECT OBJECT_ID('Items')");
    std::vector<Row> rows = rowsOf(
        s,
        "SELECT name, type, type_desc, schema_id, parent_object_id, is_ms_shipped FROM sys.objects "
        "WHERE type IN ('V', 'P', 'FN', 'IF', 'TF', 'TR', 'U') ORDER BY name");
    std::vector<Row> expected = {
        {"Cheap", "V ", "VIEW", "1", "0", "0"},
        {"GetItems", "P ", "SQL_STORED_PROCEDURE", "1", "0", "0"},
        {"ItemList", "TF", "SQL_TABLE_VALUED_FUNCTION", "1", "0", "0"},
        {"Items", "U ", "USER_TABLE", "1", "0", "0"},
        {"ItemsOver", "IF", "SQL_INLINE_TABLE_VALUED_FUNCTION", "1", "0", "0"},
        {"trItems", "TR", "SQL_TRIGGER", "1", items, "0"},
        {"trItems2", "TR", "SQL_TRIGGER", "1", items, "0"},
        {"Twice", "FN", "SQL_SCALAR_FUNCTION", "1", "0", "0"}};
    check(rows == expected, "2019: sys.objects", show(rows));
    rows = rowsOf(s, "SELECT o.name, m.definition, m.is_schema_bound FROM sys.sql_modules m JOIN "
                     "sys.objects o ON o.object_id = m.object_id "
                     "WHERE o.name IN ('Cheap', 'GetItems') ORDER BY o.name");
    expected = {
        {"Cheap",
         "-- cheap items\nCREATE VIEW dbo.Cheap AS SELECT ID, Name FROM Items WHERE Price < 3",
         "0"},
        {"GetItems", "<NULL>", "0"}};
    check(rows == expected, "2019: sys.sql_modules, NULL for an encrypted text", show(rows));
    rows = rowsOf(s, "SELECT OBJECT_DEFINITION(OBJECT_ID('Twice')), "
                     "OBJECT_DEFINITION(OBJECT_ID('GetItems')), OBJECT_DEFINITION(NULL)");
    check(rows
              == std::vector<
                  Row>{{"CREATE FUNCTION dbo.Twice (@x int) RETURNS int AS BEGIN RETURN @x * 2 END",
                        "<NULL>", "<NULL>"}},
          "2019: OBJECT_DEFINITION", show(rows));
    rows = rowsOf(s, "SELECT name, parent_id, is_instead_of_trigger, parent_class_desc FROM "
                     "sys.triggers ORDER BY name");
    check(rows
              == std::vector<Row>{{"trItems", items, "1", "OBJECT_OR_COLUMN"},
                                  {"trItems2", items, "0", "OBJECT_OR_COLUMN"}},
          "2019: sys.triggers", show(rows));
    rows = rowsOf(s, "SELECT name FROM sys.views");
    check(rows == std::vector<Row>{{"Cheap"}}, "2019: sys.views", show(rows));
    rows = rowsOf(s, "SELECT name, type_desc FROM sys.procedures");
    check(rows == std::vector<Row>{{"GetItems", "SQL_STORED_PROCEDURE"}}, "2019: sys.procedures",
          show(rows));
    // A schema's module, named with brackets.
    Capture made = run(s, "CREATE VIEW [Audit].[Prices] AS SELECT Name, Price FROM dbo.Items");
    check(!made.error(), "2019: a view in a schema", made.errorText());
    rows = rowsOf(s, "SELECT SCHEMA_NAME(schema_id) FROM sys.views WHERE name = 'Prices'");
    check(rows == std::vector<Row>{{"Audit"}}, "2019: its schema", show(rows));
    check(one(s, "SELECT count(*) FROM Audit.Prices") == "2",
          "2019: its rows by its schema's name");
}

void test2000Catalog(Flavour& f)
{
    ts::Session& s = *f.sa;
    std::vector<Row> rows = rowsOf(s, "SELECT OBJECT_DEFINITION(OBJECT_ID('Cheap'))");
    check(rows
              == std::vector<
                  Row>{{"error 195",
                        "'OBJECT_DEFINITION' is not a recognized built-in function name."}},
          "2000: no OBJECT_DEFINITION", show(rows));
    rows = rowsOf(s, "SELECT * FROM sys.sql_modules");
    check(rows.size() == 1 && rows[0][0] == "error 208", "2000: no sys.sql_modules", show(rows));
}

void testFixtureRule()
{
    const std::string path = enginetest::writeFixture(
        "/tmp/module-engine-test-", "CREATE DATABASE D\nGO\nUSE D\nCREATE TABLE T (a int)\nCREATE "
                                    "VIEW v AS SELECT a FROM T\nGO\n");
    try {
        ts::createEngine(path, "MODULES");
        check(false, "fixture: CREATE VIEW not first in its batch is refused");
    } catch (const ts::FixtureError& e) {
        check(e.line == 5
                  && e.message == "'CREATE VIEW' must be the first statement in a query batch.",
              "fixture: the 111 rule", std::to_string(e.line) + " " + e.message);
    }
    std::remove(path.c_str());
}

} // namespace

int main()
{
    // The 2019 server also has a schema of its own.
    enginetest::forEachFlavour(check, kFixture, "CREATE SCHEMA Audit\nGO\n", "MODULES", "sa-pw",
                               [](Flavour& f) {
                                   testStoredRows(f);
                                   if (f.v2019())
                                       test2019Catalog(f);
                                   else
                                       test2000Catalog(f);
                                   testHelpText(f);
                                   testLongText(f);
                                   testStatements(f);
                               });
    testFixtureRule();
    return check.finish();
}
