#pragma once
#include "core/shell/ProgramValues.h"
#include "ui/shell/QtMessageSink.h"
#include "ui/shell/ShellContext.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class ChildWindow;
class HelpViewer;
class frmDocument;
class frmCompareSelect;
namespace kelvaro {
class DBConnection;
class SettingsStore;
}

// The program's main window: menus, toolbar, status bar, the child windows and the commands.
class frmMain : public QMainWindow, public ShellContext {
    Q_OBJECT
public:
    explicit frmMain(kelvaro::SettingsStore& settings, QWidget* parent = nullptr);
    ~frmMain() override;

    // Start-up: options, check marks, enabling, placement (shows the window), then New Connection.
    void InitializeMainWindow();
    void SetMenuAndToolBarControls() override;
    void ShowToolbarLabels();
    void HideToolbarLabels();
    frmDocument* OpenBrowserWindow();
    void ShowConnectionForm();
    // True while a comparison of a result window runs (in the event loop, underneath).
    bool isComparing() const;

    // Commands.
    void NewConnection();
    void Connect();
    void Compare();
    void Query();
    void ShowOptions();
    void ShowAbout();
    void ExportColumns(int columnCount);
    // File > Save Schema Snapshot...: the database selected in the active browser window.
    void SaveSchemaSnapshot();

    // View, window and help commands.
    void mnuViewToolbar_Click();
    void mnuViewToolbarLabels_Click();
    void mnuViewStatusBar_Click();
    void mnuViewHorizontal_Click();
    void mnuViewVertical_Click();
    void mnuViewCenter_Click();
    void mnuWindowCascade_Click();
    void mnuWindowTileHorizontal_Click();
    void mnuWindowTileVertical_Click();
    void mnuWindowArrangeIcons_Click();
    void mnuHelpContents_Click();
    void mnuHelpSearchForHelpOn_Click();

    kelvaro::ProgramValues& values() override { return m_values; }
    kelvaro::SettingsStore& settings() override { return m_settings; }
    kelvaro::MessageSink& messageSink() override { return *m_sink; }
    QMainWindow& shellWindow() override { return *this; }
    QMenu* serverPopupMenu() const override { return mnuPop1; }
    QMenu* columnPopupMenu() const override { return mnuPop2; }
    // Tests record the messages instead of showing boxes.
    void setMessageSink(kelvaro::MessageSink* sink) { m_sink = sink ? sink : &m_qtSink; }

    // The login step of ShowConnectionForm: shows the login dialog modally for the active window.
    using LoginRunner = std::function<void(frmMain&)>;
    void setLoginRunner(LoginRunner runner) { m_loginRunner = std::move(runner); }
    // Picks the export file; an empty name means the dialog was cancelled.
    using FileChooser = std::function<QString(QWidget*)>;
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    // Picks a schema snapshot file to save to (the name offered: suggested) or to open; an empty
    // name means the dialog was cancelled.
    using SnapshotChooser =
        std::function<QString(QWidget* owner, bool save, const QString& suggested)>;
    void setSnapshotChooser(SnapshotChooser chooser) { m_snapshotChooser = std::move(chooser); }
    const SnapshotChooser& snapshotChooser() const { return m_snapshotChooser; }
    QString chooseSnapshotFile(QWidget* owner, bool save, const QString& suggested) override
    {
        return m_snapshotChooser ? m_snapshotChooser(owner, save, suggested) : QString();
    }
    // Called instead of ending the process when the window closes (tests).
    void setExitHandler(std::function<void()> handler) { m_exitHandler = std::move(handler); }

    // The help collection the help commands open (Kelvaroscan.qhc beside the program).
    void setHelpCollection(const QString& file) { m_helpCollection = file; }
    QString helpCollection() const { return m_helpCollection; }
    HelpViewer* helpViewer() const;
    // The comparison selection dialog while it is open.
    frmCompareSelect* compareSelect() const;

    QMdiArea* mdiArea() const override { return m_mdiArea; }
    ChildWindow* activeChild() const;
    frmDocument* activeDocument() const override;
    // The connection object the Query command opens a query window on, taken from the active
    // child window: a browser or query window's DBConn (which may still be null), a comparison
    // result window's DBConn1. Empty for any other window, or none, on which Query does nothing.
    std::optional<std::shared_ptr<kelvaro::DBConnection>> activeQueryConnection() const;
    QToolBar* toolBar() const override { return tbToolBar; }
    QAction* toolbarButton(const QString& key) const;
    const QList<QAction*>& toolbarButtons() const { return m_buttons; }
    QList<QLabel*> statusPanels() const;
    void showStatus(const QString& text) override;

    // Twips per pixel on this window's screen (15 at 96 dpi).
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

    // Menus and their items, by their control names.
    QMenu* mnuFile = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuTools = nullptr;
    QMenu* mnuWindow = nullptr;
    QMenu* mnuHelp = nullptr;
    QMenu* mnuPop1 = nullptr;
    QMenu* mnuPop2 = nullptr;
    QAction* mnuFileNew = nullptr;
    QAction* mnuFileExit = nullptr;
    QAction* mnuFileSep1 = nullptr;
    QAction* mnuFileSaveSnapshot = nullptr;
    QAction* mnuViewToolbar = nullptr;
    QAction* mnuViewToolbarLabels = nullptr;
    QAction* mnuViewStatusBar = nullptr;
    QAction* mnuViewSep1 = nullptr;
    QAction* mnuViewHorizontal = nullptr;
    QAction* mnuViewVertical = nullptr;
    QAction* mnuViewCenter = nullptr;
    QAction* mnuToolConnect = nullptr;
    QAction* mnuToolCompare = nullptr;
    QAction* mnuToolQuery = nullptr;
    QAction* mnuToolSep1 = nullptr;
    QAction* mnuToolOptions = nullptr;
    QAction* mnuToolSep2 = nullptr;
    QAction* mnuWindowNewWindow = nullptr;
    QAction* mnuWindowBar0 = nullptr;
    QAction* mnuWindowCascade = nullptr;
    QAction* mnuWindowTileHorizontal = nullptr;
    QAction* mnuWindowTileVertical = nullptr;
    QAction* mnuWindowArrangeIcons = nullptr;
    QAction* mnuHelpContents = nullptr;
    QAction* mnuHelpSearchForHelpOn = nullptr;
    QAction* mnuHelpBar0 = nullptr;
    QAction* mnuHelpAbout = nullptr;
    QAction* mnuPop1Connect = nullptr;
    QAction* mnuPop2ExportColNames = nullptr;
    QAction* mnuPop2ExportColDef = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // What ShowConnectionForm does once the login dialog has closed.
    void finishConnectionForm();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void updateClock();
    void applyPlacement();
    void resetPlacement(double screenWidthTwips, double screenHeightTwips);
    void fitFrame();
    void showFailureToFindConnection();
    void updateWindowMenu();
    // Differences Only and Save Report of the active result window at the end of Tools.
    void updateCompareCommands();
    void setLayoutOrientation(qint16 layout);
    void tileSubWindows(Qt::Orientation bands);
    bool openHelp(bool onIndex);

    kelvaro::SettingsStore& m_settings;
    kelvaro::ProgramValues m_values;
    QtMessageSink m_qtSink;
    kelvaro::MessageSink* m_sink = nullptr;
    LoginRunner m_loginRunner;
    FileChooser m_fileChooser;
    SnapshotChooser m_snapshotChooser;
    std::function<void()> m_exitHandler;

    QMdiArea* m_mdiArea = nullptr;
    QToolBar* tbToolBar = nullptr;
    QList<QAction*> m_buttons;
    QLabel* m_statusPanel = nullptr;
    QLabel* m_datePanel = nullptr;
    QLabel* m_timePanel = nullptr;
    QTimer* m_clock = nullptr;
    QList<QAction*> m_windowListActions;
    QList<QPointer<QAction>> m_compareCommands;
    bool m_closing = false;
    QSize m_outerSizeWanted;   // the stored outer size, until the frame is known
    QString m_helpCollection;
    QPointer<HelpViewer> m_helpViewer;
    QPointer<frmCompareSelect> m_compareSelect;
};
