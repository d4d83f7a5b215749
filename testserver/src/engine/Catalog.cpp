#include "engine/Catalog.h"

#include "engine/Lexer.h"

#include <algorithm>

namespace ts {

namespace {
thread_local const void* t_viewer = nullptr;
} // namespace

void setCatalogViewer(const void* session) { t_viewer = session; }

const void* catalogViewer() { return t_viewer; }

bool catalogVisible(const void* pendingCreate, const void* pendingDrop)
{
    if (pendingCreate && pendingCreate != t_viewer)
        return false;
    return !(pendingDrop && pendingDrop == t_viewer);
}

const char* productVersion(ServerVersion v)
{
    return v == ServerVersion::Sql2019 ? "15.0.2000.5" : "8.00.2039";
}

// The forms SQL Server 2000 SP4 and SQL Server 2019 RTM answer, on the hosts they are usually
// shown on: the test server runs no Windows, but a client that parses the text meets real ones.
std::string versionText(ServerVersion v)
{
    if (v == ServerVersion::Sql2019)
        return "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n"
               "\tSep 24 2019 13:48:23 \n"
               "\tCopyright (C) 2019 Microsoft Corporation\n"
               "\tDeveloper Edition (64-bit) on Windows Server 2019 Standard 10.0 <X64> (Build 17763: ) (Hypervisor)\n";
    return "Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n"
           "\tMay  3 2005 23:18:38 \n"
           "\tCopyright (c) 1988-2003 Microsoft Corporation\n"
           "\tDeveloper Edition on Windows NT 5.2 (Build 3790: Service Pack 2)\n";
}

// major * 2^24 + minor * 2^16 + build.
long long microsoftVersion(ServerVersion v)
{
    return v == ServerVersion::Sql2019 ? (15LL << 24) + 2000 : (8LL << 24) + 2039;
}

const char* productLevel(ServerVersion v) { return v == ServerVersion::Sql2019 ? "RTM" : "SP4"; }

std::optional<ServerVersion> parseServerVersion(const std::string& text)
{
    if (text == "2000") return ServerVersion::Sql2000;
    if (text == "2019") return ServerVersion::Sql2019;
    return std::nullopt;
}

std::optional<ServerVersion> fixtureServerVersion(const std::string& fixtureText)
{
    size_t start = fixtureText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string line = fixtureText.substr(start, fixtureText.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    static const std::string tag = "-- kelvaro-server-version:";
    if (line.compare(0, tag.size(), tag) != 0) return std::nullopt;
    std::string v = line.substr(tag.size());
    v.erase(0, v.find_first_not_of(" \t"));
    v.erase(v.find_last_not_of(" \t") + 1);
    return parseServerVersion(v);
}

const ColumnDef* TableDef::column(const std::string& n) const
{
    for (const ColumnDef& c : columns)
        if (nameEq(c.name, n))
            return &c;
    return nullptr;
}

bool TableDef::hasClusteredIndex() const
{
    for (const IndexDef& i : indexes)
        if (i.indid == 1)
            return true;
    return false;
}

int TableDef::nextIndid() const
{
    int next = 2;
    for (const IndexDef& i : indexes)
        if (i.indid >= next && i.indid < 255)
            next = i.indid + 1;
    return next;
}

const UserDef* DatabaseDef::user(const std::string& n) const
{
    for (const UserDef& u : users)
        if (nameEq(u.name, n))
            return &u;
    return nullptr;
}

const UserDef* DatabaseDef::userById(int uid) const
{
    for (const UserDef& u : users)
        if (u.uid == uid)
            return &u;
    return nullptr;
}

const UserDef* DatabaseDef::userForLogin(const std::string& login) const
{
    for (const UserDef& u : users)
        if (!u.login.empty() && nameEq(u.login, login))
            return &u;
    return nullptr;
}

const UserTypeDef* DatabaseDef::type(const std::string& n) const
{
    for (const UserTypeDef& t : types)
        if (nameEq(t.name, n))
            return &t;
    return nullptr;
}

std::string ObjectList::foldedKey(const std::string& name) { return foldCase(name); }

void ObjectList::index(size_t k)
{
    m_byId.emplace(m_items[k].id, k);
    m_byName.emplace(foldedKey(m_items[k].name), k);
}

void ObjectList::unindex(size_t k)
{
    auto drop = [k](auto& map, const auto& key) {
        for (auto [at, end] = map.equal_range(key); at != end; ++at)
            if (at->second == k) {
                map.erase(at);
                return;
            }
    };
    drop(m_byId, m_items[k].id);
    drop(m_byName, foldedKey(m_items[k].name));
}

void ObjectList::push_back(ObjectRef o)
{
    m_items.push_back(std::move(o));
    index(m_items.size() - 1);
}

void ObjectList::resize(size_t n)
{
    for (size_t k = n; k < m_items.size(); ++k)
        unindex(k);
    if (n < m_items.size())
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(n), m_items.end());
}

ObjectList::iterator ObjectList::erase(iterator first, iterator last)
{
    // Positions after the gap move, and std::remove_if has moved objects already: index them all
    // anew (a dropped table's commit or a rolled-back creation, not a lookup).
    const auto at = first - m_items.begin();
    m_items.erase(first, last);
    m_byId.clear();
    m_byName.clear();
    for (size_t k = 0; k < m_items.size(); ++k)
        index(k);
    return m_items.begin() + at;
}

const ObjectRef* DatabaseDef::object(int id) const
{
    const ObjectRef* found = nullptr;
    objects.forId(id, [&](const ObjectRef& o) {
        if (isVisible(o) && (!found || &o < found))   // the first made, as in sysobjects' order
            found = &o;
    });
    return found;
}

const ObjectRef* DatabaseDef::objectByName(const std::string& n, int uid) const
{
    const ObjectRef* found = nullptr;
    objects.forName(n, [&](const ObjectRef& o) {
        if (o.uid == uid && isVisible(o) && (!found || &o < found))
            found = &o;
    });
    return found;
}

// Every table has its object (catalog views too, which sysobjects leaves out): found through it.
TableDef* DatabaseDef::table(const std::string& n, int uid) const
{
    const ObjectRef* found = nullptr;
    objects.forName(n, [&](const ObjectRef& o) {
        if (o.table && o.table->uid == uid && isVisible(*o.table) && (!found || &o < found))
            found = &o;
    });
    return found ? found->table : nullptr;
}

TableDef* DatabaseDef::tableById(int id) const
{
    const ObjectRef* found = nullptr;
    objects.forId(id, [&](const ObjectRef& o) {
        if (o.table && isVisible(*o.table) && (!found || &o < found))
            found = &o;
    });
    return found ? found->table : nullptr;
}

int DatabaseDef::allocateId()
{
    // Object ids spread over the int range the way a real server's look, but stay unique and stable.
    int id = 1977058079 - nextObjectId * 15997;
    ++nextObjectId;
    return id;
}

void DatabaseDef::forgetAdded(size_t tableCount, size_t objectCount)
{
    while (tables.size() > tableCount) {
        retired.push_back(std::move(tables.back()));
        tables.pop_back();
    }
    objects.resize(objectCount);
}

std::string DatabaseDef::catalogTable(const std::string& sysName) const
{
    return "c" + std::to_string(dbid) + "_" + sysName;
}

const SchemaDef* DatabaseDef::schema(const std::string& n) const
{
    for (const SchemaDef& s : schemaList)
        if (nameEq(s.name, n))
            return &s;
    return nullptr;
}

const SchemaDef* DatabaseDef::schemaById(int id) const
{
    for (const SchemaDef& s : schemaList)
        if (s.id == id)
            return &s;
    return nullptr;
}

std::optional<int> DatabaseDef::ownerId(const std::string& n) const
{
    if (schemas) {
        if (const SchemaDef* s = schema(n)) return s->id;
        return std::nullopt;
    }
    if (const UserDef* u = user(n)) return u->uid;
    return std::nullopt;
}

std::string DatabaseDef::ownerName(int id) const
{
    if (schemas) {
        const SchemaDef* s = schemaById(id);
        return s ? s->name : std::string("dbo");
    }
    const UserDef* u = userById(id);
    return u ? u->name : std::string("dbo");
}

int DatabaseDef::defaultOwnerOf(int uid) const
{
    if (!schemas) return uid;
    const UserDef* u = userById(uid);
    const SchemaDef* s = u ? schema(u->defaultSchema) : nullptr;
    return s ? s->id : kSchemaDbo;
}

int DatabaseDef::principalOf(int id) const
{
    if (!schemas) return id;
    const SchemaDef* s = schemaById(id);
    return s ? s->ownerUid : 1;
}

bool DatabaseDef::canSelect(const TableDef& t, int uid, bool sysadmin) const
{
    if (sysadmin || uid == 1 || uid == principalOf(t.uid))
        return true;
    std::vector<int> principals = {uid, 0};
    if (const UserDef* u = userById(uid))
        principals.insert(principals.end(), u->roles.begin(), u->roles.end());
    auto holds = [&](const std::vector<int>& list) {
        for (int p : principals)
            if (std::find(list.begin(), list.end(), p) != list.end())
                return true;
        return false;
    };
    auto member = [&](int role) { return std::find(principals.begin(), principals.end(), role) != principals.end(); };
    if (holds(t.deniedUids) || member(kRoleDenyDataReader))
        return false;
    // public may read the system tables, as a fresh database grants it.
    return t.system || holds(t.grantedUids) || member(kRoleDbOwner) || member(kRoleDataReader);
}

const std::vector<RoleInfo>& databaseRoles()
{
    static const std::vector<RoleInfo> roles = {
        {0, "public"}, {16384, "db_owner"}, {16385, "db_accessadmin"}, {16386, "db_securityadmin"},
        {16387, "db_ddladmin"}, {16389, "db_backupoperator"}, {16390, "db_datareader"},
        {16391, "db_datawriter"}, {16392, "db_denydatareader"}, {16393, "db_denydatawriter"}};
    return roles;
}

const RoleInfo* databaseRole(const std::string& n)
{
    for (const RoleInfo& r : databaseRoles())
        if (nameEq(r.name, n))
            return &r;
    return nullptr;
}

DatabaseDef* Catalog::database(const std::string& n) const
{
    for (const auto& d : databases)
        if (nameEq(d->name, n))
            return d.get();
    return nullptr;
}

DatabaseDef* Catalog::databaseById(int dbid) const
{
    for (const auto& d : databases)
        if (d->dbid == dbid)
            return d.get();
    return nullptr;
}

const LoginDef* Catalog::login(const std::string& n) const
{
    for (const LoginDef& l : logins)
        if (nameEq(l.name, n))
            return &l;
    return nullptr;
}

const std::vector<std::string>& systemTableNames()
{
    static const std::vector<std::string> names = {
        "sysobjects", "syscolumns", "systypes", "sysindexes", "sysindexkeys",
        "sysforeignkeys", "sysreferences", "syscomments", "sysusers"};
    return names;
}

bool isSystemTableName(const std::string& n)
{
    for (const std::string& s : systemTableNames())
        if (nameEq(s, n))
            return true;
    return false;
}

const std::vector<BaseTypeInfo>& baseTypes()
{
    //                         name  xtype usertype length prec scale variable hasLength hasPrecision
    static const std::vector<BaseTypeInfo> types = {
        {"image", 34, 20, 16, 0, -1, false, false, false},
        {"text", 35, 19, 16, 0, -1, false, false, false},
        {"uniqueidentifier", 36, 0, 16, 36, -1, false, false, false},
        {"tinyint", 48, 5, 1, 3, 0, false, false, false},
        {"smallint", 52, 6, 2, 5, 0, false, false, false},
        {"int", 56, 7, 4, 10, 0, false, false, false},
        {"smalldatetime", 58, 22, 4, 16, 0, false, false, false},
        {"real", 59, 23, 4, 24, -1, false, false, false},
        {"money", 60, 11, 8, 19, 4, false, false, false},
        {"datetime", 61, 12, 8, 23, 3, false, false, false},
        {"float", 62, 8, 8, 53, -1, false, false, false},
        {"ntext", 99, 0, 16, 0, -1, false, false, false},
        {"bit", 104, 16, 1, 1, 0, false, false, false},
        {"decimal", 106, 24, 17, 38, 38, false, false, true},
        {"numeric", 108, 10, 17, 38, 38, false, false, true},
        {"smallmoney", 122, 21, 4, 10, 4, false, false, false},
        {"bigint", 127, 0, 8, 19, 0, false, false, false},
        {"varbinary", 165, 4, 8000, 8000, -1, true, true, false},
        {"varchar", 167, 2, 8000, 8000, -1, true, true, false},
        {"binary", 173, 3, 8000, 8000, -1, false, true, false},
        {"char", 175, 1, 8000, 8000, -1, false, true, false},
        {"timestamp", 189, 80, 8, 8, -1, false, false, false},
        {"nvarchar", 231, 0, 8000, 4000, -1, true, true, false},
        {"nchar", 239, 0, 8000, 4000, -1, false, true, false},
    };
    return types;
}

const BaseTypeInfo* baseTypeInfo(const std::string& base)
{
    for (const BaseTypeInfo& b : baseTypes())
        if (base == b.name)
            return &b;
    return nullptr;
}

bool isCharType(const std::string& b)
{
    return b == "char" || b == "varchar" || b == "text" || isNationalType(b);
}

bool isNationalType(const std::string& b)
{
    return b == "nchar" || b == "nvarchar" || b == "ntext";
}

bool isBinaryType(const std::string& b)
{
    return b == "binary" || b == "varbinary" || b == "image" || b == "timestamp";
}

bool isLobType(const std::string& b)
{
    return b == "text" || b == "ntext" || b == "image";
}

int storageLength(const TypeDesc& t)
{
    const BaseTypeInfo* info = baseTypeInfo(t.base);
    if (!info)
        return 0;
    if (info->hasLength) {
        if (t.length < 0)
            return -1;
        return isNationalType(t.base) ? 2 * t.length : t.length;
    }
    if (info->hasPrecision) {
        int p = t.precision;
        return p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
    }
    return info->length;
}

// SQLite takes only numbers in a declared type: max is written as 2147483647 and read back as max.
std::string typeDeclaration(const TypeDesc& t)
{
    const BaseTypeInfo* info = baseTypeInfo(t.base);
    if (info && info->hasLength)
        return t.base + "(" + (t.length < 0 ? std::string("2147483647") : std::to_string(t.length)) + ")";
    if (info && info->hasPrecision)
        return t.base + "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    return t.base;
}

} // namespace ts
