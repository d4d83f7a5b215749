#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QTableView;
class QWidget;
namespace kelvaro {
class ItemList;
class MessageSink;
} // namespace kelvaro

// The everyday commands of a list: Copy (Ctrl+C, the selected rows as tab-separated text with the
// captions) and Save as CSV... (every row). Both act on the list's own content, as it is shown.
// Attached to a view, the two actions answer its shortcut and its context menu; a view whose
// context menu is someone else's can add actions() to that menu instead.
class ListCommands : public QObject {
    Q_OBJECT
public:
    enum class ContextMenu { Own, None };
    // The sink is asked for at each use, so the window's current one reports.
    using SinkSource = std::function<kelvaro::MessageSink&()>;
    ListCommands(QTableView* view, const kelvaro::ItemList* list, SinkSource sink,
                 ContextMenu contextMenu = ContextMenu::Own);

    QAction* copyAction() const { return m_copy; }
    QAction* saveAction() const { return m_save; }
    QList<QAction*> actions() const;
    // More entries for the list's own context menu, after a separator (the window's commands).
    void addMenuActions(const QList<QAction*>& more);

    // The rows with a selected cell, 0-based, top to bottom.
    QList<int> selectedRows() const;
    // Puts the selected rows on the clipboard; nothing when none is selected.
    void copy();
    // Writes every row to the file; a failure shows the error box and returns false.
    bool saveAsCsv(const QString& fileName);
    // The name with ".csv" added when it has no extension; the save command writes there.
    static QString withCsvExtension(const QString& fileName);

    // Asks for the file to save to (an empty text: cancelled). Replaceable for tests.
    using FileChooser = std::function<QString(QWidget* owner)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

private:
    QTableView* m_view;
    const kelvaro::ItemList* m_list;
    SinkSource m_sink;
    QAction* m_copy = nullptr;
    QAction* m_save = nullptr;
    QMenu* m_menu = nullptr;
    FileChooser m_chooseFile;
};
