// The comparison result window: its two arrangements, titles, pictures and splitters, and a run
// that the user cuts short by closing the window or its progress dialog. The holders come from
// memory (a CompareSource of the test's own), the comparison is the real engine.
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/CompareIcon.h"
#include "core/compare/CompareSource.h"
#include "support/MainWindowFixture.h"
#include "ui/browser/SplitterHandle.h"
#include "ui/compare/frmCompareProgress.h"
#include "ui/compare/frmCompareResult.h"
#include "ui/connection/frmConnection.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace kelvaro;
using Fixture = kelvaro::test::MainWindowFixture<>;

namespace {

int px(double twips) { return int(std::lround(twips / 15.0)); }

// Holders from memory: `tables` tables of three columns on each side; every third table's second
// column has another type on system 2, so both matched and unmatched rows appear.
class MemorySource : public CompareSource {
public:
    explicit MemorySource(int tables)
    {
        for (int i = 0; i < tables; ++i) {
            names[0] << QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0'));
            names[1] << QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0'));
        }
        names[1] << QStringLiteral("OnlyIn2");
    }
    void fetchDetails(ItemList& listView1, ItemList& listView2) override
    {
        for (ItemList* l : {&listView1, &listView2}) {
            l->clearRows();
            l->clearColumns();
            for (int c = 0; c < 11; ++c)
                l->addColumn(QStringLiteral("c%1").arg(c));
        }
    }
    void fetchTableNames(QStringList& cbTable1, QStringList& cbTable2) override
    {
        cbTable1 = names[0];
        cbTable2 = names[1];
    }
    void planDefinitions(const QStringList&, const QStringList&) override {}
    void fetchDefinition(int side, const QString& table, ItemList& holder) override
    {
        ++fetched;
        if (onFetch)
            onFetch(fetched);
        holder.clearRows();
        const bool differs = side == 2 && table.mid(1).toInt() % 3 == 0;
        holder.addRow(QStringList{QStringLiteral("id"), QStringLiteral("Int"), QStringLiteral("NOT NULL"), QString()});
        holder.addRow(QStringList{QStringLiteral("name"), differs ? QStringLiteral("Varchar(20)") : QStringLiteral("Varchar(10)"),
                                  QStringLiteral("NULL"), QString()});
        holder.addRow(QStringList{QStringLiteral("note"), QStringLiteral("Text"), QStringLiteral("NULL"), QString()});
    }
    bool failed() const override { return failAfter >= 0 && fetched >= failAfter; }

    QStringList names[2];
    int fetched = 0;
    int failAfter = -1;  // as a lost connection: failed once this many definitions were fetched
    std::function<void(int)> onFetch;
};

} // namespace

class TestFrmCompareResult : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void titlesAndPictures();
    void layouts_data();
    void layouts();
    void viewCommandsRearrange();
    void splitsKeptFromTheEdges_data();
    void splitsKeptFromTheEdges();
    void dragSideBySide();
    void dragOneAboveTheOther();
    void finishedRun();
    void closeResultDuringRun();
    void loginCancelledDuringRun();
    void loginOpenedDuringRun();
    void closeProgressDuringRun();
    void cancelTwiceQuickly();
    void closeMainDuringRun();
    void closeOneRunDuringAnother();
    void failedRunLetsTheDialogClose();
    void tabBetweenLists();
    void windowMenuDuringRun();
    void queryTakesFirstConnection();
    void namesFitAndStatusInWords();
    void commandsInTheToolsMenu();
    void screenshot();

private:
    frmCompareResult* newResult(MemorySource* source);
    // Runs `action` once `count` table definitions were fetched, from the event loop (as a user's
    // click arrives while the comparison yields).
    void whenFetched(MemorySource& source, int count, std::function<void()> action);

    QTemporaryDir* m_dir = nullptr;
    Fixture* m_f = nullptr;
};

void TestFrmCompareResult::init()
{
    m_dir = new QTemporaryDir;
    m_f = new Fixture(m_dir->path());
    m_f->main.resize(1200, 900);
    QVERIFY(QTest::qWaitForWindowExposed(&m_f->main));
}

void TestFrmCompareResult::cleanup()
{
    delete m_f;
    m_f = nullptr;
    delete m_dir;
}

frmCompareResult* TestFrmCompareResult::newResult(MemorySource* source)
{
    auto* r = new frmCompareResult(m_f->main);
    r->DBConn1()->setServer(QStringLiteral("ALPHA"));
    r->DBConn1()->setDatabase(QStringLiteral("Shop"));
    r->DBConn1()->setTable(QStringLiteral("(All Tables)"));
    r->DBConn2()->setServer(QStringLiteral("BETA"));
    r->DBConn2()->setDatabase(QStringLiteral("Shop <v1>"));
    r->DBConn2()->setTable(QStringLiteral("(All Tables)"));
    r->setSource(source);
    CompareTuning tuning;
    tuning.yieldInterval = std::chrono::milliseconds(0);
    r->setTuning(tuning);
    return r;
}

void TestFrmCompareResult::whenFetched(MemorySource& source, int count, std::function<void()> action)
{
    source.onFetch = [count, action, done = false](int fetched) mutable {
        if (done || fetched < count)
            return;
        done = true;
        QTimer::singleShot(0, action);
    };
}

void TestFrmCompareResult::titlesAndPictures()
{
    MemorySource source(2);
    frmCompareResult* r = newResult(&source);
    r->Show();
    QCOMPARE(r->lblTitle(0)->text(), QStringLiteral("ALPHA - Shop - (All Tables)"));
    QCOMPARE(r->lblTitle(1)->text(), QStringLiteral("BETA - Shop <v1> - (All Tables)"));
    QCOMPARE(r->lblTitle(2)->text(), r->lblTitle(1)->text());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(r->lblTitle(i)->textFormat(), Qt::PlainText);
    QCOMPARE(r->windowTitle(), QStringLiteral("Databases Comparison Result"));
    QCOMPARE(r->parentWidget()->windowTitle(), QStringLiteral("Databases Comparison Result"));

    const ImageList& images = r->ImageList1();
    QCOMPARE(images.count(), 6);
    const char* keys[] = {"Constraint", "Index", "Foreign", "Table"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(images.icon(QString::fromLatin1(keys[i])).cacheKey(), images.icon(i + 1).cacheKey());
    for (int i = 1; i <= 6; ++i) {
        const QImage picture = images.icon(i).pixmap(16, 16).toImage();
        QVERIFY2(!picture.isNull(), qPrintable(QString::number(i)));
        // Drawn, not blank: some pixel is not transparent.
        bool drawn = false;
        for (int y = 0; y < picture.height() && !drawn; ++y)
            for (int x = 0; x < picture.width() && !drawn; ++x)
                drawn = qAlpha(picture.pixel(x, y)) > 0;
        QVERIFY2(drawn, qPrintable(QString::number(i)));
    }
    // The check mark is black, the burst red.
    const QImage matched = images.icon(int(CompareIcon::Matched)).pixmap(16, 16).toImage();
    const QImage unmatched = images.icon(int(CompareIcon::Unmatched)).pixmap(16, 16).toImage();
    auto dominant = [](const QImage& image, auto test) {
        int hits = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && test(c))
                    ++hits;
            }
        return hits;
    };
    QVERIFY(dominant(matched, [](const QColor& c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; }) > 10);
    QVERIFY(dominant(unmatched, [](const QColor& c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }) > 10);

    // Every row shows the picture of its icon number.
    QAbstractItemModel* model = r->lvSystem1View()->model();
    QVERIFY(model->rowCount() > 0);
    QCOMPARE(model->columnCount(), 5);
    for (int c = 0; c < 5; ++c)
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), c == 0 ? QStringLiteral("Names") : QStringLiteral("Attribute"));
    for (int row = 0; row < model->rowCount(); ++row) {
        const int icon = r->lvSystem1().icon(row);
        QVERIFY(icon >= 1 && icon <= 6);
        const QIcon shown = model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>();
        QCOMPARE(shown.cacheKey(), images.icon(icon).cacheKey());
    }
}

void TestFrmCompareResult::layouts_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("one above the other") << 1;
    QTest::newRow("side by side") << 2;
}

void TestFrmCompareResult::layouts()
{
    QFETCH(int, layout);
    m_f->main.values().Layout = qint16(layout);
    MemorySource source(3);
    frmCompareResult* r = newResult(&source);
    r->Show();
    QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(r->parentWidget());
    QVERIFY(sub);
    sub->resize(700, 500);
    QCoreApplication::processEvents();
    const double W = sub->width() * 15.0;
    const double cw = r->width() * 15.0;
    const double ch = r->height() * 15.0;
    QTableView* l1 = r->lvSystem1View();
    QTableView* l2 = r->lvSystem2View();
    QCOMPARE(l1->x(), px(-30));
    QCOMPARE(l1->y(), px(270));
    QCOMPARE(r->picTitles()->height(), px(300));
    QCOMPARE(r->picTitles()->width(), r->width());
    if (layout == 2) {
        const double x = cw / 2;
        QCOMPARE(l1->width(), px(x));
        QCOMPARE(l2->x(), px(x + 40));
        QCOMPARE(l2->width(), px(W - x - 140));
        QCOMPARE(l2->y(), l1->y());
        QCOMPARE(l1->height(), px(ch - 300));
        QCOMPARE(l2->height(), l1->height());
        QVERIFY(r->lblTitle(1)->isVisible());
        QVERIFY(!r->lblTitle(2)->isVisible());
        QCOMPARE(r->lblTitle(1)->x(), px(x + 60));
        QCOMPARE(r->lblTitle(0)->width(), px(x - 30));
        QVERIFY(r->imgSplitter->isVisible());
        QVERIFY(!r->imgSplitter2->isVisible());
        QCOMPARE(r->imgSplitter->x(), px(x));
        QCOMPARE(r->imgSplitter->height(), l1->height());
    } else {
        const double y = ch / 2;
        QCOMPARE(l2->x(), px(-30));
        QCOMPARE(l2->width(), px(cw));
        QCOMPARE(l2->y(), px(y + 270));
        QCOMPARE(l2->height(), px(ch - y - 270));
        QCOMPARE(l1->width(), l2->width());
        QCOMPARE(l1->height(), px(y - 370));
        QVERIFY(!r->lblTitle(1)->isVisible());
        QVERIFY(r->lblTitle(2)->isVisible());
        QCOMPARE(r->lblTitle(2)->y(), px(y));
        QCOMPARE(r->lblTitle(2)->text(), QStringLiteral("BETA - Shop <v1> - (All Tables)"));
        QVERIFY(!r->imgSplitter->isVisible());
        QVERIFY(r->imgSplitter2->isVisible());
        QCOMPARE(r->imgSplitter2->y(), px(y - 100));
        QCOMPARE(r->imgSplitter2->width(), l2->width());
    }
    // Never smaller than 3000 by 3000 twips.
    sub->resize(100, 100);
    QCoreApplication::processEvents();
    QVERIFY(sub->width() >= 200);
    QVERIFY(sub->height() >= 200);
}

void TestFrmCompareResult::viewCommandsRearrange()
{
    m_f->main.values().Layout = 1;
    m_f->main.values().ConnectedDocumentCount = 1;
    m_f->main.SetMenuAndToolBarControls();
    MemorySource source(2);
    frmCompareResult* r = newResult(&source);
    r->Show();
    QCOMPARE(m_f->main.activeChild(), r);
    QVERIFY(r->imgSplitter2->isVisible());
    m_f->main.mnuViewVertical->trigger();
    // At once, without waiting for an event.
    QVERIFY(r->imgSplitter->isVisible());
    QVERIFY(!r->imgSplitter2->isVisible());
    QCOMPARE(r->lvSystem2View()->y(), r->lvSystem1View()->y());
    m_f->main.toolbarButton(QStringLiteral("Horizontal"))->trigger();
    QVERIFY(!r->imgSplitter->isVisible());
    QVERIFY(r->lvSystem2View()->y() > r->lvSystem1View()->y() + r->lvSystem1View()->height());
}

void TestFrmCompareResult::splitsKeptFromTheEdges_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<double>("split");
    QTest::addColumn<double>("laidOut");
    // An outer window of 6000 by 4500 twips: the splits stay 1500 from its edges.
    QTest::newRow("side by side, near the left") << 2 << 100.0 << 1500.0;
    QTest::newRow("side by side, in the middle") << 2 << 3000.0 << 3000.0;
    QTest::newRow("side by side, near the right") << 2 << 5900.0 << 4500.0;
    QTest::newRow("one above the other, near the top") << 1 << 0.0 << 1500.0;
    QTest::newRow("one above the other, in the middle") << 1 << 2000.0 << 2000.0;
    QTest::newRow("one above the other, near the bottom") << 1 << 4400.0 << 3000.0;
}

void TestFrmCompareResult::splitsKeptFromTheEdges()
{
    QFETCH(int, layout);
    QFETCH(double, split);
    QFETCH(double, laidOut);
    ResultPaneGeometry g;
    g.setLayout(qint16(layout));
    g.setWindowSize(QSizeF(6000, 4500), QSizeF(5880, 4140));
    g.setInitialSplits(3000, 2250);
    if (layout == 2) {
        g.sizeControls(split);
        QCOMPARE(g.rect(ResultControl::lvSystem1).width(), laidOut);
        QCOMPARE(g.rect(ResultControl::imgSplitter).left(), laidOut);
        QCOMPARE(g.rect(ResultControl::lvSystem2).left(), laidOut + 40);
        QCOMPARE(g.rect(ResultControl::lvSystem2).width(), 6000 - laidOut - 140);
        QCOMPARE(g.rect(ResultControl::lblTitle1).width(), 6000 - laidOut - 140 + 100);
        QCOMPARE(g.rect(ResultControl::lblTitle2).width(), 0.0);
        QCOMPARE(g.rect(ResultControl::lvSystem1).height(), 4140.0 - 300);
    } else {
        g.sizeControls2(split);
        QCOMPARE(g.rect(ResultControl::lblTitle2).top(), laidOut);
        QCOMPARE(g.rect(ResultControl::lvSystem2).top(), laidOut + 270);
        QCOMPARE(g.rect(ResultControl::lvSystem2).height(), 4140 - laidOut - 270);
        QCOMPARE(g.rect(ResultControl::imgSplitter2).top(), laidOut - 100);
        QCOMPARE(g.rect(ResultControl::lvSystem1).height(), laidOut - 370);
        QCOMPARE(g.rect(ResultControl::lvSystem1).width(), 5880.0);
        QCOMPARE(g.rect(ResultControl::lblTitle1).width(), 0.0);
        QCOMPARE(g.rect(ResultControl::lblTitle0).width(), 5980.0);
    }
}

void TestFrmCompareResult::dragSideBySide()
{
    m_f->main.values().Layout = 2;
    MemorySource source(1);
    frmCompareResult* r = newResult(&source);
    r->Show();
    r->parentWidget()->resize(800, 500);
    QCoreApplication::processEvents();
    const int handleX = r->imgSplitter->x();
    QTest::mousePress(r->imgSplitter, Qt::LeftButton, {}, QPoint(2, 20));
    QVERIFY(r->picSplitter->isVisible());
    QCOMPARE(r->picSplitter->height(), r->imgSplitter->height() - px(20));
    // Far to the left: the bar stops 500 from the edge, the split 1500.
    QMouseEvent move(QEvent::MouseMove, QPointF(-handleX - 50, 20), r->imgSplitter->mapToGlobal(QPointF(-handleX - 50, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(r->imgSplitter, &move);
    QCOMPARE(r->picSplitter->x(), px(500));
    QTest::mouseRelease(r->imgSplitter, Qt::LeftButton, {}, QPoint(-handleX - 50, 20));
    QVERIFY(!r->picSplitter->isVisible());
    QCOMPARE(r->lvSystem1View()->width(), px(1500));
    QCOMPARE(r->imgSplitter->x(), px(1500));
    QCOMPARE(r->lvSystem2View()->x(), px(1540));
}

void TestFrmCompareResult::dragOneAboveTheOther()
{
    m_f->main.values().Layout = 1;
    MemorySource source(1);
    frmCompareResult* r = newResult(&source);
    r->Show();
    r->parentWidget()->resize(800, 500);
    QCoreApplication::processEvents();
    const int handleY = r->imgSplitter2->y();
    QTest::mousePress(r->imgSplitter2, Qt::LeftButton, {}, QPoint(20, 2));
    QVERIFY(r->picSplitter2->isVisible());
    const double handleTop = r->paneGeometry().rect(ResultControl::imgSplitter2).top();
    QMouseEvent move(QEvent::MouseMove, QPointF(20, -handleY + 50), r->imgSplitter2->mapToGlobal(QPointF(20, -handleY + 50)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(r->imgSplitter2, &move);
    // The bar follows the mouse down to 500 from the top.
    QCOMPARE(r->picSplitter2->y(), px(handleTop + (50 - handleY) * 15.0));
    QTest::mouseRelease(r->imgSplitter2, Qt::LeftButton, {}, QPoint(20, -handleY + 50));
    QVERIFY(!r->picSplitter2->isVisible());
    // The bar was nearer the top than 1500; the split stops there.
    QCOMPARE(r->lblTitle(2)->y(), px(1500));
    QCOMPARE(r->lvSystem2View()->y(), px(1770));
    QCOMPARE(r->lvSystem1View()->height(), px(1500 - 370));
}

void TestFrmCompareResult::finishedRun()
{
    MemorySource source(6);
    m_f->main.values().UserCancelled = true;  // left over from a login: loading the dialog clears it
    frmCompareResult* r = newResult(&source);
    r->Show();
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
    QVERIFY(r->parentWidget()->isVisible());
    QPointer<frmCompareProgress> dialog = r->progressDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Comparing databases finished."));
    QCOMPARE(dialog->lblCompareItem->text(), QStringLiteral("Finished"));
    QCOMPARE(dialog->ProgressBar1->value(), 100);
    QCOMPARE(dialog->cmdClose->text(), QStringLiteral("&Close"));
    QCOMPARE(dialog->lblSystem1->text(), QStringLiteral("ALPHA - Shop - (All Tables)"));
    QCOMPARE(dialog->lblSystem2->text(), QStringLiteral("BETA - Shop <v1> - (All Tables)"));
    QVERIFY(dialog->matched() > 0);
    QVERIFY(dialog->unmatched() > 0);
    QVERIFY(!m_f->main.values().UserCancelled);
    const int rows1 = r->lvSystem1().rowCount();
    const int fetched = source.fetched;

    // Repainting keeps the dialog; closing the window closes it; nothing runs again.
    r->update();
    QCoreApplication::processEvents();
    QVERIFY(dialog && dialog->isVisible());
    r->parentWidget()->close();
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(source.fetched, fetched);
    Q_UNUSED(rows1);
}

// A login dialog opened and cancelled while a comparison runs leaves the comparison alone: it
// runs to its end and says it finished.
void TestFrmCompareResult::loginCancelledDuringRun()
{
    MemorySource source(60);
    frmCompareResult* r = newResult(&source);
    bool loginCancelled = false;
    whenFetched(source, 10, [this, &loginCancelled] {
        frmConnection login(m_f->main, &m_f->main, [] { return true; });
        login.cmdCancel_Click();
        loginCancelled = m_f->main.values().LoginCancelled;
    });
    r->Show();
    QVERIFY(loginCancelled);
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
    QCOMPARE(source.fetched, 2 * 60 + 1);
    frmCompareProgress* dialog = r->progressDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Comparing databases finished."));
    QVERIFY(!r->lblIncomplete()->isVisible());
    QVERIFY(m_f->sink.requests.isEmpty());
}

// The login dialog opened from the main window during a run does not hold the run: the
// comparison runs to its end while the dialog is open, and cancelling the dialog afterwards
// changes nothing of its result.
void TestFrmCompareResult::loginOpenedDuringRun()
{
    MemorySource source(60);
    frmCompareResult* r = newResult(&source);
    QPointer<frmConnection> login;
    whenFetched(source, 10, [this, &login] {
        QVERIFY(m_f->main.isComparing());
        m_f->main.ShowConnectionForm();
        login = m_f->main.findChild<frmConnection*>();
    });
    r->Show();
    QVERIFY(login);
    QVERIFY(login->isVisible()); // still open: the run did not wait for it
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
    QCOMPARE(source.fetched, 2 * 60 + 1);
    QVERIFY(!m_f->main.isComparing());
    login->cmdCancel->click();
    QTRY_VERIFY(login.isNull());
    QVERIFY(m_f->main.values().LoginCancelled);
    QCOMPARE(r->outcome(), CompareOutcome::Finished);
    QVERIFY(!r->lblIncomplete()->isVisible());
}

void TestFrmCompareResult::closeResultDuringRun()
{
    MemorySource source(400);
    frmCompareResult* r = newResult(&source);
    QPointer<frmCompareResult> window(r);
    QPointer<frmCompareProgress> dialog;
    whenFetched(source, 10, [r, &dialog] {
        dialog = r->progressDialog();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(r->isRunning());
        // As the main window's Window menu or a close box would.
        r->parentWidget()->close();
    });
    r->Show();
    // Show has returned after the run stopped; the window is going, not shown.
    QTRY_VERIFY(window.isNull());
    QVERIFY(dialog.isNull());
    const int fetched = source.fetched;
    QVERIFY(fetched < 2 * 400);
    QTest::qWait(50);
    QCOMPARE(source.fetched, fetched);
    QVERIFY(m_f->main.mdiArea()->subWindowList().size() == 1);  // the fixture's browser window
    QVERIFY(m_f->sink.requests.isEmpty());
    // The window stopped its own run; the program-wide cancel flag was left alone.
    QVERIFY(!m_f->main.values().UserCancelled);
}

void TestFrmCompareResult::closeProgressDuringRun()
{
    MemorySource source(400);
    frmCompareResult* r = newResult(&source);
    QPointer<frmCompareProgress> dialog;
    whenFetched(source, 10, [r, &dialog] {
        dialog = r->progressDialog();
        QVERIFY(dialog);
        dialog->close();  // the close box: cancels the run and goes
    });
    r->Show();
    QCOMPARE(r->outcome(), CompareOutcome::Cancelled);
    QVERIFY(m_f->main.values().UserCancelled);
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(!r->progressDialog());
    // The rows written so far stay and the window is shown with them.
    QVERIFY(r->parentWidget()->isVisible());
    const int rows = r->lvSystem1().rowCount();
    QVERIFY(rows >= 10);
    QVERIFY(rows < 400 * 4);
    // Repainting does not bring the dialog back, and nothing runs again.
    const int fetched = source.fetched;
    r->repaint();
    r->update();
    QTest::qWait(50);
    QVERIFY(!r->progressDialog());
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<frmCompareProgress*>(w) || !w->isVisible());
    QCOMPARE(source.fetched, fetched);
    QCOMPARE(r->lvSystem1().rowCount(), rows);
}

void TestFrmCompareResult::cancelTwiceQuickly()
{
    MemorySource source(400);
    frmCompareResult* r = newResult(&source);
    QPointer<frmCompareProgress> dialog;
    int afterFirst = -1;
    whenFetched(source, 10, [r, &dialog, &afterFirst] {
        dialog = r->progressDialog();
        dialog->cmdClose->click();
        afterFirst = dialog->isVisible() ? 1 : 0;
        dialog->cmdClose->click();
    });
    r->Show();
    QCOMPARE(afterFirst, 1);  // the first press only cancels
    QCOMPARE(r->outcome(), CompareOutcome::Cancelled);
    QTRY_VERIFY(dialog.isNull());  // the second closes
    QVERIFY(r->parentWidget()->isVisible());
}

void TestFrmCompareResult::closeMainDuringRun()
{
    MemorySource source(400);
    frmCompareResult* r = newResult(&source);
    QPointer<frmCompareResult> window(r);
    bool exited = false;
    m_f->main.setExitHandler([&exited] { exited = true; });
    whenFetched(source, 10, [this] { m_f->main.close(); });
    r->Show();
    QVERIFY(exited);
    // The run stopped; the window that was told to close is not shown.
    QTRY_VERIFY(window.isNull());
}

// A second comparison started while the first one yields runs inside it; closing the first
// window then stops the first run only.
void TestFrmCompareResult::closeOneRunDuringAnother()
{
    MemorySource sourceA(300);
    MemorySource sourceB(40);
    frmCompareResult* a = newResult(&sourceA);
    QPointer<frmCompareResult> first(a);
    QPointer<frmCompareResult> second;
    whenFetched(sourceA, 10, [this, a, &sourceB, &second] {
        frmCompareResult* b = newResult(&sourceB);
        second = b;
        whenFetched(sourceB, 5, [a] { a->parentWidget()->close(); });
        b->Show();
    });
    a->Show();
    QVERIFY(second);
    QCOMPARE(second->outcome(), CompareOutcome::Finished);
    QVERIFY(second->parentWidget()->isVisible());
    QTRY_VERIFY(first.isNull());
    QVERIFY(!m_f->main.values().UserCancelled);
    QVERIFY(sourceA.fetched < 2 * 300);
}

// A run stopped by a failure sends no finished step: the dialog must still offer Close.
void TestFrmCompareResult::failedRunLetsTheDialogClose()
{
    MemorySource source(50);
    source.failAfter = 6;
    frmCompareResult* r = newResult(&source);
    r->Show();
    QCOMPARE(r->outcome(), CompareOutcome::Failed);
    QVERIFY(r->parentWidget()->isVisible());
    QVERIFY(r->lvSystem1().rowCount() > 0);
    QPointer<frmCompareProgress> dialog = r->progressDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->cmdClose->text(), QStringLiteral("&Close"));
    // A failure is told as one, not as a cancel.
    QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Comparing databases failed."));
    QVERIFY(dialog->ProgressBar1->value() < 100);
    dialog->cmdClose->click();
    QTRY_VERIFY(dialog.isNull());
    // The window still says that its result is not whole.
    QVERIFY(r->lblIncomplete()->isVisible());
    QVERIFY2(r->lblIncomplete()->text().startsWith(
                 QStringLiteral("Incomplete: the comparison failed; ")),
             qPrintable(r->lblIncomplete()->text()));
}

// The window is not shown until its run has ended, so the Window menu does not offer it before.
void TestFrmCompareResult::windowMenuDuringRun()
{
    auto listed = [this] {
        QStringList texts;
        emit m_f->main.mnuWindow->aboutToShow();
        for (QAction* a : m_f->main.mnuWindow->actions())
            texts << a->text();
        return texts.filter(QStringLiteral("Databases Comparison Result")).size();
    };
    MemorySource source(100);
    frmCompareResult* r = newResult(&source);
    int duringRun = -1;
    whenFetched(source, 10, [&] { duringRun = listed(); });
    r->Show();
    QCOMPARE(duringRun, 0);
    QCOMPARE(listed(), 1);
}

void TestFrmCompareResult::tabBetweenLists()
{
    MemorySource source(2);
    frmCompareResult* r = newResult(&source);
    r->Show();
    if (frmCompareProgress* p = r->progressDialog())
        p->close();
    m_f->main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_f->main));
    r->lvSystem1View()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), r->lvSystem1View());
    QTest::keyClick(r->lvSystem1View(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), r->lvSystem2View());
    QCOMPARE(r->lvSystem1View()->accessibleName(), QStringLiteral("System 1"));
    QCOMPARE(r->lvSystem2View()->accessibleName(), QStringLiteral("System 2"));
}

void TestFrmCompareResult::queryTakesFirstConnection()
{
    // The browser window underneath has a server; the active result window's first connection
    // decides.
    m_f->doc->DBConn = std::make_shared<DBConnection>();
    m_f->doc->DBConn->setServer(QStringLiteral("ALPHA"));
    MemorySource source(1);
    frmCompareResult* r = newResult(&source);
    r->Show();
    QCOMPARE(m_f->main.activeChild(), r);
    r->DBConn1()->setServer(QString());
    m_f->sink.requests.clear();
    m_f->main.Query();
    QCOMPARE(m_f->sink.texts(), QStringList{QStringLiteral(
                                    "The active form is not connected to the database server.  Please select another "
                                    "form that have a server connection or click on 'Connect' to connect to a server.     ")});
    QCOMPARE(m_f->main.activeChild(), r);
    // (With a server, integration/tst_compare_windows opens the query window on it.)
}

// The name columns fit their names (read from rows through the whole list, in Differences Only
// as well) and stay adjustable; each row's picture is also said in words, to accessibility and
// in the tooltip, which shows hidden characters of a name as escapes.
void TestFrmCompareResult::namesFitAndStatusInWords()
{
    MemorySource source(300);
    const QString longName = QStringLiteral("IX_Entries_by_customer_and_order_date_descending");
    const QString reversed = QStringLiteral("rtl\u202Eevil\u202C_and_a_long_tail_to_be_sure");
    for (QStringList& names : source.names)
        names << longName << reversed;
    frmCompareResult* r = newResult(&source);
    r->Show();
    QTableView* view = r->lvSystem1View();
    const ItemList& list = r->lvSystem1();
    int longRow = -1;
    int reversedRow = -1;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.text(row) == QStringLiteral("Table: ") + longName)
            longRow = row;
        if (list.text(row) == QStringLiteral("Table: ") + reversed)
            reversedRow = row;
    }
    QVERIFY(longRow > 1000 && reversedRow > 1000); // beyond the rows Qt's own fit reads
    const int needed = view->fontMetrics().horizontalAdvance(QStringLiteral("Table: ") + longName);
    QVERIFY2(view->columnWidth(0) > needed, qPrintable(QString::number(view->columnWidth(0))));
    QCOMPARE(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

    r->setDifferencesOnly(true);
    QVERIFY(view->isRowHidden(1)); // T0000's id matched
    QVERIFY(view->columnWidth(0) > needed);

    QAbstractItemModel* model = view->model();
    int matched = -1;
    int unmatched = -1;
    for (int row = 0; row < list.rowCount() && (matched < 0 || unmatched < 0); ++row) {
        if (list.icon(row) == int(CompareIcon::Matched) && matched < 0)
            matched = row;
        if (list.icon(row) == int(CompareIcon::Unmatched) && unmatched < 0)
            unmatched = row;
    }
    QVERIFY(matched >= 0 && unmatched >= 0);
    QCOMPARE(model->index(matched, 0).data(Qt::AccessibleTextRole).toString(),
             list.text(matched) + ", matched");
    QCOMPARE(model->index(unmatched, 0).data(Qt::AccessibleTextRole).toString(),
             list.text(unmatched) + ", unmatched");
    QCOMPARE(model->index(unmatched, 1).data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("Unmatched"));
    QCOMPARE(model->index(matched, 0).data(Qt::ToolTipRole).toString(),
             list.text(matched) + "\nMatched");
    QCOMPARE(model->index(reversedRow, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Table: rtl<U+202E>evil<U+202C>_and_a_long_tail_to_be_sure"));
    QCOMPARE(model->index(reversedRow, 0).data().toString(), QStringLiteral("Table: ") + reversed);
}

// Differences Only and Save Report are also at the end of Tools while a result window is
// active, after the menu's own items.
void TestFrmCompareResult::commandsInTheToolsMenu()
{
    QMenu* tools = m_f->main.findChild<QMenu*>(QStringLiteral("mnuTools"));
    QVERIFY(tools);
    const qsizetype menuItems = tools->actions().size(); // its own, the hidden separator last
    auto visibleNames = [tools] {
        QStringList names;
        for (QAction* a : tools->actions())
            if (a->isVisible())
                names << a->objectName();
        return names;
    };
    const QStringList menu = {"mnuToolConnect", "mnuToolCompare", "mnuToolQuery", "mnuToolSep1",
                              "mnuToolOptions"};
    const QStringList withCommands =
        menu + QStringList{"mnuToolSep2", "mnuDifferencesOnly", "mnuSaveReport"};
    QCOMPARE(visibleNames(), menu);
    MemorySource source(3);
    frmCompareResult* r = newResult(&source);
    r->Show();
    QCOMPARE(visibleNames(), withCommands);
    QAction* differences = tools->actions().value(menuItems);
    QVERIFY(differences->isCheckable());
    differences->trigger();
    QVERIFY(r->differencesOnly());

    m_f->main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(m_f->doc->parentWidget()));
    QCOMPARE(visibleNames(), menu);
    m_f->main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(r->parentWidget()));
    QCOMPARE(visibleNames(), withCommands);
    r->parentWidget()->close();
    QTRY_COMPARE(visibleNames(), menu);
}

// A look at the window: KELVARO_SCREENSHOTS names a folder to write it to.
void TestFrmCompareResult::screenshot()
{
    const QString folder = qEnvironmentVariable("KELVARO_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("KELVARO_SCREENSHOTS is not set");
    MemorySource source(12);
    source.names[0] << QStringLiteral("IX_Entries_by_customer_and_order_date");
    source.names[1] << QStringLiteral("IX_Entries_by_customer_and_order_date");
    frmCompareResult* r = newResult(&source);
    r->Show();
    r->parentWidget()->resize(1100, 600);
    QCoreApplication::processEvents();
    QVERIFY(r->parentWidget()->grab().save(folder + QStringLiteral("/compare-result.png")));
    r->setDifferencesOnly(true);
    QCoreApplication::processEvents();
    QVERIFY(
        r->parentWidget()->grab().save(folder + QStringLiteral("/compare-result-differences.png")));
}

QTEST_MAIN(TestFrmCompareResult)
#include "tst_frmcompareresult.moc"
