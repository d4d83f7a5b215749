// The comparison progress dialog: counters, percentages, the bar and its one button.
#include "core/shell/ProgramValues.h"
#include "ui/compare/frmCompareProgress.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {
using Steps = QList<QPair<int, QString>>;
}
Q_DECLARE_METATYPE(Steps)

class TestFrmCompareProgress : public QObject {
    Q_OBJECT
private slots:
    void loadClearsCancelAndCounters();
    void designTexts();
    void steps_data();
    void steps();
    void buttonCancelsThenCloses();
    void buttonAfterFinishedCloses();
    void closeBoxWhileRunningCancels();
    void escapeAfterCancelCloses();
    void waitingShownAndGone();
    void failedRunSaysFailed();
};

void TestFrmCompareProgress::loadClearsCancelAndCounters()
{
    kelvaro::ProgramValues values;
    values.UserCancelled = true;
    frmCompareProgress dialog(values);
    QVERIFY(!values.UserCancelled);
    QCOMPARE(dialog.matched(), 0);
    QCOMPARE(dialog.unmatched(), 0);
    QCOMPARE(dialog.processed(), 0);
    for (QLabel* value : {dialog.lblNumMatch, dialog.lblNumUnmatch, dialog.lblPercentMatch, dialog.lblPercentUnmatch})
        QCOMPARE(value->text(), QStringLiteral("0"));
    QCOMPARE(dialog.lblCompareItem->text(), QStringLiteral("Compare Item"));
    QCOMPARE(dialog.ProgressBar1->value(), 0);
}

void TestFrmCompareProgress::designTexts()
{
    kelvaro::ProgramValues values;
    frmCompareProgress dialog(values);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Comparing Databases "));
    QCOMPARE(dialog.lblProgress->text(), QStringLiteral("Please wait.  Comparing databases is in progress..."));
    QCOMPARE(dialog.Label6->text(), QStringLiteral("System 1:"));
    QCOMPARE(dialog.Label7->text(), QStringLiteral("System 2:"));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Progress counters"));
    QCOMPARE(dialog.Label4->text(), QStringLiteral("Items Matched:"));
    QCOMPARE(dialog.Label2->text(), QStringLiteral("Percent Match:"));
    QCOMPARE(dialog.Label5->text(), QStringLiteral("Items Unmatched:"));
    QCOMPARE(dialog.Label3->text(), QStringLiteral("Percent Unmatch:"));
    QCOMPARE(dialog.cmdClose->text(), QStringLiteral("&Cancel"));
    QVERIFY(dialog.cmdClose->isDefault());
    QCOMPARE(dialog.ProgressBar1->minimum(), 0);
    QCOMPARE(dialog.ProgressBar1->maximum(), 100);
    QVERIFY(!dialog.isModal());
    dialog.InitFormLables(QStringLiteral("A - db1 - <b>T</b>"), QStringLiteral("B - db2 - (All Tables)"));
    QCOMPARE(dialog.lblSystem1->text(), QStringLiteral("A - db1 - <b>T</b>"));
    QCOMPARE(dialog.lblSystem1->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.lblSystem2->text(), QStringLiteral("B - db2 - (All Tables)"));
}

void TestFrmCompareProgress::steps_data()
{
    QTest::addColumn<int>("numberNeed");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("matched");
    QTest::addColumn<QString>("unmatched");
    QTest::addColumn<QString>("percentMatch");
    QTest::addColumn<QString>("percentUnmatch");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("bar");
    QTest::addColumn<bool>("finished");

    const QString f = QStringLiteral("Finished");
    const QString t = QStringLiteral("Table: Orders");
    QTest::newRow("nothing to compare") << 1 << Steps{{9, f}} << " 0" << " 0" << " 0" << " 0" << f << 100 << true;
    QTest::newRow("percentages truncated apart")
        << 100 << Steps{{1, t}, {0, t}, {0, t}} << " 1" << " 2" << " 33" << " 66" << t << 3 << false;
    QTest::newRow("two thirds truncated") << 300 << Steps{{1, t}, {1, t}, {0, t}} << " 2" << " 1" << " 66" << " 33"
                                          << t << 1 << false;
    QTest::newRow("only partner steps") << 4 << Steps{{2, QString()}, {2, QString()}} << " 0" << " 0" << " 0" << " 0"
                                        << "Compare Item" << 50 << false;
    QTest::newRow("partner steps keep the counts")
        << 10 << Steps{{1, t}, {0, t}, {2, QString()}, {2, QString()}} << " 1" << " 1" << " 50" << " 50" << t << 40
        << false;
    QTest::newRow("nothing needed: bar stays 0") << 0 << Steps{{1, t}, {0, t}, {1, t}} << " 2" << " 1" << " 66"
                                                  << " 33" << t << 0 << false;
    QTest::newRow("nothing needed, then finished")
        << 0 << Steps{{1, t}, {9, f}} << " 1" << " 0" << " 100" << " 0" << f << 100 << true;
    QTest::newRow("outgrown estimate held at 99")
        << 2 << Steps{{1, t}, {1, t}, {1, t}, {0, t}, {0, t}} << " 3" << " 2" << " 60" << " 40" << t << 99 << false;
    QTest::newRow("99 jumps to 100 when finished")
        << 2 << Steps{{1, t}, {1, t}, {1, t}, {9, f}} << " 3" << " 0" << " 100" << " 0" << f << 100 << true;
    QTest::newRow("just under the estimate") << 1000 << Steps(999, {0, t}) << " 0" << " 999" << " 0" << " 100" << t
                                             << 99 << false;
    QTest::newRow("empty text keeps the item") << 10 << Steps{{1, QStringLiteral("Indexes")}, {0, QString()}} << " 1"
                                               << " 1" << " 50" << " 50" << "Indexes" << 20 << false;
    QTest::newRow("other kinds only advance") << 4 << Steps{{7, QStringLiteral("x")}, {3, QString()}} << " 0" << " 0"
                                              << " 0" << " 0" << "x" << 50 << false;
    QTest::newRow("many digits") << 100000 << Steps(12345, {1, t}) << " 12345" << " 0" << " 100" << " 0" << t << 12
                                 << false;
}

void TestFrmCompareProgress::steps()
{
    QFETCH(int, numberNeed);
    QFETCH(Steps, steps);
    kelvaro::ProgramValues values;
    frmCompareProgress dialog(values);
    dialog.SetNumberNeed(numberNeed);
    for (const auto& step : steps)
        dialog.UpdateForm(qint16(step.first), step.second);
    QFETCH(bool, finished);
    QFETCH(QString, matched);
    // The finished step shows at once; the others once the events are processed.
    if (finished)
        QCOMPARE(dialog.lblNumMatch->text(), matched);
    else
        QTRY_COMPARE(dialog.lblNumMatch->text(), matched);
    QTEST(dialog.lblNumUnmatch->text(), "unmatched");
    QTEST(dialog.lblPercentMatch->text(), "percentMatch");
    QTEST(dialog.lblPercentUnmatch->text(), "percentUnmatch");
    QTEST(dialog.lblCompareItem->text(), "item");
    QTEST(dialog.ProgressBar1->value(), "bar");
    QCOMPARE(dialog.processed(), int(steps.size()));
    QCOMPARE(dialog.lblProgress->text(), finished ? QStringLiteral("Comparing databases finished.")
                                                  : QStringLiteral("Please wait.  Comparing databases is in progress..."));
    QCOMPARE(dialog.cmdClose->text(), finished ? QStringLiteral("&Close") : QStringLiteral("&Cancel"));
    QCOMPARE(dialog.isRunning(), !finished);
    QVERIFY(!values.UserCancelled);
    // A screen reader hears the values themselves.
    for (QLabel* value : {dialog.lblNumMatch, dialog.lblPercentUnmatch, dialog.lblCompareItem}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(value);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), value->text());
    }
}

void TestFrmCompareProgress::buttonCancelsThenCloses()
{
    kelvaro::ProgramValues values;
    QPointer<frmCompareProgress> dialog = new frmCompareProgress(values);
    dialog->show();
    dialog->SetNumberNeed(10);
    dialog->UpdateForm(1, QStringLiteral("Table: A"));
    // By keyboard: the button is the default one and has the focus.
    QTest::keyClick(dialog, Qt::Key_Return);
    QVERIFY(values.UserCancelled);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->cmdClose->text(), QStringLiteral("&Close"));
    QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Comparing databases cancelled."));
    // The counts reached so far stay.
    QTRY_COMPARE(dialog->lblNumMatch->text(), QStringLiteral(" 1"));
    dialog->cmdClose->click();
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(values.UserCancelled);
}

void TestFrmCompareProgress::buttonAfterFinishedCloses()
{
    kelvaro::ProgramValues values;
    QPointer<frmCompareProgress> dialog = new frmCompareProgress(values);
    dialog->show();
    dialog->SetNumberNeed(1);
    dialog->UpdateForm(9, QStringLiteral("Finished"));
    dialog->cmdClose->click();
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(!values.UserCancelled);
}

void TestFrmCompareProgress::closeBoxWhileRunningCancels()
{
    kelvaro::ProgramValues values;
    QPointer<frmCompareProgress> dialog = new frmCompareProgress(values);
    dialog->show();
    dialog->close();
    QVERIFY(values.UserCancelled);
    QTRY_VERIFY(dialog.isNull());
}

void TestFrmCompareProgress::escapeAfterCancelCloses()
{
    kelvaro::ProgramValues values;
    QPointer<frmCompareProgress> dialog = new frmCompareProgress(values);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->cmdClose_Click();
    QVERIFY(values.UserCancelled);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(dialog.isNull());
}


// The servers' silence shows in the item line while it lasts; then the item line is back.
void TestFrmCompareProgress::waitingShownAndGone()
{
    kelvaro::ProgramValues values;
    frmCompareProgress dialog(values);
    dialog.showWaiting(3, 120);
    QCOMPARE(dialog.lblCompareItem->text(), QStringLiteral("Waiting for the server: 3 s (gives up after 120 s)"));
    dialog.showWaiting(4, 0);
    QCOMPARE(dialog.lblCompareItem->text(), QStringLiteral("Waiting for the server: 4 s"));
    // A step during the wait does not hide it; the end of the wait shows the step's item.
    dialog.SetNumberNeed(10);
    dialog.UpdateForm(1, QStringLiteral("Table: Orders"));
    dialog.refresh();
    QCOMPARE(dialog.lblCompareItem->text(), QStringLiteral("Waiting for the server: 4 s"));
    QCOMPARE(dialog.lblNumMatch->text(), QStringLiteral(" 1"));
    dialog.showWaiting(0, 120);
    QCOMPARE(dialog.lblCompareItem->text(), QStringLiteral("Table: Orders"));

    frmCompareProgress fresh(values);
    fresh.showWaiting(2, 120);
    fresh.showWaiting(0, 120);
    QCOMPARE(fresh.lblCompareItem->text(), QStringLiteral("Compare Item"));
    QVERIFY(fresh.isRunning());
}

void TestFrmCompareProgress::failedRunSaysFailed()
{
    kelvaro::ProgramValues values;
    QPointer<frmCompareProgress> dialog = new frmCompareProgress(values);
    dialog->show();
    dialog->showWaiting(5, 120);
    dialog->showFailed();
    QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Comparing databases failed."));
    QCOMPARE(dialog->cmdClose->text(), QStringLiteral("&Close"));
    QCOMPARE(dialog->lblCompareItem->text(), QStringLiteral("Compare Item"));
    QVERIFY(!dialog->isRunning());
    QVERIFY(!values.UserCancelled);
    dialog->cmdClose->click();
    QTRY_VERIFY(dialog.isNull());
}

QTEST_MAIN(TestFrmCompareProgress)
#include "tst_frmcompareprogress.moc"
