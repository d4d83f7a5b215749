#pragma once
#include "core/odbc/DataSourceInfo.h"

#include <QDialog>
#include <functional>

class EncryptionChooser;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class frmDocument;
class ShellContext;

// The login dialog: connects the main window's active browser window through a data source
// name, or directly to a server with SQL Server or Windows NT authentication. It reads its
// settings when it is created and stores them whichever way it closes.
class frmConnection : public QDialog {
    Q_OBJECT
public:
    // Whether the ODBC driver manager is there. The default check asks it for an environment
    // handle; tests pass one of their own to see the dialog without it.
    using PresenceCheck = std::function<bool()>;

    // Creating the dialog loads it (settings, server list, data source list).
    explicit frmConnection(ShellContext& main, QWidget* parent = nullptr,
                           PresenceCheck presenceCheck = {});
    ~frmConnection() override;

    // The text shown when the driver manager is missing.
    static QString missingDriverManagerText();
    static QString helpText();

    // Hands the data source names to `take` one at a time, as the driver manager gives them;
    // false when the enumeration ended on a failure. The default asks the driver manager.
    using DataSourceLister = std::function<bool(const std::function<void(const kelvaro::DataSourceInfo&)>& take)>;
    void setDataSourceLister(DataSourceLister lister);

    bool UseDSN() const { return m_useDSN; }

    // Load steps and rules; public so tests can drive them as the events would.
    bool IsDataAccessInstalled() const;
    void LoadLoginSettings();
    void FillServer();
    void FillDSN();
    void cbDSN_Click();
    void chkSQLAuthentication_Click();
    void chkSaveUserID_Click();
    void chkSavePassword_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();
    bool ValidateLoginInput();
    bool ConnectActiveWindow();

    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QLabel* lblDSN = nullptr;
    QComboBox* cbDSN = nullptr;
    QLabel* lblServer = nullptr;
    QComboBox* cbServer = nullptr;
    QCheckBox* chkSQLAuthentication = nullptr;
    QLabel* lblSQLEnthentication = nullptr;
    QLabel* lblUserName = nullptr;
    QLineEdit* txtUserName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkSaveUserID = nullptr;
    QCheckBox* chkSavePassword = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;
    // How a direct connection is encrypted: after the controls above, also in the tab order.
    EncryptionChooser* encryption = nullptr;

public slots:
    // Closing by the title bar or Escape counts as Cancel: nothing was connected.
    void reject() override;
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void Form_Load();
    void Form_Unload();
    void setFieldEnabled(QWidget* field, bool enabled);
    // How the window's connection is protected: in the server node's tooltip and the status bar.
    void showEncryption(frmDocument& document, const QString& text);

    ShellContext& m_main;
    PresenceCheck m_presenceCheck;
    DataSourceLister m_dataSourceLister;
    bool m_useDSN = false;
    QString m_savedUser;
    QString m_savedPassword;
    bool m_unloaded = false;
    bool m_settingsLoaded = false;
    bool m_loggedIn = false;
    QString m_encryptionText;
};
