#include "ui/browser/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace {

QAccessibleInterface* comboBoxFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new AccessibleComboBox(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

AccessibleComboBox::AccessibleComboBox(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::ComboBox)
{ }

void AccessibleComboBox::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QComboBox* AccessibleComboBox::comboBox() const
{
    return qobject_cast<QComboBox*>(object());
}

QString AccessibleComboBox::text(QAccessible::Text t) const
{
    QComboBox* box = comboBox();
    switch (t) {
    case QAccessible::Name:
        // The widget's accessible name, else its label's text (QAccessibleWidget reads the buddy).
        return QAccessibleWidget::text(t);
    case QAccessible::Value:
        return box->isEditable() && box->lineEdit() ? box->lineEdit()->text() : box->currentText();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State AccessibleComboBox::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    QComboBox* box = comboBox();
    s.expandable = true;
    s.expanded = box->view() && box->view()->isVisible();
    s.editable = box->isEditable();
    return s;
}

int AccessibleComboBox::childCount() const
{
    QComboBox* box = comboBox();
    return (box->view() ? 1 : 0) + (box->isEditable() && box->lineEdit() ? 1 : 0);
}

QAccessibleInterface* AccessibleComboBox::child(int index) const
{
    QComboBox* box = comboBox();
    if (index == 0 && box->view())
        return QAccessible::queryAccessibleInterface(box->view());
    if (index == 1 && box->isEditable() && box->lineEdit())
        return QAccessible::queryAccessibleInterface(box->lineEdit());
    return nullptr;
}

int AccessibleComboBox::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    QComboBox* box = comboBox();
    if (box->view() && child->object() == box->view())
        return 0;
    if (box->isEditable() && box->lineEdit() && child->object() == box->lineEdit())
        return 1;
    return -1;
}

QAccessibleInterface* AccessibleComboBox::childAt(int x, int y) const
{
    QComboBox* box = comboBox();
    if (box->isEditable() && box->lineEdit()) {
        const QRect edit(box->lineEdit()->mapToGlobal(QPoint(0, 0)), box->lineEdit()->size());
        if (edit.contains(x, y))
            return child(1);
    }
    return nullptr;
}

QStringList AccessibleComboBox::actionNames() const
{
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

QString AccessibleComboBox::localizedActionDescription(const QString& actionName) const
{
    if (actionName == showMenuAction() || actionName == pressAction())
        return QStringLiteral("Open the list");
    return QAccessibleWidget::localizedActionDescription(actionName);
}

void AccessibleComboBox::doAction(const QString& actionName)
{
    QComboBox* box = comboBox();
    if (actionName == showMenuAction() || actionName == pressAction()) {
        if (box->view() && box->view()->isVisible())
            box->hidePopup();
        else
            box->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList AccessibleComboBox::keyBindingsForAction(const QString&) const
{
    return {};
}
