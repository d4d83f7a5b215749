#include "app/compare/TableArgument.h"

#include "core/browser/ComboList.h"

namespace kelvaro {

namespace {

bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TableArgument TableArgument::choose(const ComboList& tables, const QString& argument)
{
    QList<int> named;
    for (int i = 0; i < tables.ListCount(); ++i)
        if (same(tables.List(i), argument))
            named << i;
    // A name of its own wins over owner.table: "a.b" may well be a table's whole name.
    if (named.isEmpty()) {
        for (qsizetype dot = argument.indexOf(QLatin1Char('.')); dot > 0; dot = argument.indexOf(QLatin1Char('.'), dot + 1)) {
            const QString owner = argument.left(dot);
            const QString name = argument.mid(dot + 1);
            for (int i = 0; i < tables.ListCount(); ++i)
                if (same(tables.List(i), name) && same(tables.ItemTag(i), owner))
                    named << i;
            if (!named.isEmpty())
                break;
        }
    }
    TableArgument chosen;
    if (named.isEmpty())
        return chosen;
    int pick = named.size() == 1 ? named.first() : -1;
    for (int i : named)
        if (pick < 0 && same(tables.ItemTag(i), QStringLiteral("dbo")))
            pick = i;
    if (pick < 0) {
        chosen.outcome = Outcome::Ambiguous;
        for (int i : named)
            chosen.owners << tables.ItemTag(i);
        return chosen;
    }
    chosen.outcome = Outcome::Found;
    chosen.name = tables.List(pick);
    chosen.owner = tables.ItemTag(pick);
    return chosen;
}

} // namespace kelvaro
