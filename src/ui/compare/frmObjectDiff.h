#pragma once
#include "core/compare/LineDiff.h"
#include "core/compare/ObjectPair.h"

#include <QDialog>

class DefinitionView;
class QLabel;

// The two definitions of one view, procedure, function or trigger side by side, line against
// line as kelvaro::LineDiff aligns them: changed lines marked on both sides (a line only one
// side has stands beside an empty one), both texts coloured as T-SQL, selectable and copyable.
// The two texts scroll together.
class frmObjectDiff : public QDialog {
    Q_OBJECT
public:
    frmObjectDiff(const kelvaro::ObjectPair& pair, const QString& title1, const QString& title2,
                  QWidget* parent = nullptr);

    DefinitionView* txtSystem1() const { return m_text[0]; }
    DefinitionView* txtSystem2() const { return m_text[1]; }
    QLabel* lblSummary() const { return m_summary; }
    const std::vector<kelvaro::LineDiff::Row>& rows() const { return m_rows; }
    // The rows the two texts mark as changed (their block numbers), the same on both sides.
    QList<int> markedLines(int side) const;

private:
    DefinitionView* m_text[2] = {nullptr, nullptr};
    QLabel* m_summary = nullptr;
    std::vector<kelvaro::LineDiff::Row> m_rows;
};
