#pragma once
#include "core/catalog/ObjectKind.h"

namespace kelvaro {

// The result window's six images, as 1-based positions in its image list (the icon numbers the
// engine writes into result rows). The first four carry the keys "Constraint", "Index",
// "Foreign" and "Table"; Matched is a black check mark, Unmatched a red burst. The four after
// them head the sections of views, procedures, functions and triggers.
enum class CompareIcon : int {
    Constraint = 1,
    Index = 2,
    Foreign = 3,
    Table = 4,
    Matched = 5,
    Unmatched = 6,
    View = 7,
    Procedure = 8,
    Function = 9,
    Trigger = 10,
};

inline CompareIcon compareIconOf(ObjectKind kind)
{
    return static_cast<CompareIcon>(static_cast<int>(CompareIcon::View) + static_cast<int>(kind));
}

} // namespace kelvaro
