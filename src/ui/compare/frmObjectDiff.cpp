#include "ui/compare/frmObjectDiff.h"
#include "ui/browser/DefinitionView.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

namespace {

const QColor RemovedColour(0xfd, 0xd8, 0xd8);
const QColor AddedColour(0xd8, 0xf2, 0xd8);
const QColor EmptyColour(0xee, 0xee, 0xee);

} // namespace

frmObjectDiff::frmObjectDiff(const kelvaro::ObjectPair& pair, const QString& title1,
                             const QString& title2, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmObjectDiff"));
    QString kind = kelvaro::ObjectKinds::heading(pair.kind);
    kind.chop(1);
    setWindowTitle(kind + QStringLiteral(" Definitions: ") + pair.displayName());

    QStringList lines[2];
    for (int side = 0; side < 2; ++side)
        if (const kelvaro::SchemaObject* object = pair.side(side))
            lines[side] = kelvaro::LineDiff::lines(kelvaro::ObjectPair::shownDefinition(*object));
    m_rows = kelvaro::LineDiff::rows(lines[0], lines[1]);

    auto* grid = new QGridLayout(this);
    const QString titles[2] = {title1, title2};
    for (int side = 0; side < 2; ++side) {
        auto* label =
            new QLabel(QStringLiteral("System %1: ").arg(side + 1) + titles[side]
                           + (pair.side(side) ? QString() : QStringLiteral(" (no such object)")),
                       this);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("lblSystem%1").arg(side + 1));
        grid->addWidget(label, 0, side);

        DefinitionView* view = new DefinitionView(this);
        view->setObjectName(QStringLiteral("txtSystem%1").arg(side + 1));
        view->setAccessibleName(QStringLiteral("System %1 definition").arg(side + 1));
        label->setBuddy(view);
        QStringList shown;
        for (const kelvaro::LineDiff::Row& row : m_rows) {
            const int line = side == 0 ? row.left : row.right;
            shown << (line >= 0 ? lines[side][line] : QString());
        }
        view->setDefinition(shown.join(QLatin1Char('\n')));
        QList<QTextEdit::ExtraSelection> marks;
        QTextBlock block = view->document()->firstBlock();
        for (const kelvaro::LineDiff::Row& row : m_rows) {
            if (!block.isValid())
                break;
            if (row.changed) {
                const int line = side == 0 ? row.left : row.right;
                QTextEdit::ExtraSelection mark;
                mark.cursor = QTextCursor(block);
                mark.format.setBackground(line < 0    ? EmptyColour
                                          : side == 0 ? RemovedColour
                                                      : AddedColour);
                mark.format.setProperty(QTextFormat::FullWidthSelection, true);
                marks << mark;
            }
            block = block.next();
        }
        view->setExtraSelections(marks);
        grid->addWidget(view, 1, side);
        m_text[side] = view;
    }
    // One text's scrolling moves the other: the rows stand side by side.
    for (int side = 0; side < 2; ++side) {
        QScrollBar* mine = m_text[side]->verticalScrollBar();
        QScrollBar* theirs = m_text[1 - side]->verticalScrollBar();
        connect(mine, &QScrollBar::valueChanged, theirs, &QScrollBar::setValue);
    }

    const int changed = kelvaro::LineDiff::changedRows(m_rows);
    QString summary;
    if (!pair.side(0) || !pair.side(1))
        summary = QStringLiteral("Only system %1 has this object.").arg(pair.side(0) ? 1 : 2);
    else if (pair.same)
        summary =
            changed == 0
                ? QStringLiteral("The definitions are the same.")
                : QStringLiteral("The definitions are the same; %1 lines differ only in layout, "
                                 "letter case, brackets or ignored comments.")
                      .arg(changed);
    else
        summary = changed == 1 ? QStringLiteral("1 changed line.")
                               : QStringLiteral("%1 changed lines.").arg(changed);
    m_summary = new QLabel(summary, this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    grid->addWidget(m_summary, 2, 0, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 2);
    resize(1000, 600);
}

QList<int> frmObjectDiff::markedLines(int side) const
{
    QList<int> out;
    for (const QTextEdit::ExtraSelection& mark : m_text[side - 1]->extraSelections())
        out << mark.cursor.blockNumber();
    return out;
}
