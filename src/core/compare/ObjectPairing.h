#pragma once
#include "core/compare/ObjectPair.h"
#include "core/query/SqlNormalizer.h"

#include <vector>

namespace kelvaro {

// Pairs the objects of one kind of the two databases by owner and name (exact, as tables pair
// by name) and tells whether each pair holds the same definition.
class ObjectPairing {
public:
    // Pairs in system 1's order, then the objects only system 2 has, in its order. Objects of
    // other kinds in the inputs are left out.
    static std::vector<ObjectPair> pair(ObjectKind kind, const std::vector<SchemaObject>& system1,
                                        const std::vector<SchemaObject>& system2,
                                        const SqlTextRules& rules);
    // Two texts are the same definition when their normalised forms are equal. Without text on
    // either side (encrypted, or not to be seen) they are the same only when both sides lack it
    // for the same reason: nothing tells them apart. Names compare case-sensitively when either
    // object's server says so.
    static bool sameDefinition(const SchemaObject& a, const SchemaObject& b,
                               const SqlTextRules& rules);
};

} // namespace kelvaro
