#pragma once
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvaro {

// The lines of two texts set side by side: a shortest edit script (Myers' O(ND) algorithm)
// between their lines, as rows for a two-column view. Lines compare exactly but for blanks at
// their ends.
class LineDiff {
public:
    struct Row {
        int left = -1; // line index in the first text, -1: none on this row
        int right = -1; // line index in the second text
        bool changed = false; // false: the same line on both sides
    };

    // Splits at CR LF, LF or CR; a text that ends with a line break has no empty last line.
    static QStringList lines(const QString& text);
    // Rows in order: equal lines side by side; between two equal runs the removed lines of the
    // first text beside the added lines of the second, paired top down, the longer side's rest
    // alone on its rows.
    static std::vector<Row> rows(const QStringList& left, const QStringList& right);
    // How many rows are changed.
    static int changedRows(const std::vector<Row>& rows);
};

} // namespace kelvaro
