#include "ui/browser/ComboListBinding.h"
#include "core/browser/ComboList.h"
#include "core/browser/ComboListModel.h"
#include "ui/browser/AccessibleComboBox.h"

#include <QComboBox>
#include <QLineEdit>

ComboListBinding::ComboListBinding(QComboBox* combo, kelvaro::ComboList* list)
    : QObject(combo), m_combo(combo), m_list(list), m_model(new kelvaro::ComboListModel(list, this))
{
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setEditable(list->isEditable());
    combo->setEnabled(list->Enabled());
    // QComboBox picks the first row when rows arrive in an empty box; the list decides instead.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { m_pushing = true; });
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_pushing = true; });
    combo->setModel(m_model);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { pushChoice(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { pushChoice(); });

    connect(list, &kelvaro::ComboList::listIndexChanged, this, [this] { pushChoice(); });
    connect(list, &kelvaro::ComboList::textChanged, this, [this] { pushChoice(); });
    connect(list, &kelvaro::ComboList::enabledChanged, combo, &QWidget::setEnabled);
    connect(list, &kelvaro::ComboList::editableChanged, this, [this](bool editable) {
        m_pushing = true;
        m_combo->setEditable(editable);
        m_pushing = false;
        pushChoice();
    });

    connect(combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_pushing && m_list && index != m_list->ListIndex())
            m_list->setListIndex(index);
    });
    connect(combo, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_pushing || !m_list || !m_list->isEditable() || text == m_list->Text())
            return;
        // Text the user typed that is not the chosen item's text chooses nothing.
        const int index = m_combo->currentIndex();
        if (index >= 0 && m_combo->itemText(index) == text)
            return;
        m_list->setTypedText(text);
    });
    pushChoice();
}

ComboListBinding* ComboListBinding::bind(QComboBox* combo, kelvaro::ComboList* list)
{
    AccessibleComboBox::install();
    return new ComboListBinding(combo, list);
}

void ComboListBinding::pushChoice()
{
    if (!m_combo || !m_list)
        return;
    m_pushing = true;
    if (m_combo->currentIndex() != m_list->ListIndex())
        m_combo->setCurrentIndex(m_list->ListIndex());
    if (m_combo->isEditable() && m_combo->currentText() != m_list->Text())
        m_combo->setEditText(m_list->Text());
    m_pushing = false;
}
