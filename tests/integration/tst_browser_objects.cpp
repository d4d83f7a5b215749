// kelvaro-servers: objects2000 objects2019
// kelvaro-link: kelvaro_ui
// The browser's views, procedures, functions and triggers on both server versions: a group node
// per kind after the tables, objects by name with owner.name as the tooltip outside dbo, and
// what a click shows: a view as a table, any other object's text in the definition pane,
// coloured, an encrypted one as "<Encrypted>", a long one whole.
// With KELVARO_SCREENSHOTS set to a folder, the windows are also saved there as pictures.
#include "core/browser/ItemList.h"
#include "core/browser/TreeNodes.h"
#include "core/browser/TreeNodesModel.h"
#include "core/catalog/DBConnection.h"
#include "core/catalog/TreeImage.h"
#include "support/MainWindowFixture.h"
#include "support/TestServer.h"
#include "ui/browser/DefinitionView.h"
#include "ui/browser/SqlHighlighter.h"

#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeView>
#include <QtTest>

using namespace kelvaro;
using Fixture = kelvaro::test::MainWindowFixture<>;

namespace {

QStringList childTexts(const TreeNode& node)
{
    QStringList out;
    for (int i = 0; i < node.Children(); ++i)
        out << node.Child(i)->Text();
    return out;
}

const TreeNode* child(const TreeNode& node, const QString& text)
{
    for (int i = 0; i < node.Children(); ++i)
        if (node.Child(i)->Text() == text)
            return node.Child(i);
    return nullptr;
}

QModelIndex indexOf(const QAbstractItemModel& model, const QModelIndex& parent,
                    const TreeNode& node)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (model.data(index, TreeNodesModel::KeyRole).toString() == node.Key())
            return index;
        const QModelIndex inner = indexOf(model, index, node);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// The browser window maximised, so the picture shows what the user would look at.
void picture(QWidget* w, QWidget* child, const QString& name)
{
    const QByteArray dir = qgetenv("KELVARO_SCREENSHOTS");
    if (dir.isEmpty() || !w)
        return;
    child->parentWidget()->showMaximized();
    QCoreApplication::processEvents();
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The formats the highlighter gave the block holding `text`, as "italic", "bold" marks.
QStringList formatsAt(const QTextDocument& document, const QString& text)
{
    QStringList out;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        const qsizetype at = block.text().indexOf(text);
        if (at < 0)
            continue;
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (range.start <= at && at < range.start + range.length)
                out << (range.format.fontItalic() ? QStringLiteral("italic") : QString())
                           + (range.format.fontWeight() == QFont::Bold ? QStringLiteral("bold")
                                                                       : QString());
        break;
    }
    return out;
}

} // namespace

class TestBrowserObjects : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void groupsFollowTheTables_data();
    void groupsFollowTheTables();
    void clickShows_data();
    void clickShows();

private:
    void open(const QString& server);
    const TreeNode* objectNode(const QString& database, const QString& group,
                               const QString& name) const;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Fixture> m_f;
};

void TestBrowserObjects::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_f = std::make_unique<Fixture>(m_dir->path());
    m_f->main.resize(1200, 800);
}

void TestBrowserObjects::cleanup()
{
    m_f.reset();
    m_dir.reset();
}

void TestBrowserObjects::open(const QString& server)
{
    QVERIFY2(test::serverPort(server) > 0, qPrintable(test::missingServer(server)));
    auto conn = std::make_shared<DBConnection>();
    conn->setConnectionString(test::connectionString(server, QStringLiteral("sa"), QString()));
    conn->setServer(QStringLiteral("OBJSRV"));
    m_f->doc->DBConn = conn;
    QVERIFY(m_f->doc->DBConn->FillTvDB(m_f->doc->tvDB(), m_f->sink));
    QVERIFY(m_f->sink.requests.isEmpty());
}

const TreeNode* TestBrowserObjects::objectNode(const QString& database, const QString& group,
                                               const QString& name) const
{
    const TreeNode* db = m_f->doc->tvDB().Find(database);
    const TreeNode* g = db ? child(*db, group) : nullptr;
    return g ? child(*g, name) : nullptr;
}

void TestBrowserObjects::groupsFollowTheTables_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("owner");
    QTest::newRow("2000") << "objects2000"
                          << "clerk";
    QTest::newRow("2019") << "objects2019"
                          << "Sales";
}

// The table stays first and as it was; each kind a database has gets its group, in kind order,
// each object its own picture; another owner's object has owner.name as its tooltip.
void TestBrowserObjects::groupsFollowTheTables()
{
    QFETCH(QString, server);
    QFETCH(QString, owner);
    open(server);
    const TreeNode* a = m_f->doc->tvDB().Find(QStringLiteral("ObjA"));
    QVERIFY(a);
    QCOMPARE(childTexts(*a),
             QStringList({"Items", "Views", "Procedures", "Functions", "Triggers"}));
    QCOMPARE(a->Child(0)->Key(), QStringLiteral("ObjAItems"));
    QCOMPARE(a->Child(0)->Image(), TreeImage::Table);
    QCOMPARE(childTexts(*child(*a, "Procedures")),
             QStringList({"pComment", "pLayout", "pLiteral", "pLong", "pOnlyA", "pOwn", "pSame",
                          "pSecret"}));
    const int images[] = {TreeImage::View, TreeImage::Procedure, TreeImage::Function,
                          TreeImage::Trigger};
    for (int g = 1; g <= 4; ++g) {
        const TreeNode* group = a->Child(g);
        QCOMPARE(group->Image(), TreeImage::Folder);
        QCOMPARE(frmDocument::classifyNode(*group), frmDocument::NodeKind::ObjectGroup);
        for (int i = 0; i < group->Children(); ++i) {
            QCOMPARE(group->Child(i)->Image(), images[g - 1]);
            QCOMPARE(frmDocument::classifyNode(*group->Child(i)), frmDocument::NodeKind::Object);
        }
    }
    const TreeNode* own =
        objectNode(QStringLiteral("ObjA"), QStringLiteral("Procedures"), QStringLiteral("pOwn"));
    QCOMPARE(own->Tag(), owner);
    QCOMPARE(own->ToolTipText(), owner + QStringLiteral(".pOwn"));
    QCOMPARE(
        objectNode(QStringLiteral("ObjA"), QStringLiteral("Procedures"), QStringLiteral("pSame"))
            ->ToolTipText(),
        QString());
    // ObjB has pOnlyB where ObjA has pOnlyA.
    QVERIFY(
        objectNode(QStringLiteral("ObjB"), QStringLiteral("Procedures"), QStringLiteral("pOnlyB")));
    QVERIFY(!objectNode(QStringLiteral("ObjB"), QStringLiteral("Procedures"),
                        QStringLiteral("pOnlyA")));
    m_f->doc->tvDBView()->expandAll();
    picture(&m_f->main, m_f->doc, QStringLiteral("objects-tree-") + server);
}

void TestBrowserObjects::clickShows_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("textStart"); // empty: the column list shows
    for (const char* server : {"objects2000", "objects2019"}) {
        const QString s = QString::fromLatin1(server);
        QTest::addRow("%s view", server) << s << "ObjA"
                                         << "Views"
                                         << "vItems"
                                         << "Table Definition: vItems"
                                         << "";
        QTest::addRow("%s procedure", server)
            << s << "ObjB"
            << "Procedures"
            << "pLayout"
            << "Procedure Definition: pLayout"
            << "create procedure [dbo].[pLayout]\n    @code varchar(10)\nas";
        QTest::addRow("%s commented", server)
            << s << "ObjB"
            << "Procedures"
            << "pComment"
            << "Procedure Definition: pComment"
            << "CREATE PROCEDURE dbo.pComment AS\n-- both columns";
        QTest::addRow("%s encrypted", server) << s << "ObjA"
                                              << "Procedures"
                                              << "pSecret"
                                              << "Procedure Definition: pSecret"
                                              << "<Encrypted>";
        QTest::addRow("%s function", server)
            << s << "ObjB"
            << "Functions"
            << "fnPrice"
            << "Function Definition: fnPrice"
            << "CREATE FUNCTION dbo.fnPrice (@Code varchar(10)) RETURNS money AS\nBEGIN";
        QTest::addRow("%s trigger", server) << s << "ObjA"
                                            << "Triggers"
                                            << "trItems"
                                            << "Trigger Definition: trItems"
                                            << "CREATE TRIGGER trItems ON Items FOR INSERT AS";
        QTest::addRow("%s long", server) << s << "ObjA"
                                         << "Procedures"
                                         << "pLong"
                                         << "Procedure Definition: pLong"
                                         << "CREATE PROCEDURE dbo.pLong AS\nSELECT 0 AS n0";
    }
}

void TestBrowserObjects::clickShows()
{
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, textStart);
    open(server);
    const TreeNode* node = objectNode(database, group, name);
    QVERIFY(node);
    m_f->main.values().MouseClickOption = 1;
    const QAbstractItemModel& model = *m_f->doc->tvDBView()->model();
    const QModelIndex index = indexOf(model, QModelIndex(), *node);
    QVERIFY(index.isValid());
    m_f->doc->tvDBView()->setCurrentIndex(index);
    m_f->doc->tvDB_Click();
    QVERIFY2(m_f->sink.requests.isEmpty(), qPrintable(m_f->sink.requests.value(0).text));
    QCOMPARE(m_f->doc->lblTitle(0)->text(), QStringLiteral("Database: ") + database);
    QCOMPARE(m_f->doc->lblTitle(1)->text(), title);
    DefinitionView* text = m_f->doc->txtDefinition();
    if (textStart.isEmpty()) {
        QVERIFY(!text->isVisible());
        QVERIFY(m_f->doc->lvTblDefView()->isVisible());
        QCOMPARE(m_f->doc->lvTblDef().text(0), QStringLiteral("Code"));
        QCOMPARE(m_f->doc->lvTblDef().text(1), QStringLiteral("Price"));
        // Its rows are the view's: ObjA's Items has A1 at 10 and B2 at 0, the view only A1.
        QCOMPARE(m_f->doc->lvTblData().rowCount(), 1);
        QCOMPARE(m_f->doc->lvTblData().text(0), QStringLiteral("A1"));
        QCOMPARE(m_f->doc->lblTitle(2)->text(), QStringLiteral("Table: vItems.  Total rows:  1.  Selected rows:  1"));
        return;
    }
    QVERIFY(text->isVisible());
    QVERIFY(!m_f->doc->lvTblDefView()->isVisible());
    QVERIFY(text->isReadOnly());
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QVERIFY2(text->toPlainText().startsWith(textStart), qPrintable(text->toPlainText().left(200)));
    if (name == QLatin1String("pLong")) {
        // Joined from its syscomments rows: every line there, none cut.
        QVERIFY(text->toPlainText().size() > 4000);
        QVERIFY2(text->toPlainText().trimmed().endsWith(QStringLiteral(
                     "SELECT 119 AS n119, 'padding text to make the procedure long' AS pad")),
                 qPrintable(text->toPlainText().right(200)));
        QCOMPARE(text->toPlainText().count(QStringLiteral("'padding text")), 120);
    }
    if (name == QLatin1String("pComment")) {
        QCOMPARE(formatsAt(*text->document(), QStringLiteral("-- both columns")),
                 QStringList({"italic"}));
        QCOMPARE(formatsAt(*text->document(), QStringLiteral("CREATE")), QStringList({"bold"}));
        picture(&m_f->main, m_f->doc, QStringLiteral("objects-definition-") + server);
    }
    // Selectable and copyable: select all, copy.
    text->selectAll();
    text->copy();
    QCOMPARE(text->textCursor().selectedText().size(), text->toPlainText().size());
    // A table chosen again brings the column list back.
    const TreeNode* items = child(*m_f->doc->tvDB().Find(database), QStringLiteral("Items"));
    m_f->doc->tvDBView()->setCurrentIndex(indexOf(model, QModelIndex(), *items));
    m_f->doc->tvDB_Click();
    QVERIFY(!text->isVisible());
    QVERIFY(m_f->doc->lvTblDefView()->isVisible());
    QCOMPARE(m_f->doc->lblTitle(1)->text(), QStringLiteral("Table Definition: Items"));
}

QTEST_MAIN(TestBrowserObjects)
#include "tst_browser_objects.moc"
