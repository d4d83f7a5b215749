#include "ui/shell/frmOption.h"
#include "core/browser/TreeNodes.h"
#include "core/shell/MessageSink.h"
#include "core/shell/NumericText.h"
#include "core/shell/ProgramValues.h"
#include "ui/browser/frmDocument.h"
#include "ui/shell/ShellContext.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

frmOption::frmOption(ShellContext& main) : QDialog(&main.shellWindow()), m_main(main)
{
    setObjectName(QStringLiteral("frmOption"));
    setWindowTitle(QStringLiteral("Kelvaroscan Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);

    tsOptions = new QTabBar(this);
    tsOptions->setObjectName(QStringLiteral("tsOptions"));
    tsOptions->addTab(QStringLiteral("Sample Data"));
    tsOptions->addTab(QStringLiteral("Mouse"));
    tsOptions->setDrawBase(false);

    for (int i = 0; i < 2; ++i) {
        fmeOptions[i] = new QFrame(this);
        fmeOptions[i]->setObjectName(QStringLiteral("fmeOptions%1").arg(i));
        fmeOptions[i]->setFrameShape(QFrame::StyledPanel);
        fmeOptions[i]->setMinimumSize(420, 170);
    }

    Label4 = new QLabel(QStringLiteral("Number of rows to show:"), fmeOptions[0]);
    txtNumShow = new QLineEdit(fmeOptions[0]);
    txtNumShow->setObjectName(QStringLiteral("txtNumShow"));
    txtNumShow->setMaximumWidth(100);
    Label1 = new QLabel(QStringLiteral("Number of rows to show in sample data pane. Enter 0 if you would like all "
                                       "rows to show. Waring: Setting this to 0 may cause the system to take a "
                                       "long time to response to a complex query."),
                        fmeOptions[0]);
    Label1->setWordWrap(true);
    auto* page0 = new QVBoxLayout(fmeOptions[0]);
    auto* row = new QHBoxLayout;
    row->addWidget(Label4);
    row->addWidget(txtNumShow);
    row->addStretch();
    page0->addLayout(row);
    page0->addWidget(Label1);
    page0->addStretch();

    Label3 = new QLabel(QStringLiteral("By default, mouse Hot Tracking on the table name is turned off.  You can "
                                       "turn it on by checking the check box below."),
                        fmeOptions[1]);
    Label3->setWordWrap(true);
    chkMouseHotTracking = new QCheckBox(QStringLiteral("Turn on mouse hot tracking"), fmeOptions[1]);
    chkMouseHotTracking->setObjectName(QStringLiteral("chkMouseHotTracking"));
    Label2 = new QLabel(QStringLiteral("By default, double click on a table name will refresh the table definition "
                                       "and data .  You can change it to single click by checking the check box "
                                       "below."),
                        fmeOptions[1]);
    Label2->setWordWrap(true);
    chkMouseSelectSingle = new QCheckBox(QStringLiteral("Single click to select table"), fmeOptions[1]);
    chkMouseSelectSingle->setObjectName(QStringLiteral("chkMouseSelectSingle"));
    auto* page1 = new QVBoxLayout(fmeOptions[1]);
    page1->addWidget(Label3);
    page1->addWidget(chkMouseHotTracking);
    page1->addSpacing(8);
    page1->addWidget(Label2);
    page1->addWidget(chkMouseSelectSingle);
    page1->addStretch();

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdApply = new QPushButton(QStringLiteral("&Apply"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tsOptions);
    layout->setSpacing(0);
    layout->addWidget(fmeOptions[0]);
    layout->addWidget(fmeOptions[1]);
    layout->addSpacing(10);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(tsOptions, &QTabBar::currentChanged, this, &frmOption::tsOptions_Click);
    connect(txtNumShow, &QLineEdit::textChanged, this, &frmOption::txtNumShow_Change);
    connect(cmdOK, &QPushButton::clicked, this, &frmOption::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOption::cmdCancel_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmOption::cmdApply_Click);

    // Load: page 1 is the one shown; the page switch below hides the other.
    m_page = 1;
    loadValues();
    fmeOptions[0]->show();
    fmeOptions[1]->show();
    tsOptions->setCurrentIndex(0);
    tsOptions_Click();
}

void frmOption::loadValues()
{
    const kelvaro::ProgramValues& v = m_main.values();
    txtNumShow->setText(QString::number(v.NumberRecShow));
    chkMouseSelectSingle->setChecked(v.MouseClickOption == 1);
    chkMouseHotTracking->setChecked(v.MouseHotTracking == 1);
}

void frmOption::tsOptions_Click()
{
    const int i = tsOptions->currentIndex();  // the tab strip counts from 0
    if (i != m_page) {
        fmeOptions[i]->show();
        fmeOptions[m_page]->hide();
        m_page = qint16(i);
    }
}

void frmOption::txtNumShow_Change()
{
    if (kelvaro::NumericText::isNumeric(txtNumShow->text()))
        return;
    kelvaro::MessageRequest r;
    r.text = QStringLiteral("Please enter numeric data     ");
    r.icon = kelvaro::MessageIcon::Exclamation;
    m_main.messageSink().show(r);
    txtNumShow->selectAll();
    txtNumShow->setFocus();
}

void frmOption::cmdApply_Click()
{
    kelvaro::ProgramValues& v = m_main.values();
    const auto rows = kelvaro::NumericText::toInt32(txtNumShow->text());
    // A negative count is no row count either (0 means all rows): it changes nothing.
    if (!rows || *rows < 0)
        return;
    v.NumberRecShow = *rows;
    v.MouseClickOption = chkMouseSelectSingle->isChecked() ? 1 : 0;
    v.MouseHotTracking = chkMouseHotTracking->isChecked() ? 1 : 0;
    if (frmDocument* doc = m_main.activeDocument())
        doc->tvDB().setHotTracking(v.MouseHotTracking == 1);
}

void frmOption::cmdOK_Click()
{
    cmdApply_Click();
    accept();
}

void frmOption::cmdCancel_Click()
{
    loadValues();
    reject();
}
