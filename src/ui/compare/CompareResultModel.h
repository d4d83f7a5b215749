#pragma once
#include "ui/browser/ItemListIconModel.h"

// A result list of the comparison with what its pictures mean in words: a row marked matched or
// unmatched says so to accessibility (the first cell's name ends in ", matched"; every cell's
// description is "Matched" or "Unmatched") and in its tooltip, under the cell's text. Tooltips
// show bidirectional controls and invisible characters of names as "<U+202E>", so a name that
// reads otherwise than it is can be told.
class CompareResultModel : public ItemListIconModel {
    Q_OBJECT
public:
    CompareResultModel(kelvaro::ItemList* list, const ImageList& images, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // "Matched", "Unmatched", or empty for a heading or a row without a status.
    QString statusText(int row) const;
};
