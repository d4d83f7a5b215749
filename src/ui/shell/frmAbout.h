#pragma once
#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

// The about box.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner);

    // The rights notice that follows the version line.
    static QString rightsNotice();

    QLabel* Picture1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblCopyRight = nullptr;
    QPushButton* cmdOK = nullptr;
};
