#pragma once
#include "core/query/SqlHighlighting.h"

#include <QSyntaxHighlighter>

// Colours a T-SQL text: keywords, string and number literals, comments, where
// kelvaro::SqlHighlighting finds them in the whole text (a comment may span lines).
class SqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SqlHighlighter(QTextDocument* document);

    static QTextCharFormat format(kelvaro::SqlHighlightSpan::Role role);

protected:
    void highlightBlock(const QString& text) override;

private:
    QList<kelvaro::SqlHighlightSpan> m_spans;
};
