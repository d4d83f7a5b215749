#include "core/browser/ComboList.h"
#include "ui/browser/AccessibleComboBox.h"
#include "ui/browser/ComboListBinding.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using kelvaro::ComboList;

// A drop-down list as the windows have it, under a label, read through accessibility.
class TestAccessibleComboBox : public QObject {
    Q_OBJECT
private slots:
    void nameStaysValueIsTheChoice_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("accessibleName"); // empty: only the label names the box
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("list, named") << false << "Table"
                                     << "Table";
        QTest::newRow("list, by its label") << false << ""
                                            << "Server Name";
        QTest::newRow("editable, named") << true << "Server"
                                         << "Server";
        QTest::newRow("editable, by its label") << true << ""
                                                << "Server Name";
    }
    void nameStaysValueIsTheChoice()
    {
        QFETCH(bool, editable);
        QFETCH(QString, accessibleName);
        QFETCH(QString, expectedName);
        AccessibleComboBox::install();
        QWidget window;
        auto* layout = new QGridLayout(&window);
        auto* combo = new QComboBox(&window);
        auto* label = new QLabel(QStringLiteral("&Server Name"), &window);
        label->setBuddy(combo);
        layout->addWidget(label, 0, 0);
        layout->addWidget(combo, 0, 1);
        if (!accessibleName.isEmpty())
            combo->setAccessibleName(accessibleName);
        ComboList list(editable, nullptr);
        ComboListBinding::bind(combo, &list);
        list.AddItem(QStringLiteral("Orders"));
        list.AddItem(QStringLiteral("Customers"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::ComboBox);
        QCOMPARE(a->text(QAccessible::Name), expectedName);
        list.setListIndex(1);
        QCOMPARE(a->text(QAccessible::Name), expectedName);
        QCOMPARE(a->text(QAccessible::Value), QStringLiteral("Customers"));
        if (editable) {
            list.setText(QStringLiteral("typed"));
            QCOMPARE(a->text(QAccessible::Value), QStringLiteral("typed"));
            QCOMPARE(a->text(QAccessible::Name), expectedName);
        }
        QCOMPARE(a->state().editable, editable);

        // The list itself is its child, and the action opens it.
        QCOMPARE(a->childCount(), editable ? 2 : 1);
        QCOMPARE(a->child(0)->object(), combo->view());
        QCOMPARE(a->indexOfChild(a->child(0)), 0);
        QAccessibleActionInterface* actions = a->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(combo->view()->isVisible());
        combo->hidePopup();
    }
};

QTEST_MAIN(TestAccessibleComboBox)
#include "tst_accessiblecombobox.moc"
