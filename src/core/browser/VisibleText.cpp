#include "core/browser/VisibleText.h"

namespace kelvaro {

bool VisibleText::isHidden(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
           || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

QString VisibleText::escape(char16_t c)
{
    return QStringLiteral("<U+%1>").arg(int(c), 4, 16, QLatin1Char('0')).toUpper();
}

QString VisibleText::revealed(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !isHidden(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isHidden(c))
            out += escape(c);
        else
            out += text.at(i);
    }
    return out;
}

} // namespace kelvaro
