#pragma once
#include "core/catalog/ObjectKind.h"

namespace kelvaro {

// The pictures of the database tree, as positions in the browser window's image list ImlDB.
namespace TreeImage {
inline constexpr int Server = 1;
inline constexpr int Database = 2;
inline constexpr int Table = 3;
inline constexpr int Folder = 4; // the group node of an object kind
inline constexpr int PrimaryKey = 5;
inline constexpr int Column = 6;
inline constexpr int View = 7;
inline constexpr int Procedure = 8;
inline constexpr int Function = 9;
inline constexpr int Trigger = 10;

inline int objectImage(ObjectKind kind)
{
    return View + static_cast<int>(kind);
}
// The kind of an object node's image; nothing for any other picture.
inline bool isObjectImage(int image)
{
    return image >= View && image <= Trigger;
}
inline ObjectKind objectKindOfImage(int image)
{
    return static_cast<ObjectKind>(image - View);
}
} // namespace TreeImage

} // namespace kelvaro
