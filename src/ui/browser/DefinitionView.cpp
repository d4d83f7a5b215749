#include "ui/browser/DefinitionView.h"
#include "ui/browser/SqlHighlighter.h"

#include <QFontDatabase>

DefinitionView::DefinitionView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAccessibleName(QStringLiteral("Definition"));
    m_highlighter = new SqlHighlighter(document());
}

void DefinitionView::setDefinition(const QString& text)
{
    setPlainText(text);
    moveCursor(QTextCursor::Start);
}
