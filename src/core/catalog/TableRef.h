#pragma once
#include <QString>

namespace kelvaro {

// A table as the catalog lists it: its owner (a user on SQL Server 2000, a schema since 2005)
// and its name. With no owner the name is left to the server to resolve, as any one-part name
// is: the caller's own (or default schema's) table first, then dbo's.
struct TableRef {
    QString owner;
    QString name;

    TableRef() = default;
    // A bare name converts on purpose: every caller that knows no owner passes just the name.
    TableRef(const QString& tableName) : name(tableName) {}
    TableRef(const QString& tableOwner, const QString& tableName)
        : owner(tableOwner), name(tableName)
    {
    }

    bool hasOwner() const { return !owner.isEmpty(); }
    // True for dbo's tables and for a bare name: those are written without their owner.
    bool ownerIsDbo() const;
    // [owner].[name] with both parts quoted, or [name] alone when the owner is unknown.
    QString quoted() const;
    // owner.name as a user reads it, or the name alone when the owner is unknown.
    QString displayName() const;
};

} // namespace kelvaro
