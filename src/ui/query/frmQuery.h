#pragma once
#include "core/query/QueryRunner.h"
#include "ui/shell/ChildWindow.h"

#include <QPointer>
#include <memory>

class ListCommands;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableView;
class ShellContext;
namespace kelvaro {
class ComboList;
class DBConnection;
class ItemList;
class ItemListModel;
} // namespace kelvaro

// The query window: a SELECT statement composed from database, table, column, condition and
// operator pickers in three editable clause boxes, run on its own connection into a result grid,
// with a row limit and a time-out that are stored as settings. The builder, the result and the
// options are three frames under a tab strip; one is shown at a time.
class frmQuery : public ChildWindow {
    Q_OBJECT
public:
    explicit frmQuery(ShellContext& main, QWidget* parent = nullptr);
    ~frmQuery() override;

    QString getModuleName() const override { return QStringLiteral("frmQuery"); }

    // Fills the database list, shows the builder, fills the operator list and reads the options.
    // False when the database list could not be filled; the caller then unloads the window.
    bool Form_Load();

    // Shared with the window it was opened from; set before Form_Load.
    std::shared_ptr<kelvaro::DBConnection> DBConn;
    // 0-based index of the frame now shown.
    qint16 CurrentTabFrame = 0;
    qint32 MaxRowsOption = 0;
    qint32 TimeoutOption = 0;
    // The most memory the rows of one result may take; reading stops there.
    qint64 MemoryLimit = kelvaro::QueryRunner::DefaultMemoryLimit;

    // The window's number as plain decimal text.
    const QString& tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

    // The builder's handlers: a choice in a list, the buttons.
    void cbDatabase_Click();
    void cbTable_Click();
    void cbColumn_Click();
    void cbConditionTable_Click();
    void cbConditionColumn_Click();
    void cbConditionOperator_Click();
    void cmdReset_Click();
    void cmdBack_Click();
    void cmdClose_Click();
    void cmdExecute_Click();
    // Selects a tab from code; the tab-change rule runs as for a click.
    void selectTab(int index);
    void tsQuery_Click();
    void txtMaxRows_Change();
    void txtTimeout_Change();
    // True while a statement runs; the Execute button is then its Cancel.
    bool isQueryRunning() const;
    // Stops the running statement on the server and keeps the rows that arrived; returns at once.
    void cancelQuery();
    // How long Execute waits for an answer before the window goes on with the statement running.
    static constexpr int QuietWait = 250;

    // The lists behind the drop-down boxes, and the result.
    kelvaro::ComboList& databaseList() const { return *m_lists[0]; }
    kelvaro::ComboList& tableList() const { return *m_lists[1]; }
    kelvaro::ComboList& columnList() const { return *m_lists[2]; }
    kelvaro::ComboList& conditionTableList() const { return *m_lists[3]; }
    kelvaro::ComboList& conditionColumnList() const { return *m_lists[4]; }
    kelvaro::ComboList& operatorList() const { return *m_lists[5]; }
    kelvaro::ItemList& result() const { return *m_result; }

    // Controls, by their names.
    QTabBar* tsQuery = nullptr;
    QWidget* fmeQuery[3] = {nullptr, nullptr, nullptr};
    QGroupBox* fmeSelectionSource = nullptr;
    QGroupBox* frmConditionSource = nullptr;
    QGroupBox* fmeQueryString = nullptr;
    QComboBox* cbDatabase = nullptr;
    QComboBox* cbTable = nullptr;
    QComboBox* cbColumn = nullptr;
    QComboBox* cbConditionTable = nullptr;
    QComboBox* cbConditionColumn = nullptr;
    QComboBox* cbConditionOperator = nullptr;
    QPlainTextEdit* txtColumns = nullptr;
    QPlainTextEdit* txtTables = nullptr;
    QPlainTextEdit* txtWhereClause = nullptr;
    QLabel* lblRecCount = nullptr;
    QTableView* dgrResult = nullptr;
    QLineEdit* txtMaxRows = nullptr;
    QLineEdit* txtTimeout = nullptr;
    QPushButton* cmdBack = nullptr;
    QPushButton* cmdReset = nullptr;
    QPushButton* cmdExecute = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    QWidget* createBuilderFrame();
    QWidget* createResultFrame();
    QWidget* createOptionsFrame();
    QComboBox* createPicker(int index, const char* name, const QString& caption, QWidget* parent,
                            void (frmQuery::*handler)());
    void showExclamation(const QString& text);
    QString text(const QPlainTextEdit* box) const;
    void setText(QPlainTextEdit* box, const QString& text);
    void applyButtonStates();
    void setRunning(bool running);
    void showRowCount(qint64 rows);
    void queryAnswered();
    void queryFinished();

    ShellContext& m_main;
    QString m_tag;
    kelvaro::ComboList* m_lists[6] = {};
    // The list whose new choice ran its handler, until the box's "activated" signal of the same
    // pick arrives, which then does not run it twice; activated alone means the chosen item was
    // chosen again. Not cleared by a timer: a handler's message box runs the event loop.
    kelvaro::ComboList* m_justChosen = nullptr;
    kelvaro::ItemList* m_result = nullptr;
    kelvaro::ItemListModel* m_resultModel = nullptr;
    ListCommands* m_resultCommands = nullptr;
    kelvaro::QueryRunner* m_runner = nullptr;
    bool m_running = false;
    bool m_answerShown = false;   // the result frame shows the running statement's rows
};
