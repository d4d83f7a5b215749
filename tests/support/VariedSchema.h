#pragma once
// A generated database for tests that compare catalog readings: columns of every type the test
// server takes on its flavour (synonyms too), alias types nullable and not, identities of the
// integer types and of decimal and numeric, several owners (users on 2000, schemas on 2019), the
// same table name under two owners and one differing only in case, primary keys of one to three
// columns, tables without a key, unique constraints, foreign keys of one to three columns (to a
// primary or a unique key, across owners, to the table itself, a column in two of them), and
// names that need quoting (blanks, ] ' " _ % [, keywords, a leading digit, é ß Cyrillic Greek).
// Drawn from a seed, so a failure is repeatable:
//
//     const test::VariedDatabase db = test::variedDatabase(2019, 7);   // what was generated
//     file.write(test::variedSchemaFixture(2019, 7).toUtf8());         // the same, as a script
//
// Each column carries what SQL Server's sp_columns reports for it (TYPE_NAME, PRECISION, LENGTH,
// NULLABLE), worked out from the documented rules (sp_columns' page and procedure text, ODBC's
// column size and transfer octet length: the identity suffix, alias types by their own name,
// n-types in bytes), never from a server's answer. Computed columns (integer arithmetic, string
// concatenation, ISNULL with a constant, on 2019 PERSISTED ones) have the type of their expression
// (data type precedence; a concatenation as long as its parts together) and CREATE TABLE's
// nullability rule for them: nullable even over NOT NULL columns, except ISNULL with a constant and
// PERSISTED NOT NULL. Where the sources leave a value open (bigint's
// LENGTH, float's and real's PRECISION, the max types' 2000 form) the believed value is kept and
// marked undocumented, so that tests leave it alone.
//
// The script: login sa with password VariedPassword, one database VariedDatabaseName. The
// generator only draws from its own std::mt19937 through plain modulo, so a seed gives the same
// schema with every standard library.

#include "core/odbc/SqlQuote.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <random>
#include <vector>

namespace kelvaro::test {

inline const QString VariedDatabaseName = QStringLiteral("Varied");
inline const QString VariedPassword = QStringLiteral("Varied-sa-1");

struct VariedColumn {
    QString name;
    QString typeSql; // as the script writes the type: "dec(12,3)", "[Phone Number]", "integer"
    QString baseType; // SQL Server's base type: "decimal", "nvarchar", "timestamp", ...
    int size = 0; // characters or bytes of the sized types, -1 for max
    int precision = 0; // decimal and numeric
    int scale = 0;
    QString aliasType; // the alias type's name; "sysname" for sysname; empty for a base type
    bool identity = false;
    QString nullSpec; // "NULL", "NOT NULL" or empty, as the script writes it
    QString computedSql; // a computed column's expression as the script writes it; empty: stored
    QString computedForm; // its kind, for the coverage check: "arithmetic", "isnull", ...
    bool persisted = false; // PERSISTED, 2019 only

    // What sp_columns reports.
    QString typeName;
    qint64 spPrecision = 0;
    qint64 spLength = 0;
    bool nullable = true;
    bool typeNameDocumented = true;
    bool precisionDocumented = true;
    bool lengthDocumented = true;
};

struct VariedKey {
    QString name; // empty: the server names it
    QStringList columns; // in key order
};

struct VariedForeignKey {
    QString name; // empty: the server names it
    QStringList columns;
    QString refOwner;
    QString refTable;
    QStringList refColumns; // always filled, also when the script leaves them out
    bool refColumnsWritten = true; // false: "REFERENCES t" alone, meaning its primary key
    bool viaAlterTable = false; // added after all tables by ALTER TABLE ... ADD
};

struct VariedTable {
    QString owner;
    QString name;
    QList<VariedColumn> columns;
    VariedKey primaryKey; // no columns: the table has none
    bool primaryKeyInline = false; // written as the column's own PRIMARY KEY
    QString primaryKeyCluster; // "", "CLUSTERED" or "NONCLUSTERED"
    QList<VariedKey> uniques;
    QList<VariedForeignKey> foreignKeys;

    const VariedColumn* column(const QString& n) const
    {
        for (const VariedColumn& c : columns)
            if (c.name == n)
                return &c;
        return nullptr;
    }
};

struct VariedAliasType {
    QString name;
    QString baseSql; // "varchar(24)"
    bool notNull = false;
};

struct VariedDatabase {
    int version = 2000;
    quint32 seed = 0;
    QStringList owners; // dbo first; users (2000) or schemas (2019) to create, apart from dbo
    QList<VariedAliasType> aliasTypes;
    std::vector<VariedTable> tables;
};

namespace varied_detail {

class Draw {
public:
    explicit Draw(quint32 seed) : m_rng(seed) { }
    int upTo(int n) { return n <= 1 ? 0 : int(m_rng() % quint32(n)); } // 0..n-1
    int between(int lo, int hi) { return lo + upTo(hi - lo + 1); }
    bool chance(int percent) { return upTo(100) < percent; }
    template <typename T> const T& of(const QList<T>& list)
    {
        return list.at(upTo(int(list.size())));
    }

private:
    std::mt19937 m_rng;
};

// A column type as the script may write it. "%1" stands for the size, "%1,%2" for precision and
// scale.
struct Kind {
    QString spelling; // "varchar(%1)", "national char varying(%1)", "dec(%1,%2)", "int"
    QString base;
    bool keyable; // may stand in a primary, unique or foreign key here
    int version = 2000; // the first flavour that has it
};

inline const QList<Kind>& kinds()
{
    static const QList<Kind> all = {
        {QStringLiteral("char(%1)"), QStringLiteral("char"), true},
        {QStringLiteral("character(%1)"), QStringLiteral("char"), true},
        {QStringLiteral("varchar(%1)"), QStringLiteral("varchar"), true},
        {QStringLiteral("char varying(%1)"), QStringLiteral("varchar"), true},
        {QStringLiteral("nchar(%1)"), QStringLiteral("nchar"), true},
        {QStringLiteral("national character(%1)"), QStringLiteral("nchar"), true},
        {QStringLiteral("nvarchar(%1)"), QStringLiteral("nvarchar"), true},
        {QStringLiteral("national char varying(%1)"), QStringLiteral("nvarchar"), true},
        {QStringLiteral("varchar(max)"), QStringLiteral("varchar"), false, 2019},
        {QStringLiteral("nvarchar(max)"), QStringLiteral("nvarchar"), false, 2019},
        {QStringLiteral("varbinary(max)"), QStringLiteral("varbinary"), false, 2019},
        {QStringLiteral("text"), QStringLiteral("text"), false},
        {QStringLiteral("ntext"), QStringLiteral("ntext"), false},
        {QStringLiteral("image"), QStringLiteral("image"), false},
        {QStringLiteral("binary(%1)"), QStringLiteral("binary"), true},
        {QStringLiteral("varbinary(%1)"), QStringLiteral("varbinary"), true},
        {QStringLiteral("bit"), QStringLiteral("bit"), false},
        {QStringLiteral("tinyint"), QStringLiteral("tinyint"), true},
        {QStringLiteral("smallint"), QStringLiteral("smallint"), true},
        {QStringLiteral("int"), QStringLiteral("int"), true},
        {QStringLiteral("integer"), QStringLiteral("int"), true},
        {QStringLiteral("bigint"), QStringLiteral("bigint"), true},
        {QStringLiteral("decimal(%1,%2)"), QStringLiteral("decimal"), true},
        {QStringLiteral("dec(%1,%2)"), QStringLiteral("decimal"), true},
        {QStringLiteral("numeric(%1,%2)"), QStringLiteral("numeric"), true},
        {QStringLiteral("money"), QStringLiteral("money"), true},
        {QStringLiteral("smallmoney"), QStringLiteral("smallmoney"), false},
        {QStringLiteral("float"), QStringLiteral("float"), false},
        {QStringLiteral("double precision"), QStringLiteral("float"), false},
        {QStringLiteral("real"), QStringLiteral("real"), false},
        {QStringLiteral("datetime"), QStringLiteral("datetime"), true},
        {QStringLiteral("smalldatetime"), QStringLiteral("smalldatetime"), true},
        {QStringLiteral("uniqueidentifier"), QStringLiteral("uniqueidentifier"), true},
        {QStringLiteral("timestamp"), QStringLiteral("timestamp"), false},
        {QStringLiteral("rowversion"), QStringLiteral("timestamp"), false},
        {QStringLiteral("sysname"), QStringLiteral("nvarchar"), false},
    };
    return all;
}

inline QList<Kind> kindsOf(int version, bool keyOnly)
{
    QList<Kind> out;
    for (const Kind& k : kinds())
        if (k.version <= version && (!keyOnly || k.keyable))
            out << k;
    return out;
}

// The alias types every generated database has: one per flavour's way of making them.
inline QList<VariedAliasType> aliasTypes()
{
    return {
        {QStringLiteral("Phone Number"), QStringLiteral("varchar(24)"), false},
        {QStringLiteral("Betrag]Euro"), QStringLiteral("decimal(12,2)"), true},
        {QStringLiteral("Kürzel"), QStringLiteral("nchar(3)"), true},
        {QStringLiteral("Code_%"), QStringLiteral("char(6)"), false},
        {QStringLiteral("Zähler"), QStringLiteral("int"), false},
        {QStringLiteral("Flag'Typ"), QStringLiteral("bit"), true},
        {QStringLiteral("Идентификатор"), QStringLiteral("uniqueidentifier"), false},
    };
}
inline bool aliasKeyable(const VariedAliasType& a)
{
    return !a.baseSql.startsWith(QLatin1String("bit"));
}

// sp_columns' facts for a base type (notes 1.6 and 1.7); the flags say which ones a source gives.
inline void describeBase(VariedColumn& c)
{
    const QString& b = c.baseType;
    auto set = [&](const QString& name, qint64 precision, qint64 length) {
        c.typeName = name;
        c.spPrecision = precision;
        c.spLength = length;
    };
    if (c.size < 0) {
        // The 2000 form through the _28 columns: believed, not documented.
        if (b == QLatin1String("varchar"))
            set(QStringLiteral("text"), 2147483647, 2147483647);
        else if (b == QLatin1String("nvarchar"))
            set(QStringLiteral("ntext"), 1073741823, 2147483646);
        else
            set(QStringLiteral("image"), 2147483647, 2147483647);
        c.typeNameDocumented = c.precisionDocumented = c.lengthDocumented = false;
        return;
    }
    if (b == QLatin1String("char") || b == QLatin1String("varchar") || b == QLatin1String("binary")
        || b == QLatin1String("varbinary"))
        set(b, c.size, c.size);
    else if (b == QLatin1String("nchar") || b == QLatin1String("nvarchar"))
        set(b, c.size, 2 * qint64(c.size));
    else if (b == QLatin1String("text") || b == QLatin1String("image"))
        set(b, 2147483647, 2147483647);
    else if (b == QLatin1String("ntext"))
        set(b, 1073741823, 2147483646);
    else if (b == QLatin1String("bit"))
        set(b, 1, 1);
    else if (b == QLatin1String("tinyint"))
        set(b, 3, 1);
    else if (b == QLatin1String("smallint"))
        set(b, 5, 2);
    else if (b == QLatin1String("int"))
        set(b, 10, 4);
    else if (b == QLatin1String("bigint")) {
        set(b, 19, 8);
        c.lengthDocumented = false; // ODBC's page said 20, then 8; sp_columns' own is unseen
    } else if (b == QLatin1String("decimal") || b == QLatin1String("numeric"))
        set(b, c.precision, c.precision + 2);
    else if (b == QLatin1String("money"))
        set(b, 19, 21);
    else if (b == QLatin1String("smallmoney"))
        set(b, 10, 12);
    else if (b == QLatin1String("float")) {
        set(b, 15, 8);
        c.precisionDocumented = false; // 15 by ODBC, 53 by sys.types
    } else if (b == QLatin1String("real")) {
        set(b, 7, 4);
        c.precisionDocumented = false; // 7 by ODBC, 24 by sys.types
    } else if (b == QLatin1String("datetime"))
        set(b, 23, 16);
    else if (b == QLatin1String("smalldatetime"))
        set(b, 16, 16);
    else if (b == QLatin1String("uniqueidentifier"))
        set(b, 36, 16);
    else if (b == QLatin1String("timestamp"))
        set(b, 8, 8);
}

inline int kindSize(const QString& base, bool forKey, Draw& d)
{
    if (base == QLatin1String("char") || base == QLatin1String("nchar"))
        return forKey ? d.between(1, 20) : d.between(1, 60);
    if (base == QLatin1String("binary"))
        return forKey ? d.between(1, 16) : d.between(1, 64);
    if (base == QLatin1String("nvarchar"))
        return forKey ? d.between(1, 40) : d.between(1, 400);
    return forKey ? d.between(1, 40) : d.between(1, 300);
}

// A column of that kind, sized from the draw, with sp_columns' facts of its base type.
inline VariedColumn columnOfKind(const Kind& k, bool forKey, Draw& d)
{
    VariedColumn c;
    c.baseType = k.base;
    c.typeSql = k.spelling;
    if (k.spelling == QLatin1String("sysname")) {
        c.aliasType = QStringLiteral("sysname");
        c.size = 128;
    } else if (k.spelling.contains(QLatin1String("(max)"))) {
        c.size = -1;
    } else if (k.spelling.contains(QLatin1String("%2"))) {
        c.precision = forKey ? d.between(1, 18) : d.between(1, 38);
        c.scale = d.between(0, c.precision);
        c.typeSql = k.spelling.arg(c.precision).arg(c.scale);
    } else if (k.spelling.contains(QLatin1String("%1"))) {
        c.size = kindSize(k.base, forKey, d);
        c.typeSql = k.spelling.arg(c.size);
    }
    describeBase(c);
    if (!c.aliasType.isEmpty()) {
        c.typeName = QStringLiteral("sysname");
        c.spPrecision = 128;
        c.spLength = 256;
    }
    return c;
}

inline VariedColumn columnOfAlias(const VariedAliasType& a)
{
    VariedColumn c;
    const int open = int(a.baseSql.indexOf(QLatin1Char('(')));
    c.baseType = open < 0 ? a.baseSql : a.baseSql.left(open);
    if (open >= 0) {
        const QStringList args = a.baseSql.mid(open + 1).chopped(1).split(QLatin1Char(','));
        if (args.size() == 2) {
            c.precision = args[0].toInt();
            c.scale = args[1].toInt();
        } else {
            c.size = args[0].toInt();
        }
    }
    describeBase(c);
    c.aliasType = a.name;
    c.typeSql = quoteIdentifier(a.name);
    c.typeName = a.name;
    return c;
}

// The identity kinds: the integer types, decimal and numeric of scale 0.
inline VariedColumn identityColumn(int which, Draw& d)
{
    static const char* const bases[] = {"tinyint", "smallint", "int",
                                        "bigint",  "decimal",  "numeric"};
    VariedColumn c;
    c.baseType = QString::fromLatin1(bases[which % 6]);
    c.typeSql = c.baseType;
    if (c.baseType == QLatin1String("decimal") || c.baseType == QLatin1String("numeric")) {
        c.precision = d.between(1, 38);
        c.typeSql = c.baseType + QStringLiteral("(%1,0)").arg(c.precision);
    }
    describeBase(c);
    c.identity = true;
    // The parameterised types keep sp_datatype_info's "()" before the suffix.
    c.typeName += c.precision > 0 ? QStringLiteral("() identity") : QStringLiteral(" identity");
    return c;
}

// NULLABLE as CREATE TABLE decides it: identity and primary-key columns never; else what the
// column says; else the alias type's (sysname: not nullable); else nullable, the fixture's (and an
// ODBC session's ANSI_NULL_DFLT_ON) default.
inline void settleNullability(VariedColumn& c, bool inPrimaryKey,
                              const QList<VariedAliasType>& aliases)
{
    if (!c.computedSql.isEmpty())
        return; // decided with its expression
    if (c.identity || inPrimaryKey || c.nullSpec == QLatin1String("NOT NULL")) {
        c.nullable = false;
        return;
    }
    if (c.nullSpec == QLatin1String("NULL")) {
        c.nullable = true;
        return;
    }
    c.nullable = true;
    if (c.aliasType == QLatin1String("sysname"))
        c.nullable = false;
    for (const VariedAliasType& a : aliases)
        if (a.name == c.aliasType && a.notNull)
            c.nullable = false;
}

// The column's type without its identity: what a column referring to it has.
inline VariedColumn plainCopy(const VariedColumn& from, const QList<VariedAliasType>& aliases)
{
    for (const VariedAliasType& a : aliases)
        if (a.name == from.aliasType)
            return columnOfAlias(a);
    VariedColumn c = from;
    c.identity = false;
    c.nullSpec.clear();
    describeBase(c);
    if (c.aliasType == QLatin1String("sysname"))
        c.typeName = QStringLiteral("sysname");
    return c;
}

inline bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Upper case where the name has lower case and the other way round: a name that compares equal
// without regard to case but is written differently.
inline QString flippedCase(const QString& name)
{
    QString out;
    for (const QChar ch : name)
        out += ch.isLower() ? ch.toUpper() : ch.isUpper() ? ch.toLower() : ch;
    return out;
}

inline const QStringList& tableNames()
{
    static const QStringList names = {
        QStringLiteral("Kunden"),     QStringLiteral("Order"),       QStringLiteral("Select"),
        QStringLiteral("Line Items"), QStringLiteral("Odd]Name"),    QStringLiteral("O'Reilly"),
        QStringLiteral("Say \"Hi\""), QStringLiteral("order_item"),  QStringLiteral("100% Juice"),
        QStringLiteral("br[acket"),   QStringLiteral("1st Quarter"), QStringLiteral("Café"),
        QStringLiteral("Straße"),     QStringLiteral("Счета"),       QStringLiteral("Σύνολα"),
        QStringLiteral("Ledger"),     QStringLiteral("[Notes]"),     QStringLiteral("a_b%c[d]e"),
    };
    return names;
}

inline const QStringList& columnNames()
{
    static const QStringList names = {
        QStringLiteral("ID"),     QStringLiteral("Name"),       QStringLiteral("Order"),
        QStringLiteral("Select"), QStringLiteral("first name"), QStringLiteral("a]b"),
        QStringLiteral("it's"),   QStringLiteral("\"quoted\""), QStringLiteral("snake_case"),
        QStringLiteral("100%"),   QStringLiteral("[bracket"),   QStringLiteral("2nd"),
        QStringLiteral("Café"),   QStringLiteral("Größe"),      QStringLiteral("Цена"),
        QStringLiteral("Amount"), QStringLiteral("Δέλτα"),      QStringLiteral("Note"),
    };
    return names;
}

inline QStringList owners()
{
    return {QStringLiteral("dbo"),          QStringLiteral("Sales"),  QStringLiteral("Lager Ost"),
            QStringLiteral("Alt]Bestand"),  QStringLiteral("O'Hara"), QStringLiteral("Fin_%"),
            QStringLiteral("br[ack"),       QStringLiteral("Склад"),  QStringLiteral("Order"),
            QStringLiteral("1st \"Team\""), QStringLiteral("Büro")};
}

class Builder {
public:
    Builder(int version, quint32 seed) : m_draw(seed)
    {
        m_db.version = version;
        m_db.seed = seed;
        m_db.owners = owners();
        m_db.aliasTypes = aliasTypes();
        // Every kind and alias type at least once, spread over the tables (the identity kinds
        // go to the first tables, see makeTable).
        for (const Kind& k : kindsOf(version, false))
            m_pending << QStringLiteral("k:") + k.spelling;
        for (const VariedAliasType& a : m_db.aliasTypes)
            m_pending << QStringLiteral("a:") + a.name;
    }

    VariedDatabase build(int tableCount)
    {
        for (int i = int(m_pending.size()) - 1; i > 0; --i)
            m_pending.swapItemsAt(i, m_draw.upTo(i + 1));
        QList<int> order; // the first tables each go to another owner
        for (int i = 0; i < m_db.owners.size(); ++i)
            order << i;
        for (int i = int(order.size()) - 1; i > 0; --i)
            order.swapItemsAt(i, m_draw.upTo(i + 1));
        for (int i = 0; i < tableCount; ++i) {
            const QString owner =
                i < order.size() ? m_db.owners.at(order.at(i)) : m_draw.of(m_db.owners);
            m_db.tables.push_back(VariedTable());
            makeTable(i, owner);
        }
        for (VariedTable& t : m_db.tables)
            for (VariedColumn& c : t.columns)
                settleNullability(c, t.primaryKey.columns.contains(c.name), m_db.aliasTypes);
        return m_db;
    }

private:
    VariedTable& table(int i) { return m_db.tables[size_t(i)]; }

    bool nameTaken(const QString& owner, const QString& name, int except) const
    {
        for (size_t k = 0; k < m_db.tables.size(); ++k)
            if (int(k) != except && sameName(m_db.tables[k].owner, owner)
                && sameName(m_db.tables[k].name, name))
                return true;
        return false;
    }

    QString tableName(int i, const QString& owner)
    {
        // The same name as the first table under another owner, and the second's in other case.
        if (i == 5 && !nameTaken(owner, table(0).name, i))
            return table(0).name;
        if (i == 6 && !nameTaken(owner, flippedCase(table(1).name), i))
            return flippedCase(table(1).name);
        QString name = m_draw.of(tableNames());
        for (int n = 2; nameTaken(owner, name, i); ++n)
            name = m_draw.of(tableNames()) + QLatin1Char(' ') + QString::number(n);
        return name;
    }

    QString columnName(const VariedTable& t)
    {
        QString name = m_draw.of(columnNames());
        auto taken = [&](const QString& n) {
            for (const VariedColumn& c : t.columns)
                if (sameName(c.name, n))
                    return true;
            return false;
        };
        for (int n = 2; taken(name); ++n)
            name = m_draw.of(columnNames()) + QString::number(n);
        return name;
    }

    VariedColumn& add(VariedTable& t, VariedColumn c)
    {
        c.name = columnName(t);
        t.columns << c;
        return t.columns.last();
    }

    bool hasTimestamp(const VariedTable& t) const
    {
        for (const VariedColumn& c : t.columns)
            if (c.baseType == QLatin1String("timestamp"))
                return true;
        return false;
    }

    // A nullability as a column may say it. A timestamp always says it: its default (NOT NULL,
    // as public reports measure it) is not documented. What a column says wins over its alias
    // type's default (sys.systypes.allownulls, "overridden if nullability is specified").
    QString nullSpecFor(const VariedColumn& c)
    {
        const int r = m_draw.upTo(3);
        if (c.baseType == QLatin1String("timestamp"))
            return r == 0 ? QStringLiteral("NULL") : QStringLiteral("NOT NULL");
        return r == 1 ? QStringLiteral("NULL") : r == 2 ? QStringLiteral("NOT NULL") : QString();
    }

    VariedColumn fromPending(const QString& item)
    {
        if (item.startsWith(QLatin1String("a:"))) {
            for (const VariedAliasType& a : m_db.aliasTypes)
                if (a.name == item.mid(2))
                    return columnOfAlias(a);
        }
        for (const Kind& k : kindsOf(m_db.version, false))
            if (k.spelling == item.mid(2))
                return columnOfKind(k, false, m_draw);
        return {};
    }

    VariedColumn anyColumn(bool forKey)
    {
        if (m_draw.chance(15)) {
            QList<VariedAliasType> usable;
            for (const VariedAliasType& a : m_db.aliasTypes)
                if (!forKey || aliasKeyable(a))
                    usable << a;
            return columnOfAlias(m_draw.of(usable));
        }
        return columnOfKind(m_draw.of(kindsOf(m_db.version, forKey)), forKey, m_draw);
    }

    // A plain column of the table: a pending kind first, else any; one timestamp at most.
    void addPlain(VariedTable& t)
    {
        VariedColumn c;
        for (int tries = 0; tries < 10; ++tries) {
            c = !m_pending.isEmpty() ? fromPending(m_pending.takeFirst()) : anyColumn(false);
            if (c.baseType != QLatin1String("timestamp") || !hasTimestamp(t))
                break;
            m_pending << QStringLiteral("k:") + c.typeSql; // for a later table
            c = anyColumn(false);
        }
        if (c.baseType == QLatin1String("timestamp") && hasTimestamp(t))
            return;
        c.nullSpec = nullSpecFor(c);
        add(t, c);
    }

    // The columns of a new key, of one to three columns; the identity may be its first.
    QStringList keyColumns(VariedTable& t, int count, bool primary)
    {
        QStringList cols;
        for (const VariedColumn& c : t.columns)
            if (c.identity && primary && m_draw.chance(60))
                cols << c.name;
        while (cols.size() < count) {
            VariedColumn c = anyColumn(true);
            c.nullSpec = primary ? (m_draw.chance(50) ? QStringLiteral("NOT NULL") : QString())
                                 : nullSpecFor(c);
            if (primary && c.nullSpec.isEmpty())
                for (const VariedAliasType& a : m_db.aliasTypes)
                    if (a.name == c.aliasType && !a.notNull)
                        c.nullSpec =
                            QStringLiteral("NOT NULL"); // an alias's NULL would count as said
            cols << add(t, c).name;
        }
        return cols.mid(0, count);
    }

    // A foreign key of table i to a key of table target (i itself for a self-reference); each
    // referencing column is one of the table's own of the same type (when reuse allows and one is
    // there) or a new one of the referenced column's type.
    void addForeignKey(int i, int target, const QStringList& refColumns, bool toPrimary,
                       int reusePercent)
    {
        VariedTable& t = table(i);
        const VariedTable refCopy = table(target); // t may be the target: copy before adding
        VariedForeignKey fk;
        fk.refOwner = refCopy.owner;
        fk.refTable = refCopy.name;
        fk.refColumns = refColumns;
        for (const QString& rc : refColumns) {
            const VariedColumn* ref = refCopy.column(rc);
            QString chosen;
            if (m_draw.chance(reusePercent)) {
                // A column already in another foreign key first: it then stands in two.
                for (int pass = 0; pass < 2 && chosen.isEmpty(); ++pass) {
                    for (const VariedColumn& c : t.columns) {
                        if (c.typeSql != ref->typeSql || c.identity || fk.columns.contains(c.name))
                            continue;
                        if (target == i && refColumns.contains(c.name))
                            continue;
                        bool inForeignKey = false;
                        for (const VariedForeignKey& other : t.foreignKeys)
                            inForeignKey = inForeignKey || other.columns.contains(c.name);
                        if (pass == 0 && !inForeignKey)
                            continue;
                        chosen = c.name;
                        break;
                    }
                }
            }
            if (chosen.isEmpty()) {
                VariedColumn c = plainCopy(*ref, m_db.aliasTypes);
                c.nullSpec = nullSpecFor(c);
                chosen = add(t, c).name;
            }
            fk.columns << chosen;
        }
        if (m_draw.chance(40))
            fk.name = QStringLiteral("FK %1.%2 → '%3'")
                          .arg(i)
                          .arg(t.foreignKeys.size())
                          .arg(refCopy.name);
        fk.refColumnsWritten = !(toPrimary && m_draw.chance(30));
        fk.viaAlterTable = m_draw.chance(30);
        t.foreignKeys << fk;
    }

    void addUnique(VariedTable& t, int i, const QStringList& columns)
    {
        for (const VariedKey& u : t.uniques)
            if (u.columns == columns)
                return;
        if (columns == t.primaryKey.columns)
            return;
        VariedKey u;
        u.columns = columns;
        if (m_draw.chance(50))
            u.name = QStringLiteral("UQ %1.%2 [x]").arg(i).arg(t.uniques.size());
        t.uniques << u;
    }

    void makeTable(int i, const QString& owner)
    {
        VariedTable& t = table(i);
        t.owner = owner;
        t.name = tableName(i, owner);

        // An identity in every other one of the first twelve tables, each kind once; then by
        // chance.
        if ((i < 12 && i % 2 == 0) || (i >= 12 && m_draw.chance(20))) {
            VariedColumn c = identityColumn(i < 12 ? i / 2 : m_draw.upTo(6), m_draw);
            c.nullSpec = m_draw.chance(50) ? QStringLiteral("NOT NULL") : QString();
            add(t, c);
        }

        // The primary key: planned for the first tables, drawn for the others.
        int pk = 0;
        if (i == 0)
            pk = 1;
        else if (i == 1)
            pk = 2;
        else if (i == 2)
            pk = 3;
        else if (i == 4)
            pk = 0;
        else {
            const int r = m_draw.upTo(100);
            pk = r < 25 ? 0 : r < 65 ? 1 : r < 85 ? 2 : 3;
        }
        if (i == 1 && !table(0).primaryKey.columns.isEmpty()) {
            // Its first key column has the type of table 0's: table 3's column serves both.
            VariedColumn c =
                plainCopy(*table(0).column(table(0).primaryKey.columns.first()), m_db.aliasTypes);
            c.nullSpec = QStringLiteral("NOT NULL");
            t.primaryKey.columns << add(t, c).name;
            t.primaryKey.columns << keyColumns(t, 1, true);
        } else if (pk > 0) {
            t.primaryKey.columns = keyColumns(t, pk, true);
        }
        if (!t.primaryKey.columns.isEmpty()) {
            if (m_draw.chance(50))
                t.primaryKey.name = QStringLiteral("PK %1 '%2'").arg(i).arg(t.name);
            t.primaryKeyInline = t.primaryKey.columns.size() == 1 && m_draw.chance(40);
            const int r = m_draw.upTo(3);
            t.primaryKeyCluster = r == 0   ? QString()
                                  : r == 1 ? QStringLiteral("CLUSTERED")
                                           : QStringLiteral("NONCLUSTERED");
        }

        // Plain columns: some of the kinds still to cover, and a few drawn.
        const int plain = m_draw.between(1, 4);
        for (int k = 0; k < plain; ++k)
            addPlain(t);

        // Unique constraints: table 0 has one of two columns (table 3 refers to it).
        if (i == 0)
            addUnique(t, i, keyColumns(t, 2, false));
        else if (i != 4 && m_draw.chance(30))
            addUnique(t, i, keyColumns(t, m_draw.between(1, 2), false));

        // Foreign keys, planned for tables 2 and 3, drawn for the others.
        if (i == 2) {
            addForeignKey(i, i, t.primaryKey.columns, true, 0); // to itself, three columns
        } else if (i == 3) {
            addForeignKey(i, 0, table(0).primaryKey.columns, true, 0);
            addForeignKey(i, 1, table(1).primaryKey.columns, true, 100); // its first column again
            addForeignKey(i, 2, table(2).primaryKey.columns, true, 0);
            addForeignKey(i, 0, table(0).uniques.first().columns, false, 0);
        } else if (i > 0) {
            const int fks = m_draw.chance(50) ? m_draw.between(1, 2) : 0;
            for (int k = 0; k < fks; ++k) {
                const int target =
                    m_draw.chance(10) && !t.primaryKey.columns.isEmpty() ? i : m_draw.upTo(i);
                const VariedTable& ref = table(target);
                QList<QStringList> keys;
                if (!ref.primaryKey.columns.isEmpty())
                    keys << ref.primaryKey.columns;
                if (target != i)
                    for (const VariedKey& u : ref.uniques)
                        keys << u.columns;
                if (keys.isEmpty())
                    continue;
                const int which = m_draw.upTo(int(keys.size()));
                const bool toPrimary = which == 0 && !ref.primaryKey.columns.isEmpty();
                addForeignKey(i, target, keys.at(which), toPrimary, 40);
            }
        }

        // Computed columns last, over columns of their own: no key or foreign key takes them.
        if (i % 4 == 1)
            addComputed(t);
    }

    static Kind kindSpelled(const char* spelling)
    {
        for (const Kind& k : kinds())
            if (k.spelling == QLatin1String(spelling))
                return k;
        return kinds().first();
    }

    VariedColumn& addComputedColumn(VariedTable& t, const QString& sql, const QString& form,
                                    VariedColumn typed, bool nullable)
    {
        typed.computedSql = sql;
        typed.computedForm = form;
        typed.typeSql = QStringLiteral("AS ") + sql;
        typed.nullSpec.clear();
        typed.identity = false;
        typed.nullable = nullable;
        return add(t, typed);
    }

    // Two integer columns and two strings of one family, and the computed columns over them:
    // the integers' sum or product (the type of higher precedence: tinyint + smallint is smallint)
    // or one times an int literal (int), the strings joined by a one-character literal (the sum of
    // the lengths), ISNULL with a constant (its first argument's type, NOT NULL), and on 2019 a
    // PERSISTED one and a PERSISTED NOT NULL one (LEN: int).
    void addComputed(VariedTable& t)
    {
        static const char* const integers[] = {"tinyint", "smallint", "int", "integer"};
        auto integer = [&]() {
            VariedColumn c = columnOfKind(kindSpelled(integers[m_draw.upTo(4)]), false, m_draw);
            c.nullSpec = nullSpecFor(c);
            return c;
        };
        const VariedColumn a = integer();
        const QString an = quoteIdentifier(add(t, a).name);
        const VariedColumn b = integer();
        const QString bn = quoteIdentifier(add(t, b).name);
        const bool national = m_draw.chance(50);
        auto text = [&]() {
            VariedColumn c =
                columnOfKind(kindSpelled(national ? "nvarchar(%1)" : "varchar(%1)"), false, m_draw);
            c.nullSpec = nullSpecFor(c);
            return c;
        };
        const VariedColumn s1 = text();
        const QString s1n = quoteIdentifier(add(t, s1).name);
        const VariedColumn s2 = text();
        const QString s2n = quoteIdentifier(add(t, s2).name);

        static const QStringList precedence = {QStringLiteral("tinyint"),
                                               QStringLiteral("smallint"), QStringLiteral("int")};
        VariedColumn higher =
            precedence.indexOf(a.baseType) >= precedence.indexOf(b.baseType) ? a : b;
        higher.typeSql = higher.baseType;
        describeBase(higher);
        VariedColumn asInt = columnOfKind(kindSpelled("int"), false, m_draw);

        if (m_draw.chance(50))
            addComputedColumn(t, an + QStringLiteral(" + ") + bn, QStringLiteral("arithmetic"),
                              higher, true);
        else
            addComputedColumn(t, QStringLiteral("(") + an + QStringLiteral(" * 2) - ") + bn,
                              QStringLiteral("arithmetic"), asInt, true);

        VariedColumn joined = s1;
        joined.size = s1.size + 1 + s2.size;
        describeBase(joined);
        addComputedColumn(
            t, s1n + (national ? QStringLiteral(" + N' ' + ") : QStringLiteral(" + '-' + ")) + s2n,
            QStringLiteral("concatenation"), joined, true);

        if (m_draw.chance(50)) {
            addComputedColumn(t, QStringLiteral("ISNULL(") + s1n + QStringLiteral(", 'none')"),
                              QStringLiteral("isnull"), s1, false);
        } else {
            addComputedColumn(t,
                              QStringLiteral("(ISNULL(") + an + QStringLiteral(" * ") + bn
                                  + QStringLiteral(", 0))"),
                              QStringLiteral("isnull"), higher, false);
        }

        if (m_db.version == 2019) {
            addComputedColumn(t, bn + QStringLiteral(" - ") + an, QStringLiteral("persisted"),
                              higher, true)
                .persisted = true;
            VariedColumn& sure =
                addComputedColumn(t, QStringLiteral("LEN(") + s2n + QStringLiteral(")"),
                                  QStringLiteral("persisted not null"), asInt, false);
            sure.persisted = true;
            sure.nullSpec = QStringLiteral("NOT NULL");
        }
    }

    Draw m_draw;
    VariedDatabase m_db;
    QStringList m_pending;
};

inline QString nameList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& n : names)
        quoted << quoteIdentifier(n);
    return quoted.join(QStringLiteral(", "));
}

inline QString qualified(const QString& owner, const QString& name)
{
    return quoteIdentifier(owner) + QLatin1Char('.') + quoteIdentifier(name);
}

inline QString foreignKeyClause(const VariedForeignKey& fk)
{
    QString s;
    if (!fk.name.isEmpty())
        s += QStringLiteral("CONSTRAINT ") + quoteIdentifier(fk.name) + QLatin1Char(' ');
    s += QStringLiteral("FOREIGN KEY (") + nameList(fk.columns) + QStringLiteral(") REFERENCES ")
         + qualified(fk.refOwner, fk.refTable);
    if (fk.refColumnsWritten)
        s += QStringLiteral(" (") + nameList(fk.refColumns) + QLatin1Char(')');
    return s;
}

} // namespace varied_detail

// The generated database: the same seed gives the same one.
inline VariedDatabase variedDatabase(int version, quint32 seed, int tables = 40)
{
    return varied_detail::Builder(version == 2019 ? 2019 : 2000, seed).build(tables);
}

inline std::vector<VariedTable> variedSchema(int version, quint32 seed, int tables = 40)
{
    return variedDatabase(version, seed, tables).tables;
}

// The fixture script for kelvaro-testserver --fixture that builds that database.
inline QString variedSchemaFixture(int version, quint32 seed, int tables = 40)
{
    using namespace varied_detail;
    const VariedDatabase db = variedDatabase(version, seed, tables);
    QString s;
    if (db.version == 2019)
        s += QStringLiteral("-- kelvaro-server-version: 2019\n");
    s += QStringLiteral("-- Generated by tests/support/VariedSchema.h: seed %1, %2 tables.\n")
             .arg(seed)
             .arg(tables);
    s += QStringLiteral("CREATE LOGIN sa WITH PASSWORD = ") + quoteLiteral(VariedPassword)
         + QStringLiteral("\nCREATE DATABASE ") + quoteIdentifier(VariedDatabaseName)
         + QStringLiteral("\nGO\nUSE ") + quoteIdentifier(VariedDatabaseName)
         + QStringLiteral("\nGO\n");
    for (const QString& owner : db.owners) {
        if (owner == QLatin1String("dbo"))
            continue;
        if (db.version == 2019)
            s += QStringLiteral("CREATE SCHEMA ") + quoteIdentifier(owner)
                 + QStringLiteral("\nGO\n");
        else
            s += QStringLiteral("CREATE USER ") + quoteIdentifier(owner)
                 + QStringLiteral(" WITHOUT LOGIN\n");
    }
    for (const VariedAliasType& a : db.aliasTypes) {
        const QString nullity = a.notNull ? QStringLiteral("NOT NULL") : QStringLiteral("NULL");
        if (db.version == 2019)
            s += QStringLiteral("CREATE TYPE ") + quoteIdentifier(a.name) + QStringLiteral(" FROM ")
                 + a.baseSql + QLatin1Char(' ') + nullity + QLatin1Char('\n');
        else
            s += QStringLiteral("EXEC sp_addtype ") + quoteIdentifier(a.name) + QStringLiteral(", ")
                 + quoteLiteral(a.baseSql) + QStringLiteral(", ") + quoteLiteral(nullity)
                 + QLatin1Char('\n');
    }
    QString later;
    for (const VariedTable& t : db.tables) {
        QStringList parts;
        for (const VariedColumn& c : t.columns) {
            if (!c.computedSql.isEmpty()) {
                parts << quoteIdentifier(c.name) + QStringLiteral(" AS ") + c.computedSql
                             + (c.persisted ? QStringLiteral(" PERSISTED") : QString())
                             + (c.nullSpec.isEmpty() ? QString() : QLatin1Char(' ') + c.nullSpec);
                continue;
            }
            QString col = quoteIdentifier(c.name) + QLatin1Char(' ') + c.typeSql;
            if (c.identity)
                col += QStringLiteral(" IDENTITY(1, 1)");
            if (!c.nullSpec.isEmpty())
                col += QLatin1Char(' ') + c.nullSpec;
            if (t.primaryKeyInline && t.primaryKey.columns.first() == c.name) {
                if (!t.primaryKey.name.isEmpty())
                    col += QStringLiteral(" CONSTRAINT ") + quoteIdentifier(t.primaryKey.name);
                col += QStringLiteral(" PRIMARY KEY");
                if (!t.primaryKeyCluster.isEmpty())
                    col += QLatin1Char(' ') + t.primaryKeyCluster;
            }
            parts << col;
        }
        if (!t.primaryKey.columns.isEmpty() && !t.primaryKeyInline) {
            QString pk;
            if (!t.primaryKey.name.isEmpty())
                pk += QStringLiteral("CONSTRAINT ") + quoteIdentifier(t.primaryKey.name)
                      + QLatin1Char(' ');
            pk += QStringLiteral("PRIMARY KEY ");
            if (!t.primaryKeyCluster.isEmpty())
                pk += t.primaryKeyCluster + QLatin1Char(' ');
            parts << pk + QLatin1Char('(') + nameList(t.primaryKey.columns) + QLatin1Char(')');
        }
        for (const VariedKey& u : t.uniques) {
            QString uq;
            if (!u.name.isEmpty())
                uq += QStringLiteral("CONSTRAINT ") + quoteIdentifier(u.name) + QLatin1Char(' ');
            parts << uq + QStringLiteral("UNIQUE (") + nameList(u.columns) + QLatin1Char(')');
        }
        for (const VariedForeignKey& fk : t.foreignKeys) {
            if (fk.viaAlterTable)
                later += QStringLiteral("ALTER TABLE ") + qualified(t.owner, t.name)
                         + QStringLiteral(" ADD ") + foreignKeyClause(fk) + QLatin1Char('\n');
            else
                parts << foreignKeyClause(fk);
        }
        s += QStringLiteral("CREATE TABLE ") + qualified(t.owner, t.name)
             + QStringLiteral(" (\n    ") + parts.join(QStringLiteral(",\n    "))
             + QStringLiteral("\n)\n");
    }
    s += later;
    return s;
}

} // namespace kelvaro::test
