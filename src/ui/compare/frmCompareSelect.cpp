#include "ui/compare/frmCompareSelect.h"
#include "core/browser/ComboList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/SnapshotCompareSource.h"
#include "core/compare/SnapshotError.h"
#include "core/compare/SnapshotFile.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "core/shell/ReportError.h"
#include "core/shell/SettingsStore.h"
#include "ui/browser/ComboListBinding.h"
#include "ui/browser/frmDocument.h"
#include "ui/compare/frmCompareResult.h"
#include "ui/shell/ShellContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

const QString FiveBlanks = QStringLiteral("     ");
const QString CrLf = QStringLiteral("\r\n");

// The platform's sorted list: case-insensitive, entries that compare equal keep their order.
// Each entry keeps its tag (a table's owner) and tooltip.
void fillSorted(kelvaro::ComboList& target, const kelvaro::ComboList& source,
                const QStringList& extra = {})
{
    struct Entry {
        QString text, tag, toolTip;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < source.ListCount(); ++i)
        entries.push_back({source.List(i), source.ItemTag(i), source.ItemToolTip(i)});
    for (const QString& text : extra)
        entries.push_back({text, QString(), QString()});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
    });
    target.Clear();
    for (const Entry& entry : entries)
        target.AddItem(entry.text, entry.tag, entry.toolTip);
}

// The browser windows in the order they were opened. The collection is keyed by tag text, where
// " 10" sorts before " 2"; the running number in the tag gives the opening order.
QList<frmDocument*> openDocumentsInOrder(const kelvaro::ProgramValues& values)
{
    QList<frmDocument*> windows;
    for (const QPointer<QObject>& entry : values.OpenDocuments)
        if (auto* doc = qobject_cast<frmDocument*>(entry.data()))
            windows.append(doc);
    std::stable_sort(windows.begin(), windows.end(), [](const frmDocument* a, const frmDocument* b) {
        return a->tag().trimmed().toLongLong() < b->tag().trimmed().toLongLong();
    });
    return windows;
}

} // namespace

const QString frmCompareSelect::AllTables = QStringLiteral("(All Tables)");
const QString frmCompareSelect::SnapshotEntry = QStringLiteral("(Schema Snapshot File...)");

struct frmCompareSelect::System {
    kelvaro::ComboList* server = nullptr;
    kelvaro::ComboList* database = nullptr;
    kelvaro::ComboList* table = nullptr;
    QComboBox* serverBox = nullptr;
    QComboBox* databaseBox = nullptr;
    QComboBox* tableBox = nullptr;
    std::shared_ptr<kelvaro::DBConnection> connection;
    // Chosen through SnapshotEntry instead of a server.
    std::shared_ptr<const kelvaro::SchemaSnapshot> snapshot;
    QString snapshotFile;
};

frmCompareSelect::frmCompareSelect(ShellContext& main, QWidget* parent)
    : QDialog(parent), m_main(main)
{
    setObjectName(QStringLiteral("frmCompareSelect"));
    setWindowTitle(QStringLiteral("Databases Selection"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    for (auto& s : m_system) {
        s = std::make_unique<System>();
        s->server = new kelvaro::ComboList(this);
        s->database = new kelvaro::ComboList(this);
        s->table = new kelvaro::ComboList(this);
    }
    createControls();
    Form_Load();
}

frmCompareSelect::~frmCompareSelect() = default;

frmCompareSelect::System& frmCompareSelect::sys(int system) const { return *m_system[system == 2 ? 1 : 0]; }
kelvaro::ComboList& frmCompareSelect::server(int system) const { return *sys(system).server; }
kelvaro::ComboList& frmCompareSelect::database(int system) const { return *sys(system).database; }
kelvaro::ComboList& frmCompareSelect::table(int system) const { return *sys(system).table; }
std::shared_ptr<kelvaro::DBConnection> frmCompareSelect::connectionOf(int system) const
{
    return sys(system).connection;
}
std::shared_ptr<const kelvaro::SchemaSnapshot> frmCompareSelect::snapshotOf(int system) const
{
    return sys(system).snapshot;
}
QString frmCompareSelect::snapshotFileOf(int system) const
{
    return sys(system).snapshotFile;
}

void frmCompareSelect::createControls()
{
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    auto makeSystem = [&](int system, QGroupBox*& frame, const char* frameName, const QString& caption,
                          QLabel*& l1, QLabel*& l2, QLabel*& l3, const char* n1, const char* n2, const char* n3,
                          QComboBox*& cbS, QComboBox*& cbD, QComboBox*& cbT) {
        frame = named(new QGroupBox(caption, this), frameName);
        l1 = named(new QLabel(QStringLiteral("Server"), frame), n1);
        l2 = named(new QLabel(QStringLiteral("Database"), frame), n2);
        l3 = named(new QLabel(QStringLiteral("Table"), frame), n3);
        const QString suffix = QString::number(system);
        cbS = named(new QComboBox(frame), system == 1 ? "cbServer1" : "cbServer2");
        cbD = named(new QComboBox(frame), system == 1 ? "cbDatabase1" : "cbDatabase2");
        cbT = named(new QComboBox(frame), system == 1 ? "cbTable1" : "cbTable2");
        System& s = sys(system);
        s.serverBox = cbS;
        s.databaseBox = cbD;
        s.tableBox = cbT;
        ComboListBinding::bind(cbS, s.server);
        ComboListBinding::bind(cbD, s.database);
        ComboListBinding::bind(cbT, s.table);
        for (QComboBox* box : {cbS, cbD, cbT}) {
            box->setMinimumContentsLength(18);
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        }
        // The labels name the boxes for screen readers; the frame tells the two systems apart.
        l1->setBuddy(cbS);
        l2->setBuddy(cbD);
        l3->setBuddy(cbT);
        cbS->setAccessibleName(QStringLiteral("System ") + suffix + QStringLiteral(" Server"));
        cbD->setAccessibleName(QStringLiteral("System ") + suffix + QStringLiteral(" Database"));
        cbT->setAccessibleName(QStringLiteral("System ") + suffix + QStringLiteral(" Table"));
        auto* grid = new QGridLayout(frame);
        grid->addWidget(l1, 0, 0);
        grid->addWidget(l2, 0, 1);
        grid->addWidget(l3, 0, 2);
        grid->addWidget(cbS, 1, 0);
        grid->addWidget(cbD, 1, 1);
        grid->addWidget(cbT, 1, 2);
        // A choice made by mouse, keyboard or wheel: the box reports it as activated.
        connect(cbS, &QComboBox::activated, this, [this, system] { chooseServer(system); });
        connect(cbD, &QComboBox::activated, this, [this, system] { chooseDatabase(system); });
    };
    makeSystem(1, fraSystem1, "fraSystem1", QStringLiteral("System 1 Selection "), lblServer, lblDataBase,
               lblTable, "lblServer", "lblDataBase", "lblTable", cbServer1, cbDatabase1, cbTable1);
    makeSystem(2, fraSystem2, "fraSystem2", QStringLiteral("System 2 Selection "), Label1, Label2, Label3,
               "Label1", "Label2", "Label3", cbServer2, cbDatabase2, cbTable2);

    fraOptions = named(new QGroupBox(QStringLiteral(" Compare Options "), this), "fraOptions");
    chkConstraint = named(new QCheckBox(QStringLiteral("Compare Contraints"), fraOptions), "chkConstraint");
    chkIndex = named(new QCheckBox(QStringLiteral("Compare Indexes"), fraOptions), "chkIndex");
    chkForeignKey = named(new QCheckBox(QStringLiteral("Foreign Keys"), fraOptions), "chkForeignKey");
    for (QCheckBox* box : {chkConstraint, chkIndex, chkForeignKey})
        box->setChecked(true);
    auto* optionRows = new QVBoxLayout(fraOptions);
    auto* options = new QHBoxLayout;
    optionRows->addLayout(options);
    options->addWidget(chkConstraint);
    options->addWidget(chkIndex);
    options->addWidget(chkForeignKey);
    options->addStretch(1);

    kelvaro::SettingsStore& settings = m_main.settings();
    // These boxes follow the dialog's own in the Tab chain, after chkForeignKey, and answer to
    // Alt and a letter as well (their captions carry no mnemonic).
    auto remembered = [this, &settings, &named](const QString& text, const char* name,
                                                const QString& key, Qt::Key letter) {
        auto* box = named(new QCheckBox(text, fraOptions), name);
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | letter), this);
        connect(shortcut, &QShortcut::activated, box, [box] {
            box->setFocus(Qt::ShortcutFocusReason);
            box->click();
        });
        box->setToolTip(QKeySequence(Qt::ALT | letter).toString(QKeySequence::NativeText));
        box->setChecked(settings.readInt(key, 0) != 0);
        connect(box, &QCheckBox::toggled, this,
                [this, key](bool on) { m_main.settings().writeInt(key, on ? 1 : 0); });
        return box;
    };
    chkViews = remembered(QStringLiteral("Views"), "chkViews",
                          settingKey(kelvaro::ObjectKind::View), Qt::Key_V);
    chkProcedures = remembered(QStringLiteral("Procedures"), "chkProcedures",
                               settingKey(kelvaro::ObjectKind::Procedure), Qt::Key_P);
    chkFunctions = remembered(QStringLiteral("Functions"), "chkFunctions",
                              settingKey(kelvaro::ObjectKind::Function), Qt::Key_F);
    chkTriggers = remembered(QStringLiteral("Triggers"), "chkTriggers",
                             settingKey(kelvaro::ObjectKind::Trigger), Qt::Key_T);
    chkIgnoreComments = remembered(QStringLiteral("Ignore Comments"), "chkIgnoreComments",
                                   IgnoreCommentsKey, Qt::Key_I);
    chkIgnoreComments->setToolTip(
        chkIgnoreComments->toolTip()
        + QStringLiteral(": comments in definitions do not count, and check constraints "
                         "compare as T-SQL (layout, brackets and letter case do not count)"));
    auto* objectOptions = new QHBoxLayout;
    optionRows->addLayout(objectOptions);
    for (QCheckBox* box : {chkViews, chkProcedures, chkFunctions, chkTriggers, chkIgnoreComments})
        objectOptions->addWidget(box);
    objectOptions->addStretch(1);

    cmdOK = named(new QPushButton(QStringLiteral("&OK"), this), "cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "cmdCancel");
    connect(cmdOK, &QPushButton::clicked, this, &frmCompareSelect::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmCompareSelect::cmdCancel_Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fraSystem1);
    layout->addWidget(fraSystem2);
    layout->addWidget(fraOptions);
    layout->addLayout(buttons);

    QWidget::setTabOrder(cbServer1, cbDatabase1);
    QWidget::setTabOrder(cbDatabase1, cbTable1);
    QWidget::setTabOrder(cbTable1, cbServer2);
    QWidget::setTabOrder(cbServer2, cbDatabase2);
    QWidget::setTabOrder(cbDatabase2, cbTable2);
    QWidget::setTabOrder(cbTable2, cmdOK);
    QWidget::setTabOrder(cmdOK, cmdCancel);
    QWidget::setTabOrder(cmdCancel, chkConstraint);
    QWidget::setTabOrder(chkConstraint, chkIndex);
    QWidget::setTabOrder(chkIndex, chkForeignKey);
    QWidget::setTabOrder(chkForeignKey, chkViews);
    QWidget::setTabOrder(chkViews, chkProcedures);
    QWidget::setTabOrder(chkProcedures, chkFunctions);
    QWidget::setTabOrder(chkFunctions, chkTriggers);
    QWidget::setTabOrder(chkTriggers, chkIgnoreComments);
}

const QString frmCompareSelect::IgnoreCommentsKey = QStringLiteral("CompareIgnoreComments");

QString frmCompareSelect::settingKey(kelvaro::ObjectKind kind)
{
    return QStringLiteral("Compare") + kelvaro::ObjectKinds::heading(kind);
}

QCheckBox* frmCompareSelect::objectBox(kelvaro::ObjectKind kind) const
{
    switch (kind) {
    case kelvaro::ObjectKind::View:
        return chkViews;
    case kelvaro::ObjectKind::Procedure:
        return chkProcedures;
    case kelvaro::ObjectKind::Function:
        return chkFunctions;
    case kelvaro::ObjectKind::Trigger:
        return chkTriggers;
    }
    return nullptr;
}

bool frmCompareSelect::InCombo(const kelvaro::ComboList& list, const QString& text)
{
    if (text.isEmpty())
        return true;
    bool found = false;
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.List(i) == text)
            found = true;
    return found;
}

void frmCompareSelect::Form_Load()
{
    for (frmDocument* doc : openDocumentsInOrder(m_main.values())) {
        const QString serverName = doc->DBConn ? doc->DBConn->getServer() : QString();
        const QString connectionString = doc->DBConn ? doc->DBConn->getConnectionString() : QString();
        if (InCombo(server(1), serverName))
            continue;
        const qint64 number = doc->tag().trimmed().toLongLong();
        for (int system : {1, 2}) {
            server(system).AddItem(serverName);
            server(system).setItemData(server(system).NewIndex(), number);
        }
        m_connectionStrings.append(connectionString);
    }
    if (server(1).ListCount() == 0) {
        showExclamation(QStringLiteral("Failure to find a server connection.  Please make sure that there is at "
                                       "least one active connection."));
        m_closedOnLoad = true;
        close();
        return;
    }
    // After the servers, so that entry k of both lists and of the connection strings still
    // belong together.
    for (int system : {1, 2}) {
        server(system).AddItem(SnapshotEntry, QString(),
                               QStringLiteral("Compare with a schema snapshot file"));
        server(system).setItemData(server(system).NewIndex(), -1);
    }
    m_connectionStrings.append(QString());
}

void frmCompareSelect::showExclamation(const QString& text)
{
    kelvaro::MessageRequest request;
    request.text = text;
    request.icon = kelvaro::MessageIcon::Exclamation;
    request.buttons = kelvaro::MessageButtons::Ok;
    m_main.messageSink().show(request);
}

void frmCompareSelect::cbServer1_Click() { chooseServer(1); }
void frmCompareSelect::cbServer2_Click() { chooseServer(2); }
void frmCompareSelect::cbDatabase1_Click() { chooseDatabase(1); }
void frmCompareSelect::cbDatabase2_Click() { chooseDatabase(2); }

void frmCompareSelect::chooseServer(int system)
{
    System& s = sys(system);
    if (s.server->Text().isEmpty())
        return;
    if (isSnapshotEntry(system)) {
        chooseSnapshot(system);
        return;
    }
    forgetSnapshot(system);
    try {
        const qint64 number = s.server->ItemData(s.server->ListIndex());
        const QString tag = QLatin1Char(' ') + QString::number(number);
        auto* doc = qobject_cast<frmDocument*>(m_main.values().OpenDocuments.value(tag).data());
        // The window behind the entry was closed since the dialog was loaded: nothing to fill from.
        if (!doc || !doc->DBConn)
            return;
        s.connection = doc->DBConn;
        kelvaro::ComboList names;
        const bool filled = s.connection->FillCbDB(names, m_main.messageSink());
        fillSorted(*s.database, names);
        if (!filled)
            s.serverBox->setFocus();
    } catch (const std::exception& e) {
        kelvaro::endSilently(e, system == 1 ? QStringLiteral("cbServer1_Click") : QStringLiteral("cbServer2_Click"));
    }
}

void frmCompareSelect::chooseDatabase(int system)
{
    System& s = sys(system);
    if (s.database->Text().isEmpty())
        return;
    if (s.snapshot) {
        kelvaro::ComboList names;
        for (const kelvaro::SnapshotTable& table : s.snapshot->tables)
            names.AddItem(table.name, table.owner);
        fillSorted(*s.table, names, {AllTables});
        return;
    }
    if (!s.connection)
        return;
    try {
        kelvaro::ComboList names;
        if (!s.connection->FillCbTable(names, s.database->Text(), m_main.messageSink())) {
            // A database that cannot be read leaves the table list empty, which OK refuses.
            s.table->Clear();
            return;
        }
        fillSorted(*s.table, names, {AllTables});
    } catch (const std::exception& e) {
        kelvaro::endSilently(e, system == 1 ? QStringLiteral("cbDatabase1_Click")
                                            : QStringLiteral("cbDatabase2_Click"));
    }
}

bool frmCompareSelect::refuseUnreadable(int system)
{
    if (table(system).ListCount() > 0)
        return false;
    showExclamation(QStringLiteral("You don't have permission to access the selected database ")
                    + QStringLiteral("on system ") + QString::number(system) + QStringLiteral(": ")
                    + database(system).Text() + QStringLiteral(".") + FiveBlanks + CrLf
                    + QStringLiteral("Please contact your Database Administrator.") + FiveBlanks);
    return true;
}

void frmCompareSelect::cmdOK_Click()
{
    // Everything used after the dialog has closed itself is taken first: the dialog is gone by
    // the time the comparison yields.
    ShellContext& main = m_main;
    try {
        struct Check {
            kelvaro::ComboList* list;
            QComboBox* box;
            const char* message;
        };
        const Check checks[] = {
            {&server(1), cbServer1, "Please select server for system 1."},
            {&database(1), cbDatabase1, "Please select database for system 1."},
            {&server(2), cbServer2, "Please select server for system 2."},
            {&database(2), cbDatabase2, "Please select a database for system 2."},
        };
        for (const Check& check : checks) {
            if (check.list->Text().isEmpty()) {
                showExclamation(QString::fromLatin1(check.message) + FiveBlanks);
                check.box->setFocus();
                return;
            }
        }
        if (refuseUnreadable(1) || refuseUnreadable(2))
            return;
        if (refuseSnapshotOptions(1) || refuseSnapshotOptions(2))
            return;

        for (int system : {1, 2})
            if (table(system).Text().isEmpty())
                table(system).setText(AllTables);
        const QString all = AllTables.toUpper();
        if (table(1).Text().toUpper() == all && table(2).Text().toUpper() != all)
            table(2).setText(AllTables);
        if (table(2).Text().toUpper() == all && table(1).Text().toUpper() != all)
            table(1).setText(AllTables);

        auto* result = new frmCompareResult(main);
        const std::shared_ptr<kelvaro::DBConnection> targets[] = {result->DBConn1(), result->DBConn2()};
        for (int system : {1, 2}) {
            kelvaro::DBConnection& target = *targets[system - 1];
            target.setServer(server(system).Text());
            target.setDatabase(database(system).Text());
            target.setTable(table(system).Text());
            const int chosen = table(system).ListIndex();
            target.setTableOwner(chosen >= 0 ? table(system).ItemTag(chosen) : QString());
            target.setConnectionString(m_connectionStrings.value(server(system).ListIndex()));
            // A snapshot's system is named after its file.
            if (sys(system).snapshot)
                target.setServer(sys(system).snapshotFile);
        }
        result->setSnapshots(sys(1).snapshot, sys(2).snapshot);
        result->setCompareIndex(chkIndex->isChecked());
        result->setCompareConstraint(chkConstraint->isChecked());
        result->setCompareForeignKey(chkForeignKey->isChecked());
        for (const kelvaro::ObjectKind kind : kelvaro::AllObjectKinds)
            result->setCompareObjects(kind, objectBox(kind)->isChecked());
        result->setIgnoreComments(chkIgnoreComments->isChecked());

        close();
        // Not a member from here on: the dialog is deleted once events are processed.
        result->Show();
    } catch (const std::exception& e) {
        // Ending silently here left the user with an OK that did nothing; the failure is shown.
        kelvaro::ReportError(main.messageSink(), e, QStringLiteral("cmdOK_Click"),
                             QStringLiteral("frmCompareSelect"));
    }
}

void frmCompareSelect::cmdCancel_Click() { close(); }

bool frmCompareSelect::isSnapshotEntry(int system) const
{
    const kelvaro::ComboList& list = server(system);
    const int chosen = list.ListIndex();
    return chosen >= 0 && chosen == list.ListCount() - 1 && list.ItemData(chosen) == -1
           && list.List(chosen) == SnapshotEntry;
}

void frmCompareSelect::forgetSnapshot(int system)
{
    System& s = sys(system);
    s.snapshot.reset();
    s.snapshotFile.clear();
    s.serverBox->setToolTip(QString());
}

// The snapshot entry: a file dialog, then the snapshot's database (chosen) and its tables.
void frmCompareSelect::chooseSnapshot(int system)
{
    System& s = sys(system);
    forgetSnapshot(system);
    s.connection.reset();
    s.database->Clear();
    s.table->Clear();
    const QString fileName = m_main.chooseSnapshotFile(this, false, QString());
    std::shared_ptr<const kelvaro::SchemaSnapshot> snapshot;
    if (!fileName.isEmpty()) {
        try {
            snapshot = std::make_shared<const kelvaro::SchemaSnapshot>(
                kelvaro::SnapshotFile::read(fileName));
        } catch (const kelvaro::SnapshotError& failure) {
            showExclamation(QStringLiteral("The schema snapshot cannot be read: ")
                            + failure.description());
        }
    }
    if (!snapshot) {
        s.server->setListIndex(-1);
        s.serverBox->setFocus();
        return;
    }
    s.snapshot = snapshot;
    s.snapshotFile = fileName;
    s.serverBox->setToolTip(fileName);
    kelvaro::ComboList names;
    names.AddItem(snapshot->origin.database);
    fillSorted(*s.database, names);
    s.database->setListIndex(0);
    chooseDatabase(system);
}

// A snapshot taken without the details cannot stand for a system whose details are compared.
bool frmCompareSelect::refuseSnapshotOptions(int system)
{
    const System& s = sys(system);
    if (!s.snapshot)
        return false;
    kelvaro::CompareOptions options;
    options.compareIndex = chkIndex->isChecked();
    options.compareConstraint = chkConstraint->isChecked();
    options.compareForeignKey = chkForeignKey->isChecked();
    for (const kelvaro::ObjectKind kind : kelvaro::AllObjectKinds)
        options.setCompareObjects(kind, objectBox(kind)->isChecked());
    const QString missing = kelvaro::SnapshotCompareSource::unsupported(*s.snapshot, options);
    if (missing.isEmpty())
        return false;
    showExclamation(s.snapshotFile + QStringLiteral(": ") + missing + QLatin1Char('.'));
    return true;
}
