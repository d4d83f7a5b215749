#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/shell/ProgramTitle.h"
#include "core/shell/SettingsStore.h"
#include "support/MainWindowFixture.h"
#include "ui/browser/frmDocument.h"
#include "ui/connection/frmConnection.h"
#include "ui/shell/frmMain.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace kelvaro;

namespace {

const QString ValidationServer = QStringLiteral("Please enter the SQL Server computer name.     ");
const QString ValidationUser = QStringLiteral("When using SQL Server Authentication method, the User ID and "
                                              "Password must be entered.     ");

// Records the messages; `onShow` runs as each one is shown, to look at the state at that moment.
struct NotingSink : test::RecordingSink {
    MessageAnswer show(const MessageRequest& request) override
    {
        if (onShow)
            onShow();
        return RecordingSink::show(request);
    }
    std::function<void()> onShow;
};

// A main window with one browser window, on a settings file and password key of its own.
struct Fixture : test::MainWindowFixture<NotingSink> {
    using MainWindowFixture::MainWindowFixture;
    std::unique_ptr<frmConnection> dialog()
    {
        auto d = std::make_unique<frmConnection>(main, &main);
        d->show();
        return d;
    }
    // Closes a dialog the way the Cancel button does and opens a fresh one, as the next login would.
    std::unique_ptr<frmConnection> reopen(std::unique_ptr<frmConnection>& d)
    {
        d->cmdCancel_Click();
        d.reset();
        return dialog();
    }
};

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

bool looksDisabledGrey(const QWidget* w)
{
    const QPalette app = QApplication::palette(w);
    return !w->isEnabled() && w->palette().color(QPalette::Disabled, QPalette::Base) == app.color(QPalette::Button);
}

bool looksEnabledWhite(const QWidget* w)
{
    const QPalette app = QApplication::palette(w);
    return w->isEnabled() && w->palette().color(QPalette::Active, QPalette::Base) == app.color(QPalette::Base);
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

class TestFrmConnection : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_odbc;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString dir()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        writeFile(m_dir->filePath(QStringLiteral("machine-id")), "4f0c2a9e0b1d4e3f8a7b6c5d4e3f2a1b\n");
        return m_dir->path();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The driver manager reads these on its first call: a driver "SQL Server" (FreeTDS, as the
        // build registers it) and data sources of several drivers, user and system ones.
        QFile registered(QStringLiteral(KELVARO_BINARY_DIR "/odbc/odbcinst.ini"));
        QVERIFY2(registered.open(QIODevice::ReadOnly), "the build registers FreeTDS in odbc/odbcinst.ini");
        writeFile(m_odbc.filePath(QStringLiteral("odbcinst.ini")),
                  registered.readAll() + "\n[PostgreSQL]\nDriver = /nonexistent/psqlodbcw.so\n");
        writeFile(m_odbc.filePath(QStringLiteral("user.ini")),
                  "[Demo SQL]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = 1\n\n"
                  "[Reports]\nDriver = PostgreSQL\nServername = localhost\n\n"
                  "[lowercase]\nDriver = sql server\nServer = 127.0.0.1\n\n"
                  "[Native]\nDriver = SQL Server Native Client\nServer = 127.0.0.1\n\n");
        writeFile(m_odbc.filePath(QStringLiteral("odbc.ini")),
                  "[Shared SQL]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = 1\n");
        qputenv("ODBCSYSINI", m_odbc.path().toLocal8Bit());
        qputenv("ODBCINI", m_odbc.filePath(QStringLiteral("user.ini")).toLocal8Bit());
        // No Kerberos ticket, whatever the user running the tests holds.
        qputenv("KRB5CCNAME",
                ("FILE:" + m_odbc.filePath(QStringLiteral("no-ticket"))).toLocal8Bit());
        qputenv("KRB5_CLIENT_KTNAME", m_odbc.filePath(QStringLiteral("no-keytab")).toLocal8Bit());
    }

    void controlsAndTexts()
    {
        Fixture f(dir());
        auto d = f.dialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("Login - Database Connection"));
        QCOMPARE(d->Frame2->title(), QStringLiteral(" Use ODBC Connection "));
        QCOMPARE(d->Frame1->title(), QStringLiteral(" Use Server Direct Connection "));
        QCOMPARE(d->Frame3->title(), QStringLiteral(" Save User Information Options "));
        QCOMPARE(d->lblDSN->text().remove(QLatin1Char('&')), QStringLiteral("Data Source Name (DSN)"));
        QCOMPARE(d->lblServer->text().remove(QLatin1Char('&')), QStringLiteral("Database Server Name"));
        QCOMPARE(d->lblSQLEnthentication->text().remove(QLatin1Char('&')), QStringLiteral("Use SQL Server Authentication"));
        QCOMPARE(d->lblUserName->text().remove(QLatin1Char('&')), QStringLiteral("User ID"));
        QCOMPARE(d->lblPassword->text().remove(QLatin1Char('&')), QStringLiteral("Password"));
        QCOMPARE(d->chkSaveUserID->text(), QStringLiteral("Remember My User ID"));
        QCOMPARE(d->chkSavePassword->text(), QStringLiteral("Remember My Password"));
        QCOMPARE(d->cmdOK->text(), QStringLiteral("&OK"));
        QCOMPARE(d->cmdCancel->text(), QStringLiteral("&Cancel"));
        QCOMPARE(d->cmdHelp->text(), QStringLiteral("&Help"));
        QVERIFY(d->cmdOK->isDefault());
        QVERIFY(!d->cbDSN->isEditable());
        QVERIFY(d->cbServer->isEditable());
        QCOMPARE(d->txtPassword->echoMode(), QLineEdit::Password);
        QVERIFY(d->isModal());
        // A fixed dialog.
        QCOMPARE(d->minimumSize(), d->maximumSize());
    }

    void emptyStore()
    {
        Fixture f(dir());
        auto d = f.dialog();
        QVERIFY(!d->chkSQLAuthentication->isChecked());
        QVERIFY(d->txtUserName->text().isEmpty());
        QVERIFY(d->txtPassword->text().isEmpty());
        QVERIFY(looksDisabledGrey(d->txtUserName));
        QVERIFY(looksDisabledGrey(d->txtPassword));
        QVERIFY(!d->lblUserName->isEnabled());
        QVERIFY(!d->lblPassword->isEnabled());
        QVERIFY(d->lblServer->isEnabled());
        QVERIFY(!d->chkSaveUserID->isEnabled());
        QVERIFY(!d->chkSavePassword->isEnabled());
        QVERIFY(!d->chkSaveUserID->isChecked());
        QVERIFY(!d->chkSavePassword->isChecked());
        QCOMPARE(items(d->cbServer), QStringList{QStringLiteral("(local)")});
        QCOMPARE(d->cbServer->currentText(), QStringLiteral("(local)"));
        QVERIFY(looksEnabledWhite(d->cbServer));
        QCOMPARE(d->cbDSN->currentText(), QStringLiteral("(None)"));
        QVERIFY(!d->UseDSN());
        QVERIFY(!f.main.values().LoginCancelled);
        QVERIFY(f.sink.requests.isEmpty());
    }

    // Ticked or unticked without a mouse click (a screen reader's toggle action, the space bar),
    // the box still enables or disables the user and password boxes.
    void authenticationToggledThroughAccessibility()
    {
        Fixture f(dir());
        auto d = f.dialog();
        d->show();
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(d->chkSQLAuthentication);
        QVERIFY(box && box->actionInterface());
        QVERIFY(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(d->chkSQLAuthentication->isChecked());
        QVERIFY(looksEnabledWhite(d->txtUserName));
        QVERIFY(looksEnabledWhite(d->txtPassword));
        QVERIFY(d->chkSaveUserID->isEnabled());
        QVERIFY(d->chkSavePassword->isEnabled());
        d->txtUserName->setText(QStringLiteral("clerk"));
        box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!d->chkSQLAuthentication->isChecked());
        QVERIFY(looksDisabledGrey(d->txtUserName));
        QVERIFY(d->txtUserName->text().isEmpty());
        QVERIFY(!d->chkSaveUserID->isEnabled());
    }

    void dataSourcesOfTheSqlServerDriverOnly()
    {
        Fixture f(dir());
        auto d = f.dialog();
        // User data sources come first, then the system ones; other drivers and another spelling
        // of the driver's name are left out.
        QCOMPARE(items(d->cbDSN), (QStringList{QStringLiteral("(None)"), QStringLiteral("Demo SQL"),
                                               QStringLiteral("Shared SQL")}));
    }

    // The names go in as the driver manager hands them over: an enumeration that fails part-way
    // keeps the names before the failure, shows no message and still selects "(None)".
    void dataSourcesKeptWhenTheListFails_data()
    {
        QTest::addColumn<bool>("endsOnFailure");
        QTest::newRow("ends on a failure") << true;
        QTest::newRow("ends at the last name") << false;
    }

    void dataSourcesKeptWhenTheListFails()
    {
        QFETCH(bool, endsOnFailure);
        Fixture f(dir());
        auto d = f.dialog();
        d->setDataSourceLister([endsOnFailure](const std::function<void(const DataSourceInfo&)>& take) {
            take({QStringLiteral("First"), QStringLiteral("SQL Server")});
            take({QStringLiteral("Other driver"), QStringLiteral("PostgreSQL")});
            take({QStringLiteral("Second"), QStringLiteral(" SQL Server ")});
            return !endsOnFailure;
        });
        d->cbDSN->setCurrentIndex(1);
        d->FillDSN();
        QCOMPARE(items(d->cbDSN), (QStringList{"(None)", "First", "Second"}));
        QCOMPARE(d->cbDSN->currentIndex(), 0);
        QVERIFY(!d->UseDSN());
        QCOMPARE(f.sink.requests.size(), 0);
    }

    void dsnRule()
    {
        Fixture f(dir());
        auto d = f.dialog();
        d->cbDSN->setCurrentIndex(1);
        QVERIFY(d->UseDSN());
        QVERIFY(looksDisabledGrey(d->cbServer));
        QVERIFY(!d->lblServer->isEnabled());
        // The authentication boxes follow the check box, data source or not.
        d->chkSQLAuthentication->click();
        QVERIFY(d->txtUserName->isEnabled());
        QVERIFY(d->ValidateLoginInput());
        d->cbServer->setEditText(QString());
        QVERIFY(d->ValidateLoginInput());
        QVERIFY(f.sink.requests.isEmpty());
        d->cbDSN->setCurrentIndex(0);
        QVERIFY(!d->UseDSN());
        QVERIFY(looksEnabledWhite(d->cbServer));
        QVERIFY(d->txtUserName->isEnabled());
    }

    void authenticationRule()
    {
        Fixture f(dir());
        f.store.WriteSetting(QStringLiteral("SaveUserID"), QStringLiteral("1"));
        f.store.WriteSetting(QStringLiteral("SavePassword"), QStringLiteral("1"));
        f.store.WriteSetting(QStringLiteral("User"), QStringLiteral("clerk"));
        f.store.WritePassword(QStringLiteral("pa;ss"));
        f.store.WriteSetting(QStringLiteral("SQLAuthentication"), QStringLiteral("0"));
        auto d = f.dialog();
        // Windows NT authentication: the remembered fields are not shown.
        QVERIFY(d->chkSaveUserID->isChecked());
        QVERIFY(d->txtUserName->text().isEmpty());
        QVERIFY(d->txtPassword->text().isEmpty());
        QVERIFY(!d->chkSaveUserID->isEnabled());

        d->chkSQLAuthentication->click();
        QVERIFY(looksEnabledWhite(d->txtUserName));
        QVERIFY(looksEnabledWhite(d->txtPassword));
        QVERIFY(d->lblUserName->isEnabled());
        QVERIFY(d->lblPassword->isEnabled());
        QVERIFY(d->chkSaveUserID->isEnabled());
        QVERIFY(d->chkSavePassword->isEnabled());
        QCOMPARE(d->txtUserName->text(), QStringLiteral("clerk"));
        QCOMPARE(d->txtPassword->text(), QStringLiteral("pa;ss"));

        d->txtUserName->setText(QStringLiteral("typed"));
        d->chkSQLAuthentication->click();
        QVERIFY(d->txtUserName->text().isEmpty());
        QVERIFY(d->txtPassword->text().isEmpty());
        QVERIFY(looksDisabledGrey(d->txtUserName));
        QVERIFY(looksDisabledGrey(d->txtPassword));
        QVERIFY(!d->chkSavePassword->isEnabled());
    }

    void rememberBoxes()
    {
        Fixture f(dir());
        f.store.WriteSetting(QStringLiteral("User"), QStringLiteral("clerk"));
        f.store.WritePassword(QStringLiteral("secret"));
        f.store.WriteSetting(QStringLiteral("SQLAuthentication"), QStringLiteral("1"));
        auto d = f.dialog();
        // Both boxes off: nothing remembered is shown, though it is stored.
        QVERIFY(d->txtUserName->isEnabled());
        QVERIFY(d->txtUserName->text().isEmpty());
        QVERIFY(d->txtPassword->text().isEmpty());
        d->chkSaveUserID->click();
        QCOMPARE(d->txtUserName->text(), QStringLiteral("clerk"));
        QVERIFY(d->txtPassword->text().isEmpty());
        d->chkSavePassword->click();
        QCOMPARE(d->txtPassword->text(), QStringLiteral("secret"));
        // Turning a box off changes no text.
        d->txtUserName->setText(QStringLiteral("other"));
        d->chkSaveUserID->click();
        QCOMPARE(d->txtUserName->text(), QStringLiteral("other"));
        d->chkSavePassword->click();
        QCOMPARE(d->txtPassword->text(), QStringLiteral("secret"));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("sqlAuthentication");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("wasConnected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("userFieldFocused");
        QTest::newRow("empty server") << QString() << false << QString() << false << ValidationServer << false;
        QTest::newRow("blank server") << QStringLiteral("   ") << true << QStringLiteral("sa") << false
                                      << ValidationServer << true;
        QTest::newRow("no user") << QStringLiteral("alpha") << true << QString() << false << ValidationUser << true;
        QTest::newRow("blank user, was connected")
            << QStringLiteral("alpha") << true << QStringLiteral("  ") << true << ValidationUser << true;
        QTest::newRow("empty server, was connected")
            << QString() << false << QString() << true << ValidationServer << false;
    }

    void validation()
    {
        QFETCH(QString, server);
        QFETCH(bool, sqlAuthentication);
        QFETCH(QString, user);
        QFETCH(bool, wasConnected);
        QFETCH(QString, message);
        QFETCH(bool, userFieldFocused);
        Fixture f(dir());
        if (wasConnected) {
            f.doc->setConnected(true);
            f.main.values().ConnectedDocumentCount = 1;
            f.main.SetMenuAndToolBarControls();
            QVERIFY(f.main.mnuToolQuery->isEnabled());
        }
        auto d = f.dialog();
        QApplication::setActiveWindow(d.get());
        if (sqlAuthentication)
            d->chkSQLAuthentication->click();
        d->cbServer->setEditText(server);
        d->txtUserName->setText(user);
        d->cmdOK_Click();

        QCOMPARE(f.sink.requests.size(), 1);
        const MessageRequest& r = f.sink.requests.constFirst();
        QCOMPARE(r.text, message);
        QCOMPARE(r.title, QStringLiteral("Error"));
        QCOMPARE(r.icon, MessageIcon::Information);
        QCOMPARE(r.buttons, MessageButtons::Ok);
        QVERIFY(d->isVisible());
        QCOMPARE(f.doc->windowTitle(), QStringLiteral("<No Connection>"));
        QVERIFY(!f.doc->isConnected());
        QCOMPARE(f.main.values().ConnectedDocumentCount, 0);
        QVERIFY(!f.main.mnuToolQuery->isEnabled());
        QVERIFY(!f.main.toolbarButton(QStringLiteral("Compare"))->isEnabled());
        QCOMPARE(d->txtUserName->hasFocus(), userFieldFocused);
        QVERIFY(!f.doc->DBConn);  // nothing was connected
    }

    // Return (and Enter) press OK wherever the focus is, as in any dialog with a default button;
    // OK with an empty server shows the validation message. CTest runs this test again under the
    // GTK 3 platform theme, where a group box takes Return as a press of its (absent) check box
    // and a check box takes it as a click.
    void returnPressesOK_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        for (const char* name : {"cbDSN", "cbServer", "chkSQLAuthentication", "txtUserName", "txtPassword",
                                 "chkSaveUserID", "chkSavePassword", "cmdOK"}) {
            QTest::newRow((QByteArray(name) + " Return").constData()) << QString::fromLatin1(name) << int(Qt::Key_Return);
            QTest::newRow((QByteArray(name) + " Enter").constData()) << QString::fromLatin1(name) << int(Qt::Key_Enter);
        }
    }
    void returnPressesOK()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        Fixture f(dir());
        auto d = f.dialog();
        QApplication::setActiveWindow(d.get());
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        d->chkSQLAuthentication->click();
        d->cbServer->setEditText(QString());
        auto* target = d->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QVERIFY2(QApplication::focusWidget(), "nothing has the focus");
        const bool checked = d->chkSaveUserID->isChecked();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(f.sink.texts(), QStringList{ValidationServer});
        QVERIFY(d->chkSQLAuthentication->isChecked());
        QCOMPARE(d->chkSaveUserID->isChecked(), checked);
    }

    // Each label has an access key that moves the focus to its control; the texts shown are the
    // dialog's own, without the "&".
    void labelAccessKeys_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<QString>("buddy");
        QTest::newRow("DSN") << "lblDSN" << "Data Source Name (DSN)" << QChar('S') << "cbDSN";
        QTest::newRow("server") << "lblServer" << "Database Server Name" << QChar('N') << "cbServer";
        QTest::newRow("authentication") << "lblSQLEnthentication" << "Use SQL Server Authentication" << QChar('A')
                                        << "chkSQLAuthentication";
        QTest::newRow("user") << "lblUserName" << "User ID" << QChar('U') << "txtUserName";
        QTest::newRow("password") << "lblPassword" << "Password" << QChar('P') << "txtPassword";
    }
    void labelAccessKeys()
    {
        QFETCH(QString, label);
        QFETCH(QString, shown);
        QFETCH(QChar, key);
        QFETCH(QString, buddy);
        Fixture f(dir());
        auto d = f.dialog();
        QApplication::setActiveWindow(d.get());
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        d->chkSQLAuthentication->click();
        auto* l = d->findChild<QLabel*>(label);
        QVERIFY(l);
        QCOMPARE(QString(l->text()).remove(QLatin1Char('&')), shown);
        const qsizetype amp = l->text().indexOf(QLatin1Char('&'));
        QVERIFY(amp >= 0);
        QCOMPARE(l->text().at(amp + 1).toUpper(), key);
        QCOMPARE(l->buddy(), d->findChild<QWidget*>(buddy));
        d->cmdOK->setFocus();
        QTest::keyClick(d.get(), key.toLatin1() + ('a' - 'A'), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), d->findChild<QWidget*>(buddy));
    }

    void helpMessage()
    {
        Fixture f(dir());
        auto d = f.dialog();
        d->cmdHelp->click();
        QCOMPARE(f.sink.requests.size(), 1);
        const MessageRequest& r = f.sink.requests.constFirst();
        QCOMPARE(r.text,
                 QStringLiteral("You can use either ODBC Connection or Server Direct Connection to connect to the "
                                "SQL Server.  Selecting a valid ODBC DSN will disable Server Direct Connection "
                                "entries.  If you want to use the Server Direct Connection, select (None) in the "
                                "ODBC DSN selection.  \r\n\r\nWhen selecting Server Direct Connection, you can "
                                "either use SQL Server Authentication method or Windows NT Authentication method.  "
                                "Selecting SQL Server Authentication method will require the User ID and password "
                                "to be entered."));
        QCOMPARE(r.icon, MessageIcon::Information);
        QVERIFY(r.title.isEmpty());
        QVERIFY(d->isVisible());
    }

    // Servers are remembered only after a login (tests/integration/tst_login_dialog.cpp has the
    // order they come back in); whatever is typed before Cancel or the close box is not.
    void cancelRemembersNoServer_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }

    void cancelRemembersNoServer()
    {
        QFETCH(bool, closeBox);
        Fixture f(dir());
        f.store.WriteSetting(QStringLiteral("Server1"), QStringLiteral("alpha"));
        auto d = f.dialog();
        for (const QString server : {QStringLiteral("A"), QStringLiteral("B")}) {
            d->cbServer->setEditText(server);
            if (closeBox) {
                d->close();
                d.reset();
                d = f.dialog();
            } else {
                d = f.reopen(d);
            }
        }
        QCOMPARE(items(d->cbServer), (QStringList{"(local)", "alpha"}));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("Server1"), QString()), QStringLiteral("alpha"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("Server2"), QString()), QString());
    }

    // What is typed into the server box is the server, also when it begins a remembered name.
    void typedServerIsNotCompleted()
    {
        Fixture f(dir());
        f.store.WriteSetting(QStringLiteral("Server1"), QStringLiteral("alpha"));
        auto d = f.dialog();
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        d->cbServer->setFocus();
        d->cbServer->lineEdit()->selectAll();
        QTest::keyClicks(d->cbServer->lineEdit(), QStringLiteral("al"));
        QCOMPARE(d->cbServer->currentText(), QStringLiteral("al"));
    }

    // A cancelled dialog keeps the stored user ID and password, whatever its boxes held.
    void cancelKeepsTheStoredLogin()
    {
        Fixture f(dir());
        f.store.WriteSetting(QStringLiteral("User"), QStringLiteral("clerk"));
        f.store.WritePassword(QStringLiteral("secret"));
        auto d = f.dialog();
        d->chkSQLAuthentication->click();
        d->chkSaveUserID->click();
        d->chkSavePassword->click();
        d->txtUserName->setText(QStringLiteral("other"));
        d->txtPassword->setText(QStringLiteral("wrong"));
        d = f.reopen(d);
        QVERIFY(d->chkSQLAuthentication->isChecked());
        QCOMPARE(d->txtUserName->text(), QStringLiteral("clerk"));
        QCOMPARE(d->txtPassword->text(), QStringLiteral("secret"));

        // Remember boxes off: the stored fields stay, but are no longer shown.
        d->chkSaveUserID->click();
        d->chkSavePassword->click();
        d = f.reopen(d);
        QVERIFY(d->txtUserName->text().isEmpty());
        QVERIFY(d->txtPassword->text().isEmpty());
        QCOMPARE(f.store.ReadSetting(QStringLiteral("User"), QString()), QStringLiteral("clerk"));
        QCOMPARE(f.store.ReadPassword(), QStringLiteral("secret"));
    }

    // With nothing stored, ticking a remember box, or a rule that puts the stored values in,
    // leaves what was typed.
    void typedLoginStaysWhenNothingIsStored_data()
    {
        QTest::addColumn<bool>("boxesTickedBefore");
        QTest::addColumn<bool>("chooseDataSource");
        QTest::newRow("boxes ticked after typing") << false << false;
        QTest::newRow("boxes ticked, then a data source chosen") << true << true;
        QTest::newRow("boxes ticked, then the authentication rule") << true << false;
    }

    void typedLoginStaysWhenNothingIsStored()
    {
        QFETCH(bool, boxesTickedBefore);
        QFETCH(bool, chooseDataSource);
        Fixture f(dir());
        f.store.WriteSetting(QStringLiteral("SQLAuthentication"), QStringLiteral("1"));
        auto d = f.dialog();
        auto tick = [&] {
            d->chkSaveUserID->click();
            d->chkSavePassword->click();
        };
        if (boxesTickedBefore)
            tick();
        d->txtUserName->setText(QStringLiteral("clerk"));
        d->txtPassword->setText(QStringLiteral("typed"));
        if (!boxesTickedBefore)
            tick();
        else if (chooseDataSource)
            d->cbDSN->setCurrentIndex(1);
        else
            d->chkSQLAuthentication_Click();
        QVERIFY(d->chkSaveUserID->isChecked());
        QCOMPARE(d->txtUserName->text(), QStringLiteral("clerk"));
        QCOMPARE(d->txtPassword->text(), QStringLiteral("typed"));
        QVERIFY(d->ValidateLoginInput());
        QCOMPARE(f.sink.requests.size(), 0);
    }

    void emptyFieldsLeaveTheStoredOnes()
    {
        Fixture f(dir());
        f.store.WriteSetting(QStringLiteral("User"), QStringLiteral("clerk"));
        f.store.WritePassword(QStringLiteral("secret"));
        auto d = f.dialog();
        d->chkSQLAuthentication->click();
        d->chkSaveUserID->click();
        d->chkSavePassword->click();
        d->txtUserName->clear();
        d->txtPassword->clear();
        d->cmdCancel_Click();
        QCOMPARE(f.store.ReadSetting(QStringLiteral("User"), QString()), QStringLiteral("clerk"));
        QCOMPARE(f.store.ReadPassword(), QStringLiteral("secret"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("SaveUserID"), QString()), QStringLiteral("1"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("SavePassword"), QString()), QStringLiteral("1"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("SQLAuthentication"), QString()), QStringLiteral("1"));
    }

    void cancelAndCloseBox_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }

    void cancelAndCloseBox()
    {
        QFETCH(bool, closeBox);
        Fixture f(dir());
        auto d = f.dialog();
        QVERIFY(!f.main.values().LoginCancelled);
        d->cbServer->setEditText(QStringLiteral("beta"));
        if (closeBox)
            d->close();
        else
            d->cmdCancel->click();
        QVERIFY(!d->isVisible());
        QVERIFY(f.main.values().LoginCancelled);
        // Nothing logged in, so nothing typed is remembered.
        QCOMPARE(f.store.ReadSetting(QStringLiteral("Server1"), QString()), QString());
        QCOMPARE(f.doc->windowTitle(), QStringLiteral("Not Connected"));
    }

    void loadClearsLoginCancelled()
    {
        Fixture f(dir());
        f.main.values().LoginCancelled = true;
        auto d = f.dialog();
        QVERIFY(!f.main.values().LoginCancelled);
    }

    void missingDriverManager()
    {
        Fixture f(dir());
        f.store.WriteSetting(QStringLiteral("Server1"), QStringLiteral("alpha"));
        frmConnection d(f.main, &f.main, [] { return false; });
        QCOMPARE(f.sink.requests.size(), 1);
        const MessageRequest& r = f.sink.requests.constFirst();
        QCOMPARE(r.text, QStringLiteral("Your computer does not have the ODBC driver manager installed.  Please "
                                        "contact your administrator for support.\r\n\r\nNote: You can install the "
                                        "ODBC driver manager and the SQL Server driver by installing the Debian "
                                        "packages unixodbc and tdsodbc (apt-get install unixodbc tdsodbc)."));
        QCOMPARE(r.icon, MessageIcon::Critical);
        QCOMPARE(r.buttons, MessageButtons::Ok);
        QVERIFY(r.title.isEmpty());
        QCOMPARE(d.cbServer->count(), 0);
        QCOMPARE(d.cbDSN->count(), 0);
        // The boxes never held the settings: closing leaves the stored ones alone.
        f.store.WriteSetting(QStringLiteral("SaveUserID"), QStringLiteral("1"));
        f.store.WriteSetting(QStringLiteral("SQLAuthentication"), QStringLiteral("1"));
        d.cmdCancel_Click();
        QVERIFY(f.main.values().LoginCancelled);
        QCOMPARE(f.store.ReadSetting(QStringLiteral("Server1"), QString()), QStringLiteral("alpha"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("SaveUserID"), QString()), QStringLiteral("1"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("SQLAuthentication"), QString()), QStringLiteral("1"));
    }

    void passwordFieldSelectsAllOnFocus()
    {
        Fixture f(dir());
        auto d = f.dialog();
        d->chkSQLAuthentication->click();
        d->txtUserName->setText(QStringLiteral("clerk"));
        d->txtPassword->setText(QStringLiteral("secret"));
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        d->txtUserName->setFocus();
        QTRY_COMPARE(d->txtUserName->selectedText(), QStringLiteral("clerk"));
        d->txtPassword->setFocus();
        QTRY_VERIFY(d->txtPassword->hasSelectedText());
        QCOMPARE(d->txtPassword->selectionLength(), 6);
    }

    // OK with a server that does not answer: the connection object carries the string of the
    // chosen mode, the tree's failure is reported, and the dialog stays open.
    void connectionStringOfEachMode_data()
    {
        QTest::addColumn<int>("dsnIndex");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<bool>("dsn");
        // How the login fails: the server cannot be reached, or (Windows authentication, without
        // a Kerberos ticket here) it is not even tried.
        QTest::addColumn<QString>("failure");
        const QString unreachable = QStringLiteral("Error: -2147467259.\r\n");
        const QString noTicket = QStringLiteral(
            "Error: -2146893042.\r\nThere is no Kerberos ticket. Get one with kinit");
        QTest::newRow("SQL Server authentication")
            << 0 << QStringLiteral("127.0.0.1,1") << QStringLiteral("sa") << QStringLiteral("pw")
            << QStringLiteral("driver={SQL Server};server=127.0.0.1,1;uid=sa;pwd=pw")
            << QStringLiteral("127.0.0.1,1") << false << unreachable;
        QTest::newRow("values quoted only when needed")
            << 0 << QStringLiteral("127.0.0.1,1;uid=x") << QStringLiteral("o'k user")
            << QStringLiteral("a;b}c")
            << QStringLiteral(
                   "driver={SQL Server};server={127.0.0.1,1;uid=x};uid=o'k user;pwd={a;b}}c}")
            << QStringLiteral("127.0.0.1,1;uid=x") << false << unreachable;
        // "(local)" stays as typed; only the data access layer hands the driver "localhost".
        QTest::newRow("(local) kept as typed")
            << 0 << QStringLiteral("(local),1") << QStringLiteral("sa") << QString()
            << QStringLiteral("driver={SQL Server};server=(local),1;uid=sa;pwd=")
            << QStringLiteral("(local),1") << false << unreachable;
        QTest::newRow("Windows NT authentication")
            << 0 << QStringLiteral(".,1") << QString() << QString()
            << QStringLiteral("driver={SQL Server};server=.,1;uid=;pwd=") << QStringLiteral(".,1")
            << false << noTicket;
        QTest::newRow("data source")
            << 1 << QString() << QString() << QString() << QStringLiteral("DSN=Demo SQL;")
            << QStringLiteral("DSN=Demo SQL") << true << noTicket;
        QTest::newRow("data source with SQL Server authentication")
            << 2 << QString() << QStringLiteral("sa") << QStringLiteral("a;b")
            << QStringLiteral("DSN=Shared SQL;uid=sa;pwd={a;b};")
            << QStringLiteral("DSN=Shared SQL") << true << unreachable;
    }

    void connectionStringOfEachMode()
    {
        QFETCH(int, dsnIndex);
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, connectionString);
        QFETCH(QString, serverName);
        QFETCH(bool, dsn);
        QFETCH(QString, failure);
        Fixture f(dir());
        auto d = f.dialog();
        d->cbDSN->setCurrentIndex(dsnIndex);
        if (!user.isEmpty() || !password.isEmpty()) {
            d->chkSQLAuthentication->click();
            d->txtUserName->setText(user);
            d->txtPassword->setText(password);
        }
        d->cbServer->setEditText(server);
        // The server name the object carries while it tries to log in.
        QString serverWhileLoggingIn;
        f.sink.onShow = [&] {
            if (f.doc->DBConn)
                serverWhileLoggingIn = f.doc->DBConn->getServer();
        };
        d->cmdOK_Click();

        QVERIFY(f.doc->DBConn);
        QCOMPARE(f.doc->DBConn->getConnectionString(), connectionString);
        QCOMPARE(serverWhileLoggingIn, serverName);
        // The login failed: the window's object names no server, so nothing takes it for connected.
        QCOMPARE(f.doc->DBConn->getServer(), QString());
        QCOMPARE(f.doc->DBConn->getDSN(), dsn);
        QCOMPARE(f.sink.requests.size(), 1);
        const QString text = f.sink.requests.constFirst().text;
        QVERIFY2(text.startsWith(failure), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Debug Information: Error occured in subroutine FillTvDB of module "
                                              "DBConnection.     \r\n\r\n")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("pwd=")));
        QVERIFY(d->isVisible());
        QCOMPARE(f.doc->windowTitle(), QStringLiteral("<No Connection>"));
        QCOMPARE(f.doc->tvDB().Count(), 2);
        QCOMPARE(f.doc->tvDB().Item(0)->Text(), QStringLiteral("Server"));
        QCOMPARE(f.doc->tvDB().Item(1)->Text(), QStringLiteral("<No Connection>"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // A server that did not log in is not remembered.
        d->cmdCancel_Click();
        QCOMPARE(f.store.ReadSetting(QStringLiteral("Server1"), QString()), QString());
    }

    // The main window's own login step shows this dialog modally.
    void shownModallyByTheMainWindow()
    {
        Fixture f(dir());
        frmMain fresh(f.store);
        fresh.setMessageSink(&f.sink);
        fresh.setExitHandler([] {});
        fresh.show();
        frmDocument* doc = fresh.OpenBrowserWindow();
        bool seen = false;
        QTimer::singleShot(0, &fresh, [&] {
            auto* d = qobject_cast<frmConnection*>(QApplication::activeModalWidget());
            seen = d != nullptr;
            if (d)
                d->cmdCancel->click();
        });
        fresh.ShowConnectionForm();
        QVERIFY(seen);
        QVERIFY(fresh.values().LoginCancelled);
        QCOMPARE(doc->windowTitle(), QStringLiteral("Not Connected"));
    }
};

QTEST_MAIN(TestFrmConnection)
#include "tst_frmconnection.moc"
