#pragma once
// Views, procedures, functions and triggers in the catalog: their sysobjects and syscomments rows
// (a view's syscolumns too, and its rows through a SQLite view of its translated SELECT), the table
// behind sys.sql_modules, and on the 2019 flavour the catalog views sys.objects, sys.views,
// sys.procedures, sys.triggers and sys.sql_modules as SQLite views over them, so that they follow
// every CREATE, DROP and rollback by themselves.

#include "engine/Catalog.h"
#include "engine/ModuleDefinition.h"
#include "engine/Translator.h"

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace ts {

class ModuleCatalog {
public:
    // SQLite statements a new database needs: the module table (both flavours) and, on 2019, the
    // catalog views in place of the tables the catalog script declared for them.
    static std::string setupSql(const DatabaseDef& d);

    // Makes module `m` in `d`: `text` is the whole batch as the client sent it, `toks` its tokens;
    // an unqualified name belongs to `ownerUid`. `pending` is the creating session while its
    // transaction is open (nullptr: committed at once). Returns the new object. Throws SqlError.
    static ObjectRef& create(Catalog& catalog, DatabaseDef& d, sqlite3* db,
                             const std::vector<Token>& toks, const ModuleDefinition& m,
                             const std::string& text, int ownerUid, const NameContext& names,
                             const std::string& crdate, const void* pending);
    // Deletes the catalog rows of module `o` (and a view's SQLite view). Throws SqlError.
    static void drop(sqlite3* db, const DatabaseDef& d, const ObjectRef& o);
    // sysobjects.deltrig, instrig and updtrig of table `tableId` (0: of every table) from its
    // triggers.
    static void refreshTriggerColumns(sqlite3* db, const DatabaseDef& d, int tableId);
    // Whether `o` is a module of the kind DROP `kind` drops.
    static bool isKind(const ObjectRef& o, const std::string& kind);
    // "table", "view", "procedure", "function", "trigger" or "" for what `o` is.
    static std::string kindWordOf(const ObjectRef& o);
};

// OBJECT_DEFINITION(id): the text of a module or constraint, NULL when encrypted or none.
void fnObjectDefinition(sqlite3_context* c, int argc, sqlite3_value** a);

} // namespace ts
