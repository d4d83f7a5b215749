#pragma once
#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;
class QTimer;
namespace kelvaro {
struct ProgramValues;
}

// The dialog that accompanies one comparison run: the two systems, the matched and unmatched
// counters with their percentages, the item being compared, a progress bar, and one button that
// first cancels the run and then closes the dialog. The run and the button meet only through the
// program-wide UserCancelled.
class frmCompareProgress : public QDialog {
    Q_OBJECT
public:
    // Creating the dialog loads it: it clears UserCancelled and zeroes the counters.
    explicit frmCompareProgress(kelvaro::ProgramValues& values, QWidget* parent = nullptr);

    void SetNumberNeed(qint32 number) { m_numberNeed = number; }
    void InitFormLables(const QString& strSystem1, const QString& strSystem2);
    // Records one step: 0 unmatched, 1 matched, 2 progress only, 9 finished; others progress only.
    // The captions and the bar follow the counts at the next pass of the event loop, at most
    // every RefreshInterval milliseconds (at once for the finished step), so the many steps and
    // yields of a run cost no drawing of their own.
    void UpdateForm(qint16 intStatus, const QString& strCompareItem);
    // Sets the captions and the bar from the counts now.
    void refresh();
    static constexpr int RefreshInterval = 25;
    void cmdClose_Click();
    // A run that stopped on its own shows the cancelled state, so the button closes.
    void showStopped();
    // A run that a failure stopped (a lost connection, a server silent past the time-out) says
    // so, and the button closes.
    void showFailed();
    // The servers have been silent for `seconds` (0: they answer again) of at most
    // `timeoutSeconds`: the item line says so while it lasts.
    void showWaiting(qint32 seconds, qint32 timeoutSeconds);
    // Closes without cancelling: for the result window, which stops its own run when it closes
    // and must not cancel another window's run through the shared flag.
    void dismiss();

    qint32 numberNeed() const { return m_numberNeed; }
    qint32 matched() const { return m_matched; }
    qint32 unmatched() const { return m_unmatched; }
    qint32 processed() const { return m_processed; }
    // Running until the first press of the button or the finished step.
    bool isRunning() const;

    QLabel* lblProgress = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* lblSystem1 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* lblSystem2 = nullptr;
    QFrame* Line1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lblNumMatch = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblPercentMatch = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lblNumUnmatch = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblPercentUnmatch = nullptr;
    QFrame* Line2 = nullptr;
    QLabel* lblCompareItem = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* cmdClose = nullptr;

public slots:
    // Escape and the window's close box: a running comparison is cancelled before the dialog
    // goes, so no run is left going without a way to stop it.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void Form_Load();
    void cancelRun();

    kelvaro::ProgramValues& m_values;
    qint32 m_numberNeed = 0;
    qint32 m_matched = 0;
    qint32 m_unmatched = 0;
    qint32 m_processed = 0;
    float m_matchPercent = 0;
    float m_unmatchPercent = 0;
    float m_progress = 0;
    QString m_compareItem;
    QTimer* m_refreshTimer = nullptr;
    QElapsedTimer m_sinceRefresh;
    bool m_dismissing = false;
    bool m_waiting = false;
    QString m_itemBeforeWait;
};
