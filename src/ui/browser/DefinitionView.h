#pragma once
#include <QPlainTextEdit>

class SqlHighlighter;

// The definition pane's text of a procedure, function or trigger: read-only, monospaced, T-SQL
// coloured, selectable and copyable with the mouse and the keyboard.
class DefinitionView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DefinitionView(QWidget* parent = nullptr);

    void setDefinition(const QString& text);
    SqlHighlighter* highlighter() const { return m_highlighter; }

private:
    SqlHighlighter* m_highlighter;
};
