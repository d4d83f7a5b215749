#include "core/query/QueryOption.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>

namespace kelvaro {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

qint32 QueryOption::numericValue(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    QByteArray number;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        number += char(text.at(i++).unicode());
    bool digits = false;
    while (i < n && isDigit(text.at(i))) {
        number += char(text.at(i++).unicode());
        digits = true;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        number += '.';
        ++i;
        while (i < n && isDigit(text.at(i))) {
            number += char(text.at(i++).unicode());
            digits = true;
        }
    }
    if (!digits)
        return 0;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        QByteArray exponent("e");
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            exponent += char(text.at(j++).unicode());
        if (j < n && isDigit(text.at(j))) {
            while (j < n && isDigit(text.at(j)))
                exponent += char(text.at(j++).unicode());
            number += exponent;
        }
    }
    // from_chars reads the same whatever the process locale says a decimal point is.
    double value = 0;
    const char* begin = number.constData() + (number.startsWith('+') ? 1 : 0);
    const auto read = std::from_chars(begin, number.constData() + number.size(), value);
    if (read.ec == std::errc::result_out_of_range) {
        const bool tiny = number.contains("e-");
        if (tiny)
            return 0;
        value = number.startsWith('-') ? -HUGE_VAL : HUGE_VAL;
    } else if (read.ec != std::errc()) {
        return 0;
    }
    constexpr double Low = double(std::numeric_limits<qint32>::min());
    constexpr double High = double(std::numeric_limits<qint32>::max());
    if (value <= Low)
        return std::numeric_limits<qint32>::min();
    if (value >= High)
        return std::numeric_limits<qint32>::max();
    // Half to even whatever the caller's rounding mode is.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(saved);
    return qint32(rounded);
}

qint32 QueryOption::optionValue(const QString& text)
{
    return qMax<qint32>(0, numericValue(text));
}

} // namespace kelvaro
