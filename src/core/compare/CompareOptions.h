#pragma once
#include "core/catalog/ObjectKind.h"

namespace kelvaro {

// The include flags of a comparison, as the selection dialog sets them on the result window.
struct CompareOptions {
    bool compareIndex = false;
    bool compareConstraint = false;
    bool compareForeignKey = false;

    // Views, procedures, functions and triggers, each kind on its own.
    bool compareViews = false;
    bool compareProcedures = false;
    bool compareFunctions = false;
    bool compareTriggers = false;
    // Comments in definitions do not count, and check-constraint texts are compared as T-SQL
    // (layout, brackets and the case of names no longer count) instead of character for
    // character.
    bool ignoreComments = false;

    // Any of the three detail categories.
    bool any() const { return compareIndex || compareConstraint || compareForeignKey; }
    bool compareObjects(ObjectKind kind) const
    {
        switch (kind) {
        case ObjectKind::View:
            return compareViews;
        case ObjectKind::Procedure:
            return compareProcedures;
        case ObjectKind::Function:
            return compareFunctions;
        case ObjectKind::Trigger:
            return compareTriggers;
        }
        return false;
    }
    void setCompareObjects(ObjectKind kind, bool on)
    {
        switch (kind) {
        case ObjectKind::View:
            compareViews = on;
            break;
        case ObjectKind::Procedure:
            compareProcedures = on;
            break;
        case ObjectKind::Function:
            compareFunctions = on;
            break;
        case ObjectKind::Trigger:
            compareTriggers = on;
            break;
        }
    }
    bool anyObjects() const
    {
        return compareViews || compareProcedures || compareFunctions || compareTriggers;
    }
};

} // namespace kelvaro
