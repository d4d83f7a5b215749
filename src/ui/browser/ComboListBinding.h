#pragma once
#include <QObject>
#include <QPointer>

class QComboBox;
namespace kelvaro {
class ComboList;
class ComboListModel;
} // namespace kelvaro

// Shows a kelvaro::ComboList in a QComboBox and keeps the two in step: items (through a
// ComboListModel), the chosen position, the text, the editable and enabled flags. What the user
// picks or types goes back into the list. Owned by the combo box.
class ComboListBinding : public QObject {
    Q_OBJECT
public:
    ComboListBinding(QComboBox* combo, kelvaro::ComboList* list);

    static ComboListBinding* bind(QComboBox* combo, kelvaro::ComboList* list);

private:
    void pushChoice();

    QPointer<QComboBox> m_combo;
    QPointer<kelvaro::ComboList> m_list;
    kelvaro::ComboListModel* m_model;
    bool m_pushing = false;
};
