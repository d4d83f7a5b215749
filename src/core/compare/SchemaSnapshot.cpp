#include "core/compare/SchemaSnapshot.h"

namespace kelvaro {

const SnapshotTable* SchemaSnapshot::find(const TableRef& table) const
{
    // Names compare without regard to case, as the server's default collation does; the exact
    // spelling wins where two differ only in case.
    const SnapshotTable* inAnyCase = nullptr;
    const SnapshotTable* dbos = nullptr;
    const SnapshotTable* first = nullptr;
    for (const SnapshotTable& each : tables) {
        if (each.name.compare(table.name, Qt::CaseInsensitive) != 0)
            continue;
        if (table.hasOwner()) {
            if (each.owner.compare(table.owner, Qt::CaseInsensitive) != 0)
                continue;
            if (each.owner == table.owner && each.name == table.name)
                return &each;
            if (!inAnyCase)
                inAnyCase = &each;
            continue;
        }
        // A bare name: dbo's table (or one whose owner is unknown), else the first of the name.
        const bool dbo = each.owner.isEmpty() || each.owner == QLatin1String("dbo");
        if (dbo && each.name == table.name)
            return &each;
        if (dbo && !dbos)
            dbos = &each;
        if (!first)
            first = &each;
    }
    if (table.hasOwner())
        return inAnyCase;
    return dbos ? dbos : first;
}

SnapshotObject SnapshotObject::from(const SchemaObject& object)
{
    return {object.kind,   object.owner,      object.name,
            object.parent, object.definition, object.encrypted};
}

SchemaObject SnapshotObject::toSchemaObject(bool caseSensitive) const
{
    SchemaObject object;
    object.kind = kind;
    object.owner = owner;
    object.name = name;
    object.parent = parent;
    object.definition = definition;
    object.encrypted = encrypted;
    object.caseSensitive = caseSensitive;
    return object;
}

QString SchemaSnapshot::programVersion()
{
    return QStringLiteral("Kelvaroscan " KELVARO_VERSION);
}

} // namespace kelvaro
