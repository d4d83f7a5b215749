#include "ui/query/frmQuery.h"
#include "core/browser/ComboList.h"
#include "core/browser/ItemList.h"
#include "core/browser/ItemListModel.h"
#include "core/catalog/DBConnection.h"
#include "core/query/QueryComposer.h"
#include "core/query/QueryOption.h"
#include "core/query/QueryRunner.h"
#include "core/query/SelectGuard.h"
#include "core/shell/Failure.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "core/shell/ReportError.h"
#include "core/shell/SettingsStore.h"
#include "ui/browser/ColumnFit.h"
#include "ui/browser/ComboListBinding.h"
#include "ui/browser/ListCommands.h"
#include "ui/shell/ShellContext.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

using kelvaro::QueryComposer;

namespace {

// Numbers in captions carry the sign position: a blank before a value that is not negative.
QString signedNumber(qint64 value)
{
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

// A memory size as the window writes it: whole megabytes, or kilobytes below one.
QString memoryText(qint64 bytes)
{
    constexpr qint64 Mega = 1024 * 1024;
    return bytes >= Mega ? QString::number(bytes / Mega) + QStringLiteral(" MB")
                         : QString::number(qMax<qint64>(1, bytes / 1024)) + QStringLiteral(" KB");
}

QLabel* captionFor(const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    buddy->setAccessibleName(caption.trimmed());
    return label;
}

QPlainTextEdit* clauseBox(const char* name, QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * 3 + 12);
    return box;
}

// The chosen table with the owner its list item carries; the text alone when nothing is chosen.
kelvaro::TableRef chosenTable(const kelvaro::ComboList& list)
{
    const int index = list.ListIndex();
    return index >= 0 ? kelvaro::TableRef(list.ItemTag(index), list.List(index))
                      : kelvaro::TableRef(list.Text());
}

// True when another item of the list has the chosen item's name (under another owner).
bool nameIsShared(const kelvaro::ComboList& list)
{
    const int index = list.ListIndex();
    if (index < 0)
        return false;
    for (int i = 0; i < list.ListCount(); ++i)
        if (i != index && list.List(i).compare(list.List(index), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

frmQuery::frmQuery(ShellContext& main, QWidget* parent) : ChildWindow(parent), m_main(main)
{
    setObjectName(QStringLiteral("frmQuery"));
    setWindowTitle(QStringLiteral("Query"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/query.svg")));

    m_result = new kelvaro::ItemList(this);
    for (auto*& list : m_lists)
        list = new kelvaro::ComboList(false, this);

    tsQuery = new QTabBar(this);
    tsQuery->setObjectName(QStringLiteral("tsQuery"));
    tsQuery->setAccessibleName(QStringLiteral("Query"));
    tsQuery->setFocusPolicy(Qt::StrongFocus);
    tsQuery->setDrawBase(true);
    tsQuery->addTab(QStringLiteral("Query Builder"));
    tsQuery->addTab(QStringLiteral("Query Result"));
    tsQuery->addTab(QStringLiteral("Query Options"));

    fmeQuery[0] = createBuilderFrame();
    fmeQuery[1] = createResultFrame();
    fmeQuery[2] = createOptionsFrame();
    auto* frames = new QGridLayout;
    frames->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        fmeQuery[i]->setObjectName(QStringLiteral("fmeQuery%1").arg(i));
        frames->addWidget(fmeQuery[i], 0, 0);
        fmeQuery[i]->setVisible(i == 0);
    }

    cmdBack = new QPushButton(QStringLiteral("< &Back"), this);
    cmdBack->setObjectName(QStringLiteral("cmdBack"));
    cmdReset = new QPushButton(QStringLiteral("&Reset"), this);
    cmdReset->setObjectName(QStringLiteral("cmdReset"));
    cmdExecute = new QPushButton(QStringLiteral("&Execute"), this);
    cmdExecute->setObjectName(QStringLiteral("cmdExecute"));
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {cmdBack, cmdReset, cmdExecute, cmdClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tsQuery);
    layout->addLayout(frames, 1);
    layout->addLayout(buttons);

    connect(tsQuery, &QTabBar::currentChanged, this, [this] { tsQuery_Click(); });
    connect(cmdBack, &QPushButton::clicked, this, [this] { cmdBack_Click(); });
    connect(cmdReset, &QPushButton::clicked, this, [this] { cmdReset_Click(); });
    connect(cmdExecute, &QPushButton::clicked, this, [this] { cmdExecute_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(txtMaxRows, &QLineEdit::textChanged, this, [this] { txtMaxRows_Change(); });
    connect(txtTimeout, &QLineEdit::textChanged, this, [this] { txtTimeout_Change(); });

    // The tab strip from the keyboard anywhere in the window (Ctrl+Tab belongs to the window list).
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
    next->setContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [this] { selectTab((tsQuery->currentIndex() + 1) % 3); });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [this] { selectTab((tsQuery->currentIndex() + 2) % 3); });

    m_runner = new kelvaro::QueryRunner(*m_result, this);
    connect(m_runner, &kelvaro::QueryRunner::answered, this, [this] { queryAnswered(); });
    connect(m_runner, &kelvaro::QueryRunner::rowsArrived, this,
            [this](qint64 rows) { showRowCount(rows); });
    connect(m_runner, &kelvaro::QueryRunner::finished, this, [this] { queryFinished(); });
    // Escape stops a running statement, as the Cancel button does.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WidgetWithChildrenShortcut);
    connect(stop, &QShortcut::activated, this, [this] { cancelQuery(); });

    applyButtonStates();
    resize(700, 500);
}

frmQuery::~frmQuery()
{
    // A statement still running is cancelled and left to end on its own; nothing waits for it.
    delete m_runner;
}

QComboBox* frmQuery::createPicker(int index, const char* name, const QString& caption, QWidget* parent,
                                  void (frmQuery::*handler)())
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setMinimumContentsLength(16);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setAccessibleName(caption.trimmed());
    kelvaro::ComboList* list = m_lists[index];
    ComboListBinding::bind(combo, list);
    // A new choice, however it was made (mouse, keys, accessibility), runs the handler; clearing
    // the choice runs nothing.
    connect(list, &kelvaro::ComboList::listIndexChanged, this, [this, list, handler](int chosen) {
        if (chosen < 0)
            return;
        m_justChosen = list;
        (this->*handler)();
    });
    // The chosen item chosen again runs it once more, as the platform's list does.
    connect(combo, &QComboBox::activated, this, [this, list, handler](int chosen) {
        if (m_justChosen == list) {
            m_justChosen = nullptr;
            return;
        }
        if (chosen >= 0 && chosen == list->ListIndex())
            (this->*handler)();
    });
    return combo;
}

QWidget* frmQuery::createBuilderFrame()
{
    auto* frame = new QWidget(this);

    fmeSelectionSource = new QGroupBox(QStringLiteral(" Column Selection Source (Required) "), frame);
    fmeSelectionSource->setObjectName(QStringLiteral("fmeSelectionSource"));
    auto* selection = new QGridLayout(fmeSelectionSource);
    cbDatabase = createPicker(0, "cbDatabase", QStringLiteral("Database"), fmeSelectionSource, &frmQuery::cbDatabase_Click);
    cbTable = createPicker(1, "cbTable", QStringLiteral("Table "), fmeSelectionSource, &frmQuery::cbTable_Click);
    cbColumn = createPicker(2, "cbColumn", QStringLiteral("Column "), fmeSelectionSource, &frmQuery::cbColumn_Click);
    int row = 0;
    for (auto [combo, caption] : {std::pair{cbDatabase, "Database"}, {cbTable, "Table "}, {cbColumn, "Column "}}) {
        selection->addWidget(captionFor(QString::fromLatin1(caption), combo, fmeSelectionSource), row, 0);
        selection->addWidget(combo, row++, 1);
    }
    selection->setColumnStretch(1, 1);

    frmConditionSource = new QGroupBox(QStringLiteral(" Condition Source (Optional) "), frame);
    frmConditionSource->setObjectName(QStringLiteral("frmConditionSource"));
    auto* condition = new QGridLayout(frmConditionSource);
    cbConditionTable = createPicker(3, "cbConditionTable", QStringLiteral("Table "), frmConditionSource,
                                    &frmQuery::cbConditionTable_Click);
    cbConditionColumn = createPicker(4, "cbConditionColumn", QStringLiteral("Column "), frmConditionSource,
                                     &frmQuery::cbConditionColumn_Click);
    cbConditionOperator = createPicker(5, "cbConditionOperator", QStringLiteral("Operator "), frmConditionSource,
                                       &frmQuery::cbConditionOperator_Click);
    row = 0;
    for (auto [combo, caption] : {std::pair{cbConditionTable, "Table "}, {cbConditionColumn, "Column "},
                                  {cbConditionOperator, "Operator "}}) {
        condition->addWidget(captionFor(QString::fromLatin1(caption), combo, frmConditionSource), row, 0);
        condition->addWidget(combo, row++, 1);
    }
    condition->setColumnStretch(1, 1);

    fmeQueryString = new QGroupBox(QStringLiteral(" Query (Editable) "), frame);
    fmeQueryString->setObjectName(QStringLiteral("fmeQueryString"));
    auto* query = new QGridLayout(fmeQueryString);
    txtColumns = clauseBox("txtColumns", fmeQueryString);
    txtTables = clauseBox("txtTables", fmeQueryString);
    txtWhereClause = clauseBox("txtWhereClause", fmeQueryString);
    row = 0;
    for (auto [box, caption] : {std::pair{txtColumns, "Columns"}, {txtTables, "Tables"},
                                {txtWhereClause, "Conditions "}}) {
        auto* label = captionFor(QString::fromLatin1(caption), box, fmeQueryString);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        query->addWidget(label, row, 0);
        query->addWidget(box, row++, 1);
    }
    query->setColumnStretch(1, 1);
    setText(txtColumns, QueryComposer::initialColumns());

    auto* sources = new QHBoxLayout;
    sources->addWidget(fmeSelectionSource, 1);
    sources->addWidget(frmConditionSource, 1);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(sources);
    layout->addWidget(fmeQueryString, 1);
    return frame;
}

QWidget* frmQuery::createResultFrame()
{
    auto* frame = new QWidget(this);
    lblRecCount = new QLabel(QStringLiteral("Record count:"), frame);
    lblRecCount->setObjectName(QStringLiteral("lblRecCount"));
    dgrResult = new QTableView(frame);
    dgrResult->setObjectName(QStringLiteral("dgrResult"));
    dgrResult->setAccessibleName(QStringLiteral("Query Result"));
    m_resultModel = new kelvaro::ItemListModel(m_result, this);
    dgrResult->setModel(m_resultModel);
    dgrResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgrResult->setWordWrap(false);
    dgrResult->verticalHeader()->setDefaultSectionSize(dgrResult->fontMetrics().height() + 4);
    dgrResult->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    dgrResult->setTabKeyNavigation(false);
    ColumnFit::attach(dgrResult);
    lblRecCount->setBuddy(dgrResult);
    m_resultCommands = new ListCommands(dgrResult, m_result,
                                        [this]() -> kelvaro::MessageSink& { return m_main.messageSink(); });
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblRecCount);
    layout->addWidget(dgrResult, 1);
    return frame;
}

QWidget* frmQuery::createOptionsFrame()
{
    auto* frame = new QWidget(this);
    auto* layout = new QGridLayout(frame);

    auto warning = [frame](const char* text) {
        auto* label = new QLabel(QString::fromLatin1(text), frame);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    txtMaxRows = new QLineEdit(frame);
    txtMaxRows->setObjectName(QStringLiteral("txtMaxRows"));
    QLabel* maxRowsWarning = warning("Waring: Setting the maximum number of rows returned to 0 (zero) means all rows "
                                     "will be returned.  This  may cause the system to take a long time to response "
                                     "to a complex query.");
    maxRowsWarning->setObjectName(QStringLiteral("lblMaxRowsWarning"));
    txtMaxRows->setAccessibleDescription(maxRowsWarning->text());
    txtTimeout = new QLineEdit(frame);
    txtTimeout->setObjectName(QStringLiteral("txtTimeout"));
    QLabel* timeoutWarning = warning("Warning: Setting the query timeout to 0 (zero) forces the system to wait for "
                                     "the response from the server indefinately.");
    timeoutWarning->setObjectName(QStringLiteral("lblTimeoutWarning"));
    txtTimeout->setAccessibleDescription(timeoutWarning->text());
    for (QLineEdit* box : {txtMaxRows, txtTimeout})
        box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);

    auto* line = new QFrame(frame);
    line->setObjectName(QStringLiteral("linOptions"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    layout->addWidget(captionFor(QStringLiteral("Maximum number of rows returned"), txtMaxRows, frame), 0, 0);
    layout->addWidget(txtMaxRows, 0, 1);
    layout->addWidget(maxRowsWarning, 1, 0, 1, 3);
    layout->addWidget(line, 2, 0, 1, 3);
    layout->addWidget(captionFor(QStringLiteral("Query timeout (second)"), txtTimeout, frame), 3, 0);
    layout->addWidget(txtTimeout, 3, 1);
    layout->addWidget(timeoutWarning, 4, 0, 1, 3);
    QLabel* zeroNote = warning("");
    zeroNote->setText(kelvaro::QueryOption::zeroNote());
    zeroNote->setObjectName(QStringLiteral("lblOptionsZeroNote"));
    layout->addWidget(zeroNote, 5, 0, 1, 3);
    txtMaxRows->setAccessibleDescription(maxRowsWarning->text() + QLatin1Char(' ')
                                         + zeroNote->text());
    txtTimeout->setAccessibleDescription(timeoutWarning->text() + QLatin1Char(' ')
                                         + zeroNote->text());
    // The bound that keeps a result of any size from taking the program down, where the row
    // limit is set.
    QLabel* memoryNote = warning("");
    memoryNote->setObjectName(QStringLiteral("lblMemoryLimit"));
    memoryNote->setText(
        QStringLiteral("Note: a result is kept up to %1 of memory; reading stops there, and a "
                       "message says how many rows were kept. A running query can be stopped "
                       "with Cancel (Esc).")
            .arg(memoryText(kelvaro::QueryRunner::DefaultMemoryLimit)));
    layout->addWidget(memoryNote, 6, 0, 1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(7, 1);
    return frame;
}

QString frmQuery::text(const QPlainTextEdit* box) const
{
    return box->toPlainText();
}

void frmQuery::setText(QPlainTextEdit* box, const QString& text)
{
    box->setPlainText(text);
    box->moveCursor(QTextCursor::End);
}

void frmQuery::showExclamation(const QString& text)
{
    kelvaro::MessageRequest r;
    r.text = text;
    r.icon = kelvaro::MessageIcon::Exclamation;
    m_main.messageSink().show(r);
}

bool frmQuery::Form_Load()
{
    if (!DBConn || !DBConn->FillCbDB(databaseList(), m_main.messageSink()))
        return false;

    CurrentTabFrame = 1;
    cmdReset_Click();

    for (const QString& entry : QueryComposer::operatorEntries())
        operatorList().AddItem(entry);

    kelvaro::SettingsStore& settings = m_main.settings();
    {
        const QSignalBlocker a(txtMaxRows);
        const QSignalBlocker b(txtTimeout);
        txtMaxRows->setText(settings.ReadSetting(kelvaro::QueryOption::maxRowsKey(),
                                                 kelvaro::QueryOption::maxRowsDefault()));
        txtTimeout->setText(settings.ReadSetting(kelvaro::QueryOption::timeOutKey(),
                                                 kelvaro::QueryOption::timeOutDefault()));
    }
    // Putting the texts into the boxes is an edit like any other.
    txtMaxRows_Change();
    txtTimeout_Change();
    return true;
}

void frmQuery::cbDatabase_Click()
{
    cmdReset_Click();
    const QString database = databaseList().Text();
    if (database.isEmpty() || !DBConn)
        return;
    columnList().Clear();
    conditionTableList().Clear();
    conditionColumnList().Clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    kelvaro::MessageSink& sink = m_main.messageSink();
    if (DBConn->FillCbTable(tableList(), database, sink))
        DBConn->FillCbTable(conditionTableList(), database, sink);
}

void frmQuery::cbTable_Click()
{
    const kelvaro::TableRef table = chosenTable(tableList());
    if (table.name.isEmpty() || !DBConn)
        return;
    setText(txtTables, QueryComposer::withTable(text(txtTables), table, nameIsShared(tableList())));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DBConn->FillCbColumn(columnList(), databaseList().Text(), table, m_main.messageSink());
    columnList().AddItem(QueryComposer::allColumnsEntry());
    QApplication::restoreOverrideCursor();
}

void frmQuery::cbColumn_Click()
{
    setText(txtColumns, QueryComposer::withColumn(text(txtColumns), tableList().Text(), columnList().Text()));
}

void frmQuery::cbConditionTable_Click()
{
    const kelvaro::TableRef table = chosenTable(conditionTableList());
    if (table.name.isEmpty() || !DBConn)
        return;
    setText(txtTables, QueryComposer::withTable(text(txtTables), table, nameIsShared(conditionTableList())));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DBConn->FillCbColumn(conditionColumnList(), databaseList().Text(), table, m_main.messageSink());
    QApplication::restoreOverrideCursor();
}

void frmQuery::cbConditionColumn_Click()
{
    const QString column = conditionColumnList().Text();
    if (column.isEmpty())
        return;
    setText(txtWhereClause, QueryComposer::withConditionColumn(text(txtWhereClause), conditionTableList().Text(), column));
}

void frmQuery::cbConditionOperator_Click()
{
    const QString entry = operatorList().Text();
    if (entry.isEmpty())
        return;
    setText(txtWhereClause, QueryComposer::withOperator(text(txtWhereClause), entry));
}

void frmQuery::cmdReset_Click()
{
    selectTab(0);
    setText(txtTables, QString());
    setText(txtColumns, QueryComposer::initialColumns());
    setText(txtWhereClause, QString());
    for (kelvaro::ComboList* list : {&tableList(), &columnList(), &conditionTableList(), &conditionColumnList(),
                                     &operatorList()})
        list->setListIndex(-1);
}

void frmQuery::cmdBack_Click()
{
    selectTab(0);
}

void frmQuery::cmdClose_Click()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void frmQuery::selectTab(int index)
{
    {
        const QSignalBlocker blocker(tsQuery);
        tsQuery->setCurrentIndex(index);
    }
    tsQuery_Click();
}

void frmQuery::tsQuery_Click()
{
    const int k = tsQuery->currentIndex();
    if (k < 0 || k > 2 || k == CurrentTabFrame)
        return;
    fmeQuery[k]->setVisible(true);
    if (CurrentTabFrame >= 0 && CurrentTabFrame <= 2)
        fmeQuery[CurrentTabFrame]->setVisible(false);
    CurrentTabFrame = qint16(k);
    applyButtonStates();
}

void frmQuery::applyButtonStates()
{
    const int k = CurrentTabFrame;
    cmdExecute->setEnabled(k == 0 || m_running);
    cmdBack->setEnabled(k != 0);
    cmdReset->setEnabled(k != 2);
    cmdClose->setEnabled(true);
}

void frmQuery::txtMaxRows_Change()
{
    m_main.settings().WriteSetting(kelvaro::QueryOption::maxRowsKey(), txtMaxRows->text());
    MaxRowsOption = kelvaro::QueryOption::optionValue(txtMaxRows->text());
}

void frmQuery::txtTimeout_Change()
{
    m_main.settings().WriteSetting(kelvaro::QueryOption::timeOutKey(), txtTimeout->text());
    TimeoutOption = kelvaro::QueryOption::optionValue(txtTimeout->text());
}

void frmQuery::cmdExecute_Click()
{
    // While a statement runs the button is its Cancel.
    if (isQueryRunning()) {
        cancelQuery();
        return;
    }
    if (databaseList().Text().isEmpty()) {
        showExclamation(QStringLiteral("Please select a database for the query."));
        cbDatabase->setFocus();
        return;
    }
    if (text(txtTables).isEmpty()) {
        showExclamation(QStringLiteral("Please select a table for the query."));
        cbTable->setFocus();
        return;
    }
    if (text(txtColumns).isEmpty()) {
        showExclamation(QStringLiteral("Please select a column for the query."));
        cbColumn->setFocus();
        return;
    }
    // The window promises that what it runs only reads: one SELECT statement and nothing else,
    // judged before anything is sent.
    const QString statement = QueryComposer::compose(text(txtColumns), text(txtTables), text(txtWhereClause));
    if (!QueryComposer::beginsWithSelect(text(txtColumns))) {
        showExclamation(QStringLiteral("Sorry, only select statements are allowed."));
        return;
    }
    if (const auto verdict = kelvaro::SelectGuard::check(statement); verdict != kelvaro::SelectGuard::Verdict::Accepted) {
        // A quote left open is a slip of typing, not a write: it says so.
        showExclamation(verdict == kelvaro::SelectGuard::Verdict::UnclosedQuote
                            ? kelvaro::SelectGuard::unclosedQuoteText()
                            : QStringLiteral("Sorry, only select statements are allowed."));
        return;
    }

    // A new statement starts: the rows and count of the one before must not pass for its result.
    m_result->clearRows();
    m_result->clearColumns();
    lblRecCount->setText(QStringLiteral("Record count:"));

    const QString database = QueryComposer::trimBlanks(databaseList().Text());
    if (!DBConn) {
        kelvaro::ReportError(
            m_main.messageSink(),
            kelvaro::Failure(kelvaro::ErrorInfo{kelvaro::ErrorCode::Unspecified,
                                                QStringLiteral("The window has no connection.")}),
            QStringLiteral("cmdExecute_Click"), QStringLiteral("frmQuery"));
        return;
    }
    m_runner->start(kelvaro::QueryRunner::Request{DBConn->getConnectionString(), database,
                                                  statement, MaxRowsOption, TimeoutOption,
                                                  MemoryLimit});
    setRunning(true);
    // A statement that answers at once is shown as it always was, without a Cancel flashing by.
    m_runner->waitForFinished(QuietWait);
}

void frmQuery::cancelQuery()
{
    if (m_runner->isRunning())
        m_runner->cancel();
}

bool frmQuery::isQueryRunning() const
{
    return m_runner && m_runner->isRunning();
}

void frmQuery::setRunning(bool running)
{
    m_running = running;
    cmdExecute->setText(running ? QStringLiteral("&Cancel") : QStringLiteral("&Execute"));
    cmdExecute->setAccessibleDescription(running ? QStringLiteral("Stops the running query")
                                                 : QString());
    if (running)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    applyButtonStates();
}

void frmQuery::showRowCount(qint64 rows)
{
    lblRecCount->setText(QStringLiteral("Number of rows returned: ") + signedNumber(rows));
}

void frmQuery::queryAnswered()
{
    // The columns are there: the rows follow in batches, counted as they come.
    m_answerShown = true;
    showRowCount(0);
    selectTab(1);
}

void frmQuery::queryFinished()
{
    using Outcome = kelvaro::QueryRunner::Outcome;
    const Outcome outcome = m_runner->outcome();
    setRunning(false);
    if (m_runner->hasAnswer()) {
        showRowCount(m_runner->rows());
        ColumnFit::fitColumns(dgrResult);
        selectTab(1);
    } else if (m_answerShown) {
        // The rows that came were taken back (the statement ended its transaction): nothing of
        // them stays in sight.
        lblRecCount->setText(QStringLiteral("Record count:"));
        selectTab(0);
    }
    m_answerShown = false;
    switch (outcome) {
    case Outcome::Running:
    case Outcome::Finished:
    case Outcome::Cancelled:
        break;
    case Outcome::MemoryLimit:
        showExclamation(
            QStringLiteral("The result is larger than the memory set aside for it (%1). Reading "
                           "stopped there: %2 rows were kept.")
                .arg(memoryText(MemoryLimit))
                .arg(QLocale().toString(m_runner->rows())));
        break;
    case Outcome::Failed:
        // What arrived is shown, counted as what it is, and the failure said.
        try {
            std::rethrow_exception(m_runner->failure());
        } catch (const std::exception& e) {
            kelvaro::ReportError(m_main.messageSink(), e, QStringLiteral("cmdExecute_Click"),
                                 QStringLiteral("frmQuery"));
        } catch (...) {
            kelvaro::ReportError(m_main.messageSink(), std::runtime_error("unknown failure"),
                                 QStringLiteral("cmdExecute_Click"), QStringLiteral("frmQuery"));
        }
        break;
    }
}
