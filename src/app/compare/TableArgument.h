#pragma once
#include <QString>
#include <QStringList>

namespace kelvaro {

class ComboList;

// The table a --table argument names among a database's tables (a FillCbTable list, each item
// tagged with its owner): a table name, or owner.table where one name occurs under several
// owners. Names compare without regard to case. Of several tables of the name, dbo's is taken;
// without one of dbo's the argument is ambiguous and `owners` lists the candidates' owners.
struct TableArgument {
    enum class Outcome { Found, Missing, Ambiguous };

    Outcome outcome = Outcome::Missing;
    QString name;
    QString owner;
    QStringList owners;

    static TableArgument choose(const ComboList& tables, const QString& argument);
};

} // namespace kelvaro
