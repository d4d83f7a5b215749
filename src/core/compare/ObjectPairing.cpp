#include "core/compare/ObjectPairing.h"
#include "core/catalog/CatalogFailure.h"

#include <QHash>

namespace kelvaro {

namespace {

QString pairKey(const SchemaObject& object)
{
    return object.owner + QChar(0) + object.name;
}

} // namespace

QString ObjectPair::state(int index) const
{
    const SchemaObject* own = side(index);
    const SchemaObject* other = side(1 - index);
    if (!own)
        return QString();
    if (own->encrypted)
        return QStringLiteral("Encrypted");
    if (!own->hasDefinition())
        return Placeholder::NoPermission;
    if (!other)
        return index == 0 ? QStringLiteral("Only in system 1") : QStringLiteral("Only in system 2");
    return same ? QStringLiteral("Same") : QStringLiteral("Changed");
}

QString ObjectPair::shownDefinition(const SchemaObject& object)
{
    if (object.encrypted)
        return Placeholder::Encrypted;
    if (!object.hasDefinition())
        return Placeholder::NoPermission;
    return object.definition;
}

bool ObjectPairing::sameDefinition(const SchemaObject& a, const SchemaObject& b,
                                   const SqlTextRules& rules)
{
    if (!a.hasDefinition() || !b.hasDefinition())
        return !a.hasDefinition() && !b.hasDefinition() && a.encrypted == b.encrypted;
    if (a.definition == b.definition)
        return true;
    SqlTextRules own = rules;
    own.caseInsensitive = rules.caseInsensitive && !a.caseSensitive && !b.caseSensitive;
    return SqlNormalizer::moduleForm(a.definition, own) == SqlNormalizer::moduleForm(b.definition, own);
}

std::vector<ObjectPair> ObjectPairing::pair(ObjectKind kind,
                                            const std::vector<SchemaObject>& system1,
                                            const std::vector<SchemaObject>& system2,
                                            const SqlTextRules& rules)
{
    QHash<QString, size_t> second;
    for (size_t j = 0; j < system2.size(); ++j)
        if (system2[j].kind == kind && !second.contains(pairKey(system2[j])))
            second.insert(pairKey(system2[j]), j);
    std::vector<char> taken(system2.size(), 0);
    std::vector<ObjectPair> out;
    auto start = [kind](const SchemaObject& object) {
        ObjectPair pair;
        pair.kind = kind;
        pair.owner = object.owner;
        pair.name = object.name;
        return pair;
    };
    for (const SchemaObject& object : system1) {
        if (object.kind != kind)
            continue;
        ObjectPair pair = start(object);
        pair.sides[0] = object;
        const auto found = second.constFind(pairKey(object));
        if (found != second.constEnd() && !taken[*found]) {
            taken[*found] = 1;
            pair.sides[1] = system2[*found];
            pair.same = sameDefinition(object, system2[*found], rules);
        }
        out.push_back(std::move(pair));
    }
    for (size_t j = 0; j < system2.size(); ++j) {
        if (system2[j].kind != kind || taken[j])
            continue;
        ObjectPair pair = start(system2[j]);
        pair.sides[1] = system2[j];
        out.push_back(std::move(pair));
    }
    return out;
}

} // namespace kelvaro
