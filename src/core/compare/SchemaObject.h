#pragma once
#include "core/catalog/ObjectKind.h"
#include "core/catalog/TableRef.h"

#include <QString>

namespace kelvaro {

// A view, procedure, function or trigger as the comparison reads it from one database: plain
// data, so that anything that can hold a table's definition can hold an object too.
struct SchemaObject {
    ObjectKind kind = ObjectKind::Procedure;
    QString owner; // the owning user (SQL Server 2000) or the schema
    QString name;
    QString parent; // a trigger's table; empty for the other kinds
    // The text as the server keeps it, from CREATE on, its rows joined in order. Empty when the
    // server gives none: encrypted, or the login may not see it.
    QString definition;
    bool encrypted = false;
    // Its server's collation tells names apart by letter case (a _CS_ or _BIN collation): its
    // names then compare case-sensitively (keywords never do).
    bool caseSensitive = false;

    bool hasDefinition() const { return !encrypted && !definition.isEmpty(); }
    // owner.name, or the name alone for dbo's objects, as the browser shows tables.
    QString displayName() const
    {
        const TableRef ref(owner, name);
        return ref.ownerIsDbo() ? name : ref.displayName();
    }
};

} // namespace kelvaro
