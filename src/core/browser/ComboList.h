#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvaro {

// The content of a drop-down list (cb...): texts in the order added, a number kept with each
// (ItemData), the chosen position and the text. Positions are 0-based; -1 means nothing.
//
// An editable list (a drop-down box the user may type into) keeps any text; a selection-only
// list's text is always its chosen item's text. Setting the text chooses the first item whose
// text equals it without regard to case, as the platform's list does; a text that no item has
// chooses nothing (and an editable list keeps the text, a selection-only list reads empty).
// An out-of-range position for List/ItemData/setItemData/setListIndex throws std::out_of_range.
class ComboList : public QObject {
    Q_OBJECT
public:
    explicit ComboList(QObject* parent = nullptr);
    ComboList(bool editable, QObject* parent);

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    // Removes all items; nothing is chosen, the text is empty, NewIndex is -1.
    void Clear();
    // Appends an item with ItemData 0; NewIndex becomes its position. The tag is a text the
    // filler keeps with the item (a table's owner), never shown; the tooltip is shown when the
    // pointer rests on the item (none when empty).
    void AddItem(const QString& text, const QString& tag = QString(), const QString& toolTip = QString());

    QString Text() const { return m_text; }
    void setText(const QString& text);
    // What the user typed into an editable list: the text as typed, nothing chosen.
    void setTypedText(const QString& text);
    int ListCount() const { return static_cast<int>(m_items.size()); }
    int ListIndex() const { return m_listIndex; }
    void setListIndex(int index);  // -1: nothing chosen, and the text becomes empty
    QString List(int i) const;
    qint64 ItemData(int i) const;
    void setItemData(int i, qint64 data);
    QString ItemTag(int i) const;
    QString ItemToolTip(int i) const;
    int NewIndex() const { return m_newIndex; }
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // All item texts in order (for tests and the model).
    QStringList items() const;

signals:
    void aboutToBeCleared();
    void cleared();
    void itemAdded(int index);
    void itemDataChanged(int index);
    void listIndexChanged(int index);
    void textChanged(const QString& text);
    void enabledChanged(bool enabled);
    void editableChanged(bool editable);

private:
    struct Item {
        QString text;
        qint64 data = 0;
        QString tag;
        QString toolTip;
    };
    void checkIndex(int i) const;
    int findText(const QString& text) const;
    void choose(int index, const QString& text);

    std::vector<Item> m_items;
    QString m_text;
    int m_listIndex = -1;
    int m_newIndex = -1;
    bool m_enabled = true;
    bool m_editable = false;
};

} // namespace kelvaro
