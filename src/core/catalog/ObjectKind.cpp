#include "core/catalog/ObjectKind.h"

namespace kelvaro {

QString ObjectKinds::heading(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::View:
        return QStringLiteral("Views");
    case ObjectKind::Procedure:
        return QStringLiteral("Procedures");
    case ObjectKind::Function:
        return QStringLiteral("Functions");
    case ObjectKind::Trigger:
        return QStringLiteral("Triggers");
    }
    return QString();
}

QString ObjectKinds::name(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::View:
        return QStringLiteral("view");
    case ObjectKind::Procedure:
        return QStringLiteral("procedure");
    case ObjectKind::Function:
        return QStringLiteral("function");
    case ObjectKind::Trigger:
        return QStringLiteral("trigger");
    }
    return QString();
}

std::optional<ObjectKind> ObjectKinds::fromName(const QString& name)
{
    for (const ObjectKind kind : AllObjectKinds)
        if (ObjectKinds::name(kind).compare(name, Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

QStringList ObjectKinds::xtypes(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::View:
        return {QStringLiteral("V")};
    case ObjectKind::Procedure:
        return {QStringLiteral("P")};
    case ObjectKind::Function:
        return {QStringLiteral("FN"), QStringLiteral("IF"), QStringLiteral("TF")};
    case ObjectKind::Trigger:
        return {QStringLiteral("TR")};
    }
    return {};
}

std::optional<ObjectKind> ObjectKinds::fromXtype(const QString& xtype)
{
    const QString bare = xtype.trimmed().toUpper();
    for (const ObjectKind kind : AllObjectKinds)
        if (xtypes(kind).contains(bare))
            return kind;
    return std::nullopt;
}

} // namespace kelvaro
