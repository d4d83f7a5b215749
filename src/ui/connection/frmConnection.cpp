#include "ui/connection/frmConnection.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/DbError.h"
#include "core/odbc/EncryptedLogin.h"
#include "core/odbc/MicrosoftDriver.h"
#include "core/odbc/OdbcEnvironment.h"
#include "core/odbc/ServerAddress.h"
#include "core/odbc/ServerTrustStore.h"
#include "core/odbc/SqlQuote.h"
#include "core/odbc/SqlServerDriver.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "core/shell/ReportError.h"
#include "core/shell/SettingsStore.h"
#include "ui/browser/frmDocument.h"
#include "ui/connection/EncryptionChooser.h"
#include "ui/shell/ShellContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString None = QStringLiteral("(None)");
const QString Local = QStringLiteral("(local)");
const QString CrLf = QStringLiteral("\r\n");
const QString FiveBlanks = QStringLiteral("     ");

// A label's text with an access key: "&" put before the first `key` (case ignored) of the text.
QString withAccessKey(const QString& text, QChar key)
{
    QString marked = text;
    const qsizetype at = marked.indexOf(key, 0, Qt::CaseInsensitive);
    if (at >= 0)
        marked.insert(at, QLatin1Char('&'));
    return marked;
}

bool driverManagerAnswers()
{
    try {
        kelvaro::OdbcEnvironment environment;
        return true;
    } catch (const std::exception& e) {
        kelvaro::endSilently(e, QStringLiteral("IsDataAccessInstalled"));
        return false;
    }
}

bool listDataSources(const std::function<void(const kelvaro::DataSourceInfo&)>& take)
{
    std::unique_ptr<kelvaro::OdbcEnvironment> environment;
    try {
        environment = std::make_unique<kelvaro::OdbcEnvironment>();
    } catch (const kelvaro::DbError&) {
        return false;
    }
    return environment->forEachDataSource(take);
}

QString checkText(const QCheckBox* box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

frmConnection::frmConnection(ShellContext& main, QWidget* parent, PresenceCheck presenceCheck)
    : QDialog(parent), m_main(main), m_presenceCheck(std::move(presenceCheck))
{
    if (!m_presenceCheck)
        m_presenceCheck = driverManagerAnswers;
    m_dataSourceLister = listDataSources;
    setObjectName(QStringLiteral("frmConnection"));
    setWindowTitle(QStringLiteral("Login - Database Connection"));
    setModal(true);
    createControls();
    Form_Load();
}

frmConnection::~frmConnection() = default;

void frmConnection::createControls()
{
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };

    Frame2 = named(new QGroupBox(QStringLiteral(" Use ODBC Connection "), this), "Frame2");
    lblDSN =
        named(new QLabel(withAccessKey(QStringLiteral("Data Source Name (DSN)"), QLatin1Char('S')),
                         Frame2),
              "lblDSN");
    cbDSN = named(new QComboBox(Frame2), "cbDSN");
    cbDSN->setEditable(false);
    cbDSN->setMinimumContentsLength(24);
    auto* dsnLayout = new QGridLayout(Frame2);
    dsnLayout->addWidget(lblDSN, 0, 0);
    dsnLayout->addWidget(cbDSN, 0, 1);
    dsnLayout->setColumnStretch(1, 1);

    Frame1 = named(new QGroupBox(QStringLiteral(" Use Server Direct Connection "), this), "Frame1");
    lblServer = named(
        new QLabel(withAccessKey(QStringLiteral("Database Server Name"), QLatin1Char('N')), Frame1),
        "lblServer");
    cbServer = named(new QComboBox(Frame1), "cbServer");
    cbServer->setEditable(true);
    cbServer->setInsertPolicy(QComboBox::NoInsert);
    // The server is what was typed: no completion of a prefix to a remembered name.
    cbServer->setCompleter(nullptr);
    cbServer->setMinimumContentsLength(24);
    chkSQLAuthentication = named(new QCheckBox(Frame1), "chkSQLAuthentication");
    lblSQLEnthentication = named(
        new QLabel(withAccessKey(QStringLiteral("Use SQL Server Authentication"), QLatin1Char('A')),
                   Frame1),
        "lblSQLEnthentication");
    lblSQLEnthentication->installEventFilter(this);
    lblUserName =
        named(new QLabel(withAccessKey(QStringLiteral("User ID"), QLatin1Char('U')), Frame1),
              "lblUserName");
    txtUserName = named(new QLineEdit(Frame1), "txtUserName");
    lblPassword =
        named(new QLabel(withAccessKey(QStringLiteral("Password"), QLatin1Char('P')), Frame1),
              "lblPassword");
    txtPassword = named(new QLineEdit(Frame1), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    // One "*" for each character, whatever the style's own mask is.
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    txtUserName->installEventFilter(this);
    txtPassword->installEventFilter(this);
    auto* authLine = new QHBoxLayout;
    authLine->addWidget(chkSQLAuthentication);
    authLine->addWidget(lblSQLEnthentication, 1);
    auto* serverLayout = new QGridLayout(Frame1);
    serverLayout->addWidget(lblServer, 0, 0);
    serverLayout->addWidget(cbServer, 0, 1);
    serverLayout->addLayout(authLine, 1, 0, 1, 2);
    serverLayout->addWidget(lblUserName, 2, 0);
    serverLayout->addWidget(txtUserName, 2, 1);
    serverLayout->addWidget(lblPassword, 3, 0);
    serverLayout->addWidget(txtPassword, 3, 1);
    serverLayout->setColumnStretch(1, 1);

    Frame3 = named(new QGroupBox(QStringLiteral(" Save User Information Options "), this), "Frame3");
    chkSaveUserID = named(new QCheckBox(QStringLiteral("Remember My User ID"), Frame3), "chkSaveUserID");
    chkSavePassword = named(new QCheckBox(QStringLiteral("Remember My Password"), Frame3), "chkSavePassword");
    auto* saveLayout = new QHBoxLayout(Frame3);
    saveLayout->addWidget(chkSaveUserID);
    saveLayout->addWidget(chkSavePassword);
    saveLayout->addStretch(1);

    cmdOK = named(new QPushButton(QStringLiteral("&OK"), this), "cmdOK");
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "cmdCancel");
    cmdCancel->setAutoDefault(false);
    cmdHelp = named(new QPushButton(QStringLiteral("&Help"), this), "cmdHelp");
    cmdHelp->setAutoDefault(false);

    lblDSN->setBuddy(cbDSN);
    lblServer->setBuddy(cbServer);
    lblSQLEnthentication->setBuddy(chkSQLAuthentication);
    lblUserName->setBuddy(txtUserName);
    lblPassword->setBuddy(txtPassword);

    // Return presses OK from every field. Some platform themes (GTK 3) make Return a press key:
    // a check box then takes it as a click and a group box swallows it for the check box it does
    // not have, so the dialog never sees it.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Frame1, Frame2, Frame3, cbDSN, cbServer,
                                         chkSQLAuthentication, chkSaveUserID, chkSavePassword})
        w->installEventFilter(this);

    auto* frames = new QVBoxLayout;
    frames->addWidget(Frame2);
    frames->addWidget(Frame1);
    frames->addWidget(Frame3);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addLayout(frames, 1);
    top->addLayout(buttons);
    // A fixed dialog: it keeps the size its contents ask for.
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(cbDSN, &QComboBox::currentIndexChanged, this, [this] { cbDSN_Click(); });
    // On the state change, not the click alone: a box ticked through the keyboard or the
    // accessibility interface enables the user and password boxes as well.
    connect(chkSQLAuthentication, &QCheckBox::toggled, this, [this] { chkSQLAuthentication_Click(); });
    connect(chkSaveUserID, &QCheckBox::clicked, this, [this] { chkSaveUserID_Click(); });
    connect(chkSavePassword, &QCheckBox::clicked, this, [this] { chkSavePassword_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });

    // Made last, so that it follows the controls above in the tab order as well.
    encryption = new EncryptionChooser(m_main.settings(), m_main.messageSink(), Frame1);
    auto* encryptLine = new QHBoxLayout;
    encryptLine->addWidget(encryption->cbEncrypt, 1);
    encryptLine->addWidget(encryption->cmdForgetCertificate);
    serverLayout->addWidget(encryption->lblEncrypt, 4, 0);
    serverLayout->addLayout(encryptLine, 4, 1);
    connect(cbServer, &QComboBox::currentTextChanged, encryption, &EncryptionChooser::showServer);
}

void frmConnection::Form_Load()
{
    m_useDSN = false;
    m_main.values().LoginCancelled = false;
    if (!IsDataAccessInstalled()) {
        kelvaro::MessageRequest request;
        request.text = missingDriverManagerText();
        request.icon = kelvaro::MessageIcon::Critical;
        m_main.messageSink().show(request);
        return;
    }
    m_settingsLoaded = true;
    LoadLoginSettings();
    FillServer();
    FillDSN();
}

QString frmConnection::missingDriverManagerText()
{
    return QStringLiteral("Your computer does not have the ODBC driver manager installed.  ")
           + QStringLiteral("Please contact your administrator for support.") + CrLf + CrLf
           + QStringLiteral("Note: You can install the ODBC driver manager and the SQL Server driver by ")
           + QStringLiteral("installing the Debian packages unixodbc and tdsodbc ")
           + QStringLiteral("(apt-get install unixodbc tdsodbc).");
}

QString frmConnection::helpText()
{
    return QStringLiteral("You can use either ODBC Connection or ")
           + QStringLiteral("Server Direct Connection to connect to ")
           + QStringLiteral("the SQL Server.  Selecting a valid ODBC DSN ")
           + QStringLiteral("will disable Server Direct Connection entries.  ")
           + QStringLiteral("If you want to use the Server Direct Connection, ")
           + QStringLiteral("select (None) in the ODBC DSN selection.  ") + CrLf + CrLf
           + QStringLiteral("When selecting Server Direct Connection, you ")
           + QStringLiteral("can either use SQL Server Authentication method or Windows ")
           + QStringLiteral("NT Authentication method.  Selecting SQL Server Authentication method ")
           + QStringLiteral("will require the User ID and password to be entered.");
}

bool frmConnection::IsDataAccessInstalled() const
{
    try {
        return m_presenceCheck();
    } catch (const std::exception& e) {
        kelvaro::endSilently(e, QStringLiteral("IsDataAccessInstalled"));
        return false;
    }
}

void frmConnection::LoadLoginSettings()
{
    kelvaro::SettingsStore& settings = m_main.settings();
    chkSaveUserID->setChecked(settings.readInt(QStringLiteral("SaveUserID"), 0) != 0);
    chkSavePassword->setChecked(settings.readInt(QStringLiteral("SavePassword"), 0) != 0);
    m_savedUser = settings.ReadSetting(QStringLiteral("User"), QString());
    m_savedPassword = settings.ReadPassword();
    // Nothing stored yet: what may have been typed stays.
    if (chkSaveUserID->isChecked() && !m_savedUser.isEmpty())
        txtUserName->setText(m_savedUser);
    if (chkSavePassword->isChecked() && !m_savedPassword.isEmpty())
        txtPassword->setText(m_savedPassword);
    chkSQLAuthentication->setChecked(settings.readInt(QStringLiteral("SQLAuthentication"), 0) != 0);
    chkSQLAuthentication_Click();
}

void frmConnection::FillServer()
{
    try {
        kelvaro::SettingsStore& settings = m_main.settings();
        cbServer->clear();
        cbServer->addItem(Local);
        QStringList seen;
        for (int i = 1; i <= 4; ++i) {
            const QString server = settings.ReadSetting(QStringLiteral("Server") + QString::number(i), QString());
            if (!server.isEmpty() && !seen.contains(server))
                cbServer->addItem(server);
            seen << server;
        }
        cbServer->setCurrentIndex(0);
    } catch (const std::exception& e) {
        kelvaro::ReportError(m_main.messageSink(), e, QStringLiteral("FillServer"),
                             QStringLiteral("frmConnection"));
    }
}

void frmConnection::FillDSN()
{
    {
        const QSignalBlocker blocker(cbDSN);
        cbDSN->clear();
        cbDSN->addItem(None);
        try {
            // Each name goes in as it comes: an enumeration that fails part-way keeps the
            // names before the failure and ends there without a message.
            // "SQL Server", or FreeTDS's driver by the name it is registered under when no
            // driver has that name (Debian registers it as "FreeTDS").
            const kelvaro::SqlServerDriver drivers = kelvaro::SqlServerDriver::registered();
            m_dataSourceLister([this, &drivers](const kelvaro::DataSourceInfo& source) {
                // Microsoft's own drivers as well, which read their keywords from the entry.
                if (!source.name.trimmed().isEmpty()
                    && (drivers.servesDataSource(source.driver)
                        || kelvaro::MicrosoftDriver::isMicrosoft(source.driver)))
                    cbDSN->addItem(source.name);
            });
        } catch (const std::exception& e) {
            kelvaro::ReportError(m_main.messageSink(), e, QStringLiteral("FillDSN"),
                                 QStringLiteral("frmConnection"));
        }
        cbDSN->setCurrentIndex(0);
    }
    cbDSN_Click();
}

void frmConnection::setDataSourceLister(DataSourceLister lister)
{
    m_dataSourceLister = lister ? std::move(lister) : DataSourceLister(listDataSources);
}

void frmConnection::setFieldEnabled(QWidget* field, bool enabled)
{
    field->setEnabled(enabled);
    // Disabled fields take the button face, enabled ones the window background.
    QPalette palette = field->palette();
    const QPalette standard = QApplication::palette(field);
    const QColor background = enabled ? standard.color(QPalette::Base) : standard.color(QPalette::Button);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, background);
    field->setPalette(palette);
}

void frmConnection::cbDSN_Click()
{
    m_useDSN = cbDSN->currentText() != None;
    setFieldEnabled(cbServer, !m_useDSN);
    lblServer->setEnabled(!m_useDSN);
    // A data source encrypts as its own entry says.
    encryption->setEnabled(!m_useDSN);
    chkSQLAuthentication_Click();
}

void frmConnection::chkSQLAuthentication_Click()
{
    // The button face alone barely sets a disabled box apart from the dialog: grey its label too.
    lblUserName->setEnabled(chkSQLAuthentication->isChecked());
    lblPassword->setEnabled(chkSQLAuthentication->isChecked());
    if (chkSQLAuthentication->isChecked()) {
        setFieldEnabled(txtUserName, true);
        setFieldEnabled(txtPassword, true);
        chkSaveUserID->setEnabled(true);
        chkSavePassword->setEnabled(true);
        if (chkSaveUserID->isChecked() && !m_savedUser.isEmpty())
            txtUserName->setText(m_savedUser);
        if (chkSavePassword->isChecked() && !m_savedPassword.isEmpty())
            txtPassword->setText(m_savedPassword);
    } else {
        txtUserName->clear();
        txtPassword->clear();
        setFieldEnabled(txtUserName, false);
        setFieldEnabled(txtPassword, false);
        chkSaveUserID->setEnabled(false);
        chkSavePassword->setEnabled(false);
    }
}

void frmConnection::chkSaveUserID_Click()
{
    if (chkSQLAuthentication->isChecked() && chkSaveUserID->isChecked() && !m_savedUser.isEmpty())
        txtUserName->setText(m_savedUser);
}

void frmConnection::chkSavePassword_Click()
{
    if (chkSQLAuthentication->isChecked() && chkSavePassword->isChecked() && !m_savedPassword.isEmpty())
        txtPassword->setText(m_savedPassword);
}

void frmConnection::cmdHelp_Click()
{
    kelvaro::MessageRequest request;
    request.text = helpText();
    request.icon = kelvaro::MessageIcon::Information;
    m_main.messageSink().show(request);
}

void frmConnection::cmdCancel_Click()
{
    m_main.values().LoginCancelled = true;
    QDialog::reject();
}

void frmConnection::reject()
{
    m_main.values().LoginCancelled = true;
    QDialog::reject();
}

bool frmConnection::ValidateLoginInput()
{
    if (m_useDSN)
        return true;
    auto fail = [this](const QString& text) {
        kelvaro::MessageRequest request;
        request.text = text;
        request.icon = kelvaro::MessageIcon::Information;
        request.title = QStringLiteral("Error");
        m_main.messageSink().show(request);
        return false;
    };
    if (cbServer->currentText().trimmed().isEmpty())
        return fail(QStringLiteral("Please enter the SQL Server computer name.") + FiveBlanks);
    if (chkSQLAuthentication->isChecked() && txtUserName->text().trimmed().isEmpty())
        return fail(QStringLiteral("When using SQL Server Authentication method, ")
                    + QStringLiteral("the User ID and Password must be entered.") + FiveBlanks);
    return true;
}

bool frmConnection::ConnectActiveWindow()
{
    auto connection = std::make_shared<kelvaro::DBConnection>();
    if (m_useDSN) {
        connection->setDSN(true);
        connection->setServer(QStringLiteral("DSN=") + cbDSN->currentText());
        // A data source holds no login of its own for FreeTDS: without these it can only try
        // Windows (Kerberos) authentication.
        connection->setConnectionString(
            chkSQLAuthentication->isChecked()
                ? kelvaro::ConnectionString::forDataSource(cbDSN->currentText(), txtUserName->text(),
                                                           txtPassword->text())
                : kelvaro::ConnectionString::forDataSource(cbDSN->currentText()));
    } else {
        // Blanks before or after the name are none of it; the box and the remembered list
        // keep the name as it was meant.
        const QString server = cbServer->currentText().trimmed();
        if (server != cbServer->currentText())
            cbServer->setEditText(server);
        connection->setDSN(false);
        connection->setServer(server);
        // "(local)" stays as typed; the data access layer gives the driver a name it can resolve.
        // Encrypted as chosen, the certificate read and checked before anything else is sent.
        kelvaro::ServerTrustStore trust(m_main.settings());
        const auto firstUse = [this](const QString& name,
                                     const kelvaro::ServerCertificate& certificate) {
            kelvaro::MessageRequest request;
            request.text = kelvaro::EncryptedLogin::firstUseQuestion(name, certificate);
            request.icon = kelvaro::MessageIcon::Question;
            request.buttons = kelvaro::MessageButtons::YesNo;
            request.defaultButton = kelvaro::MessageAnswer::No;
            request.title = QStringLiteral("Server Certificate");
            return m_main.messageSink().show(request) == kelvaro::MessageAnswer::Yes;
        };
        try {
            const kelvaro::EncryptedLogin::Plan plan = kelvaro::EncryptedLogin::prepare(
                server, txtUserName->text(), txtPassword->text(), encryption->mode(),
                trust.caFile(server), trust, firstUse);
            connection->setConnectionString(plan.connectionString);
            m_encryptionText = plan.description;
        } catch (const kelvaro::DbError& e) {
            encryption->showServer(server);
            kelvaro::ReportError(m_main.messageSink(), e, QStringLiteral("ConnectActiveWindow"),
                                 QStringLiteral("frmConnection"));
            return false;
        }
    }
    frmDocument* document = m_main.activeDocument();
    if (!document)
        return false;
    document->DBConn = connection;
    const bool filled = connection->FillTvDB(document->tvDB(), m_main.messageSink());
    // A window whose login failed must not pass for connected to the server that was typed.
    if (!filled)
        connection->setServer(QString());
    else
        showEncryption(*document, m_useDSN ? kelvaro::EncryptedLogin::dataSourceDescription()
                                           : m_encryptionText);
    return filled;
}

void frmConnection::cmdOK_Click()
{
    bool connected = ValidateLoginInput();
    if (connected) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            connected = ConnectActiveWindow();
        } catch (const std::exception& e) {
            kelvaro::endSilently(e, QStringLiteral("cmdOK_Click"));
            connected = false;
        }
        QApplication::restoreOverrideCursor();
    }
    frmDocument* document = m_main.activeDocument();
    kelvaro::ProgramValues& values = m_main.values();
    if (connected) {
        if (document && !document->isConnected()) {
            document->setConnected(true);
            ++values.ConnectedDocumentCount;
        }
        m_loggedIn = true;
        accept();
    } else {
        if (document)
            document->setWindowTitle(QStringLiteral("<No Connection>"));
        if (txtUserName->isEnabled())
            txtUserName->setFocus();
        if (document && document->isConnected()) {
            document->setConnected(false);
            --values.ConnectedDocumentCount;
        }
    }
    m_main.SetMenuAndToolBarControls();
}

void frmConnection::done(int result)
{
    Form_Unload();
    QDialog::done(result);
}

void frmConnection::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    // Boxes that never showed the settings would only write blanks over them.
    if (!m_settingsLoaded)
        return;
    kelvaro::SettingsStore& settings = m_main.settings();
    settings.WriteSetting(QStringLiteral("SaveUserID"), checkText(chkSaveUserID));
    settings.WriteSetting(QStringLiteral("SavePassword"), checkText(chkSavePassword));
    // The user ID, password and servers are remembered only once they have logged in: a wrong
    // password or a mistyped server must not replace the ones that work.
    if (m_loggedIn && chkSaveUserID->isChecked() && !txtUserName->text().isEmpty())
        settings.WriteSetting(QStringLiteral("User"), txtUserName->text());
    if (m_loggedIn && chkSavePassword->isChecked() && !txtPassword->text().isEmpty()
        && !settings.WritePassword(txtPassword->text())) {
        // No key to protect it with: said once, and the box does not come back ticked as if
        // the password were remembered.
        settings.WriteSetting(QStringLiteral("SavePassword"), QStringLiteral("0"));
        kelvaro::MessageRequest request;
        request.text = QStringLiteral("Your password cannot be remembered: ") + settings.passwordProblem();
        request.icon = kelvaro::MessageIcon::Exclamation;
        m_main.messageSink().show(request);
    }
    settings.WriteSetting(QStringLiteral("SQLAuthentication"), checkText(chkSQLAuthentication));
    if (!m_loggedIn) {
        settings.sync();
        return;
    }

    const QString server = cbServer->currentText();
    if (!m_useDSN)
        encryption->remember(server);
    if (server != Local)
        settings.WriteSetting(QStringLiteral("Server1"), server);
    // Each remembered server moves one place down; the fifth key is written but never read.
    const int last = qMin(cbServer->count() - 1, 4);
    for (int i = 0; i <= last; ++i) {
        const QString entry = cbServer->itemText(i);
        if (entry != Local)
            settings.WriteSetting(QStringLiteral("Server") + QString::number(i + 1), entry);
    }
    settings.sync();
}

void frmConnection::showEncryption(frmDocument& document, const QString& text)
{
    if (kelvaro::TreeNode* root = document.tvDB().TopLevel(0))
        root->setToolTipText(root->Text() + QStringLiteral("\n") + text);
    m_main.showStatus(text);
}

bool frmConnection::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched != txtUserName && watched != txtPassword
        && watched != lblSQLEnthentication) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // What QDialog does with it: a click on the default button.
            keyPressEvent(key);
            return true;
        }
    }
    if ((watched == txtUserName || watched == txtPassword) && event->type() == QEvent::FocusIn) {
        // After the mouse press that gave the focus has placed the cursor.
        auto* field = static_cast<QLineEdit*>(watched);
        QTimer::singleShot(0, field, [field] { field->selectAll(); });
    } else if (watched == lblSQLEnthentication && event->type() == QEvent::MouseButtonRelease
               && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
               && chkSQLAuthentication->isEnabled()) {
        chkSQLAuthentication->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
