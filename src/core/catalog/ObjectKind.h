#pragma once
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kelvaro {

// The schema objects beyond tables that the browser shows and the comparison compares, in the
// order both list them.
enum class ObjectKind { View, Procedure, Function, Trigger };
inline constexpr int ObjectKindCount = 4;
inline constexpr std::array<ObjectKind, ObjectKindCount> AllObjectKinds = {
    ObjectKind::View, ObjectKind::Procedure, ObjectKind::Function, ObjectKind::Trigger};

class ObjectKinds {
public:
    // "Views", "Procedures", "Functions", "Triggers": the tree's group nodes, the result
    // window's headings and the selection dialog's boxes.
    static QString heading(ObjectKind kind);
    // "view", "procedure", "function", "trigger": reports and the command line.
    static QString name(ObjectKind kind);
    static std::optional<ObjectKind> fromName(const QString& name);
    // The sysobjects.xtype values of the kind (char(2), compared without trailing blanks):
    // V; P; FN, IF, TF (scalar, inline and multi-statement table-valued); TR.
    static QStringList xtypes(ObjectKind kind);
    // The kind an xtype belongs to; nothing for a table, a key, a constraint.
    static std::optional<ObjectKind> fromXtype(const QString& xtype);
};

} // namespace kelvaro
