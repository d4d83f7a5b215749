#pragma once
#include <QString>

namespace kelvaro {

// Characters that change how a text reads without showing themselves: the bidirectional
// embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069), the zero-width characters
// and direction marks (U+200B-U+200F) and the byte order mark (U+FEFF). In a name they can make
// "rtl<U+202E>evil<U+202C>.txt" read as "rtllive.txt"; where a name is shown for people to judge
// (reports, tooltips), each is written as "<U+202E>" instead.
class VisibleText {
public:
    static bool isHidden(char16_t c);
    // The text with every hidden character written as "<U+XXXX>" (four upper-case hex digits).
    static QString revealed(const QString& text);
    // The escape of one hidden character.
    static QString escape(char16_t c);
};

} // namespace kelvaro
