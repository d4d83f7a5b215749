#pragma once
#include "core/catalog/ObjectKind.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class frmCompareResult;
class ShellContext;
namespace kelvaro {
class ComboList;
class DBConnection;
struct SchemaSnapshot;
} // namespace kelvaro

// The dialog in which the user chooses what to compare: for each system a server (one of the
// connected browser windows'), a database and a table or all tables, and which database-wide
// details to compare. OK opens a result window on copies of the choices, which runs the
// comparison. Modeless; closing it discards everything it holds.
class frmCompareSelect : public QDialog {
    Q_OBJECT
public:
    static const QString AllTables;  // "(All Tables)"
    // The last entry of both server lists: a schema snapshot file instead of a server.
    static const QString SnapshotEntry; // "(Schema Snapshot File...)"

    // Creating the dialog loads it: the server lists, or the failure message and closing when no
    // browser window is connected (isClosedOnLoad()).
    explicit frmCompareSelect(ShellContext& main, QWidget* parent = nullptr);
    ~frmCompareSelect() override;

    bool isClosedOnLoad() const { return m_closedOnLoad; }

    // The events, public so tests can drive them as the controls would.
    void cbServer1_Click();
    void cbServer2_Click();
    void cbDatabase1_Click();
    void cbDatabase2_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    // True when the text is empty or equals one of the list's entries exactly.
    static bool InCombo(const kelvaro::ComboList& list, const QString& text);

    // The lists behind the drop-down boxes.
    kelvaro::ComboList& server(int system) const;
    kelvaro::ComboList& database(int system) const;
    kelvaro::ComboList& table(int system) const;
    const QStringList& cbConnectionString() const { return m_connectionStrings; }
    // The connection objects the database and table lists are filled through (the browser
    // windows' own).
    std::shared_ptr<kelvaro::DBConnection> connectionOf(int system) const;
    // The snapshot chosen through SnapshotEntry for that system, and its file (null, empty: none).
    std::shared_ptr<const kelvaro::SchemaSnapshot> snapshotOf(int system) const;
    QString snapshotFileOf(int system) const;

    QGroupBox* fraSystem1 = nullptr;
    QLabel* lblServer = nullptr;
    QLabel* lblDataBase = nullptr;
    QLabel* lblTable = nullptr;
    QComboBox* cbServer1 = nullptr;
    QComboBox* cbDatabase1 = nullptr;
    QComboBox* cbTable1 = nullptr;
    QGroupBox* fraSystem2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cbServer2 = nullptr;
    QComboBox* cbDatabase2 = nullptr;
    QComboBox* cbTable2 = nullptr;
    QGroupBox* fraOptions = nullptr;
    QCheckBox* chkConstraint = nullptr;
    QCheckBox* chkIndex = nullptr;
    QCheckBox* chkForeignKey = nullptr;
    // After the three: one box per object kind, then whether comments count; each off the first
    // time, then as the user last left it.
    QCheckBox* chkViews = nullptr;
    QCheckBox* chkProcedures = nullptr;
    QCheckBox* chkFunctions = nullptr;
    QCheckBox* chkTriggers = nullptr;
    QCheckBox* chkIgnoreComments = nullptr;
    QCheckBox* objectBox(kelvaro::ObjectKind kind) const;
    // The settings keys the boxes are remembered under.
    static QString settingKey(kelvaro::ObjectKind kind);
    static const QString IgnoreCommentsKey;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    struct System;
    void createControls();
    void Form_Load();
    void chooseServer(int system);
    void chooseDatabase(int system);
    bool refuseUnreadable(int system);
    bool isSnapshotEntry(int system) const;
    void chooseSnapshot(int system);
    void forgetSnapshot(int system);
    bool refuseSnapshotOptions(int system);
    void showExclamation(const QString& text);
    System& sys(int system) const;

    ShellContext& m_main;
    std::unique_ptr<System> m_system[2];
    QStringList m_connectionStrings;
    bool m_closedOnLoad = false;
};
