#pragma once
#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class ShellContext;

// The options dialog: sample row count, single or double click, hot tracking of the tree.
class frmOption : public QDialog {
    Q_OBJECT
public:
    explicit frmOption(ShellContext& main);

    QTabBar* tsOptions = nullptr;
    QFrame* fmeOptions[2] = {nullptr, nullptr};
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* txtNumShow = nullptr;
    QCheckBox* chkMouseHotTracking = nullptr;
    QCheckBox* chkMouseSelectSingle = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;

    int currentPage() const { return m_page; }

    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void tsOptions_Click();
    void txtNumShow_Change();
    void loadValues();

    ShellContext& m_main;
    qint16 m_page = 1;
};
