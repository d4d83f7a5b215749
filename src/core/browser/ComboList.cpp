#include "core/browser/ComboList.h"

#include <stdexcept>

namespace kelvaro {

ComboList::ComboList(QObject* parent) : QObject(parent) {}

ComboList::ComboList(bool editable, QObject* parent) : QObject(parent), m_editable(editable) {}

void ComboList::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    emit editableChanged(editable);
    // A selection-only list shows nothing but its chosen item.
    if (!editable && m_listIndex < 0 && !m_text.isEmpty()) {
        m_text.clear();
        emit textChanged(m_text);
    }
}

void ComboList::Clear()
{
    emit aboutToBeCleared();
    m_items.clear();
    m_newIndex = -1;
    emit cleared();
    choose(-1, QString());
}

void ComboList::AddItem(const QString& text, const QString& tag, const QString& toolTip)
{
    m_items.push_back(Item{text, 0, tag, toolTip});
    m_newIndex = ListCount() - 1;
    emit itemAdded(m_newIndex);
}

void ComboList::setText(const QString& text)
{
    const int found = findText(text);
    if (found >= 0)
        choose(found, m_items[size_t(found)].text);
    else
        choose(-1, m_editable ? text : QString());
}

void ComboList::setTypedText(const QString& text)
{
    choose(-1, m_editable ? text : QString());
}

void ComboList::setListIndex(int index)
{
    if (index == -1) {
        choose(-1, QString());
        return;
    }
    checkIndex(index);
    choose(index, m_items[size_t(index)].text);
}

QString ComboList::List(int i) const
{
    checkIndex(i);
    return m_items[size_t(i)].text;
}

qint64 ComboList::ItemData(int i) const
{
    checkIndex(i);
    return m_items[size_t(i)].data;
}

QString ComboList::ItemTag(int i) const
{
    checkIndex(i);
    return m_items[size_t(i)].tag;
}

QString ComboList::ItemToolTip(int i) const
{
    checkIndex(i);
    return m_items[size_t(i)].toolTip;
}

void ComboList::setItemData(int i, qint64 data)
{
    checkIndex(i);
    if (m_items[size_t(i)].data == data)
        return;
    m_items[size_t(i)].data = data;
    emit itemDataChanged(i);
}

void ComboList::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(enabled);
}

QStringList ComboList::items() const
{
    QStringList texts;
    texts.reserve(ListCount());
    for (const Item& item : m_items)
        texts.append(item.text);
    return texts;
}

void ComboList::checkIndex(int i) const
{
    if (i < 0 || i >= ListCount())
        throw std::out_of_range("ComboList: index out of range");
}

int ComboList::findText(const QString& text) const
{
    for (int i = 0; i < ListCount(); ++i) {
        if (m_items[size_t(i)].text.compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void ComboList::choose(int index, const QString& text)
{
    const bool indexChanged = m_listIndex != index;
    const bool textDiffers = m_text != text;
    m_listIndex = index;
    m_text = text;
    if (indexChanged)
        emit listIndexChanged(index);
    if (textDiffers)
        emit textChanged(text);
}

} // namespace kelvaro
