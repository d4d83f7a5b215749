#pragma once
#include "core/catalog/TableRef.h"

#include <QString>
#include <QStringList>

namespace kelvaro {

// The query builder's rules for its three clause texts: what choosing a table, a column, a
// condition column or an operator does to them, and how Execute joins them into one statement.
// Names are written as identifiers in square brackets, a "]" inside doubled.
class QueryComposer {
public:
    // The select clause a new or reset builder starts with.
    static QString initialColumns() { return QStringLiteral("SELECT *"); }
    // The entry the column list ends with.
    static QString allColumnsEntry() { return QStringLiteral("(All Columns)"); }

    // Blanks (spaces only) removed from both ends, as the builder's trim does.
    static QString trimBlanks(const QString& text);

    static QString quoteTable(const QString& table);
    // [T] for dbo's table or a bare name, [owner].[T] for any other owner's: the server would
    // resolve a bare name to the caller's own table or dbo's, not to that owner's. dbo's table
    // too is written with its owner when its name is shared with another owner's table, which
    // a bare name could reach first (the caller's own, or its default schema's).
    static QString quoteTable(const TableRef& table, bool sharedName = false);
    static QString quoteColumn(const QString& table, const QString& column);

    // "FROM [T]" for an empty from clause; otherwise ", [T]" appended unless T's name already
    // occurs in it (a substring test that ignores case, so [Order] is not added after
    // [Orders]). T as quoteTable writes it.
    static QString withTable(const QString& fromClause, const TableRef& table, bool sharedName = false);
    // Empty or "(All Columns)": "SELECT *". Otherwise "SELECT [T].[C]" when the clause is empty
    // or is exactly "SELECT *" once trimmed, else the clause followed by ", [T].[C]".
    static QString withColumn(const QString& selectClause, const QString& table, const QString& column);
    // "WHERE [T].[C]" for empty conditions, else [T].[C] appended without a separator.
    static QString withConditionColumn(const QString& conditions, const QString& table, const QString& column);
    // The conditions followed by " op ", op being the entry up to its first blank.
    static QString withOperator(const QString& conditions, const QString& operatorEntry);

    // The operator list's entries, in order.
    static QStringList operatorEntries();
    static QString operatorText(const QString& operatorEntry);

    // Execute's check of the select clause as typed: its first six characters,
    // upper-cased, must be SELECT (a leading blank counts against it).
    static bool beginsWithSelect(const QString& selectClause);
    // The statement Execute sends: the select clause trimmed, a blank, the from clause, a blank,
    // then the conditions unchanged when they begin with WHERE (any case), else "WHERE " and
    // them; nothing for empty conditions.
    static QString compose(const QString& selectClause, const QString& fromClause, const QString& conditions);
};

} // namespace kelvaro
