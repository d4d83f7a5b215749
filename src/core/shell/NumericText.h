#pragma once
#include <QString>
#include <optional>

namespace kelvaro {

// Number checks for text typed into option boxes.
namespace NumericText {
// True when the text, blanks around it ignored, reads as a number; an empty text is not numeric.
bool isNumeric(const QString& text);
// The text as a 32-bit integer: a fraction goes to the nearest whole number, an exact half to the
// even one. Empty when the text is not a number or does not fit.
std::optional<qint32> toInt32(const QString& text);
} // namespace NumericText

} // namespace kelvaro
