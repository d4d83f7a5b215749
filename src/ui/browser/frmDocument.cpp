#include "frmDocument.h"
#include "browser/ItemList.h"
#include "browser/ItemListModel.h"
#include "browser/TreeNodes.h"
#include "browser/TreeNodesModel.h"
#include "browser/Twips.h"
#include "connection/DBConnection.h"
#include "shell/ReportError.h"
#include "shell/frmMain.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <cmath>

frmDocument::frmDocument(frmMain& main, QWidget* parent)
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
    }

    m_tvDBView = new QTreeView(this);
    m_tvDBView->setObjectName(QStringLiteral("tvDB"));
    m_tvDBView->setHeaderHidden(true);
    m_tvDBModel = new kelvaro::TreeNodesModel(m_tvDB, this);
    m_tvDBView->setModel(m_tvDBModel);

    auto makeList = [this](const char* name, kelvaro::ItemList* list, kelvaro::ItemListModel*& model) {
        auto* view = new QTableView(this);
        view->setObjectName(QString::fromLatin1(name));
        model = new kelvaro::ItemListModel(list, this);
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
        const double mainLeft = m_main.pos().x() * tx;
        const double mainTop = m_main.pos().y() * ty;
        const double toolLeft = m_main.toolBar()->pos().x() * tx;
        const double toolTop = m_main.toolBar()->pos().y() * ty;
        const double left = mainLeft < 0 ? 20 : toolLeft + 50;
        const double top = mainTop < 0 ? 20 : toolTop + 50;
        const double mainWidth = m_main.width() * tx;
        const double mainHeight = m_main.height() * ty;
        const double width = mainWidth - mainWidth / 4;
        const double height = mainHeight - mainHeight / 2;
        QWidget* frame = parentWidget() ? parentWidget() : this;
        frame->setGeometry(int(std::lround(left / tx)), int(std::lround(top / ty)),
                           int(std::lround(width / tx)), int(std::lround(height / ty)));

        m_tvDB->Add(QString(), QStringLiteral("R"), QStringLiteral("Server"), 1, 1);
        m_tvDB->Add(QStringLiteral("R"), QStringLiteral("D1"), QStringLiteral("<No Connection>"), 2, 2);

        for (const char* caption : {"Name", "Data Type", "Nullable", "Foreign"})
            m_lvTblDef->addColumn(QString::fromLatin1(caption));
        for (const char* caption : {"Column1", "Column2", "Column3"})
            m_lvTblData->addColumn(QString::fromLatin1(caption));

        m_main.SetMenuAndToolBarControls();

        m_tvDB->setHotTracking(m_values.MouseHotTracking == 1);
    } catch (const std::exception& e) {
        kelvaro::ReportError(m_main.messageSink(), kelvaro::ErrorInfo{0, QString::fromUtf8(e.what())},
                             QStringLiteral("Form_Load"), QStringLiteral("frmDocument"));
    }
}

void frmDocument::exportColumns(int, const QString&) {}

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
