#pragma once
#include "core/catalog/ObjectKind.h"
#include "core/catalog/TableRef.h"
#include "core/compare/SchemaObject.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvaro {

// One column of a table definition, as the definition holder has it: name, data type text,
// nullability, and the primary-key picture and foreign-key mark.
struct SnapshotColumn {
    QString name;
    QString type;
    bool nullable = false;
    bool primaryKey = false;
    bool foreignKey = false;

    bool operator==(const SnapshotColumn&) const = default;
};

struct SnapshotTable {
    QString owner; // empty when the server did not say
    QString name;
    // Empty: the table has no column ("<No Column Defined>" in its holder).
    QList<SnapshotColumn> columns;

    TableRef ref() const { return TableRef(owner, name); }
    bool operator==(const SnapshotTable&) const = default;
};

// The database detail: check constraints, index columns, foreign-key column pairs, each item
// whole (the holder's blank cells for "same as above" spelt out).
struct SnapshotDetails {
    struct Constraint {
        QString table, name, check;
        bool operator==(const Constraint&) const = default;
    };
    struct IndexColumn {
        QString table, index, column;
        bool operator==(const IndexColumn&) const = default;
    };
    struct ForeignKey {
        QString name, table, column, referencedTable, referencedColumn;
        bool operator==(const ForeignKey&) const = default;
    };
    QList<Constraint> constraints;
    QList<IndexColumn> indexes;
    QList<ForeignKey> foreignKeys;

    bool operator==(const SnapshotDetails&) const = default;
};

// A view, procedure, function or trigger as the comparison reads it (SchemaObject).
struct SnapshotObject {
    ObjectKind kind = ObjectKind::Procedure;
    QString owner;
    QString name;
    QString parent; // a trigger's table
    QString definition;
    bool encrypted = false;

    static SnapshotObject from(const SchemaObject& object);
    SchemaObject toSchemaObject(bool caseSensitive) const;
    bool operator==(const SnapshotObject&) const = default;
};

// Where a snapshot came from. Never a login, a password or a connection string.
struct SnapshotOrigin {
    QString server; // as the user named it
    QString database;
    QString serverVersion; // SERVERPROPERTY('ProductVersion')
    QString collation; // SERVERPROPERTY('Collation')
    QString program; // the program and version that took it
    QDateTime taken; // UTC

    bool operator==(const SnapshotOrigin&) const = default;
};

// Everything the comparison reads of one database, kept apart from the server: the user tables
// in the order the table list gives them, each with its definition, and, when it was taken with
// details, the detail lists.
struct SchemaSnapshot {
    SnapshotOrigin origin;
    QList<SnapshotTable> tables;
    std::optional<SnapshotDetails> details;
    // The object kinds it was taken with (in the order of AllObjectKinds; none: taken without
    // objects), and their objects: kind by kind, each kind's as the catalog lists them.
    QList<ObjectKind> objectKinds;
    QList<SnapshotObject> objects;
    // The database's collation tells the objects' names apart by letter case
    // (SchemaObject::caseSensitive).
    bool objectNamesCaseSensitive = false;

    // The table the catalog would fetch for this reference: the owner's table of that name; with
    // no owner, the first of that name (exact case first, then any case). Null when none.
    const SnapshotTable* find(const TableRef& table) const;

    // This program's own name and version, as a snapshot records it.
    static QString programVersion();

    bool operator==(const SchemaSnapshot&) const = default;
};

} // namespace kelvaro
