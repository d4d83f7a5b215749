// Computed columns in the engine, on both flavours: their sp_columns rows (type from the
// expression, nullability by SQL Server's rule), syscolumns.iscomputed, the text in syscomments,
// values computed on reading and after a write, sp_helptext of a column, 271 for a write that
// names one, GENERATE around them, and what CREATE TABLE refuses. Answers worked out by hand from
// the fixture below.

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

// Line is a base table; its computed columns come before and after the columns they read.
const char* kFixture = R"(CREATE LOGIN sa WITH PASSWORD = 'sa-pw'
CREATE DATABASE Shop
GO
USE Shop
CREATE TABLE Line (ID int NOT NULL PRIMARY KEY, Qty int NOT NULL, Price decimal(10,2) NOT NULL,
  Total AS Qty * Price, Label AS First + ' ' + Last, First varchar(10) NOT NULL, Last varchar(20) NULL,
  Shown AS ISNULL(Last, 'none'), Code AS (ISNULL(ID * 100, 0)) UNIQUE, Twice AS Qty + Qty)
INSERT INTO Line (ID, Qty, Price, First, Last) VALUES (1, 2, 1.50, 'Ann', 'Lee')
INSERT INTO Line VALUES (2, 3, 2.00, 'Bo', NULL)
GENERATE 3 ROWS INTO Line (ID, Qty, Price, First) VALUES (@n + 10, @n, 1, 'G')
)";

// The 2019 server's table of PERSISTED columns.
const char* kFixture2019 = R"(CREATE TABLE Stock (ID int NOT NULL, Qty int NULL,
  Kept AS Qty * 2 PERSISTED, Sure AS ID * 2 PERSISTED NOT NULL, KeyCol AS ID + 1 PERSISTED NOT NULL PRIMARY KEY)
INSERT INTO Stock (ID, Qty) VALUES (1, 5), (2, NULL)
)";

void testDescribed(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string tag = std::string(f.version) + ": ";
    // NAME, TYPE_NAME, PRECISION, LENGTH, SCALE, NULLABLE, ORDINAL_POSITION, and syscolumns'
    // iscomputed. decimal(10,2) * int is decimal(21,2) (the int as decimal(10,0)); a + of strings
    // adds the lengths; ISNULL takes its first argument's type and is NOT NULL with a constant; Qty
    // + Qty over NOT NULL columns is still nullable.
    const std::vector<Row> expected = {
        {"ID", "int", "10", "4", "0", "0", "1", "0"},
        {"Qty", "int", "10", "4", "0", "0", "2", "0"},
        {"Price", "decimal", "10", "12", "2", "0", "3", "0"},
        {"Total", "decimal", "21", "23", "2", "1", "4", "1"},
        {"Label", "varchar", "31", "31", "<NULL>", "1", "5", "1"},
        {"First", "varchar", "10", "10", "<NULL>", "0", "6", "0"},
        {"Last", "varchar", "20", "20", "<NULL>", "1", "7", "0"},
        {"Shown", "varchar", "20", "20", "<NULL>", "0", "8", "1"},
        {"Code", "int", "10", "4", "0", "0", "9", "1"},
        {"Twice", "int", "10", "4", "0", "1", "10", "1"},
    };
    Capture c = run(s, "sp_columns Line");
    std::vector<Row> got = enginetest::pick(c, {"COLUMN_NAME", "TYPE_NAME", "PRECISION", "LENGTH",
                                                "SCALE", "NULLABLE", "ORDINAL_POSITION"});
    std::vector<Row> computed =
        rowsOf(s, "SELECT iscomputed FROM syscolumns WHERE id = OBJECT_ID('Line') ORDER BY colid");
    for (size_t k = 0; k < got.size() && k < computed.size(); ++k)
        got[k].push_back(computed[k][0]);
    check(got == expected, tag + "sp_columns and iscomputed of Line", show(got));
    check(rowsOf(s, "SELECT COUNT(*) FROM syscolumns WHERE id = OBJECT_ID('Line') AND iscomputed = "
                    "1 AND isnullable = 1")
              == std::vector<Row>{{"3"}},
          tag + "syscolumns.isnullable follows the expression");

    // The text: the table's id, the column's id as number; 2019 decodes it as it decodes checks.
    std::vector<Row> text = rowsOf(
        s,
        "SELECT number, colid, text FROM syscomments WHERE id = OBJECT_ID('Line') ORDER BY number");
    const std::vector<Row> text2000 = {{"4", "1", "(Qty * Price)"},
                                       {"5", "1", "(First + ' ' + Last)"},
                                       {"8", "1", "(ISNULL(Last, 'none'))"},
                                       {"9", "1", "(ISNULL(ID * 100, 0))"},
                                       {"10", "1", "(Qty + Qty)"}};
    const std::vector<Row> text2019 = {{"4", "1", "([Qty]*[Price])"},
                                       {"5", "1", "([First]+' '+[Last])"},
                                       {"8", "1", "(isnull([Last],'none'))"},
                                       {"9", "1", "(isnull([ID]*(100),(0)))"},
                                       {"10", "1", "([Qty]+[Qty])"}};
    check(text == (f.v2019() ? text2019 : text2000), tag + "syscomments holds the definitions",
          show(text));
}

// sp_helptext with a column: the computed column's text; the table alone has none.
void testHelpText(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string tag = std::string(f.version) + ": sp_helptext ";
    struct Case {
        const char* sql;
        std::vector<Row> expected2000;
        std::vector<Row> expected2019;
    };
    const std::vector<Case> cases = {
        {"EXEC sp_helptext 'Line', 'Label'",
         {{"(First + ' ' + Last)"}},
         {{"([First]+' '+[Last])"}}},
        {"EXEC sp_helptext @objname = 'Line', @columnname = 'Code'",
         {{"(ISNULL(ID * 100, 0))"}},
         {{"(isnull([ID]*(100),(0)))"}}},
        {"EXEC sp_helptext 'Line'",
         {{"error 15197", "There is no text for object 'Line'."}},
         {{"error 15197", "There is no text for object 'Line'."}}},
        {"EXEC sp_helptext 'Line', 'Qty'",
         {{"error 15175", "Column 'Qty' is not a computed column."}},
         {{"error 15175", "Column 'Qty' is not a computed column."}}},
    };
    for (const Case& k : cases) {
        const std::vector<Row> got = rowsOf(s, k.sql);
        check(got == (f.v2019() ? k.expected2019 : k.expected2000), tag + k.sql, show(got));
    }
}

void testValues(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string tag = std::string(f.version) + ": ";
    check(
        rowsOf(s, "SELECT ID, Total, Label, Shown, Code, Twice FROM Line WHERE ID < 10 ORDER BY ID")
            == std::vector<Row>{{"1", "3.00", "Ann Lee", "Lee", "100", "4"},
                                {"2", "6.00", "<NULL>", "none", "200", "6"}},
        tag + "the fixture's rows are computed");
    check(rowsOf(s, "SELECT COUNT(*), SUM(Twice) FROM Line WHERE ID > 10")
              == std::vector<Row>{{"3", "12"}},
          tag + "GENERATE leaves them to the server");
    check(rowsOf(s, "SELECT ID FROM Line WHERE Total > 5") == std::vector<Row>{{"2"}},
          tag + "a WHERE reads them");

    struct Write {
        const char* sql;
        int error;
    };
    const std::vector<Write> writes = {
        {"INSERT INTO Line (ID, Qty, Price, First, Total) VALUES (5, 1, 1, 'x', 9)", 271},
        {"UPDATE Line SET Twice = 0 WHERE ID = 1", 271},
        {"INSERT INTO Line VALUES (6, 4, 0.25, 'Cy', 'Doe')", 0},
        {"UPDATE Line SET Qty = 10, Last = NULL WHERE ID = 1", 0},
    };
    for (const Write& w : writes) {
        Capture c = run(s, w.sql);
        check(c.firstError() == w.error, tag + w.sql,
              std::to_string(c.firstError()) + " " + c.errorText());
    }
    Capture named = run(s, writes[0].sql);
    check(named.errorText()
              == "The column \"Total\" cannot be modified because it is either a computed column "
                 "or is the result of a UNION operator.",
          tag + "271's text", named.errorText());
    check(
        rowsOf(s, "SELECT ID, Total, Label, Shown, Twice FROM Line WHERE ID IN (1, 6) ORDER BY ID")
            == std::vector<Row>{{"1", "15.00", "<NULL>", "none", "20"},
                                {"6", "1.00", "Cy Doe", "Doe", "8"}},
        tag + "values follow the written row");
}

void testPersisted(Flavour& f)
{
    ts::Session& s = *f.sa;
    Capture c = run(s, "sp_columns Stock");
    check(enginetest::pick(c, {"COLUMN_NAME", "TYPE_NAME", "NULLABLE"})
              == std::vector<Row>{{"ID", "int", "0"},
                                  {"Qty", "int", "1"},
                                  {"Kept", "int", "1"},
                                  {"Sure", "int", "0"},
                                  {"KeyCol", "int", "0"}},
          "2019: PERSISTED, PERSISTED NOT NULL");
    check(rowsOf(s, "SELECT ID, Kept, Sure, KeyCol FROM Stock ORDER BY ID")
              == std::vector<Row>{{"1", "10", "2", "2"}, {"2", "<NULL>", "4", "3"}},
          "2019: persisted values");
    check(rowsOf(s, "SELECT c.name FROM sysindexkeys k JOIN syscolumns c ON c.id = k.id AND "
                    "c.colid = k.colid "
                    "WHERE k.id = OBJECT_ID('Stock') AND k.indid = 1")
              == std::vector<Row>{{"KeyCol"}},
          "2019: a persisted NOT NULL column as the primary key");
}

void testRefused(Flavour& f)
{
    ts::Session& s = *f.sa;
    const std::string tag = std::string(f.version) + ": CREATE TABLE ";
    struct Case {
        const char* sql;
        const char* text2000; // empty: accepted
        const char* text2019;
    };
    const std::vector<Case> cases = {
        {"CREATE TABLE C1 (a int, c AS a + 1 PERSISTED)", "Incorrect syntax near 'PERSISTED'.", ""},
        {"CREATE TABLE C2 (a int, c AS a + 1 NOT NULL)",
         "Only UNIQUE or PRIMARY KEY constraints are allowed on computed columns.",
         "Only UNIQUE or PRIMARY KEY constraints can be created on computed columns, while CHECK, "
         "FOREIGN KEY, and NOT NULL "
         "constraints require that computed columns also be persisted."},
        {"CREATE TABLE C3 (a int, c AS a + 1 PRIMARY KEY)",
         "Cannot define PRIMARY KEY constraint on nullable column in table 'C3'.",
         "Cannot define PRIMARY KEY constraint on column 'c' in table 'C3'. The computed column "
         "has to be persisted and not nullable."},
        {"CREATE TABLE C4 (a int NOT NULL, c AS ISNULL(a, 0), CONSTRAINT PK_C4 PRIMARY KEY (c))",
         "",
         "Cannot define PRIMARY KEY constraint on column 'c' in table 'C4'. The computed column "
         "has to be persisted and not nullable."},
        {"CREATE TABLE C5 (a int, b AS a + 1, c AS b * 2)",
         "Computed column 'b' in table 'C5' is not allowed to be used in another computed-column "
         "definition.",
         "Computed column 'b' in table 'C5' is not allowed to be used in another computed-column "
         "definition."},
        {"CREATE TABLE C6 (a float, c AS a * 2 UNIQUE)",
         "Cannot create index or statistics on table 'C6' because the computed column 'c' is "
         "imprecise and not persisted.",
         "Cannot create index or statistics on table 'C6' because the computed column 'c' is "
         "imprecise and not persisted."},
        {"CREATE TABLE C7 (a int, c AS a + 1 CHECK (c > 0))",
         "Only UNIQUE or PRIMARY KEY constraints are allowed on computed columns.",
         "Only UNIQUE or PRIMARY KEY constraints can be created on computed columns, while CHECK, "
         "FOREIGN KEY, and NOT NULL "
         "constraints require that computed columns also be persisted."},
        {"CREATE TABLE C8 (a int, c AS nothere + 1)",
         "The computed column 'c' reads an unknown column or an expression this test server cannot "
         "type.",
         "The computed column 'c' reads an unknown column or an expression this test server cannot "
         "type."},
        {"CREATE TABLE C9 (a int, c AS a + 1 DEFAULT 0)",
         "Incorrect syntax near the keyword 'DEFAULT'.",
         "Incorrect syntax near the keyword 'DEFAULT'."},
    };
    for (const Case& k : cases) {
        const std::string want = f.v2019() ? k.text2019 : k.text2000;
        Capture c = run(s, k.sql);
        check(c.errorText() == want, tag + k.sql, c.errorText());
    }
    if (f.v2019()) {
        Capture c = run(s, "CREATE TABLE C10 (a int, c AS DATEPART(year, GETDATE()) PERSISTED)");
        check(c.errorText()
                  == "Computed column 'c' in table 'C10' cannot be persisted because the column is "
                     "non-deterministic.",
              "2019: a non-deterministic PERSISTED column", c.errorText());
    }
    // A new table's catalog rows, and DROP TABLE takes the texts along.
    run(s, "CREATE TABLE Fresh (a int, b AS a * 3)");
    check(rowsOf(s, "SELECT number FROM syscomments WHERE id = OBJECT_ID('Fresh')")
              == std::vector<Row>{{"2"}},
          std::string(f.version) + ": a session's CREATE TABLE writes the text");
    const std::vector<Row> id = rowsOf(s, "SELECT OBJECT_ID('Fresh')");
    run(s, "DROP TABLE Fresh");
    check(rowsOf(s, "SELECT COUNT(*) FROM syscomments WHERE id = " + id[0][0])
              == std::vector<Row>{{"0"}},
          std::string(f.version) + ": DROP TABLE removes it");
}

void testFixtureErrors()
{
    const std::string path = enginetest::writeFixture(
        "/tmp/computed-engine-test-", "CREATE DATABASE D\nGO\nUSE D\nCREATE TABLE T (a int, b AS a "
                                      "+ 1)\nINSERT INTO T (a, b) VALUES (1, 2)\n");
    try {
        ts::createEngine(path, "COMPUTED");
        check(false, "fixture: an INSERT naming a computed column is refused");
    } catch (const ts::FixtureError& e) {
        check(e.line == 5
                  && e.message
                         == "The column \"b\" cannot be modified because it is either a computed "
                            "column or is the result of a UNION operator.",
              "fixture: 271", std::to_string(e.line) + " " + e.message);
    }
    std::remove(path.c_str());
}

} // namespace

int main()
{
    enginetest::forEachFlavour(check, kFixture, kFixture2019, "COMPUTED", "sa-pw", [](Flavour& f) {
        testDescribed(f);
        testHelpText(f);
        testValues(f);
        if (f.v2019())
            testPersisted(f);
        testRefused(f);
    });
    testFixtureErrors();
    return check.finish();
}
