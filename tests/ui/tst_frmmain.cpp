#include "core/browser/Twips.h"
#include "core/browser/ItemList.h"
#include "core/browser/TreeNode.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/DbError.h"
#include "core/shell/SettingsStore.h"
#include "support/RecordingSink.h"
#include "ui/browser/frmDocument.h"
#include "ui/shell/QtMessageSink.h"
#include "ui/shell/frmAbout.h"
#include "ui/shell/frmMain.h"
#include "ui/shell/frmOption.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

using namespace kelvaro;

namespace {
// A main window on a settings file of its own, with the login step and the process exit disarmed.
struct MainFixture {
    explicit MainFixture(const QString& dir)
        : store(dir + QStringLiteral("/settings.ini"),
                PasswordProtector(dir + QStringLiteral("/key"), dir + QStringLiteral("/machine-id"))),
          main(std::make_unique<frmMain>(store))
    {
        arm();
    }
    void arm()
    {
        main->setMessageSink(&sink);
        main->setExitHandler([] {});
        // Stands in for the modal login dialog, which the login tests drive themselves.
        main->setLoginRunner([this](frmMain& m) {
            ++logins;
            m.values().LoginCancelled = true;
        });
    }
    void restart()
    {
        main = std::make_unique<frmMain>(store);
        arm();
    }
    SettingsStore store;
    test::RecordingSink sink;
    int logins = 0;
    std::unique_ptr<frmMain> main;
};

const char* const GuardedMenus[] = {"mnuViewVertical", "mnuViewHorizontal", "mnuViewCenter", "mnuToolCompare",
                                    "mnuToolQuery", "mnuWindowCascade", "mnuWindowTileHorizontal",
                                    "mnuWindowTileVertical", "mnuWindowArrangeIcons"};
const char* const GuardedButtons[] = {"Query", "Compare", "Vertical", "Horizontal", "CenterChild"};
const char* const FreeCommands[] = {"mnuFileNew", "mnuFileExit", "mnuViewToolbar", "mnuViewToolbarLabels",
                                    "mnuViewStatusBar", "mnuToolConnect", "mnuToolOptions",
                                    "mnuWindowNewWindow", "mnuHelpContents", "mnuHelpSearchForHelpOn",
                                    "mnuHelpAbout"};

// A placement that fits any screen: 1500, 750, 9000 by 6000 twips.
void storePlacement(SettingsStore& store)
{
    store.WriteSetting(QStringLiteral("MainLeft"), QStringLiteral("1500"));
    store.WriteSetting(QStringLiteral("MainTop"), QStringLiteral("750"));
    store.WriteSetting(QStringLiteral("MainWidth"), QStringLiteral("9000"));
    store.WriteSetting(QStringLiteral("MainHeight"), QStringLiteral("6000"));
}

void markConnected(frmMain& main, frmDocument* doc)
{
    doc->setConnected(true);
    ++main.values().ConnectedDocumentCount;
    main.SetMenuAndToolBarControls();
}
} // namespace

class TestFrmMain : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString dir() const { return m_dir->path(); }

    static void checkGuarded(frmMain& main, bool enabled)
    {
        for (const char* name : GuardedMenus) {
            auto* a = main.findChild<QAction*>(QString::fromLatin1(name));
            QVERIFY2(a, name);
            QVERIFY2(a->isEnabled() == enabled, name);
        }
        for (const char* key : GuardedButtons)
            QVERIFY2(main.toolbarButton(QString::fromLatin1(key))->isEnabled() == enabled, key);
        for (const char* name : FreeCommands) {
            auto* a = main.findChild<QAction*>(QString::fromLatin1(name));
            QVERIFY2(a && a->isEnabled(), name);
        }
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void menusAndToolbar()
    {
        MainFixture f(dir());
        frmMain& m = *f.main;
        QCOMPARE(m.windowTitle(), QStringLiteral("SQL Server Kelvaroscan"));
        QStringList menus;
        for (QMenu* menu : {m.mnuFile, m.mnuView, m.mnuTools, m.mnuWindow, m.mnuHelp})
            menus << menu->title();
        QCOMPARE(menus, (QStringList{"&File", "&View", "&Tools", "&Window", "&Help"}));
        QCOMPARE(m.mnuFileNew->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
        // The popups are not on the menu bar.
        for (QAction* a : m.menuBar()->actions())
            QVERIFY(a->menu() != m.mnuPop1 && a->menu() != m.mnuPop2);
        QCOMPARE(m.mnuPop1Connect->text(), QStringLiteral("Connect..."));
        QCOMPARE(m.mnuPop2ExportColNames->text(), QStringLiteral("Export Column &Names"));

        QStringList keys, tips, captions;
        for (QAction* a : m.toolbarButtons()) {
            keys << a->data().toString();
            captions << a->text();
            tips << (a->isSeparator() ? QString() : a->toolTip());
        }
        QCOMPARE(keys, (QStringList{"New", "Connect", "Compare", "Query", "Options", "Separator2", "Horizontal",
                                    "Vertical", "CenterChild", "Separator3"}));
        QCOMPARE(captions, (QStringList{"New", "Connect", "Compare", "Query", "Options", "", "Horizontal",
                                        "Vertical", "Center", ""}));
        QCOMPARE(tips.at(8), QStringLiteral("Center current child window to its container"));
        QCOMPARE(tips.at(6), QStringLiteral("Allign data pane horizontal"));

        const QList<QLabel*> panels = m.statusPanels();
        QCOMPARE(panels.size(), 3);
        QCOMPARE(panels[0]->text(), QStringLiteral("Status"));
        QCOMPARE(panels[1]->text(), QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
        QVERIFY(!panels[2]->text().isEmpty());
    }

    // Every item of every menu, with its caption and access key, and every toolbar tooltip.
    void menuItems_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("caption");
        const QList<QPair<const char*, const char*>> items = {
            {"mnuFileNew", "&New Connection..."}, {"mnuFileExit", "E&xit"},
            {"mnuViewToolbar", "&Toolbar"}, {"mnuViewToolbarLabels", "Toolbar labels"},
            {"mnuViewStatusBar", "Status &Bar"}, {"mnuViewHorizontal", "&Horizontal"},
            {"mnuViewVertical", "&Vertical"}, {"mnuViewCenter", "&Center Document"},
            {"mnuToolConnect", "&Connect..."}, {"mnuToolCompare", "Com&pare..."}, {"mnuToolQuery", "&Query..."},
            {"mnuToolOptions", "&Options..."}, {"mnuWindowNewWindow", "&New Window"},
            {"mnuWindowCascade", "&Cascade"}, {"mnuWindowTileHorizontal", "Tile &Horizontal"},
            {"mnuWindowTileVertical", "Tile &Vertical"}, {"mnuWindowArrangeIcons", "&Arrange Icons"},
            {"mnuHelpContents", "&Contents"}, {"mnuHelpSearchForHelpOn", "&Search For Help On..."},
            {"mnuHelpAbout", "&About Kelvaroscan..."}, {"mnuPop1Connect", "Connect..."},
            {"mnuPop2ExportColNames", "Export Column &Names"}, {"mnuPop2ExportColDef", "Export Column &Definitions"},
        };
        for (const auto& [control, caption] : items)
            QTest::newRow(control) << QString::fromLatin1(control) << QString::fromLatin1(caption);
    }
    void menuItems()
    {
        QFETCH(QString, control);
        QFETCH(QString, caption);
        MainFixture f(dir());
        auto* a = f.main->findChild<QAction*>(control);
        QVERIFY2(a, qPrintable(control));
        QCOMPARE(a->text(), caption);
        QVERIFY(!a->isSeparator());
    }

    void menuOrder()
    {
        MainFixture f(dir());
        frmMain& m = *f.main;
        auto names = [](const QMenu* menu) {
            QStringList out;
            for (const QAction* a : menu->actions()) {
                if (!a->objectName().isEmpty())
                    out << a->objectName();
            }
            return out;
        };
        QCOMPARE(names(m.mnuFile),
                 (QStringList{"mnuFileNew", "mnuFileExit", "mnuFileSep1", "mnuFileSaveSnapshot"}));
        QCOMPARE(names(m.mnuView), (QStringList{"mnuViewToolbar", "mnuViewToolbarLabels", "mnuViewStatusBar",
                                                "mnuViewSep1", "mnuViewHorizontal", "mnuViewVertical",
                                                "mnuViewCenter"}));
        QCOMPARE(names(m.mnuTools).mid(0, 5), (QStringList{"mnuToolConnect", "mnuToolCompare", "mnuToolQuery",
                                                           "mnuToolSep1", "mnuToolOptions"}));
        QCOMPARE(names(m.mnuWindow).mid(0, 6),
                 (QStringList{"mnuWindowNewWindow", "mnuWindowBar0", "mnuWindowCascade", "mnuWindowTileHorizontal",
                              "mnuWindowTileVertical", "mnuWindowArrangeIcons"}));
        QCOMPARE(names(m.mnuHelp), (QStringList{"mnuHelpContents", "mnuHelpSearchForHelpOn", "mnuHelpBar0",
                                                "mnuHelpAbout"}));
        QVERIFY(m.mnuViewToolbar->isChecked());
        QVERIFY(m.mnuViewStatusBar->isChecked());
    }

    void toolbarTooltips_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("1 New") << 0 << "New" << "Open a new connection";
        QTest::newRow("2 Connect") << 1 << "Connect" << "Connect to a server";
        QTest::newRow("3 Compare") << 2 << "Compare" << "Compare two tables or two databases";
        QTest::newRow("4 Query") << 3 << "Query" << "Open new query window";
        QTest::newRow("5 Options") << 4 << "Options" << "Set options";
        QTest::newRow("6 Separator2") << 5 << "Separator2" << "";
        QTest::newRow("7 Horizontal") << 6 << "Horizontal" << "Allign data pane horizontal";
        QTest::newRow("8 Vertical") << 7 << "Vertical" << "Allign database pane vertical";
        QTest::newRow("9 CenterChild") << 8 << "CenterChild" << "Center current child window to its container";
        QTest::newRow("10 Separator3") << 9 << "Separator3" << "";
    }
    void toolbarTooltips()
    {
        QFETCH(int, position);
        QFETCH(QString, key);
        QFETCH(QString, tooltip);
        MainFixture f(dir());
        QAction* a = f.main->toolbarButtons().at(position);
        QCOMPARE(a->data().toString(), key);
        QCOMPARE(a->isSeparator(), tooltip.isEmpty());
        if (!a->isSeparator())
            QCOMPARE(a->toolTip(), tooltip);
    }

    void firstStartWithEmptyStore()
    {
        MainFixture f(dir());
        f.main->InitializeMainWindow();
        frmMain& m = *f.main;
        QVERIFY(m.isMaximized());
        // Restored, it lies at 0,0 with the screen's size less 1000 twips each way.
        const double tp = m.twipsPerPixelX();
        const QSize screen = m.screen()->geometry().size();
        QCOMPARE(m.normalGeometry().topLeft(), QPoint(0, 0));
        QCOMPARE(m.normalGeometry().size(),
                 QSize(qRound((screen.width() * tp - 1000) / tp), qRound((screen.height() * tp - 1000) / tp)));
        QVERIFY(m.mnuViewHorizontal->isChecked());
        QVERIFY(!m.mnuViewVertical->isChecked());
        QVERIFY(m.mnuViewToolbarLabels->isChecked());
        QCOMPARE(m.toolbarButton(QStringLiteral("New"))->text(), QStringLiteral("New"));
        // New Connection ran: one browser window, not connected, and the login step.
        QCOMPARE(f.logins, 1);
        QCOMPARE(m.values().OpenDocumentCount, 1);
        QCOMPARE(m.values().DocumentNumber, 1);
        QCOMPARE(m.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(m.activeDocument()->windowTitle(), QStringLiteral("Not Connected"));
        checkGuarded(m, false);
    }

    void placement_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("stored placement") << "1500" << "750" << "9000" << "6000" << false;
        QTest::newRow("top 9999 means none stored") << "1500" << "9999" << "9000" << "6000" << true;
        QTest::newRow("wider than the screen") << "0" << "0" << "999999" << "6000" << true;
        QTest::newRow("higher than the screen") << "0" << "0" << "9000" << "999999" << true;
        // Stored on a monitor that is gone: nothing of it would lie on a screen.
        QTest::newRow("right of every screen") << "300000" << "750" << "9000" << "6000" << true;
        QTest::newRow("above every screen") << "1500" << "-200000" << "9000" << "6000" << true;
        QTest::newRow("partly on the screen") << "-4500" << "-3000" << "9000" << "6000" << false;
    }
    void placement()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(bool, maximized);
        MainFixture f(dir());
        f.store.WriteSetting(QStringLiteral("MainLeft"), left);
        f.store.WriteSetting(QStringLiteral("MainTop"), top);
        f.store.WriteSetting(QStringLiteral("MainWidth"), width);
        f.store.WriteSetting(QStringLiteral("MainHeight"), height);
        f.main->InitializeMainWindow();
        frmMain& m = *f.main;
        QCOMPARE(m.isMaximized(), maximized);
        if (!maximized) {
            const double tp = m.twipsPerPixelX();
            QCOMPARE(m.pos(), QPoint(qRound(left.toDouble() / tp), qRound(top.toDouble() / tp)));
            // The stored size is the window's with its frame.
            QCOMPARE(m.frameGeometry().size(), QSize(qRound(width.toDouble() / tp), qRound(height.toDouble() / tp)));
        }
    }

    void placementNotNumbers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("top not a number") << "MainTop" << "abc" << true;
        QTest::newRow("top nan") << "MainTop" << "nan" << true;
        QTest::newRow("left nan") << "MainLeft" << "nan" << false;
        QTest::newRow("left out of range") << "MainLeft" << "1e30" << false;
        QTest::newRow("width inf") << "MainWidth" << "inf" << false;
        QTest::newRow("height -inf") << "MainHeight" << "-inf" << false;
        QTest::newRow("width empty") << "MainWidth" << "" << false;
    }
    void placementNotNumbers()
    {
        // A stored value that is no usable number reads as its default, 9999, as a missing one does.
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, maximized);
        MainFixture f(dir());
        QMap<QString, double> twips{{"MainLeft", 1500}, {"MainTop", 750}, {"MainWidth", 9000}, {"MainHeight", 6000}};
        for (auto it = twips.cbegin(); it != twips.cend(); ++it)
            f.store.WriteSetting(it.key(), QString::number(it.value()));
        f.store.WriteSetting(key, text);
        twips[key] = 9999;
        f.main->InitializeMainWindow();
        frmMain& m = *f.main;
        QCOMPARE(m.isMaximized(), maximized);
        if (!maximized) {
            const double tp = m.twipsPerPixelX();
            QCOMPARE(m.pos(), QPoint(qRound(twips["MainLeft"] / tp), qRound(twips["MainTop"] / tp)));
            QCOMPARE(m.frameGeometry().size(),
                     QSize(qRound(twips["MainWidth"] / tp), qRound(twips["MainHeight"] / tp)));
        }
    }

    void storedOptionsNotNumbers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("layout not a number") << "Layout" << "vertical" << 1;
        QTest::newRow("layout beyond 16 bits") << "Layout" << "65538" << 1;
        QTest::newRow("layout 2.4 rounds") << "Layout" << "2.4" << 2;
        QTest::newRow("click option beyond 16 bits") << "MouseClickOption" << "65537" << 0;
        QTest::newRow("labels not a number") << "ToolBarCaption" << "yes" << 1;
        QTest::newRow("hot tracking nan") << "MouseHotTracking" << "nan" << 0;
        QTest::newRow("rows not a number") << "NumberRecShow" << "all" << 50;
        QTest::newRow("rows beyond 32 bits") << "NumberRecShow" << "4294967296" << 50;
        // Not "all rows": that is 0 alone.
        QTest::newRow("rows negative") << "NumberRecShow" << "-5" << 50;
    }
    void storedOptionsNotNumbers()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, value);
        MainFixture f(dir());
        f.store.WriteSetting(key, text);
        f.main->InitializeMainWindow();
        const ProgramValues& v = f.main->values();
        const QMap<QString, int> read{{"Layout", v.Layout},
                                      {"MouseClickOption", v.MouseClickOption},
                                      {"ToolBarCaption", v.ToolBarCaption},
                                      {"MouseHotTracking", v.MouseHotTracking},
                                      {"NumberRecShow", v.NumberRecShow}};
        QCOMPARE(read.value(key), value);
        QCOMPARE(f.main->mnuViewHorizontal->isChecked(), v.Layout == 1);
        QCOMPARE(f.main->mnuViewVertical->isChecked(), v.Layout == 2);
    }

    void closingWhileMaximizedComesBackMaximized()
    {
        MainFixture f(dir());
        storePlacement(f.store);
        f.main->InitializeMainWindow();
        QVERIFY(!f.main->isMaximized());
        f.main->showMaximized();
        QVERIFY(f.main->isMaximized());
        const double screenWidth = f.main->screen()->geometry().width() * f.main->twipsPerPixelX();
        f.main->close();
        // The bounds of a maximized window are larger than the screen ...
        QVERIFY(f.store.ReadSetting(QStringLiteral("MainWidth"), QString()).toDouble() > screenWidth);
        // ... so the next start takes the too-large reset and maximizes.
        f.restart();
        f.main->InitializeMainWindow();
        QVERIFY(f.main->isMaximized());
    }

    void closingStoresPlacementAndOptions()
    {
        MainFixture f(dir());
        storePlacement(f.store);
        f.main->InitializeMainWindow();
        f.main->values().NumberRecShow = 0;
        f.main->values().Layout = 2;
        f.main->values().MouseHotTracking = 1;
        f.main->move(QPoint(300, 200));
        f.main->close();
        QCOMPARE(f.store.ReadSetting(QStringLiteral("MainLeft"), QString()), QStringLiteral("4500"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("MainTop"), QString()), QStringLiteral("3000"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("MainWidth"), QString()), QStringLiteral("9000"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("NumberRecShow"), QString()), QStringLiteral("0"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("Layout"), QString()), QStringLiteral("2"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("MouseHotTracking"), QString()), QStringLiteral("1"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("ToolBarCaption"), QString()), QStringLiteral("1"));
        // The child windows were closed first and unloaded.
        QCOMPARE(f.main->values().OpenDocumentCount, 0);
        QVERIFY(f.main->values().OpenDocuments.isEmpty());

        // The next start comes back where the window was left, with the options.
        f.restart();
        f.main->InitializeMainWindow();
        QCOMPARE(f.main->pos(), QPoint(300, 200));
        QVERIFY(f.main->mnuViewVertical->isChecked());
        QCOMPARE(f.main->values().NumberRecShow, 0);
    }

    void closingWhileMinimizedKeepsPlacement()
    {
        MainFixture f(dir());
        storePlacement(f.store);
        f.main->InitializeMainWindow();
        f.main->move(QPoint(400, 400));
        f.main->showMinimized();
        QVERIFY(f.main->isMinimized());
        f.main->values().NumberRecShow = 7;
        f.main->close();
        QCOMPARE(f.store.ReadSetting(QStringLiteral("MainLeft"), QString()), QStringLiteral("1500"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("MainTop"), QString()), QStringLiteral("750"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("MainWidth"), QString()), QStringLiteral("9000"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("MainHeight"), QString()), QStringLiteral("6000"));
        QCOMPARE(f.store.ReadSetting(QStringLiteral("NumberRecShow"), QString()), QStringLiteral("7"));
    }

    void minimumSize()
    {
        MainFixture f(dir());
        const double tp = f.main->twipsPerPixelX();
        f.main->show();
        f.main->resize(10, 10);
        // The window with its frame: no narrower than 6000, no lower than 4000 twips.
        QVERIFY(f.main->frameGeometry().width() * tp >= 6000 - tp);
        QVERIFY(f.main->frameGeometry().height() * tp >= 4000 - tp);
        QVERIFY(f.main->frameGeometry().width() * tp < 6000 + tp);
        QVERIFY(f.main->frameGeometry().height() * tp < 4000 + tp);
    }

    void enablingFollowsConnectedWindows()
    {
        MainFixture f(dir());
        f.main->InitializeMainWindow();
        frmMain& m = *f.main;
        frmDocument* first = m.activeDocument();
        frmDocument* second = m.OpenBrowserWindow();
        checkGuarded(m, false);
        QCOMPARE(first->tag(), QStringLiteral(" 1"));
        QCOMPARE(second->tag(), QStringLiteral(" 2"));
        QCOMPARE(m.values().OpenDocumentCount, 2);

        markConnected(m, first);
        checkGuarded(m, true);
        markConnected(m, second);

        first->parentWidget()->close();
        QCoreApplication::processEvents();
        QCOMPARE(m.values().ConnectedDocumentCount, 1);
        QCOMPARE(m.values().OpenDocumentCount, 1);
        checkGuarded(m, true);
        // The second window is still found under its own tag.
        QVERIFY(!m.values().OpenDocuments.contains(QStringLiteral(" 1")));
        QCOMPARE(m.values().OpenDocuments.value(QStringLiteral(" 2")).data(), second);

        second->parentWidget()->close();
        QCoreApplication::processEvents();
        QCOMPARE(m.values().ConnectedDocumentCount, 0);
        QCOMPARE(m.values().OpenDocumentCount, 0);
        checkGuarded(m, false);

        // Numbers are never reused.
        QCOMPARE(m.OpenBrowserWindow()->tag(), QStringLiteral(" 3"));
    }

    void newBrowserWindow()
    {
        MainFixture f(dir());
        f.main->values().MouseHotTracking = 1;
        f.main->show();
        frmDocument* doc = f.main->OpenBrowserWindow();
        QCOMPARE(doc->windowTitle(), QStringLiteral("Not Connected"));
        QCOMPARE(doc->getModuleName(), QStringLiteral("frmDocument"));
        QVERIFY(!doc->isConnected());
        QCOMPARE(doc->tvDB().Count(), 2);
        TreeNode* root = doc->tvDB().Find(QStringLiteral("R"));
        QVERIFY(root);
        QCOMPARE(root->Text(), QStringLiteral("Server"));
        QCOMPARE(root->Image(), 1);
        TreeNode* placeholder = doc->tvDB().Find(QStringLiteral("D1"));
        QVERIFY(placeholder && placeholder->Parent() == root);
        QCOMPARE(placeholder->Text(), QStringLiteral("<No Connection>"));
        QCOMPARE(placeholder->Image(), 2);
        QVERIFY(doc->tvDB().HotTracking());
        QStringList def, data;
        for (int i = 0; i < doc->lvTblDef().columnCount(); ++i)
            def << doc->lvTblDef().caption(i);
        for (int i = 0; i < doc->lvTblData().columnCount(); ++i)
            data << doc->lvTblData().caption(i);
        QCOMPARE(def, (QStringList{"Name", "Data Type", "Nullable", "Foreign"}));
        QCOMPARE(data, (QStringList{"Column1", "Column2", "Column3"}));
        QCOMPARE(doc->lblTitle(0)->text(), QStringLiteral("Databases"));
        QCOMPARE(doc->lblTitle(1)->text(), QStringLiteral("Table Definition:"));
        QCOMPARE(doc->lblTitle(2)->text(), QStringLiteral("Sample Data"));
        // Three quarters of the main window's width and half its height, both with their frames.
        const QWidget* frame = doc->parentWidget();
        QVERIFY(qAbs(frame->width() - f.main->frameGeometry().width() * 3 / 4) <= 1);
        QVERIFY(qAbs(frame->height() - f.main->frameGeometry().height() / 2) <= 1);
    }

    // The toolbar's top is taken in the main window's client area, below the menu bar: a new
    // browser window opens 50 twips from it, not a menu bar's height lower.
    void newBrowserWindowPlace()
    {
        MainFixture f(dir());
        storePlacement(f.store);
        f.main->InitializeMainWindow();
        QVERIFY(!f.main->isMaximized());
        const double tp = f.main->twipsPerPixelX();
        const QMdiSubWindow* sub = f.main->mdiArea()->currentSubWindow();
        QVERIFY(sub);
        QCOMPARE(f.main->toolBar()->y(), f.main->menuBar()->geometry().bottom() + 1);
        QCOMPARE(sub->pos(), QPoint(qRound(50 / tp), qRound(50 / tp)));
    }

    // A real browser window made smaller than 3000 by 3000 twips grows back, frame included.
    void browserWindowGrowsBack_data()
    {
        QTest::addColumn<QSize>("shrunk");
        QTest::newRow("both") << QSize(40, 30);
        QTest::newRow("narrow") << QSize(40, 400);
        QTest::newRow("low") << QSize(400, 30);
    }
    void browserWindowGrowsBack()
    {
        QFETCH(QSize, shrunk);
        MainFixture f(dir());
        storePlacement(f.store);
        f.main->InitializeMainWindow();
        frmDocument* doc = f.main->activeDocument();
        QMdiSubWindow* sub = f.main->mdiArea()->currentSubWindow();
        QVERIFY(doc && sub && sub->widget() == doc);
        sub->resize(shrunk);
        QApplication::processEvents();
        const double tp = kelvaro::Twips::perPixel(doc->logicalDpiX());
        const int smallest = qRound(3000 / tp);
        QCOMPARE(sub->width(), qMax(shrunk.width(), smallest));
        QCOMPARE(sub->height(), qMax(shrunk.height(), smallest));
        // The panes fit the inside the frame leaves.
        QVERIFY(doc->width() < sub->width());
        QVERIFY(doc->height() < sub->height());
    }

    // Right clicks on the toolbar and the menu bar open no menu of their own: it could hide the
    // toolbar while View > Toolbar stays checked.
    void noToolbarMenuOfItsOwn_data()
    {
        QTest::addColumn<bool>("onMenuBar");
        QTest::newRow("toolbar") << false;
        QTest::newRow("menu bar") << true;
    }
    void noToolbarMenuOfItsOwn()
    {
        QFETCH(bool, onMenuBar);
        MainFixture f(dir());
        f.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
        QWidget* target = onMenuBar ? static_cast<QWidget*>(f.main->menuBar()) : f.main->toolBar();
        // Away from the buttons and the menus.
        const QPoint at(target->width() - 3, target->height() / 2);
        bool menuShown = false;
        QTimer::singleShot(200, f.main.get(), [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuShown = true;
                popup->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QTest::qWait(300);
        QVERIFY(!menuShown);
        QVERIFY(f.main->toolBar()->isVisible());
        QVERIFY(f.main->mnuViewToolbar->isChecked());
    }

    void compareAndQueryWithoutWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("compare") << "compare";
        QTest::newRow("query") << "query";
    }
    void compareAndQueryWithoutWindow()
    {
        QFETCH(QString, command);
        MainFixture f(dir());
        if (command == QLatin1String("compare"))
            f.main->Compare();
        else
            f.main->Query();
        QCOMPARE(f.sink.requests.size(), 1);
        QCOMPARE(f.sink.requests[0].text, QStringLiteral("Failure to find a server connection.  Please make "
                                                         "sure that there is at least one active connection."));
        QCOMPARE(f.sink.requests[0].icon, MessageIcon::Exclamation);
        QVERIFY(f.sink.requests[0].title.isEmpty());
    }

    void queryOnWindowWithoutServer()
    {
        MainFixture f(dir());
        f.main->show();
        frmDocument* doc = f.main->OpenBrowserWindow();
        doc->DBConn = std::make_shared<DBConnection>();
        f.main->Query();
        QCOMPARE(f.sink.requests.size(), 1);
        QCOMPARE(f.sink.requests[0].text,
                 QStringLiteral("The active form is not connected to the database server.  Please select another "
                                "form that have a server connection or click on 'Connect' to connect to a "
                                "server.     "));
    }

    void connectCaptions_data()
    {
        QTest::addColumn<bool>("dsn");
        QTest::addColumn<QString>("caption");
        QTest::newRow("direct") << false << "Connected to ALPHA";
        QTest::newRow("data source") << true << "Connected to ALPHA (through ODBC)";
    }
    void connectCaptions()
    {
        QFETCH(bool, dsn);
        QFETCH(QString, caption);
        MainFixture f(dir());
        f.main->show();
        // The login step gives the window a connection object, as the login dialog does on success.
        f.main->setLoginRunner([dsn](frmMain& m) {
            m.values().LoginCancelled = false;
            auto conn = std::make_shared<DBConnection>();
            conn->setServer(QStringLiteral("ALPHA"));
            conn->setDSN(dsn);
            m.activeDocument()->DBConn = conn;
        });
        f.main->NewConnection();
        QCOMPARE(f.main->activeDocument()->windowTitle(), caption);
    }

    void loginStepFailureIsReported()
    {
        MainFixture f(dir());
        f.main->show();
        f.main->setLoginRunner([](frmMain&) {
            throw DbError(ErrorInfo{ErrorCode::Unspecified, QStringLiteral("Link down.")}, {});
        });
        f.main->NewConnection();
        QCOMPARE(f.sink.requests.size(), 1);
        QCOMPARE(f.sink.requests[0].text,
                 QStringLiteral("Error: -2147467259.\r\nLink down.\r\n\r\nPlease make sure that the Server Name has "
                                "been entered correctly and the SQL Server has started successfully.\r\n\r\n"
                                "Debug Information: Error occured in subroutine ShowConnectionForm of module "
                                "frmMain.     \r\n\r\n"));
        QCOMPARE(f.main->activeDocument()->windowTitle(), QStringLiteral("Not Connected"));
    }

    void cancelledLoginKeepsCaption()
    {
        MainFixture f(dir());
        f.main->show();
        f.main->setLoginRunner([](frmMain& m) { m.values().LoginCancelled = true; });
        f.main->NewConnection();
        QCOMPARE(f.main->values().OpenDocumentCount, 1);
        QCOMPARE(f.main->activeDocument()->windowTitle(), QStringLiteral("Not Connected"));
    }

    void connectClearsListsOfActiveWindow()
    {
        MainFixture f(dir());
        f.main->show();
        frmDocument* doc = f.main->OpenBrowserWindow();
        doc->lvTblDef().addRow(QStringLiteral("id"));
        doc->lvTblData().addRow(QStringLiteral("1"));
        int logins = 0;
        f.main->setLoginRunner([&logins](frmMain& m) {
            ++logins;
            m.values().LoginCancelled = true;
        });
        f.main->Connect();
        QCOMPARE(logins, 1);
        QCOMPARE(doc->lvTblDef().rowCount(), 0);
        QCOMPARE(doc->lvTblData().rowCount(), 0);
        QCOMPARE(doc->lvTblDef().columnCount(), 4);
        QCOMPARE(f.main->values().OpenDocumentCount, 1);
    }

    void toolbarLabels()
    {
        MainFixture f(dir());
        f.store.WriteSetting(QStringLiteral("ToolBarCaption"), QStringLiteral("0"));
        f.main->InitializeMainWindow();
        QVERIFY(!f.main->mnuViewToolbarLabels->isChecked());
        for (QAction* a : f.main->toolbarButtons())
            QVERIFY(a->text().isEmpty());
        // The tooltips stay when the captions go.
        QCOMPARE(f.main->toolbarButton(QStringLiteral("New"))->toolTip(), QStringLiteral("Open a new connection"));
        f.main->ShowToolbarLabels();
        QCOMPARE(f.main->toolbarButton(QStringLiteral("CenterChild"))->text(), QStringLiteral("Center"));
        QCOMPARE(f.main->toolbarButton(QStringLiteral("Separator3"))->text(), QString());
    }

    void toolbarVisibilityNotStoredLabelsAre()
    {
        MainFixture f(dir());
        f.main->InitializeMainWindow();
        f.main->mnuViewToolbar->trigger();
        f.main->mnuViewStatusBar->trigger();
        f.main->mnuViewToolbarLabels->trigger();
        QVERIFY(!f.main->toolBar()->isVisible());
        f.main->close();
        f.restart();
        f.main->InitializeMainWindow();
        QVERIFY(f.main->toolBar()->isVisible());
        QVERIFY(f.main->statusBar()->isVisible());
        QVERIFY(f.main->mnuViewToolbar->isChecked());
        QVERIFY(!f.main->mnuViewToolbarLabels->isChecked());
        QCOMPARE(f.main->toolbarButton(QStringLiteral("New"))->text(), QString());
    }

    void optionsDialogLoads()
    {
        MainFixture f(dir());
        f.main->values().NumberRecShow = 120;
        f.main->values().MouseClickOption = 1;
        f.main->values().MouseHotTracking = 0;
        frmOption dlg(*f.main);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Kelvaroscan Options"));
        QCOMPARE(dlg.txtNumShow->text(), QStringLiteral("120"));
        QVERIFY(dlg.chkMouseSelectSingle->isChecked());
        QVERIFY(!dlg.chkMouseHotTracking->isChecked());
        QCOMPARE(dlg.tsOptions->tabText(0), QStringLiteral("Sample Data"));
        QCOMPARE(dlg.tsOptions->tabText(1), QStringLiteral("Mouse"));
        dlg.show();
        QVERIFY(dlg.fmeOptions[0]->isVisible());
        QVERIFY(!dlg.fmeOptions[1]->isVisible());
        QCOMPARE(dlg.currentPage(), 0);
        dlg.tsOptions->setCurrentIndex(1);
        QVERIFY(!dlg.fmeOptions[0]->isVisible());
        QVERIFY(dlg.fmeOptions[1]->isVisible());
        QVERIFY(dlg.Label1->text().contains(QStringLiteral("Waring: Setting this to 0")));
        QVERIFY(dlg.cmdOK->isDefault());
        QVERIFY(f.sink.requests.isEmpty());
    }

    void optionsNumericCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("warned");
        QTest::newRow("letter") << "12a" << true;
        QTest::newRow("cleared") << "" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("number") << "250" << false;
    }
    void optionsNumericCheck()
    {
        QFETCH(QString, typed);
        QFETCH(bool, warned);
        MainFixture f(dir());
        frmOption dlg(*f.main);
        dlg.show();
        dlg.txtNumShow->setText(typed);
        QCOMPARE(f.sink.requests.size(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(f.sink.requests[0].text, QStringLiteral("Please enter numeric data     "));
            QCOMPARE(f.sink.requests[0].icon, MessageIcon::Exclamation);
            QCOMPARE(dlg.txtNumShow->selectedText(), typed);
        }
    }

    void optionsApply_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");
        QTest::newRow("whole") << "75" << 75;
        QTest::newRow("all rows") << "0" << 0;
        QTest::newRow("half down to even") << "10.5" << 10;
        QTest::newRow("half up to even") << "11.5" << 12;
        QTest::newRow("not a number keeps the value") << "abc" << 50;
        QTest::newRow("negative keeps the value") << "-5" << 50;
    }
    void optionsApply()
    {
        QFETCH(QString, typed);
        QFETCH(int, expected);
        MainFixture f(dir());
        frmOption dlg(*f.main);
        dlg.txtNumShow->setText(typed);
        dlg.chkMouseSelectSingle->setChecked(true);
        dlg.cmdApply_Click();
        QCOMPARE(f.main->values().NumberRecShow, expected);
        // A row count that is not a number, or a negative one, stops Apply before the other options.
        const bool stopped = typed == QLatin1String("abc") || typed == QLatin1String("-5");
        QCOMPARE(f.main->values().MouseClickOption, qint16(stopped ? 0 : 1));
    }

    // OK applies and closes; a row count that is no number leaves it and the options after it.
    void optionsOk_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("clickOption");
        QTest::newRow("number") << "120" << 120 << 1;
        QTest::newRow("all rows") << "0" << 0 << 1;
        QTest::newRow("not a number") << "12a" << 50 << 0;
        QTest::newRow("empty") << "" << 50 << 0;
    }
    void optionsOk()
    {
        QFETCH(QString, typed);
        QFETCH(int, rows);
        QFETCH(int, clickOption);
        MainFixture f(dir());
        f.main->values().NumberRecShow = 50;
        frmOption dlg(*f.main);
        dlg.show();
        dlg.txtNumShow->setText(typed);
        dlg.chkMouseSelectSingle->setChecked(true);
        dlg.cmdOK->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(f.main->values().NumberRecShow, rows);
        QCOMPARE(f.main->values().MouseClickOption, qint16(clickOption));
    }

    void optionsApplyThenCancel()
    {
        MainFixture f(dir());
        f.main->show();
        frmDocument* older = f.main->OpenBrowserWindow();
        frmDocument* active = f.main->OpenBrowserWindow();
        QVERIFY(f.main->activeDocument() == active);
        frmOption dlg(*f.main);
        dlg.txtNumShow->setText(QStringLiteral("20"));
        dlg.chkMouseHotTracking->setChecked(true);
        dlg.cmdApply_Click();
        dlg.txtNumShow->setText(QStringLiteral("30"));
        dlg.chkMouseSelectSingle->setChecked(true);
        dlg.cmdCancel_Click();
        QCOMPARE(f.main->values().NumberRecShow, 20);
        QCOMPARE(f.main->values().MouseClickOption, qint16(0));
        QCOMPARE(f.main->values().MouseHotTracking, qint16(1));
        QCOMPARE(dlg.txtNumShow->text(), QStringLiteral("20"));
        QVERIFY(!dlg.chkMouseSelectSingle->isChecked());
        // Only the active window's tree follows at once; new windows take the option.
        QVERIFY(active->tvDB().HotTracking());
        QVERIFY(!older->tvDB().HotTracking());
        QVERIFY(f.main->OpenBrowserWindow()->tvDB().HotTracking());
    }

    void messageBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<int>("shownIcon");
        QTest::newRow("markup in a file name stays text")
            << "<b>/tmp/x</b> already exists.  \r\nDo you want to replace it?     \r\n"
            << int(MessageIcon::Exclamation) << QString() << "SQL Server Kelvaroscan" << int(QMessageBox::Warning);
        QTest::newRow("error box title, no icon")
            << "<i>Error</i>" << int(MessageIcon::None) << "SQL Server Kelvaroscan - Error!"
            << "SQL Server Kelvaroscan - Error!" << int(QMessageBox::NoIcon);
    }
    void messageBox()
    {
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QString, shownTitle);
        QFETCH(int, shownIcon);
        QWidget owner;
        QtMessageSink sink(&owner);
        MessageRequest request;
        request.text = text;
        request.icon = MessageIcon(icon);
        request.title = title;
        QString seenTitle;
        int seenIcon = -1;
        Qt::TextFormat seenFormat = Qt::AutoText;
        QString seenText;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    seenTitle = box->windowTitle();
                    seenIcon = int(box->icon());
                    seenFormat = box->textFormat();
                    seenText = box->text();
                    box->accept();
                }
            }
        });
        QCOMPARE(sink.show(request), MessageAnswer::Ok);
        QCOMPARE(seenTitle, shownTitle);
        QCOMPARE(seenIcon, shownIcon);
        QCOMPARE(seenText, text);
        QCOMPARE(seenFormat, Qt::PlainText);
    }

    void aboutBox()
    {
        frmAbout about(nullptr);
        QCOMPARE(about.windowTitle(), QStringLiteral("About SQL Server Kelvaroscan"));
        QCOMPARE(about.Frame1->title(), QStringLiteral(" About Kelvaroscan "));
        QCOMPARE(about.Label1->text(), QStringLiteral("SQL Server Kelvaroscan.  For working with Microsoft SQL Server."));
        QCOMPARE(about.lblCopyRight->text(), QStringLiteral("Version 1.3.05.  ") + frmAbout::rightsNotice());
        QVERIFY(about.isModal());
        QVERIFY(about.cmdOK->isDefault());
        QVERIFY(!about.Picture1->pixmap().isNull());
        about.show();
        about.cmdOK->click();
        QVERIFY(!about.isVisible());
    }
};

QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
