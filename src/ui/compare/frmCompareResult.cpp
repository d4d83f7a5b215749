#include "ui/compare/frmCompareResult.h"
#include "core/browser/ItemList.h"
#include "core/browser/Twips.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CatalogCompareSource.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/SnapshotCompareSource.h"
#include "core/report/CompareReport.h"
#include "core/report/CompareReportData.h"
#include "core/report/ReportFormat.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "core/shell/ReportError.h"
#include "ui/browser/ColumnFit.h"
#include "ui/browser/ListCommands.h"
#include "ui/browser/SplitterHandle.h"
#include "ui/compare/CompareResultModel.h"
#include "ui/compare/ProgressDialogLink.h"
#include "ui/compare/frmCompareProgress.h"
#include "ui/compare/frmObjectDiff.h"
#include "ui/shell/ShellContext.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTableView>
#include <QToolBar>

#include <cmath>

frmCompareResult::frmCompareResult(ShellContext& main, QWidget* parent)
    : ChildWindow(parent), m_main(main), m_values(main.values()), m_images(compareImages())
{
    setObjectName(QStringLiteral("frmCompareResult"));
    setWindowTitle(QStringLiteral("Databases Comparison Result"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/compare.svg")));

    m_lvSystem1 = new kelvaro::ItemList(this);
    m_lvSystem2 = new kelvaro::ItemList(this);

    m_picTitles = new QWidget(this);
    m_picTitles->setObjectName(QStringLiteral("picTitles"));
    m_picTitles->setAutoFillBackground(true);
    const char* titles[] = {"System 1", "System 2", "System 2"};
    for (int i = 0; i < 3; ++i) {
        m_lblTitle[i] = new QLabel(QString::fromLatin1(titles[i]), i < 2 ? m_picTitles : this);
        m_lblTitle[i]->setObjectName(QStringLiteral("lblTitle%1").arg(i));
        // Titles carry server, database and table names, which may look like markup.
        m_lblTitle[i]->setTextFormat(Qt::PlainText);
    }

    m_lblIncomplete = new QLabel(this);
    m_lblIncomplete->setObjectName(QStringLiteral("lblIncomplete"));
    m_lblIncomplete->setTextFormat(Qt::PlainText);
    m_lblIncomplete->setAutoFillBackground(true);
    m_lblIncomplete->setContentsMargins(4, 2, 4, 2);
    {
        QFont bold = m_lblIncomplete->font();
        bold.setBold(true);
        m_lblIncomplete->setFont(bold);
    }
    m_lblIncomplete->hide();

    auto makeList = [this](const char* name, kelvaro::ItemList* list, const QString& accessible) {
        auto* view = new QTableView(this);
        view->setObjectName(QString::fromLatin1(name));
        view->setModel(new CompareResultModel(list, m_images.followedBy(ImageList::objectPictures()), view));
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->verticalHeader()->hide();
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
        view->setShowGrid(false);
        view->setWordWrap(false);
        view->horizontalHeader()->setHighlightSections(false);
        view->setAccessibleName(accessible);
        // Tab goes from one list to the other, not from cell to cell.
        view->setTabKeyNavigation(false);
        ColumnFit::attach(view);
        return view;
    };
    m_lvSystem1View = makeList("lvSystem1", m_lvSystem1, QStringLiteral("System 1"));
    m_lvSystem2View = makeList("lvSystem2", m_lvSystem2, QStringLiteral("System 2"));
    for (QTableView* view : {m_lvSystem1View, m_lvSystem2View}) {
        const int side = view == m_lvSystem1View ? 1 : 2;
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this, side](const QModelIndex& index) { openRow(side, index.row()); });
        view->installEventFilter(this);
    }
    auto sink = [this]() -> kelvaro::MessageSink& { return m_main.messageSink(); };
    m_lvSystem1Commands = new ListCommands(m_lvSystem1View, m_lvSystem1, sink);
    m_lvSystem2Commands = new ListCommands(m_lvSystem2View, m_lvSystem2, sink);

    m_saveReport = new QAction(QStringLiteral("Save &Report..."), this);
    m_saveReport->setObjectName(QStringLiteral("mnuSaveReport"));
    m_saveReport->setShortcut(QKeySequence::Save);
    m_saveReport->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_saveReport, &QAction::triggered, this, [this] { SaveReportAs(); });
    m_differencesOnlyAction = new QAction(QStringLiteral("&Differences Only"), this);
    m_differencesOnlyAction->setObjectName(QStringLiteral("mnuDifferencesOnly"));
    m_differencesOnlyAction->setCheckable(true);
    m_differencesOnlyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_differencesOnlyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_differencesOnlyAction, &QAction::toggled, this, &frmCompareResult::setDifferencesOnly);
    addAction(m_saveReport);
    addAction(m_differencesOnlyAction);
    for (ListCommands* commands : {m_lvSystem1Commands, m_lvSystem2Commands})
        commands->addMenuActions({m_saveReport, m_differencesOnlyAction});
    m_chooseReportFile = [](QWidget* owner, QString* selectedFilter) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Save Report"), QString(),
                                            kelvaro::ReportFormats::saveFilters(), selectedFilter);
    };
    setFocusProxy(m_lvSystem1View);
    createSplitters();
}

frmCompareResult::~frmCompareResult() = default;

ImageList frmCompareResult::compareImages()
{
    ImageList images;
    images.add(QIcon(QStringLiteral(":/icons/compare-constraint.svg")), QStringLiteral("Constraint"));
    images.add(QIcon(QStringLiteral(":/icons/compare-index.svg")), QStringLiteral("Index"));
    images.add(QIcon(QStringLiteral(":/icons/compare-foreign.svg")), QStringLiteral("Foreign"));
    images.add(QIcon(QStringLiteral(":/icons/compare-table.svg")), QStringLiteral("Table"));
    images.add(QIcon(QStringLiteral(":/icons/compare-matched.svg")));
    images.add(QIcon(QStringLiteral(":/icons/compare-unmatched.svg")));
    return images;
}

std::shared_ptr<kelvaro::DBConnection> frmCompareResult::DBConn1()
{
    if (!m_conn1)
        m_conn1 = std::make_shared<kelvaro::DBConnection>();
    return m_conn1;
}

std::shared_ptr<kelvaro::DBConnection> frmCompareResult::DBConn2()
{
    if (!m_conn2)
        m_conn2 = std::make_shared<kelvaro::DBConnection>();
    return m_conn2;
}

frmCompareProgress* frmCompareResult::progressDialog() const
{
    return m_progress ? m_progress->dialog() : nullptr;
}

QString frmCompareResult::titleOf(const kelvaro::DBConnection& connection)
{
    return connection.getServer() + QStringLiteral(" - ") + connection.getDatabase() + QStringLiteral(" - ")
           + connection.getTable();
}

void frmCompareResult::Show()
{
    QMdiSubWindow* sub = m_main.mdiArea()->addSubWindow(this);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMdiSubWindow> frame(sub);
    Form_Load();
    if (!frame)
        return;
    if (m_closeRequested) {
        // Closed while the comparison ran: it has returned, so the window can go now.
        frame->close();
        return;
    }
    frame->show();
    m_main.mdiArea()->setActiveSubWindow(frame);
}

void frmCompareResult::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;

    // Placed and sized as a browser window is, in twips.
    const double tx = kelvaro::Twips::perPixel(logicalDpiX());
    const double ty = kelvaro::Twips::perPixel(logicalDpiY());
    const double mainLeft = m_main.shellWindow().pos().x() * tx;
    const double mainTop = m_main.shellWindow().pos().y() * ty;
    const double toolLeft = m_main.toolBar()->pos().x() * tx;
    const double toolTop = m_main.toolBar()->pos().y() * ty;
    const double left = mainLeft < 0 ? 20 : toolLeft + 50;
    const double top = mainTop < 0 ? 20 : toolTop + 50;
    const double mainWidth = m_main.shellWindow().width() * tx;
    const double mainHeight = m_main.shellWindow().height() * ty;
    const double width = mainWidth - mainWidth / 4;
    const double height = mainHeight - mainHeight / 2;
    QWidget* outer = m_splitters.outerWindow();
    outer->setGeometry(int(std::lround(left / tx)), int(std::lround(top / ty)), int(std::lround(width / tx)),
                       int(std::lround(height / ty)));
    m_splitters.sync();
    m_panes.setInitialSplits(width / 2, height / 2);
    applyPanes();

    m_lblTitle[0]->setText(titleOf(*DBConn1()));
    m_lblTitle[1]->setText(titleOf(*DBConn2()));
    // The choices, kept for the report: an all-tables run leaves its last pair in the objects.
    for (int side = 0; side < 2; ++side) {
        const kelvaro::DBConnection& connection = side == 0 ? *DBConn1() : *DBConn2();
        m_sides[side] = {connection.getServer(), connection.getDatabase(), connection.getTable()};
    }
    m_lblTitle[2]->setText(m_lblTitle[1]->text());

    runComparison();
}

void frmCompareResult::runComparison()
{
    m_engine = std::make_unique<kelvaro::CompareEngine>(*DBConn1(), *DBConn2(), m_values, m_main.messageSink());
    m_engine->setOptions(m_options);
    m_engine->setTuning(m_tuning);
    if (!m_source && (m_snapshots[0] || m_snapshots[1])) {
        // A snapshot's side is read from it; the other, if live, is fetched alone.
        if (!m_snapshots[0] || !m_snapshots[1]) {
            auto live = std::make_unique<kelvaro::CatalogCompareSource>(
                m_snapshots[0] ? *DBConn2() : *DBConn1(), m_main.messageSink(), m_tuning,
                [] { QCoreApplication::processEvents(); });
            // Cancel and closing stop the live side's statements, as they stop the engine's own.
            live->setStopTest(
                [this] { return m_values.UserCancelled || (m_engine && m_engine->isAbandoned()); });
            m_liveSide = std::move(live);
        }
        m_snapshotSource = std::make_unique<kelvaro::SnapshotCompareSource>(
            m_snapshots[0].get(), m_snapshots[1].get(), m_liveSide.get());
        m_source = m_snapshotSource.get();
    }
    m_engine->setSource(m_source);
    m_engine->setYield([] { QCoreApplication::processEvents(); });
    m_progress = std::make_unique<ProgressDialogLink>([this] {
        auto* dialog = new frmCompareProgress(m_values, this);
        // Named at once: the dialog comes before the servers have answered.
        dialog->InitFormLables(m_lblTitle[0]->text(), m_lblTitle[1]->text());
        return dialog;
    });

    m_running = true;
    m_startedAt = QDateTime::currentDateTimeUtc();
    {
        // The window is hidden until the run ends: its lists tell their views once, at the end,
        // instead of at every row (half the run's time on a large comparison).
        const kelvaro::ItemList::UpdateGuard batch1(*m_lvSystem1);
        const kelvaro::ItemList::UpdateGuard batch2(*m_lvSystem2);
        m_outcome = m_engine->CompareDatabases(*m_lvSystem1, *m_lvSystem2, *m_progress, m_lblTitle[0]->text(),
                                               m_lblTitle[1]->text());
    }
    m_running = false;
    if (m_differencesOnly)
        setDifferencesOnly(true);
    else
        fitColumns();
    // A run stopped by a failure sends no finished step; the dialog says so, and its button
    // closes it.
    if (m_outcome == kelvaro::CompareOutcome::Failed)
        if (frmCompareProgress* dialog = progressDialog())
            dialog->showFailed();
    showCompleteness();
}

QString frmCompareResult::incompleteText() const
{
    if (m_outcome == kelvaro::CompareOutcome::Finished)
        return QString();
    const kelvaro::CompareReportData data(reportInput(false));
    return QStringLiteral("Incomplete: the comparison %1; %2 matched, %3 unmatched so far")
        .arg(m_outcome == kelvaro::CompareOutcome::Failed ? QStringLiteral("failed")
                                                          : QStringLiteral("was cancelled"))
        .arg(data.matched())
        .arg(data.unmatched());
}

void frmCompareResult::showCompleteness()
{
    const QString incomplete = incompleteText();
    if (incomplete.isEmpty())
        return;
    // A partial result never passes for a whole one, whether or not the progress dialog is open:
    // a line above the lists says what it is.
    m_lblIncomplete->setText(incomplete + QLatin1Char('.'));
    m_lblIncomplete->setVisible(true);
    applyPanes();
}

frmObjectDiff* frmCompareResult::openRow(int side, int row)
{
    if (!m_engine || m_running || side < 1 || side > 2 || row < 0)
        return nullptr;
    for (const kelvaro::ObjectPair& pair : m_engine->objectPairs()) {
        if (pair.rows[side - 1] != row)
            continue;
        auto* dialog = new frmObjectDiff(pair, m_lblTitle[0]->text(), m_lblTitle[1]->text(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }
    return nullptr;
}

bool frmCompareResult::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress
        && (watched == m_lvSystem1View || watched == m_lvSystem2View)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* view = static_cast<QTableView*>(watched);
            if (view->currentIndex().isValid()
                && openRow(view == m_lvSystem1View ? 1 : 2, view->currentIndex().row()))
                return true;
        }
    }
    return ChildWindow::eventFilter(watched, event);
}

kelvaro::CompareReportInput frmCompareResult::reportInput(bool differencesOnly) const
{
    kelvaro::CompareReportInput input;
    input.system1 = m_lvSystem1;
    input.system2 = m_lvSystem2;
    input.sides[0] = m_sides[0];
    input.sides[1] = m_sides[1];
    input.options = m_options;
    input.startedAt = m_startedAt;
    input.outcome = m_outcome;
    input.differencesOnly = differencesOnly;
    input.objects = m_engine ? &m_engine->objectPairs() : nullptr;
    return input;
}

bool frmCompareResult::SaveReportAs()
{
    if (m_running || !m_loaded)
        return false;
    QString filter;
    const QString fileName = m_chooseReportFile(this, &filter);
    return !fileName.isEmpty() && SaveReport(fileName, filter);
}

bool frmCompareResult::SaveReport(const QString& fileName, const QString& selectedFilter)
{
    std::optional<kelvaro::ReportFormat> format = kelvaro::ReportFormats::fromFilter(selectedFilter);
    if (!format)
        format = kelvaro::ReportFormats::fromFileName(fileName);
    if (!format)
        format = kelvaro::ReportFormat::Html;
    QString target = fileName;
    if (QFileInfo(target).suffix().isEmpty())
        target += QLatin1Char('.') + kelvaro::ReportFormats::extension(*format);
    try {
        kelvaro::CompareReport::save(target, reportInput(m_differencesOnly), *format);
        return true;
    } catch (const std::exception& e) {
        kelvaro::ReportError(m_main.messageSink(), e, QStringLiteral("SaveReport"), QStringLiteral("frmCompareResult"));
        return false;
    }
}

void frmCompareResult::setDifferencesOnly(bool on)
{
    m_differencesOnly = on;
    if (m_differencesOnlyAction->isChecked() != on)
        m_differencesOnlyAction->setChecked(on);
    if (m_running)
        return;
    const kelvaro::CompareReportData shown(reportInput(true));
    QTableView* views[2] = {m_lvSystem1View, m_lvSystem2View};
    const kelvaro::ItemList* lists[2] = {m_lvSystem1, m_lvSystem2};
    for (int side = 0; side < 2; ++side)
        for (int row = 0; row < lists[side]->rowCount(); ++row)
            views[side]->setRowHidden(row, on && !shown.rowShown(side + 1, row));
    fitColumns();
}

void frmCompareResult::fitColumns()
{
    // The names decide what a row is; they are read from rows spread through the whole list.
    for (QTableView* view : {m_lvSystem1View, m_lvSystem2View})
        ColumnFit::fitColumns(view);
}

void frmCompareResult::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        // The comparison is on the stack under this event, writing into this window's lists: it
        // is told to stop, and the window goes once it has returned (Show).
        m_closeRequested = true;
        m_engine->abandon();
        if (frmCompareProgress* dialog = progressDialog())
            dialog->dismiss();
        event->ignore();
        return;
    }
    if (frmCompareProgress* dialog = progressDialog())
        dialog->close();
    event->accept();
}

void frmCompareResult::paintEvent(QPaintEvent* event)
{
    ChildWindow::paintEvent(event);
    // Keeps the progress dialog in front of its window, without taking the focus from anything.
    frmCompareProgress* dialog = progressDialog();
    if (dialog && dialog->isVisible())
        dialog->raise();
}

void frmCompareResult::createSplitters()
{
    m_splitters.create();
    imgSplitter = m_splitters.imgSplitter();
    imgSplitter2 = m_splitters.imgSplitter2();
    picSplitter = m_splitters.picSplitter();
    picSplitter2 = m_splitters.picSplitter2();
}

void frmCompareResult::resizeEvent(QResizeEvent* event)
{
    ChildWindow::resizeEvent(event);
    Form_Resize();
}

void frmCompareResult::Form_Resize()
{
    m_splitters.formResize();
}

void frmCompareResult::SizeControls(double x)
{
    m_splitters.sizeControls(x);
}

void frmCompareResult::SizeControls2(double y)
{
    m_splitters.sizeControls2(y);
}

void frmCompareResult::applyPanes()
{
    const double dx = logicalDpiX();
    const double dy = logicalDpiY();
    // The line that marks a partial result goes above everything, which moves down by its height.
    const int shift = m_lblIncomplete->isVisibleTo(this) ? m_lblIncomplete->sizeHint().height() : 0;
    if (shift > 0)
        m_lblIncomplete->setGeometry(0, 0, width(), shift);
    auto place = [&](QWidget* w, ResultControl control) {
        QRect r = kelvaro::Twips::toPixels(m_panes.rect(control), dx, dy);
        // The titles on the title bar move with it.
        if (shift > 0 && w->parentWidget() == this) {
            const int bottom = r.bottom();
            r.moveTop(r.top() + shift);
            if (w == m_lvSystem1View || w == m_lvSystem2View)
                r.setBottom(qMax(r.top(), bottom));
        }
        w->setGeometry(r.x(), r.y(), qMax(0, r.width()), qMax(0, r.height()));
    };
    place(m_picTitles, ResultControl::picTitles);
    place(m_lblTitle[0], ResultControl::lblTitle0);
    place(m_lblTitle[1], ResultControl::lblTitle1);
    place(m_lblTitle[2], ResultControl::lblTitle2);
    place(m_lvSystem1View, ResultControl::lvSystem1);
    place(m_lvSystem2View, ResultControl::lvSystem2);
    place(imgSplitter, ResultControl::imgSplitter);
    place(imgSplitter2, ResultControl::imgSplitter2);
    place(picSplitter, ResultControl::picSplitter);
    place(picSplitter2, ResultControl::picSplitter2);
    // A title of zero width is the one the arrangement does not use.
    m_lblTitle[1]->setVisible(m_panes.rect(ResultControl::lblTitle1).width() > 0);
    m_lblTitle[2]->setVisible(m_panes.rect(ResultControl::lblTitle2).width() > 0);
    imgSplitter->setVisible(m_panes.isImgSplitterVisible());
    imgSplitter2->setVisible(m_panes.isImgSplitter2Visible());
    m_splitters.stack();
}

bool frmCompareResult::systemIsSnapshot(int system) const
{
    return (system == 1 || system == 2) && m_snapshots[size_t(system - 1)] != nullptr;
}

void frmCompareResult::setSnapshots(std::shared_ptr<const kelvaro::SchemaSnapshot> system1,
                                    std::shared_ptr<const kelvaro::SchemaSnapshot> system2)
{
    m_snapshots[0] = std::move(system1);
    m_snapshots[1] = std::move(system2);
}
