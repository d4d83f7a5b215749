#include "ui/browser/SqlHighlighter.h"

#include <QTextDocument>

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) { }

QTextCharFormat SqlHighlighter::format(kelvaro::SqlHighlightSpan::Role role)
{
    using Role = kelvaro::SqlHighlightSpan::Role;
    QTextCharFormat f;
    switch (role) {
    case Role::Keyword:
        f.setForeground(QColor(0x00, 0x00, 0xc0));
        f.setFontWeight(QFont::Bold);
        break;
    case Role::String:
        f.setForeground(QColor(0xa3, 0x15, 0x15));
        break;
    case Role::Number:
        f.setForeground(QColor(0x09, 0x86, 0x58));
        break;
    case Role::Comment:
        f.setForeground(QColor(0x00, 0x80, 0x00));
        f.setFontItalic(true);
        break;
    }
    return f;
}

void SqlHighlighter::highlightBlock(const QString& text)
{
    // Each pass over the document starts at its first block: the spans are read from the whole
    // text there, so a comment or literal that spans lines colours every line it covers.
    if (currentBlock() == document()->firstBlock())
        m_spans = kelvaro::SqlHighlighting::spans(document()->toPlainText());
    const qsizetype start = currentBlock().position();
    const qsizetype end = start + text.size();
    for (const kelvaro::SqlHighlightSpan& span : m_spans) {
        if (span.start + span.length <= start)
            continue;
        if (span.start >= end)
            break;
        const qsizetype from = std::max(span.start, start);
        const qsizetype to = std::min(span.start + span.length, end);
        setFormat(int(from - start), int(to - from), format(span.role));
    }
}
