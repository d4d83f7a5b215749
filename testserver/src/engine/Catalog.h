#pragma once
// The in-memory model of the server's logins, databases and objects, built by the fixture loader.
// The SQLite catalog tables (sysobjects, syscolumns, ...) are written from it once loading ends; name
// resolution, OBJECT_ID and sp_columns read it directly. Read-only after loading, so sessions share it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ts {

// Which SQL Server the server is: 2000 (owners are users) or 2019 (tables live in schemas).
enum class ServerVersion { Sql2000, Sql2019 };
// SERVERPROPERTY('ProductVersion'), @@VERSION, @@MICROSOFTVERSION, SERVERPROPERTY('ProductLevel').
const char* productVersion(ServerVersion v);
std::string versionText(ServerVersion v);
long long microsoftVersion(ServerVersion v);
const char* productLevel(ServerVersion v);
// "2000" or "2019"; nullopt for anything else.
std::optional<ServerVersion> parseServerVersion(const std::string& text);
// The version a fixture names on its first line ("-- kelvaro-server-version: 2019"), if it does.
std::optional<ServerVersion> fixtureServerVersion(const std::string& fixtureText);

// A SQL Server column type: base type name in lower case plus its parameters.
struct TypeDesc {
    std::string base;       // int, nvarchar, decimal, ...
    int length = 0;         // characters for char types, bytes for binary types; -1 for max
    int precision = 0;      // decimal/numeric
    int scale = 0;
};

struct ColumnDef {
    std::string name;
    int colid = 0;
    TypeDesc type;
    std::string userType;   // alias type name, empty for a base type
    int xusertype = 0;      // systypes.xusertype
    bool nullable = true;
    bool identity = false;
    long long seed = 1;
    long long increment = 1;
    std::optional<std::string> defaultText;     // "(0)", "(getdate())": as written, one pair of parentheses
    int defaultId = 0;                          // the D object of the default
    // A computed column (name AS expression): its type and nullability come from the expression.
    bool computed = false;
    bool persisted = false;                     // PERSISTED (2005 and later): stored, may be NOT NULL
    std::string computedText;                   // as stored: "(a + b)" on 2000, "([a]+[b])" decoded on 2019
    std::string computedExpression;             // the expression as written
};

struct IndexDef {
    std::string name;
    int indid = 0;
    bool unique = false;
    bool clustered = false;
    bool primaryKey = false;        // enforces a PRIMARY KEY constraint
    bool uniqueConstraint = false;  // enforces a UNIQUE constraint
    bool statistics = false;        // a statistics entry, not an index
    bool autoStatistics = false;    // named _WA_Sys_...
    int constraintId = 0;           // PK/UQ object id
    std::vector<int> colids;
};

struct ForeignKeyDef {
    std::string name;
    int id = 0;
    int refTableId = 0;
    std::vector<int> colids;
    std::vector<int> refColids;
};

struct CheckDef {
    std::string name;
    int id = 0;
    std::string text;       // "(expression as written)"
    int colid = 0;          // column-level check: its column
};

struct TableDef {
    int id = 0;
    std::string name;
    int uid = 1;            // owner
    bool system = false;    // a system table (xtype S)
    bool catalogView = false;   // 2019: a sys. catalog view (sys.schemas): not in sysobjects, named with sys. only
    bool view = false;          // a view (CREATE VIEW): its rows come from a SQLite view of its SELECT
    std::string sqliteName; // where its rows live in SQLite
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;
    std::vector<ForeignKeyDef> foreignKeys;
    std::vector<CheckDef> checks;
    // SELECT permissions by grantee uid: users, roles, public (0). DENY wins over GRANT.
    std::vector<int> grantedUids;
    std::vector<int> deniedUids;
    long long rowCount = 0;
    long long identityLast = 0;
    bool identityUsed = false;
    std::string crdate;
    // An uncommitted CREATE or DROP: the session that made it (see catalogViewer).
    const void* pendingCreate = nullptr;
    const void* pendingDrop = nullptr;

    const ColumnDef* column(const std::string& name) const;
    int nextIndid() const;
    bool hasClusteredIndex() const;    // indid 1 is taken
};

struct UserDef {
    int uid = 0;
    std::string name;
    std::string login;      // empty: no login (guest)
    bool hasDbAccess = true;
    std::vector<int> roles; // fixed database roles it is a member of (sp_addrolemember)
    // 2019: the schema of its unqualified names (dbo unless CREATE USER names one; empty for
    // INFORMATION_SCHEMA and sys). It need not exist: names then resolve in dbo.
    std::string defaultSchema = "dbo";
};

// A schema of a 2019-flavour database: objects' uid is its id. The owner is a user or role.
struct SchemaDef {
    int id = 0;
    std::string name;
    int ownerUid = 1;
};
constexpr int kSchemaDbo = 1;
constexpr int kSchemaSys = 4;

// The roles every database has: public (uid 0) and the fixed database roles, SQL Server 2000 numbering.
struct RoleInfo {
    int uid;
    const char* name;
};
const std::vector<RoleInfo>& databaseRoles();
const RoleInfo* databaseRole(const std::string& name);
constexpr int kRoleDbOwner = 16384;
constexpr int kRoleDataReader = 16390;
constexpr int kRoleDenyDataReader = 16392;

struct UserTypeDef {
    std::string name;
    TypeDesc type;
    bool nullable = true;
    int xusertype = 0;
    int uid = 1;
};

// Every row of sysobjects: tables, constraints, views, procedures, functions and triggers.
struct ObjectRef {
    int id = 0;
    std::string name;
    int uid = 1;
    std::string xtype;      // "U", "S", "PK", "UQ", "F", "C", "D", "V", "P", "FN", "IF", "TF", "TR"
    int parent = 0;             // a constraint's or trigger's table
    TableDef* table = nullptr;  // for U, S and V objects
    const void* pendingCreate = nullptr;    // as TableDef's
    const void* pendingDrop = nullptr;
};

// A database's objects in order of creation, with an index by id and one by case-folded name kept
// in step with every change, so that OBJECT_ID, INDEX_COL and the rest cost the same on a database
// of ten tables or of a hundred thousand. An object's id, name and owner do not change once it is
// in the list (its pending marks may).
class ObjectList {
public:
    using iterator = std::vector<ObjectRef>::iterator;
    using const_iterator = std::vector<ObjectRef>::const_iterator;

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    ObjectRef& operator[](size_t k) { return m_items[k]; }
    const ObjectRef& operator[](size_t k) const { return m_items[k]; }
    ObjectRef& back() { return m_items.back(); }

    void push_back(ObjectRef o);
    // Shrinks to the first n objects.
    void resize(size_t n);
    iterator erase(iterator first, iterator last);

    // The objects of this id, or of this name (compared as nameEq does), visible or not.
    template <typename F> void forId(int id, F&& f) const
    {
        for (auto [k, end] = m_byId.equal_range(id); k != end; ++k)
            f(m_items[k->second]);
    }
    template <typename F> void forName(const std::string& name, F&& f) const
    {
        for (auto [k, end] = m_byName.equal_range(foldedKey(name)); k != end; ++k)
            f(m_items[k->second]);
    }

private:
    static std::string foldedKey(const std::string& name);
    void index(size_t k);
    void unindex(size_t k);

    std::vector<ObjectRef> m_items;
    std::unordered_multimap<int, size_t> m_byId;
    std::unordered_multimap<std::string, size_t> m_byName;
};

// The session whose view of the catalog the running thread has: a table or object created by an
// open transaction is seen only by its session, one dropped by an open transaction by every other
// session. Lookups through DatabaseDef skip what the viewer may not see.
void setCatalogViewer(const void* session);
const void* catalogViewer();
bool catalogVisible(const void* pendingCreate, const void* pendingDrop);
inline bool isVisible(const TableDef& t) { return catalogVisible(t.pendingCreate, t.pendingDrop); }
inline bool isVisible(const ObjectRef& o) { return catalogVisible(o.pendingCreate, o.pendingDrop); }

struct DatabaseDef {
    int dbid = 0;
    std::string name;
    std::string crdate;
    std::vector<UserDef> users;
    std::vector<UserTypeDef> types;
    std::vector<std::unique_ptr<TableDef>> tables;
    ObjectList objects;
    // Tables dropped, or created and rolled back: kept, since a statement of another session that
    // waits for a lock may still hold a pointer to one.
    std::vector<std::unique_ptr<TableDef>> retired;
    int nextObjectId = 0;
    int nextUid = 5;
    // 2019 flavour: objects belong to schemas (their uid is a schema id), not to users.
    bool schemas = false;
    std::vector<SchemaDef> schemaList;
    int nextSchemaId = 5;

    const UserDef* user(const std::string& name) const;
    const UserDef* userById(int uid) const;
    const UserDef* userForLogin(const std::string& login) const;
    const UserTypeDef* type(const std::string& name) const;
    const ObjectRef* object(int id) const;
    const ObjectRef* objectByName(const std::string& name, int uid) const;
    TableDef* table(const std::string& name, int uid) const;
    TableDef* tableById(int id) const;
    int allocateId();
    // Takes back what a failed creation put into the model after there were `tables` tables and
    // `objects` objects; its tables go to `retired`.
    void forgetAdded(size_t tables, size_t objects);
    std::string catalogTable(const std::string& sysName) const; // SQLite name of a system table
    // Whether user `uid` may SELECT from `t`: sysadmin, dbo and the owner always; others through a
    // GRANT to them, one of their roles or public, or db_owner/db_datareader, unless a DENY says no.
    bool canSelect(const TableDef& t, int uid, bool sysadmin) const;

    const SchemaDef* schema(const std::string& name) const;
    const SchemaDef* schemaById(int id) const;
    // Owners as objects name them: users on 2000, schemas on 2019.
    std::optional<int> ownerId(const std::string& name) const;
    std::string ownerName(int id) const;
    // The owner of user `uid`'s unqualified names: itself on 2000, its default schema on 2019.
    int defaultOwnerOf(int uid) const;
    // The user (or role) who owns objects of owner `id`: the owner itself on 2000, the schema's owner on 2019.
    int principalOf(int ownerId) const;
    // Where the system tables live: dbo on 2000, sys on 2019.
    int systemOwner() const { return schemas ? kSchemaSys : 1; }
};

struct LoginDef {
    std::string name;
    std::string password;
    std::string defaultDb = "master";
    std::string sid;        // raw bytes
    bool sysadmin = false;
    bool windows = false;   // CREATE LOGIN ... FROM WINDOWS: no password, integrated logins only
};

struct Catalog {
    ServerVersion version = ServerVersion::Sql2000;
    std::vector<LoginDef> logins;
    std::vector<std::unique_ptr<DatabaseDef>> databases;

    DatabaseDef* database(const std::string& name) const;
    DatabaseDef* databaseById(int dbid) const;
    const LoginDef* login(const std::string& name) const;
};

// The names of the per-database system tables the catalog writes.
const std::vector<std::string>& systemTableNames();
bool isSystemTableName(const std::string& name);

// Facts about base types, SQL Server 2000 numbering.
struct BaseTypeInfo {
    const char* name;
    int xtype;
    int usertype;       // systypes.usertype of the base type
    int length;         // storage bytes, 0 = from the declaration
    int prec;
    int scale;          // -1 = NULL
    bool variable;
    bool hasLength;     // takes (n)
    bool hasPrecision;  // takes (p[, s])
};
const BaseTypeInfo* baseTypeInfo(const std::string& base);
const std::vector<BaseTypeInfo>& baseTypes();
bool isCharType(const std::string& base);       // char, varchar, text and the n-types
bool isNationalType(const std::string& base);   // nchar, nvarchar, ntext
bool isBinaryType(const std::string& base);     // binary, varbinary, image
bool isLobType(const std::string& base);        // text, ntext, image
int storageLength(const TypeDesc& t);           // syscolumns.length in bytes
std::string typeDeclaration(const TypeDesc& t); // "nvarchar(50)", "decimal(10,2)", "int"

} // namespace ts
