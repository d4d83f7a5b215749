#pragma once
#include "core/browser/PaneGeometry.h"
#include "core/catalog/ObjectKind.h"
#include "core/catalog/TableRef.h"
#include "core/shell/ProgramValues.h"
#include "ui/browser/PaneSplitters.h"
#include "ui/shell/ChildWindow.h"

#include <QPointer>
#include <memory>

class DefinitionView;
class ListCommands;
class QLabel;
class QMenu;
class QTableView;
class QTreeView;
class ShellContext;
namespace kelvaro {
class DBConnection;
class ItemList;
class ItemListModel;
class TreeNode;
class TreeNodes;
class TreeNodesModel;
} // namespace kelvaro

// The browser window of one connection: the database tree, the table definition list and the
// sample data list under their titles.
class frmDocument : public ChildWindow {
    Q_OBJECT
public:
    explicit frmDocument(ShellContext& main, QWidget* parent = nullptr);
    ~frmDocument() override;

    QString getModuleName() const override { return QStringLiteral("frmDocument"); }

    // Creation: tag, registration, position and size, the tree's placeholder, list captions.
    void Form_Load();

    bool isConnected() const { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }
    // The window's running number with a leading blank, e.g. " 3"; its key in OpenDocuments.
    const QString& tag() const { return m_tag; }

    // The window's connection object; shared with the query windows opened on it.
    std::shared_ptr<kelvaro::DBConnection> DBConn;

    kelvaro::TreeNodes& tvDB() const { return *m_tvDB; }
    kelvaro::ItemList& lvTblDef() const { return *m_lvTblDef; }
    kelvaro::ItemList& lvTblData() const { return *m_lvTblData; }
    QTreeView* tvDBView() const { return m_tvDBView; }
    QTableView* lvTblDefView() const { return m_lvTblDefView; }
    QTableView* lvTblDataView() const { return m_lvTblDataView; }
    ListCommands* lvTblDefCommands() const { return m_lvTblDefCommands; }
    ListCommands* lvTblDataCommands() const { return m_lvTblDataCommands; }
    QWidget* picTitles() const { return m_picTitles; }
    QLabel* lblTitle(int index) const { return m_lblTitle[index]; }

    // Writes the first columnCount columns of a list to a file under the window's server and
    // titles, asking before it replaces a file; false when nothing or not all was written.
    bool ExportListViewItems(const kelvaro::ItemList& list, int columnCount, const QString& fileName);

    // Selection: the tree's click and double click (MouseClickOption, read at each event, says
    // which one selects), and what a selected table shows.
    void tvDB_Click();
    void tvDB_DblClick();
    // Return, Enter or Space on a node: what the click the options ask for does (single or double).
    void tvDB_KeyActivate();
    // The node's owner comes along, so two tables of one name under two owners each show
    // their own definition and rows.
    void ShowTableDetail(const QString& database, const kelvaro::TableRef& table);
    // The text of a procedure, function or trigger in the definition pane (a view shows as a
    // table does). The pane shows the text instead of the column list until a table or a
    // database is chosen again.
    void ShowObjectDefinition(const QString& database, kelvaro::ObjectKind kind,
                              const kelvaro::TableRef& object);
    DefinitionView* txtDefinition() const { return m_txtDefinition; }
    // Nodes are told apart by keys and pictures: the root "R" is the server, its children
    // databases; under a database a folder picture marks the group of an object kind, and the
    // nodes under a group are objects, each kind by its picture; everything else is a table.
    enum class NodeKind { Server, Database, Table, ObjectGroup, Object };
    static NodeKind classifyNode(const kelvaro::TreeNode& node);
    // The popup menu a mouse press with this button shows on the tree or the definition list
    // (nullptr: none).
    QMenu* tvDB_PopupMenu(Qt::MouseButton button) const;
    QMenu* lvTblDef_PopupMenu(Qt::MouseButton button) const;

    // Pane layout, in twips: grow to the smallest size, centre both splits, lay out; or lay out
    // what depends on the vertical split x (the tree's width) or the horizontal split y.
    void Form_Resize() override;
    void SizeControls(double x);
    void SizeControls2(double y);
    bool isDragging() const { return m_panes.isDragging(); }
    const kelvaro::PaneGeometry& paneGeometry() const { return m_panes; }

    // The two splitter handles and their drag bars.
    SplitterHandle* imgSplitter = nullptr;
    SplitterHandle* imgSplitter2 = nullptr;
    QWidget* picSplitter = nullptr;
    QWidget* picSplitter2 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void unload();
    void connectSelection();
    void selectNode(bool doubleClick, bool byKeyboard = false);
    kelvaro::DBConnection& connection();
    void createSplitters();
    void applyPanes();

    kelvaro::PaneGeometry m_panes;
    PaneSplitters<kelvaro::PaneGeometry> m_splitters{
        *this, m_panes, [this] { return m_values.Layout; }, [this] { applyPanes(); }};

    ShellContext& m_main;
    kelvaro::ProgramValues& m_values;
    bool m_connected = false;
    bool m_unloaded = false;
    QString m_tag;

    kelvaro::TreeNodes* m_tvDB = nullptr;
    kelvaro::ItemList* m_lvTblDef = nullptr;
    kelvaro::ItemList* m_lvTblData = nullptr;
    kelvaro::TreeNodesModel* m_tvDBModel = nullptr;
    kelvaro::ItemListModel* m_lvTblDefModel = nullptr;
    kelvaro::ItemListModel* m_lvTblDataModel = nullptr;

    QWidget* m_picTitles = nullptr;
    QLabel* m_lblTitle[3] = {nullptr, nullptr, nullptr};
    QTreeView* m_tvDBView = nullptr;
    QTableView* m_lvTblDefView = nullptr;
    QTableView* m_lvTblDataView = nullptr;
    ListCommands* m_lvTblDefCommands = nullptr;
    DefinitionView* m_txtDefinition = nullptr;
    void showDefinitionText(bool text);
    ListCommands* m_lvTblDataCommands = nullptr;
};
