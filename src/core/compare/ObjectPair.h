#pragma once
#include "core/compare/SchemaObject.h"

#include <QString>

#include <optional>

namespace kelvaro {

// One view, procedure, function or trigger of a comparison: the object of each side that has
// it (paired by owner and name, exactly), whether the two are the same definition, and the rows
// the engine wrote for it into the result lists.
struct ObjectPair {
    ObjectKind kind = ObjectKind::Procedure;
    QString owner;
    QString name;
    std::optional<SchemaObject> sides[2];
    bool same = false;
    int rows[2] = {-1, -1}; // the row in lvSystem1 / lvSystem2, -1: none on that side

    const SchemaObject* side(int index) const // 0 or 1
    {
        return sides[index] ? &*sides[index] : nullptr;
    }
    QString displayName() const
    {
        SchemaObject object;
        object.owner = owner;
        object.name = name;
        return object.displayName();
    }
    // What the result row of one side (0 or 1) says of its definition: "Same", "Changed",
    // "Only in system 1" / "Only in system 2", or, where that side's server gave no text,
    // "Encrypted" / "<No Permission>".
    QString state(int index) const;
    // A definition to show: the text, or the placeholder that stands for it.
    static QString shownDefinition(const SchemaObject& object);
};

} // namespace kelvaro
