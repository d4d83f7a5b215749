#pragma once
#include <QString>

class QMainWindow;
class QWidget;
class QMdiArea;
class QMenu;
class QToolBar;
class frmDocument;
namespace kelvaro {
class MessageSink;
struct ProgramValues;
class SettingsStore;
}

// What the windows and dialogs need of the shell that opens them. The main window implements it,
// so the windows never include the main window and the includes run one way.
class ShellContext {
public:
    virtual kelvaro::MessageSink& messageSink() = 0;
    virtual kelvaro::ProgramValues& values() = 0;
    virtual kelvaro::SettingsStore& settings() = 0;

    // The main window itself, as a window: dialogs are owned by it, and the child windows are
    // placed from its frame and its toolbar.
    virtual QMainWindow& shellWindow() = 0;
    virtual QToolBar* toolBar() const = 0;
    virtual QMdiArea* mdiArea() const = 0;
    virtual frmDocument* activeDocument() const = 0;
    // The context menus of a browser window: a server node's, and the column list's.
    virtual QMenu* serverPopupMenu() const = 0;
    virtual QMenu* columnPopupMenu() const = 0;

    // Picks a schema snapshot file to save to (offering `suggested`) or to open; empty when the
    // user cancelled.
    virtual QString chooseSnapshotFile(QWidget* owner, bool save, const QString& suggested) = 0;

    // The status bar's first panel.
    virtual void showStatus(const QString& text) = 0;
    // Enables the menus and toolbar buttons for the active window again.
    virtual void SetMenuAndToolBarControls() = 0;

protected:
    ~ShellContext() = default;
};
