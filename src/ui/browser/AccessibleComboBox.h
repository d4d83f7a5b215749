#pragma once
#include <QAccessibleWidget>

class QComboBox;

// The accessibility of a drop-down list: its name stays the label's (or the accessible name the
// window gave it) once a choice is made, and the choice is its value. Qt's own interface for a
// combo box answers the name with the chosen text on Linux, so a screen reader heard "Orders"
// where it should hear "Table, Orders". Children and actions as Qt's: the popup list (and the
// line edit of an editable box), "press" and "show menu" to open the list.
class AccessibleComboBox : public QAccessibleWidget {
public:
    explicit AccessibleComboBox(QWidget* widget);

    // Makes every QComboBox of the program answer through this interface; once is enough, later
    // calls do nothing. Call before the boxes are first asked about.
    static void install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QStringList actionNames() const override;
    QString localizedActionDescription(const QString& actionName) const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QComboBox* comboBox() const;
};
