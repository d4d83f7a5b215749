// The session's CREATE and DROP of views, procedures, functions and triggers. They change the
// catalog as CREATE TABLE and DROP TABLE do (SessionDdl.cpp): inside the session's transaction, or
// committed at once when none is open; a rollback or a dropped connection undoes them.

#include "engine/SessionImpl.h"

#include "engine/Grammar.h"
#include "engine/ModuleCatalog.h"
#include "engine/ModuleDefinition.h"
#include "engine/Values.h"

namespace ts {

namespace {

// Who may create modules, and drop anyone's: sysadmin, dbo, db_owner and db_ddladmin.
bool mayCreateModules(const DatabaseDef& db, int uid, bool sysadmin)
{
    if (sysadmin || uid == 1)
        return true;
    constexpr int kRoleDdlAdmin = 16387;
    if (const UserDef* u = db.userById(uid))
        for (int r : u->roles)
            if (r == kRoleDbOwner || r == kRoleDdlAdmin)
                return true;
    return false;
}

SqlError syntaxAt(const std::vector<Token>& t, size_t i, size_t e)
{
    const Token& k = i < e ? t[i] : t[e - 1];
    if (k.kind == TokKind::Word && isReservedWord(k))
        return SqlError{156, 15, "Incorrect syntax near the keyword '" + k.text + "'."};
    return SqlError{102, 15, "Incorrect syntax near '" + k.text + "'."};
}

} // namespace

void SessionImpl::runModuleBatch(const std::string& sql, const std::vector<Token>& t, Out& out)
{
    const ModuleDefinition m = parseModuleDefinition(t, 0, t.size() - 1);
    DatabaseDef& d = const_cast<DatabaseDef&>(*m_fn.names.db);
    const int uid = m_fn.names.uidIn(d);
    if (!mayCreateModules(d, uid, m_fn.names.sysadmin)) {
        if (m.xtype == "TR")
            throw SqlError{1088, 16,
                           "Cannot find the object \"" + m.tableWritten
                               + "\" because it does not exist or you do not have permissions.",
                           10};
        throw SqlError{262, 14,
                       "CREATE " + m.kind + " permission denied in database '" + d.name + "'.", 1};
    }
    runDdlStatement([&] {
        const CatalogExclusive lock(*this);
        const size_t tables = d.tables.size();
        const size_t objects = d.objects.size();
        try {
            // The text is the batch as the client sent it: SQL Server keeps comments before CREATE
            // too.
            ObjectRef& o =
                ModuleCatalog::create(writableCatalog(), d, m_db, t, m, sql, d.defaultOwnerOf(uid),
                                      m_fn.names, currentDateTime(), this);
            m_ddl.push_back(DdlChange{&d, o.table, true, m_savepoints.size(), o.id});
        } catch (...) {
            d.forgetAdded(tables, objects);
            throw;
        }
    }, out);
}

void SessionImpl::runModuleDrop(const std::vector<Token>& t, size_t b, size_t e, Out& out)
{
    // DROP VIEW | PROC[EDURE] | FUNCTION | TRIGGER [IF EXISTS] name [, name ...]
    std::string kind;
    isModuleDrop(t, b, &kind);
    const DatabaseDef& db = *m_fn.names.db;
    size_t i = b + 2;
    bool ifExists = false;
    if (i + 1 < e && t[i].isWord("IF") && t[i + 1].isWord("EXISTS")) {
        // DROP ... IF EXISTS came with SQL Server 2016.
        if (!db.schemas)
            throw syntaxAt(t, i, e);
        ifExists = true;
        i += 2;
    }
    std::vector<std::pair<std::vector<std::string>, std::string>> names;
    while (true) {
        std::string written;
        std::vector<std::string> parts = nameParts(t, i, e, written);
        if (parts.empty() || parts.size() > 3 || parts.back().empty())
            throw syntaxAt(t, i, e);
        names.emplace_back(std::move(parts), written);
        if (i < e && t[i].isOp(",")) {
            ++i;
            continue;
        }
        break;
    }
    if (i < e && !t[i].isOp(";"))
        throw syntaxAt(t, i, e);
    std::string word = kind == "PROCEDURE"  ? "procedure"
                       : kind == "VIEW"     ? "view"
                       : kind == "FUNCTION" ? "function"
                                            : "trigger";
    runDdlStatement([&] {
        for (const auto& [parts, written] : names) {
            const DatabaseDef* where = nullptr;
            const ObjectRef* o = resolveObject(m_fn.names, parts, &where, nullptr);
            const int uid = m_fn.names.uidIn(db);
            if (o && where == &db && !ModuleCatalog::isKind(*o, kind)
                && !ModuleCatalog::kindWordOf(*o).empty()) {
                const std::string other = ModuleCatalog::kindWordOf(*o);
                throw SqlError{3705, 16,
                               "Cannot use DROP " + kind + " with '" + written + "' because '"
                                   + written + "' is a " + other + ". Use DROP " + upper(other)
                                   + ".",
                               1};
            }
            if (!o || where != &db || !ModuleCatalog::isKind(*o, kind)
                || !(db.principalOf(o->uid) == uid
                     || mayCreateModules(db, uid, m_fn.names.sysadmin))) {
                if (ifExists)
                    continue;
                throw SqlError{3701, 11,
                               "Cannot drop the " + word + " '" + written
                                   + "', because it does not exist or you do not have permission.",
                               5};
            }
            DatabaseDef& d = const_cast<DatabaseDef&>(db);
            const CatalogExclusive lock(*this);
            const int id = o->id;
            TableDef* view = o->table;
            ModuleCatalog::drop(m_db, d, *o);
            if (view)
                view->pendingDrop = this;
            for (ObjectRef& x : d.objects)
                if (x.id == id || x.parent == id)
                    x.pendingDrop = this;
            m_ddl.push_back(DdlChange{&d, view, false, m_savepoints.size(), id});
        }
    }, out);
}

} // namespace ts
