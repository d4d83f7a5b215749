#pragma once
#include <QString>
#include <QtGlobal>

namespace kelvaro {

// The query window's two options, kept as the text typed under their settings keys and used as
// the number that text begins with.
class QueryOption {
public:
    static QString maxRowsKey() { return QStringLiteral("QueryMaxRows"); }
    static QString maxRowsDefault() { return QStringLiteral("50"); }
    static QString timeOutKey() { return QStringLiteral("QueryTimeOut"); }
    static QString timeOutDefault() { return QStringLiteral("15"); }

    // The number the text begins with: leading blanks skipped, an optional sign, digits, a
    // decimal point and digits, an exponent when digits follow the "e"; reading stops at the
    // first character that cannot continue the number, and no number at all gives 0 ("12abc"
    // is 12, "abc" 0). Rounded to the nearest integer, a half to the even one, and clamped to
    // the 32-bit range, so a text too large for it reads as the largest value.
    static qint32 numericValue(const QString& text);
    // The option's value: the numeric value, with a negative number taken as a text without a
    // number is, 0 (all rows, no time-out); no negative value reaches the statement.
    static qint32 optionValue(const QString& text);
    // Said under the two options, after their warnings.
    static QString zeroNote()
    {
        return QStringLiteral("0 (zero) means no limit; a negative number, or a text that does not "
                              "begin with a number, counts as 0.");
    }
};

} // namespace kelvaro
