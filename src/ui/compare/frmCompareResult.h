#pragma once
#include "core/compare/CompareOptions.h"
#include "core/compare/CompareOutcome.h"
#include "core/compare/CompareTuning.h"
#include "core/report/CompareReportInput.h"
#include "core/shell/ProgramValues.h"
#include "ui/browser/ImageList.h"
#include "ui/browser/PaneSplitters.h"
#include "ui/compare/ResultPaneGeometry.h"
#include "ui/shell/ChildWindow.h"

#include <QDateTime>

#include <functional>
#include <memory>

class ListCommands;
class QAction;
class QLabel;
class QTableView;
class frmCompareProgress;
class ShellContext;
class ProgressDialogLink;
namespace kelvaro {
class CompareEngine;
class CompareSource;
class DBConnection;
class ItemList;
class ItemListModel;
struct ProgramValues;
struct SchemaSnapshot;
} // namespace kelvaro

// The comparison result window: system 1 and system 2 in two lists, side by side or one above
// the other as Layout says, under their titles. Showing it runs the comparison, with its own
// progress dialog, before the window appears; afterwards it only lays itself out and closes.
class frmCompareResult : public ChildWindow {
    Q_OBJECT
public:
    explicit frmCompareResult(ShellContext& main, QWidget* parent = nullptr);
    ~frmCompareResult() override;

    QString getModuleName() const override { return QStringLiteral("frmCompareResult"); }

    // The two connection objects, created empty on first use; the selection dialog fills them.
    std::shared_ptr<kelvaro::DBConnection> DBConn1();
    std::shared_ptr<kelvaro::DBConnection> DBConn2();

    void setCompareIndex(bool flag) { m_options.compareIndex = flag; }
    void setCompareConstraint(bool flag) { m_options.compareConstraint = flag; }
    void setCompareForeignKey(bool flag) { m_options.compareForeignKey = flag; }
    void setCompareObjects(kelvaro::ObjectKind kind, bool flag)
    {
        m_options.setCompareObjects(kind, flag);
    }
    void setIgnoreComments(bool flag) { m_options.ignoreComments = flag; }
    const kelvaro::CompareOptions& options() const { return m_options; }

    // Where the run's holders come from (tests; null: the two servers) and how often it yields.
    void setSource(kelvaro::CompareSource* source) { m_source = source; }
    void setTuning(const kelvaro::CompareTuning& tuning) { m_tuning = tuning; }
    // Systems read from schema snapshots instead of their servers (null: the server's).
    void setSnapshots(std::shared_ptr<const kelvaro::SchemaSnapshot> system1,
                      std::shared_ptr<const kelvaro::SchemaSnapshot> system2);
    // Whether that system (1 or 2) is read from a snapshot file: it has no server to query.
    bool systemIsSnapshot(int system) const;
    std::shared_ptr<const kelvaro::SchemaSnapshot> snapshot(int system) const
    {
        return m_snapshots[system - 1];
    }

    // Puts the window into the main window, runs the creation steps (the comparison included)
    // and shows it; a window closed during the run is deleted instead of shown.
    void Show();
    // Creation: placement, arrangement, titles, the comparison. Runs once; a second call does
    // nothing.
    void Form_Load();

    void Form_Resize() override;
    void SizeControls(double x);
    void SizeControls2(double y);
    const ResultPaneGeometry& paneGeometry() const { return m_panes; }

    bool isRunning() const { return m_running; }
    bool isLoaded() const { return m_loaded; }
    kelvaro::CompareOutcome outcome() const { return m_outcome; }
    const kelvaro::CompareEngine* engine() const { return m_engine.get(); }
    // The progress dialog while it is open; null before the run and after the user closed it.
    frmCompareProgress* progressDialog() const;

    kelvaro::ItemList& lvSystem1() const { return *m_lvSystem1; }
    kelvaro::ItemList& lvSystem2() const { return *m_lvSystem2; }
    QTableView* lvSystem1View() const { return m_lvSystem1View; }
    QTableView* lvSystem2View() const { return m_lvSystem2View; }
    QWidget* picTitles() const { return m_picTitles; }
    QLabel* lblTitle(int index) const { return m_lblTitle[index]; }
    // The line above the lists that marks a result that is not whole; hidden for a whole one.
    QLabel* lblIncomplete() const { return m_lblIncomplete; }
    const ImageList& ImageList1() const { return m_images; }
    // The six pictures: "Constraint", "Index", "Foreign", "Table", then matched and unmatched.
    static ImageList compareImages();

    // The report of this run, as the command line writes it for the same choices.
    kelvaro::CompareReportInput reportInput(bool differencesOnly) const;
    // Asks for a file and its type, then writes the report; false when cancelled or failed (a
    // failure shows the error box). SaveReport writes to a chosen file, by the dialog's filter
    // or, failing that, by the file's extension; a name without one gets the filter's.
    bool SaveReportAs();
    bool SaveReport(const QString& fileName, const QString& selectedFilter);
    using ReportFileChooser = std::function<QString(QWidget* owner, QString* selectedFilter)>;
    void setReportFileChooser(ReportFileChooser chooser) { m_chooseReportFile = std::move(chooser); }
    // Hides the rows that found their partner (and table headings with nothing left below);
    // the counts of the run stay as they are.
    void setDifferencesOnly(bool on);
    // Opening a row (double click, Enter): a view's, procedure's, function's or trigger's row
    // shows both definitions side by side (frmObjectDiff, modeless). Null for any other row.
    // side: 1 or 2.
    class frmObjectDiff* openRow(int side, int row);
    bool differencesOnly() const { return m_differencesOnly; }
    QAction* saveReportAction() const { return m_saveReport; }
    QAction* differencesOnlyAction() const { return m_differencesOnlyAction; }

    SplitterHandle* imgSplitter = nullptr;
    SplitterHandle* imgSplitter2 = nullptr;
    QWidget* picSplitter = nullptr;
    QWidget* picSplitter2 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void createSplitters();
    void runComparison();
    // Marks the titles of a result that is not whole.
    void showCompleteness();

public:
    // "Incomplete: the comparison was cancelled; 3 matched, 1 unmatched so far" for a run that
    // did not finish; empty for a whole result.
    QString incompleteText() const;

private:
    void applyPanes();
    void fitColumns();
    static QString titleOf(const kelvaro::DBConnection& connection);

    ShellContext& m_main;
    kelvaro::ProgramValues& m_values;
    std::shared_ptr<kelvaro::DBConnection> m_conn1;
    std::shared_ptr<kelvaro::DBConnection> m_conn2;
    kelvaro::CompareOptions m_options;
    kelvaro::CompareSource* m_source = nullptr;
    std::shared_ptr<const kelvaro::SchemaSnapshot> m_snapshots[2];
    std::unique_ptr<kelvaro::CompareSource> m_liveSide;
    std::unique_ptr<kelvaro::CompareSource> m_snapshotSource;
    kelvaro::CompareTuning m_tuning;
    ImageList m_images;
    ResultPaneGeometry m_panes;
    PaneSplitters<ResultPaneGeometry> m_splitters{
        *this, m_panes, [this] { return m_values.Layout; }, [this] { applyPanes(); }};
    bool m_loaded = false;
    bool m_running = false;
    bool m_closeRequested = false;
    kelvaro::CompareOutcome m_outcome = kelvaro::CompareOutcome::Cancelled;
    std::unique_ptr<kelvaro::CompareEngine> m_engine;
    std::unique_ptr<ProgressDialogLink> m_progress;

    kelvaro::ItemList* m_lvSystem1 = nullptr;
    kelvaro::ItemList* m_lvSystem2 = nullptr;
    QWidget* m_picTitles = nullptr;
    QLabel* m_lblTitle[3] = {nullptr, nullptr, nullptr};
    QLabel* m_lblIncomplete = nullptr;
    QTableView* m_lvSystem1View = nullptr;
    QTableView* m_lvSystem2View = nullptr;
    ListCommands* m_lvSystem1Commands = nullptr;
    ListCommands* m_lvSystem2Commands = nullptr;
    kelvaro::CompareReportSide m_sides[2];
    QDateTime m_startedAt;
    bool m_differencesOnly = false;
    QAction* m_saveReport = nullptr;
    QAction* m_differencesOnlyAction = nullptr;
    ReportFileChooser m_chooseReportFile;
};
