#include "ui/browser/frmDocument.h"
#include "core/browser/ItemList.h"
#include "core/browser/ItemListModel.h"
#include "core/browser/ListExporter.h"
#include "core/browser/TreeNode.h"
#include "core/browser/TreeNodes.h"
#include "core/browser/TreeNodesModel.h"
#include "core/browser/Twips.h"
#include "core/catalog/DBConnection.h"
#include "core/catalog/TreeImage.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "core/shell/ReportError.h"
#include "ui/browser/DefinitionView.h"
#include "ui/browser/ImageList.h"
#include "ui/browser/ItemListIconModel.h"
#include "ui/browser/ListCommands.h"
#include "ui/browser/SplitterHandle.h"
#include "ui/browser/TreeNodesIconModel.h"
#include "ui/browser/TreeNodesView.h"
#include "ui/shell/ShellContext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QResizeEvent>
#include <cmath>

frmDocument::frmDocument(ShellContext& main, QWidget* parent)
    : ChildWindow(parent), m_main(main), m_values(main.values())
{
    setObjectName(QStringLiteral("frmDocument"));
    setWindowTitle(QStringLiteral("Not Connected"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/kelvaroscan.svg")));

    m_tvDB = new kelvaro::TreeNodes(this);
    m_lvTblDef = new kelvaro::ItemList(this);
    m_lvTblData = new kelvaro::ItemList(this);

    m_picTitles = new QWidget(this);
    m_picTitles->setObjectName(QStringLiteral("picTitles"));
    m_picTitles->setAutoFillBackground(true);
    const char* titles[] = {"Databases", "Table Definition:", "Sample Data"};
    for (int i = 0; i < 3; ++i) {
        m_lblTitle[i] = new QLabel(QString::fromLatin1(titles[i]), i < 2 ? m_picTitles : this);
        m_lblTitle[i]->setObjectName(QStringLiteral("lblTitle%1").arg(i));
        // Titles carry database and table names, which may look like markup.
        m_lblTitle[i]->setTextFormat(Qt::PlainText);
    }

    const ImageList ImlDB = ImageList::imlDB().followedBy(ImageList::objectPictures());
    auto* treeView = new TreeNodesView(this);
    treeView->setObjectName(QStringLiteral("tvDB"));
    treeView->setTree(m_tvDB, ImlDB);
    m_tvDBModel = treeView->treeModel();
    m_tvDBView = treeView;

    auto makeList = [this, &ImlDB](const char* name, kelvaro::ItemList* list, kelvaro::ItemListModel*& model) {
        auto* view = new QTableView(this);
        view->setObjectName(QString::fromLatin1(name));
        model = new ItemListIconModel(list, ImlDB, this);
        view->setModel(model);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->verticalHeader()->hide();
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
        view->setShowGrid(false);
        view->setWordWrap(false);
        view->horizontalHeader()->setHighlightSections(false);
        return view;
    };
    m_lvTblDefView = makeList("lvTblDef", m_lvTblDef, m_lvTblDefModel);
    m_lvTblDataView = makeList("lvTblData", m_lvTblData, m_lvTblDataModel);
    m_txtDefinition = new DefinitionView(this);
    m_txtDefinition->setObjectName(QStringLiteral("txtDefinition"));
    m_txtDefinition->hide();
    // The definition list's right button belongs to its export menu, which gets these added.
    auto sink = [this]() -> kelvaro::MessageSink& { return m_main.messageSink(); };
    m_lvTblDefCommands = new ListCommands(m_lvTblDefView, m_lvTblDef, sink, ListCommands::ContextMenu::None);
    m_lvTblDataCommands = new ListCommands(m_lvTblDataView, m_lvTblData, sink);
    createSplitters();
    connectSelection();
}

frmDocument::~frmDocument()
{
    unload();
}

void frmDocument::Form_Load()
{
    try {
        m_connected = false;

        m_tag = QLatin1Char(' ') + QString::number(m_values.DocumentNumber);
        m_values.OpenDocuments.insert(m_tag, this);

        // Place the window inside the main window's client area, in twips as everywhere.
        const double tx = kelvaro::Twips::perPixel(logicalDpiX());
        const double ty = kelvaro::Twips::perPixel(logicalDpiY());
        // The main window's edges and size are those of its frame; the toolbar's place is taken
        // in the main window's client area, which begins below the menu bar.
        const QRect mainFrame = m_main.shellWindow().frameGeometry();
        const double mainLeft = mainFrame.left() * tx;
        const double mainTop = mainFrame.top() * ty;
        const QWidget* menu = m_main.shellWindow().menuWidget();
        const int clientTop = menu && !menu->isHidden() ? menu->geometry().bottom() + 1 : 0;
        const double toolLeft = m_main.toolBar()->pos().x() * tx;
        const double toolTop = std::max(0, m_main.toolBar()->pos().y() - clientTop) * ty;
        const double left = mainLeft < 0 ? 20 : toolLeft + 50;
        const double top = mainTop < 0 ? 20 : toolTop + 50;
        const double mainWidth = mainFrame.width() * tx;
        const double mainHeight = mainFrame.height() * ty;
        const double width = mainWidth - mainWidth / 4;
        const double height = mainHeight - mainHeight / 2;
        QWidget* frame = parentWidget() ? parentWidget() : this;
        frame->setGeometry(int(std::lround(left / tx)), int(std::lround(top / ty)),
                           int(std::lround(width / tx)), int(std::lround(height / ty)));
        // The panes are laid out when the window is first shown; the splits start in its middle.
        m_panes.setInitialSplits(width / 2, height / 2);

        m_tvDB->Add(QString(), QStringLiteral("R"), QStringLiteral("Server"), 1, 1);
        m_tvDB->Add(QStringLiteral("R"), QStringLiteral("D1"), QStringLiteral("<No Connection>"), 2, 2);

        for (const char* caption : {"Name", "Data Type", "Nullable", "Foreign"})
            m_lvTblDef->addColumn(QString::fromLatin1(caption));
        for (const char* caption : {"Column1", "Column2", "Column3"})
            m_lvTblData->addColumn(QString::fromLatin1(caption));

        m_main.SetMenuAndToolBarControls();

        m_tvDB->setHotTracking(m_values.MouseHotTracking == 1);
    } catch (const std::exception& e) {
        kelvaro::ReportError(m_main.messageSink(), e, QStringLiteral("Form_Load"),
                             QStringLiteral("frmDocument"));
    }
}

void frmDocument::connectSelection()
{
    connect(m_tvDBView, &QAbstractItemView::clicked, this, [this] { tvDB_Click(); });
    connect(m_tvDBView, &QAbstractItemView::doubleClicked, this, [this] { tvDB_DblClick(); });
    connect(static_cast<TreeNodesView*>(m_tvDBView), &TreeNodesView::currentNodeActivated, this,
            [this] { tvDB_KeyActivate(); });
    m_tvDBView->viewport()->installEventFilter(this);
    m_lvTblDefView->viewport()->installEventFilter(this);
}

frmDocument::NodeKind frmDocument::classifyNode(const kelvaro::TreeNode& node)
{
    static const QString RootKey = QStringLiteral("R");
    if (node.Key() == RootKey)
        return NodeKind::Server;
    const kelvaro::TreeNode* parent = node.Parent();
    if (parent && parent->Key() == RootKey)
        return NodeKind::Database;
    const bool underDatabase = parent && parent->Parent() && parent->Parent()->Key() == RootKey;
    if (underDatabase && node.Image() == kelvaro::TreeImage::Folder)
        return NodeKind::ObjectGroup;
    if (!underDatabase && kelvaro::TreeImage::isObjectImage(node.Image()))
        return NodeKind::Object;
    return NodeKind::Table;
}

kelvaro::DBConnection& frmDocument::connection()
{
    if (!DBConn)
        DBConn = std::make_shared<kelvaro::DBConnection>();
    return *DBConn;
}

void frmDocument::tvDB_Click() { selectNode(false); }
void frmDocument::tvDB_DblClick() { selectNode(true); }
void frmDocument::tvDB_KeyActivate() { selectNode(false, true); }

void frmDocument::selectNode(bool doubleClick, bool byKeyboard)
{
    // Read at every event, so a change in the options dialog counts at once.
    const bool modeMatches =
        byKeyboard || (doubleClick ? m_values.MouseClickOption == 0 : m_values.MouseClickOption == 1);
    const kelvaro::TreeNode* node = m_tvDB->SelectedItem();
    if (!node)
        return;
    try {
        switch (classifyNode(*node)) {
        case NodeKind::Server:
            return;
        case NodeKind::Database:
            m_lblTitle[0]->setText(QStringLiteral("Database: ") + node->Text());
            if (modeMatches) {
                const QString database = node->Text();
                m_lblTitle[1]->setText(QStringLiteral("Table Definition:"));
                showDefinitionText(false);
                m_lvTblDef->clearRows();
                m_lblTitle[2]->setText(connection().FillLvDBDetail(*m_lvTblData, database, m_main.messageSink()));
            }
            return;
        case NodeKind::Table:
            if (modeMatches)
                ShowTableDetail(node->Parent() ? node->Parent()->Text() : QString(),
                                kelvaro::TableRef(node->Tag(), node->Text()));
            return;
        case NodeKind::ObjectGroup:
            return;
        case NodeKind::Object: {
            if (!modeMatches)
                return;
            const QString database = node->Parent()->Parent()->Text();
            const kelvaro::ObjectKind kind = kelvaro::TreeImage::objectKindOfImage(node->Image());
            const kelvaro::TableRef object(node->Tag(), node->Text());
            if (kind == kelvaro::ObjectKind::View)
                ShowTableDetail(database, object);
            else
                ShowObjectDefinition(database, kind, object);
            return;
        }
        }
    } catch (const std::exception& e) {
        // The fillers report their own failures; nothing else is expected here.
        kelvaro::endSilently(e, QStringLiteral("selectNode"));
    }
}

void frmDocument::ShowTableDetail(const QString& database, const kelvaro::TableRef& tableRef)
{
    const QString& table = tableRef.name;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    kelvaro::MessageSink& sink = m_main.messageSink();
    showDefinitionText(false);
    m_lvTblDef->clearRows();
    connection().FillLvTblDef(*m_lvTblDef, database, tableRef, sink);
    m_lblTitle[0]->setText(QStringLiteral("Database: ") + database);
    m_lblTitle[1]->setText(QStringLiteral("Table Definition: ") + table);
    m_lblTitle[2]->setText(connection().FillLvTblData(*m_lvTblData, database, tableRef, m_values.NumberRecShow, sink));
}

void frmDocument::ShowObjectDefinition(const QString& database, kelvaro::ObjectKind kind,
                                       const kelvaro::TableRef& object)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    const QString text = connection().FillObjectDefinition(database, object, m_main.messageSink());
    m_lvTblDef->clearRows();
    m_lvTblData->clearRows();
    m_txtDefinition->setDefinition(text);
    showDefinitionText(true);
    QString heading = kelvaro::ObjectKinds::heading(kind);
    heading.chop(1); // "Procedures" names the group, "Procedure" the object
    m_lblTitle[0]->setText(QStringLiteral("Database: ") + database);
    m_lblTitle[1]->setText(heading + QStringLiteral(" Definition: ") + object.name);
    m_lblTitle[2]->setText(QStringLiteral("Sample Data"));
}

void frmDocument::showDefinitionText(bool text)
{
    m_txtDefinition->setVisible(text);
    m_lvTblDefView->setVisible(!text);
}

QMenu* frmDocument::tvDB_PopupMenu(Qt::MouseButton button) const
{
    if (button != Qt::RightButton)
        return nullptr;
    const kelvaro::TreeNode* node = m_tvDB->SelectedItem();
    return node && classifyNode(*node) == NodeKind::Server ? m_main.serverPopupMenu() : nullptr;
}

QMenu* frmDocument::lvTblDef_PopupMenu(Qt::MouseButton button) const
{
    if (button != Qt::RightButton)
        return nullptr;
    return m_lvTblDef->rowCount() >= 1 ? m_main.columnPopupMenu() : nullptr;
}

bool frmDocument::eventFilter(QObject* watched, QEvent* event)
{
    const bool onTree = watched == m_tvDBView->viewport();
    const bool onDefinition = watched == m_lvTblDefView->viewport();
    if ((onTree || onDefinition) && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QMenu* menu = onTree ? tvDB_PopupMenu(mouse->button()) : lvTblDef_PopupMenu(mouse->button());
        if (menu && onDefinition) {
            QMenu withListCommands;
            withListCommands.addActions(menu->actions());
            withListCommands.addSeparator();
            withListCommands.addActions(m_lvTblDefCommands->actions());
            withListCommands.exec(mouse->globalPosition().toPoint());
        } else if (menu) {
            menu->exec(mouse->globalPosition().toPoint());
        }
        // A right click on the tree leaves its selection alone: the selected node decides.
        if (onTree && mouse->button() == Qt::RightButton)
            return true;
    }
    return ChildWindow::eventFilter(watched, event);
}

bool frmDocument::ExportListViewItems(const kelvaro::ItemList& list, int columnCount, const QString& fileName)
{
    if (kelvaro::ListExporter::IsFileExists(fileName)) {
        kelvaro::MessageRequest question;
        question.text = fileName + QStringLiteral(" already exists.  ") + QStringLiteral("\r\n")
                        + QStringLiteral("Do you want to replace it?") + QStringLiteral("     ")
                        + QStringLiteral("\r\n");
        question.icon = kelvaro::MessageIcon::Exclamation;
        question.buttons = kelvaro::MessageButtons::OkCancel;
        question.defaultButton = kelvaro::MessageAnswer::Cancel;
        if (m_main.messageSink().show(question) != kelvaro::MessageAnswer::Ok)
            return false;
    }
    try {
        const QStringList lines = kelvaro::ListExporter::lines(windowTitle(), m_lblTitle[0]->text(),
                                                               m_lblTitle[1]->text(), list, columnCount);
        kelvaro::ListExporter::write(fileName, lines);
        return true;
    } catch (const std::exception& e) {
        kelvaro::ReportError(m_main.messageSink(), e, QStringLiteral("ExportListViewItems"),
                             QStringLiteral("frmDocument"));
    }
    return false;
}

void frmDocument::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
}

void frmDocument::unload()
{
    if (m_unloaded || m_tag.isEmpty())
        return;
    m_unloaded = true;
    m_values.OpenDocuments.remove(m_tag);
    --m_values.OpenDocumentCount;
    if (m_connected)
        --m_values.ConnectedDocumentCount;
    m_main.SetMenuAndToolBarControls();
}

void frmDocument::createSplitters()
{
    m_splitters.create();
    imgSplitter = m_splitters.imgSplitter();
    imgSplitter2 = m_splitters.imgSplitter2();
    picSplitter = m_splitters.picSplitter();
    picSplitter2 = m_splitters.picSplitter2();
}

void frmDocument::resizeEvent(QResizeEvent* event)
{
    ChildWindow::resizeEvent(event);
    Form_Resize();
}

void frmDocument::Form_Resize()
{
    m_splitters.formResize();
}

void frmDocument::SizeControls(double x)
{
    m_splitters.sizeControls(x);
}

void frmDocument::SizeControls2(double y)
{
    m_splitters.sizeControls2(y);
}

void frmDocument::applyPanes()
{
    using kelvaro::PaneControl;
    const double dx = logicalDpiX();
    const double dy = logicalDpiY();
    auto place = [&](QWidget* w, PaneControl control) {
        const QRect r = kelvaro::Twips::toPixels(m_panes.rect(control), dx, dy);
        w->setGeometry(r.x(), r.y(), qMax(0, r.width()), qMax(0, r.height()));
    };
    place(m_picTitles, PaneControl::picTitles);
    place(m_lblTitle[0], PaneControl::lblTitle0);
    place(m_lblTitle[1], PaneControl::lblTitle1);
    place(m_lblTitle[2], PaneControl::lblTitle2);
    place(m_tvDBView, PaneControl::tvDB);
    place(m_lvTblDefView, PaneControl::lvTblDef);
    place(m_txtDefinition, PaneControl::lvTblDef);
    place(m_lvTblDataView, PaneControl::lvTblData);
    place(imgSplitter, PaneControl::imgSplitter);
    place(imgSplitter2, PaneControl::imgSplitter2);
    place(picSplitter, PaneControl::picSplitter);
    place(picSplitter2, PaneControl::picSplitter2);
    m_splitters.stack();
}
