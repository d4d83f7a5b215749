#include "ui/shell/frmMain.h"
#include "core/browser/ItemList.h"
#include "core/browser/Twips.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/DbError.h"
#include "core/shell/ProgramTitle.h"
#include "core/shell/ReportError.h"
#include "core/shell/SettingsStore.h"
#include "ui/browser/AccessibleComboBox.h"
#include "ui/browser/frmDocument.h"
#include "ui/compare/frmCompareResult.h"
#include "ui/compare/frmCompareSelect.h"
#include "ui/connection/frmConnection.h"
#include "ui/shell/ChildWindow.h"
#include "ui/shell/HelpViewer.h"
#include "ui/shell/SnapshotFileDialog.h"
#include "ui/shell/frmAbout.h"
#include "ui/shell/frmOption.h"
#include "ui/query/frmQuery.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
struct ButtonDef {
    const char* key;
    const char* caption;
    const char* tooltip;
    const char* icon;
};

// The toolbar in its order; captions double as the texts ShowToolbarLabels restores.
const ButtonDef Buttons[] = {
    {"New", "New", "Open a new connection", ":/icons/new.svg"},
    {"Connect", "Connect", "Connect to a server", ":/icons/connect.svg"},
    {"Compare", "Compare", "Compare two tables or two databases", ":/icons/compare.svg"},
    {"Query", "Query", "Open new query window", ":/icons/query.svg"},
    {"Options", "Options", "Set options", ":/icons/options.svg"},
    {"Separator2", "", "", nullptr},
    {"Horizontal", "Horizontal", "Allign data pane horizontal", ":/icons/horizontal.svg"},
    {"Vertical", "Vertical", "Allign database pane vertical", ":/icons/vertical.svg"},
    {"CenterChild", "Center", "Center current child window to its container", ":/icons/center.svg"},
    {"Separator3", "", "", nullptr},
};
constexpr double PlacementUnset = 9999;
} // namespace

frmMain::frmMain(kelvaro::SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings), m_qtSink(this), m_sink(&m_qtSink)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kelvaro::ProgramTitle);
    // Drop-down lists keep their label's name for accessibility once a choice is made.
    AccessibleComboBox::install();
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);
    createMenus();
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &frmMain::updateCompareCommands);
    createToolBar();
    createStatusBar();
    setMinimumSize(int(std::ceil(6000 / twipsPerPixelX())), int(std::ceil(4000 / twipsPerPixelY())));
    // No menu of Qt's own on the toolbar and the menu bar: its "Toolbar" toggle would hide the
    // toolbar behind View > Toolbar's back.
    setContextMenuPolicy(Qt::NoContextMenu);
    m_helpCollection = HelpViewer::defaultCollectionFile();

    m_loginRunner = [](frmMain& main) {
        frmConnection dialog(main, &main);
        dialog.exec();
    };
    // The dialog offers the file chosen at its previous use in this run.
    m_fileChooser = [previous = std::make_shared<QString>()](QWidget* owner) {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!previous->isEmpty())
            dialog.selectFile(*previous);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        *previous = dialog.selectedFiles().constFirst();
        return *previous;
    };
    m_snapshotChooser = SnapshotFileDialog::choose;
}

frmMain::~frmMain()
{
    // Child windows unload against the program values and menus, so they go while those live.
    m_closing = true;
    delete m_mdiArea;
    m_mdiArea = nullptr;
}

void frmMain::createMenus()
{
    auto item = [this](QMenu* menu, const char* name, const QString& text, void (frmMain::*slot)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileNew = item(mnuFile, "mnuFileNew", QStringLiteral("&New Connection..."), &frmMain::NewConnection);
    mnuFileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    mnuFileExit = item(mnuFile, "mnuFileExit", QStringLiteral("E&xit"), nullptr);
    connect(mnuFileExit, &QAction::triggered, this, &QWidget::close);
    mnuFileSep1 = separator(mnuFile, "mnuFileSep1");
    mnuFileSaveSnapshot = item(mnuFile, "mnuFileSaveSnapshot", QStringLiteral("Save Schema &Snapshot..."),
                               &frmMain::SaveSchemaSnapshot);

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuViewToolbar = item(mnuView, "mnuViewToolbar", QStringLiteral("&Toolbar"), &frmMain::mnuViewToolbar_Click);
    mnuViewToolbar->setCheckable(true);
    mnuViewToolbar->setChecked(true);
    mnuViewToolbarLabels = item(mnuView, "mnuViewToolbarLabels", QStringLiteral("Toolbar labels"),
                                &frmMain::mnuViewToolbarLabels_Click);
    mnuViewToolbarLabels->setCheckable(true);
    mnuViewStatusBar =
        item(mnuView, "mnuViewStatusBar", QStringLiteral("Status &Bar"), &frmMain::mnuViewStatusBar_Click);
    mnuViewStatusBar->setCheckable(true);
    mnuViewStatusBar->setChecked(true);
    mnuViewSep1 = separator(mnuView, "mnuViewSep1");
    mnuViewHorizontal =
        item(mnuView, "mnuViewHorizontal", QStringLiteral("&Horizontal"), &frmMain::mnuViewHorizontal_Click);
    mnuViewHorizontal->setCheckable(true);
    mnuViewVertical =
        item(mnuView, "mnuViewVertical", QStringLiteral("&Vertical"), &frmMain::mnuViewVertical_Click);
    mnuViewVertical->setCheckable(true);
    mnuViewCenter =
        item(mnuView, "mnuViewCenter", QStringLiteral("&Center Document"), &frmMain::mnuViewCenter_Click);

    mnuTools = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnuTools->setObjectName(QStringLiteral("mnuTools"));
    mnuToolConnect = item(mnuTools, "mnuToolConnect", QStringLiteral("&Connect..."), &frmMain::Connect);
    mnuToolCompare = item(mnuTools, "mnuToolCompare", QStringLiteral("Com&pare..."), &frmMain::Compare);
    mnuToolQuery = item(mnuTools, "mnuToolQuery", QStringLiteral("&Query..."), &frmMain::Query);
    mnuToolSep1 = separator(mnuTools, "mnuToolSep1");
    mnuToolOptions = item(mnuTools, "mnuToolOptions", QStringLiteral("&Options..."), &frmMain::ShowOptions);
    // The active comparison result's own commands follow, while one is active.
    mnuToolSep2 = separator(mnuTools, "mnuToolSep2");
    mnuToolSep2->setVisible(false);

    mnuWindow = menuBar()->addMenu(QStringLiteral("&Window"));
    mnuWindow->setObjectName(QStringLiteral("mnuWindow"));
    mnuWindowNewWindow =
        item(mnuWindow, "mnuWindowNewWindow", QStringLiteral("&New Window"), &frmMain::NewConnection);
    mnuWindowBar0 = separator(mnuWindow, "mnuWindowBar0");
    mnuWindowCascade =
        item(mnuWindow, "mnuWindowCascade", QStringLiteral("&Cascade"), &frmMain::mnuWindowCascade_Click);
    mnuWindowTileHorizontal = item(mnuWindow, "mnuWindowTileHorizontal", QStringLiteral("Tile &Horizontal"),
                                   &frmMain::mnuWindowTileHorizontal_Click);
    mnuWindowTileVertical = item(mnuWindow, "mnuWindowTileVertical", QStringLiteral("Tile &Vertical"),
                                 &frmMain::mnuWindowTileVertical_Click);
    mnuWindowArrangeIcons = item(mnuWindow, "mnuWindowArrangeIcons", QStringLiteral("&Arrange Icons"),
                                 &frmMain::mnuWindowArrangeIcons_Click);
    connect(mnuWindow, &QMenu::aboutToShow, this, &frmMain::updateWindowMenu);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpContents =
        item(mnuHelp, "mnuHelpContents", QStringLiteral("&Contents"), &frmMain::mnuHelpContents_Click);
    mnuHelpSearchForHelpOn = item(mnuHelp, "mnuHelpSearchForHelpOn", QStringLiteral("&Search For Help On..."),
                                  &frmMain::mnuHelpSearchForHelpOn_Click);
    mnuHelpBar0 = separator(mnuHelp, "mnuHelpBar0");
    mnuHelpAbout =
        item(mnuHelp, "mnuHelpAbout", QStringLiteral("&About Kelvaroscan..."), &frmMain::ShowAbout);

    // The popup menus are never on the menu bar; the browser window shows them on a right click.
    mnuPop1 = new QMenu(QStringLiteral("Popup1"), this);
    mnuPop1->setObjectName(QStringLiteral("mnuPop1"));
    mnuPop1Connect = item(mnuPop1, "mnuPop1Connect", QStringLiteral("Connect..."), &frmMain::Connect);
    mnuPop2 = new QMenu(QStringLiteral("Popup2"), this);
    mnuPop2->setObjectName(QStringLiteral("mnuPop2"));
    mnuPop2ExportColNames = item(mnuPop2, "mnuPop2ExportColNames", QStringLiteral("Export Column &Names"), nullptr);
    connect(mnuPop2ExportColNames, &QAction::triggered, this, [this] { ExportColumns(1); });
    mnuPop2ExportColDef =
        item(mnuPop2, "mnuPop2ExportColDef", QStringLiteral("Export Column &Definitions"), nullptr);
    connect(mnuPop2ExportColDef, &QAction::triggered, this, [this] { ExportColumns(4); });
}

void frmMain::createToolBar()
{
    tbToolBar = addToolBar(QStringLiteral("Toolbar"));
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar->setMovable(false);
    tbToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbToolBar->setIconSize(QSize(24, 24));
    for (const ButtonDef& def : Buttons) {
        const QString key = QString::fromLatin1(def.key);
        QAction* a = nullptr;
        if (!def.icon) {
            a = tbToolBar->addSeparator();
        } else {
            a = tbToolBar->addAction(QIcon(QString::fromLatin1(def.icon)), QString::fromLatin1(def.caption));
            a->setToolTip(QString::fromLatin1(def.tooltip));
        }
        a->setObjectName(key);
        a->setData(key);
        m_buttons.append(a);
    }
    connect(toolbarButton(QStringLiteral("New")), &QAction::triggered, this, &frmMain::NewConnection);
    connect(toolbarButton(QStringLiteral("Connect")), &QAction::triggered, this, &frmMain::Connect);
    connect(toolbarButton(QStringLiteral("Compare")), &QAction::triggered, this, &frmMain::Compare);
    connect(toolbarButton(QStringLiteral("Query")), &QAction::triggered, this, &frmMain::Query);
    connect(toolbarButton(QStringLiteral("Options")), &QAction::triggered, this, &frmMain::ShowOptions);
    connect(toolbarButton(QStringLiteral("Horizontal")), &QAction::triggered, this,
            &frmMain::mnuViewHorizontal_Click);
    connect(toolbarButton(QStringLiteral("Vertical")), &QAction::triggered, this,
            &frmMain::mnuViewVertical_Click);
    connect(toolbarButton(QStringLiteral("CenterChild")), &QAction::triggered, this,
            &frmMain::mnuViewCenter_Click);
}

void frmMain::createStatusBar()
{
    QStatusBar* sbStatusBar = statusBar();
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    m_statusPanel = new QLabel(QStringLiteral("Status"), sbStatusBar);
    m_statusPanel->setObjectName(QStringLiteral("Status"));
    m_datePanel = new QLabel(sbStatusBar);
    m_timePanel = new QLabel(sbStatusBar);
    sbStatusBar->addWidget(m_statusPanel, 1);
    sbStatusBar->addPermanentWidget(m_datePanel);
    sbStatusBar->addPermanentWidget(m_timePanel);
    m_clock = new QTimer(this);
    connect(m_clock, &QTimer::timeout, this, &frmMain::updateClock);
    m_clock->start(1000);
    updateClock();
}

void frmMain::updateClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    m_datePanel->setText(locale.toString(now.date(), QLocale::ShortFormat));
    m_timePanel->setText(locale.toString(now.time(), QLocale::ShortFormat));
}

QList<QLabel*> frmMain::statusPanels() const { return {m_statusPanel, m_datePanel, m_timePanel}; }

void frmMain::showStatus(const QString& text)
{
    if (m_statusPanel)
        m_statusPanel->setText(text);
}

QAction* frmMain::toolbarButton(const QString& key) const
{
    for (QAction* a : m_buttons)
        if (a->data().toString() == key)
            return a;
    return nullptr;
}

double frmMain::twipsPerPixelX() const { return kelvaro::Twips::perPixel(logicalDpiX()); }
double frmMain::twipsPerPixelY() const { return kelvaro::Twips::perPixel(logicalDpiY()); }

void frmMain::InitializeMainWindow()
{
    m_values.DocumentNumber = 0;
    m_values.QueryWindowCounter = 0;
    m_values.OpenDocumentCount = 0;
    m_values.ConnectedDocumentCount = 0;

    // A stored text that is no number, or none that fits, counts as missing: its default applies.
    auto readInt16 = [this](const char* key, qint16 defaultValue) {
        const qint32 v = m_settings.readInt(QString::fromLatin1(key), defaultValue);
        return v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max() ? defaultValue
                                                                                                 : qint16(v);
    };
    m_values.Layout = readInt16("Layout", 1);
    m_values.NumberRecShow = m_settings.readInt(QStringLiteral("NumberRecShow"), 50);
    // A negative count is no row count (0 alone means all rows): its default applies.
    if (m_values.NumberRecShow < 0)
        m_values.NumberRecShow = 50;
    m_values.MouseClickOption = readInt16("MouseClickOption", 0);
    m_values.ToolBarCaption = readInt16("ToolBarCaption", 1);
    m_values.MouseHotTracking = readInt16("MouseHotTracking", 0);

    mnuViewVertical->setChecked(m_values.Layout == 2);
    mnuViewHorizontal->setChecked(m_values.Layout == 1);

    if (m_values.ToolBarCaption == 1) {
        mnuViewToolbarLabels->setChecked(true);
    } else {
        HideToolbarLabels();
        mnuViewToolbarLabels->setChecked(false);
    }

    SetMenuAndToolBarControls();
    applyPlacement();
    NewConnection();
}

void frmMain::applyPlacement()
{
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect screenRect = scr ? scr->geometry() : QRect(0, 0, 1024, 768);
    const double screenW = screenRect.width() * tx;
    const double screenH = screenRect.height() * ty;

    // Whole twips; a stored text that is no finite number in range reads as the default.
    auto read = [this](const char* key) {
        return double(m_settings.readInt(QString::fromLatin1(key), qint32(PlacementUnset)));
    };
    const double left = read("MainLeft");
    const double top = read("MainTop");
    const double width = read("MainWidth");
    const double height = read("MainHeight");

    if (top == PlacementUnset || height > screenH || width > screenW) {
        resetPlacement(screenW, screenH);
        return;
    }
    // A placement stored on a monitor that is gone would open the window where nobody sees it.
    const QRect stored(int(std::lround(left / tx)), int(std::lround(top / ty)), int(std::lround(width / tx)),
                       int(std::lround(height / ty)));
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool onScreen = screens.isEmpty() || std::any_of(screens.cbegin(), screens.cend(), [&](const QScreen* s) {
                              return s->availableGeometry().intersects(stored);
                          });
    if (!onScreen) {
        resetPlacement(screenW, screenH);
        return;
    }
    move(stored.topLeft());
    // The stored size is the window's with its frame; resize() sets the inside.
    m_outerSizeWanted = stored.size();
    resize(stored.size());
    show();
    fitFrame();
}

// Once the window system has framed the window, the frame comes off the inside: the smallest
// size and the stored size are those of the window with its frame. Until then it is not known.
void frmMain::fitFrame()
{
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0)
        return;
    setMinimumSize(int(std::ceil(6000 / twipsPerPixelX())) - frame.width(),
                   int(std::ceil(4000 / twipsPerPixelY())) - frame.height());
    if (m_outerSizeWanted.isEmpty() || isMaximized() || isMinimized())
        return;
    const QSize wanted = m_outerSizeWanted;
    m_outerSizeWanted = QSize();
    resize(wanted - frame);
}

void frmMain::resetPlacement(double screenWidthTwips, double screenHeightTwips)
{
    move(0, 0);
    const QSize outer(int(std::lround((screenWidthTwips - 1000) / twipsPerPixelX())),
                      int(std::lround((screenHeightTwips - 1000) / twipsPerPixelY())));
    // The restored window keeps this outer size once its frame is known.
    m_outerSizeWanted = outer;
    resize(outer);
    showMaximized();
}

void frmMain::SetMenuAndToolBarControls()
{
    const bool enabled = m_values.ConnectedDocumentCount >= 1;
    for (QAction* a : {mnuViewVertical, mnuViewHorizontal, mnuViewCenter, mnuToolCompare, mnuToolQuery,
                       mnuWindowCascade, mnuWindowTileHorizontal, mnuWindowTileVertical, mnuWindowArrangeIcons})
        a->setEnabled(enabled);
    for (const char* key : {"Query", "Compare", "Vertical", "Horizontal", "CenterChild"})
        toolbarButton(QString::fromLatin1(key))->setEnabled(enabled);
    mnuFileSaveSnapshot->setEnabled(enabled);
}

void frmMain::ShowToolbarLabels()
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setText(QString::fromLatin1(Buttons[i].caption));
}

void frmMain::HideToolbarLabels()
{
    for (QAction* a : m_buttons)
        a->setText(QString());
}

ChildWindow* frmMain::activeChild() const
{
    QMdiSubWindow* sub = m_mdiArea->currentSubWindow();
    if (!sub)
        sub = m_mdiArea->activeSubWindow();
    return sub ? qobject_cast<ChildWindow*>(sub->widget()) : nullptr;
}

frmDocument* frmMain::activeDocument() const { return qobject_cast<frmDocument*>(activeChild()); }

frmDocument* frmMain::OpenBrowserWindow()
{
    ++m_values.DocumentNumber;
    ++m_values.OpenDocumentCount;
    auto* doc = new frmDocument(*this);
    QMdiSubWindow* sub = m_mdiArea->addSubWindow(doc);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    doc->Form_Load();
    sub->show();
    m_mdiArea->setActiveSubWindow(sub);
    return doc;
}

void frmMain::NewConnection()
{
    OpenBrowserWindow();
    ShowConnectionForm();
}

bool frmMain::isComparing() const
{
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList())
        if (auto* result = qobject_cast<frmCompareResult*>(sub->widget());
            result && result->isRunning())
            return true;
    return false;
}

void frmMain::ShowConnectionForm()
{
    try {
        if (isComparing()) {
            // A comparison runs underneath, in the event loop: a dialog with a loop of its own
            // would hold it until the dialog closes. This one leaves the loop to the comparison.
            auto* dialog = new frmConnection(*this, this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(dialog, &QDialog::finished, this, [this] { finishConnectionForm(); });
            dialog->open();
            return;
        }
        m_loginRunner(*this);
        finishConnectionForm();
    } catch (const std::exception& e) {
        kelvaro::ReportError(*m_sink, e, QStringLiteral("ShowConnectionForm"),
                             QStringLiteral("frmMain"));
    }
}

void frmMain::finishConnectionForm()
{
    try {
        if (m_values.LoginCancelled)
            return;
        frmDocument* doc = activeDocument();
        if (!doc || !doc->DBConn)
            return;
        QString caption = QStringLiteral("Connected to ") + doc->DBConn->getServer();
        if (doc->DBConn->getDSN())
            caption += QStringLiteral(" (through ODBC)");
        doc->setWindowTitle(caption);
    } catch (const std::exception& e) {
        kelvaro::ReportError(*m_sink, e, QStringLiteral("ShowConnectionForm"), QStringLiteral("frmMain"));
    }
}

void frmMain::Connect()
{
    frmDocument* doc = activeDocument();
    // A query or comparison window has no lists to clear: treat it like no window at all.
    if (!doc) {
        NewConnection();
        return;
    }
    doc->lvTblDef().clearRows();
    doc->lvTblData().clearRows();
    ShowConnectionForm();
}

void frmMain::showFailureToFindConnection()
{
    kelvaro::MessageRequest r;
    r.text = QStringLiteral("Failure to find a server connection.  Please make sure that "
                            "there is at least one active connection.");
    r.icon = kelvaro::MessageIcon::Exclamation;
    m_sink->show(r);
}

void frmMain::Compare()
{
    if (m_values.OpenDocumentCount < 1) {
        showFailureToFindConnection();
        return;
    }
    // One selection dialog: showing it again brings the open one forward.
    if (m_compareSelect && m_compareSelect->isVisible()) {
        m_compareSelect->raise();
        m_compareSelect->activateWindow();
        return;
    }
    auto* dialog = new frmCompareSelect(*this, this);
    if (dialog->isClosedOnLoad())
        return;
    m_compareSelect = dialog;
    dialog->show();
}

frmCompareSelect* frmMain::compareSelect() const
{
    return m_compareSelect && m_compareSelect->isVisible() ? m_compareSelect.data() : nullptr;
}

std::optional<std::shared_ptr<kelvaro::DBConnection>> frmMain::activeQueryConnection() const
{
    ChildWindow* child = activeChild();
    if (!child)
        return std::nullopt;
    const QString module = child->getModuleName();
    if (module == QLatin1String("frmDocument")) {
        if (auto* doc = qobject_cast<frmDocument*>(child))
            return doc->DBConn;
    } else if (module == QLatin1String("frmQuery")) {
        if (auto* query = qobject_cast<frmQuery*>(child))
            return query->DBConn;
    } else if (module == QLatin1String("frmCompareResult")) {
        if (auto* result = qobject_cast<frmCompareResult*>(child))
            // System 1 read from a snapshot file has no server: it is not connected.
            return result->systemIsSnapshot(1) ? std::shared_ptr<kelvaro::DBConnection>()
                                               : result->DBConn1();
    }
    return std::nullopt;
}

void frmMain::Query()
{
    if (m_values.OpenDocumentCount < 1) {
        showFailureToFindConnection();
        return;
    }
    try {
        const std::optional<std::shared_ptr<kelvaro::DBConnection>> connection = activeQueryConnection();
        if (!connection)
            return;
        if (!*connection || (*connection)->getServer().isEmpty()) {
            kelvaro::MessageRequest r;
            r.text = QStringLiteral("The active form is not connected to the database server.  "
                                    "Please select another form that have a server connection "
                                    "or click on 'Connect' to connect to a server.     ");
            r.icon = kelvaro::MessageIcon::Exclamation;
            m_sink->show(r);
            return;
        }

        ++m_values.QueryWindowCounter;
        const qint32 number = m_values.QueryWindowCounter;
        auto* query = new frmQuery(*this);
        query->DBConn = *connection;
        query->setWindowTitle(QStringLiteral("Query Window ") + (number < 0 ? QString() : QStringLiteral(" "))
                              + QString::number(number) + QStringLiteral(" - ") + query->DBConn->getServer());
        query->setTag(QString::number(number));
        if (!query->Form_Load()) {
            delete query;
            return;
        }
        QMdiSubWindow* sub = m_mdiArea->addSubWindow(query);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(sub->sizeHint().expandedTo(query->size()));
        // At the top, centred across the client area; at the left edge when it is wider.
        const int d = std::max(0, m_mdiArea->viewport()->width() - sub->width());
        sub->move(d / 2, 0);
        sub->show();
        m_mdiArea->setActiveSubWindow(sub);
    } catch (const std::exception& e) {
        kelvaro::endSilently(e, QStringLiteral("Query"));
    }
}

void frmMain::ShowOptions()
{
    frmOption dialog(*this);
    dialog.exec();
}

void frmMain::ShowAbout()
{
    frmAbout dialog(this);
    dialog.exec();
}

void frmMain::ExportColumns(int columnCount)
{
    frmDocument* doc = activeDocument();
    if (!doc)
        return;
    const QString fileName = m_fileChooser(this);
    if (fileName.isEmpty())
        return;
    doc->ExportListViewItems(doc->lvTblDef(), columnCount, fileName);
}

void frmMain::updateCompareCommands()
{
    if (!mnuTools)
        return;
    for (const QPointer<QAction>& a : std::as_const(m_compareCommands))
        if (a)
            mnuTools->removeAction(a);
    m_compareCommands.clear();
    auto* result =
        m_closing || !m_mdiArea ? nullptr : qobject_cast<frmCompareResult*>(activeChild());
    mnuToolSep2->setVisible(result != nullptr);
    if (!result)
        return;
    for (QAction* a : {result->differencesOnlyAction(), result->saveReportAction()}) {
        mnuTools->addAction(a);
        m_compareCommands << a;
    }
}

void frmMain::updateWindowMenu()
{
    for (QAction* a : m_windowListActions) {
        mnuWindow->removeAction(a);
        a->deleteLater();
    }
    m_windowListActions.clear();
    QList<QMdiSubWindow*> subs;
    // A comparison result window stays hidden until its run has ended: nothing to go to yet.
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList())
        if (!sub->isHidden())
            subs.append(sub);
    if (subs.isEmpty())
        return;
    m_windowListActions.append(mnuWindow->addSeparator());
    QMdiSubWindow* current = m_mdiArea->currentSubWindow();
    int n = 0;
    for (QMdiSubWindow* sub : subs) {
        ++n;
        QString title = sub->windowTitle();
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = mnuWindow->addAction(QStringLiteral("&%1 %2").arg(n).arg(title));
        a->setCheckable(true);
        a->setChecked(sub == current);
        connect(a, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
            if (sub)
                m_mdiArea->setActiveSubWindow(sub);
        });
        m_windowListActions.append(a);
    }
}

// The three toggles are checkable actions: the click has already toggled the check mark.
void frmMain::mnuViewToolbar_Click() { tbToolBar->setVisible(mnuViewToolbar->isChecked()); }

void frmMain::mnuViewToolbarLabels_Click()
{
    if (mnuViewToolbarLabels->isChecked()) {
        m_values.ToolBarCaption = 1;
        ShowToolbarLabels();
    } else {
        m_values.ToolBarCaption = 0;
        HideToolbarLabels();
    }
}

void frmMain::mnuViewStatusBar_Click() { statusBar()->setVisible(mnuViewStatusBar->isChecked()); }

void frmMain::mnuViewHorizontal_Click() { setLayoutOrientation(1); }
void frmMain::mnuViewVertical_Click() { setLayoutOrientation(2); }

void frmMain::setLayoutOrientation(qint16 layout)
{
    if (m_values.Layout == layout) {
        // Nothing changes; a click on the checked menu item must not clear its mark either.
        mnuViewHorizontal->setChecked(m_values.Layout == 1);
        mnuViewVertical->setChecked(m_values.Layout == 2);
        return;
    }
    m_values.Layout = layout;
    mnuViewHorizontal->setChecked(layout == 1);
    mnuViewVertical->setChecked(layout == 2);
    // Windows without panes (query windows) keep the default, empty Form_Resize.
    if (ChildWindow* child = activeChild())
        child->Form_Resize();
}

void frmMain::mnuViewCenter_Click()
{
    QMdiSubWindow* sub = m_mdiArea->currentSubWindow();
    if (!sub)
        return;
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const QSize client = m_mdiArea->viewport()->size();
    const double dx = std::max(0.0, double(std::lround((client.width() - sub->width()) * tx)));
    const double dy = std::max(0.0, double(std::lround((client.height() - sub->height()) * ty)));
    sub->move(int(std::lround(dx / 2 / tx)), int(std::lround(dy / 2 / ty)));
}

void frmMain::mnuWindowCascade_Click() { m_mdiArea->cascadeSubWindows(); }
void frmMain::mnuWindowTileHorizontal_Click() { tileSubWindows(Qt::Horizontal); }
void frmMain::mnuWindowTileVertical_Click() { tileSubWindows(Qt::Vertical); }

// QMdiArea tiles only in a grid; the two band arrangements are laid out here. Minimized windows
// keep their icons along the bottom, which the bands leave free.
void frmMain::tileSubWindows(Qt::Orientation bands)
{
    QList<QMdiSubWindow*> windows;
    int iconRow = 0;
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList()) {
        if (sub->isHidden())
            continue;
        if (sub->isMinimized()) {
            iconRow = std::max(iconRow, sub->height());
            continue;
        }
        windows.append(sub);
    }
    if (windows.isEmpty())
        return;
    const QRect area = m_mdiArea->viewport()->rect().adjusted(0, 0, 0, -iconRow);
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = windows[i];
        if (sub->isMaximized())
            sub->showNormal();
        QRect r;
        if (bands == Qt::Horizontal) {
            const int top = area.top() + area.height() * i / n;
            const int bottom = area.top() + area.height() * (i + 1) / n;
            r = QRect(area.left(), top, area.width(), bottom - top);
        } else {
            const int left = area.left() + area.width() * i / n;
            const int right = area.left() + area.width() * (i + 1) / n;
            r = QRect(left, area.top(), right - left, area.height());
        }
        sub->setGeometry(r);
    }
}

void frmMain::mnuWindowArrangeIcons_Click()
{
    const QRect area = m_mdiArea->viewport()->rect();
    int x = area.left();
    int y = area.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList()) {
        if (sub->isHidden() || !sub->isMinimized())
            continue;
        const QSize size = sub->size();
        if (x > area.left() && x + size.width() > area.right() + 1) {
            x = area.left();
            y -= rowHeight;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, size.height());
        sub->move(x, y - size.height());
        x += size.width();
    }
}

HelpViewer* frmMain::helpViewer() const { return m_helpViewer.data(); }

void frmMain::mnuHelpContents_Click() { openHelp(false); }
void frmMain::mnuHelpSearchForHelpOn_Click() { openHelp(true); }

bool frmMain::openHelp(bool onIndex)
{
    if (!m_helpViewer || m_helpViewer->collectionFile() != m_helpCollection) {
        delete m_helpViewer;
        m_helpViewer = new HelpViewer(m_helpCollection, *m_sink, this);
    }
    const bool shown = onIndex ? m_helpViewer->showIndex() : m_helpViewer->showContents();
    // A help file that could not be opened is tried afresh next time.
    if (!shown)
        delete m_helpViewer;
    return shown;
}

void frmMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    fitFrame();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    m_closing = true;
    m_mdiArea->closeAllSubWindows();

    if (!isMinimized()) {
        const double tx = twipsPerPixelX();
        const double ty = twipsPerPixelY();
        // Left, Top, Width and Height are those of the window with its frame.
        QRect bounds = frameGeometry();
        if (isMaximized()) {
            // A maximized window's borders hang past the screen's edges, so its bounds are larger
            // than the screen and the next start maximizes it again. Window systems that keep the
            // frame on the screen get that overhang here.
            const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
            const QRect screenRect = scr ? scr->geometry() : bounds;
            const int border = std::max(1, geometry().left() - frameGeometry().left());
            bounds = QRect(-border, -border, std::max(width(), screenRect.width()) + 2 * border,
                           std::max(height(), screenRect.height()) + 2 * border);
        }
        m_settings.writeInt(QStringLiteral("MainLeft"), std::lround(bounds.x() * tx));
        m_settings.writeInt(QStringLiteral("MainTop"), std::lround(bounds.y() * ty));
        m_settings.writeInt(QStringLiteral("MainWidth"), std::lround(bounds.width() * tx));
        m_settings.writeInt(QStringLiteral("MainHeight"), std::lround(bounds.height() * ty));
    }
    m_settings.writeInt(QStringLiteral("Layout"), m_values.Layout);
    m_settings.writeInt(QStringLiteral("NumberRecShow"), m_values.NumberRecShow);
    m_settings.writeInt(QStringLiteral("ToolBarCaption"), m_values.ToolBarCaption);
    m_settings.writeInt(QStringLiteral("MouseClickOption"), m_values.MouseClickOption);
    m_settings.writeInt(QStringLiteral("MouseHotTracking"), m_values.MouseHotTracking);
    m_settings.sync();
    event->accept();
    if (m_exitHandler)
        m_exitHandler();
    else
        QCoreApplication::exit(0);
}
