// The database tree read in batches of many databases against the tree read one database at a
// time: the same nodes, keys, texts, pictures, tags and tooltips, and the same messages, on every
// fixture server and for every login each fixture creates (so with the databases a login may
// not enter, and a login that may enter none), at several batch sizes; and with a table or
// object list that fails.
#include "catalog_support.h"
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/odbc/ConnectionString.h"
#include "support/FailingStatementProxy.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using kelvaro::DBConnection;
using kelvaro::TreeNode;
using kelvaro::TreeNodes;
using kelvaro::test::RecordingSink;

namespace {

QStringList nodesOf(const TreeNodes& tree)
{
    QStringList out;
    std::function<void(const TreeNode*)> walk = [&](const TreeNode* n) {
        out << (n->Parent() ? n->Parent()->Key() : QString()) + QLatin1Char('/') + n->Key()
                   + QLatin1Char(':') + n->Text() + QLatin1Char(':') + QString::number(n->Image())
                   + QLatin1Char(':') + n->Tag() + QLatin1Char(':') + n->ToolTipText();
        for (int i = 0; i < n->Children(); ++i)
            walk(n->Child(i));
    };
    for (int i = 0; i < tree.TopLevelCount(); ++i)
        walk(tree.TopLevel(i));
    return out;
}

struct Filled {
    bool ok = false;
    QStringList nodes;
    QStringList messages;
};

Filled fill(const QString& address, const QString& connectionString, int perBatch)
{
    DBConnection conn;
    conn.setServer(address);
    conn.setConnectionString(connectionString);
    conn.setTreeBatchDatabases(perBatch);
    TreeNodes tree;
    RecordingSink sink;
    Filled out;
    out.ok = conn.FillTvDB(tree, sink);
    out.nodes = nodesOf(tree);
    out.messages = sink.texts();
    return out;
}

} // namespace

class TestCatalogTreeBatch : public QObject {
    Q_OBJECT
private slots:
    void sameTree_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        static const QRegularExpression login(
            QStringLiteral("^CREATE LOGIN (\\w+) WITH PASSWORD = '((?:[^']|'')*)'"),
            QRegularExpression::MultilineOption);
        for (const QString& dir :
             {QStringLiteral(KELVARO_SOURCE_DIR "/testserver/fixtures"),
              QStringLiteral(KELVARO_SOURCE_DIR "/tests/integration/fixtures")}) {
            for (const QFileInfo& file :
                 QDir(dir).entryInfoList({QStringLiteral("*.sql")}, QDir::Files)) {
                QFile script(file.filePath());
                QVERIFY(script.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(script.readAll());
                auto it = login.globalMatch(text);
                while (it.hasNext()) {
                    const auto m = it.next();
                    const QString password =
                        m.captured(2).replace(QStringLiteral("''"), QStringLiteral("'"));
                    QTest::addRow("%s %s", qPrintable(file.baseName()), qPrintable(m.captured(1)))
                        << file.baseName() << m.captured(1) << password;
                }
            }
        }
    }

    void sameTree()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QVERIFY2(kelvaro::test::serverPort(fixture) > 0,
                 qPrintable(kelvaro::test::missingServer(fixture)));
        const QString address = kelvaro::test::serverAddress(fixture);
        const QString connection = kelvaro::test::connectionString(fixture, user, password);
        const Filled alone = fill(address, connection, 0);
        QVERIFY(alone.nodes.size() >= 1);
        for (const int perBatch : {1, 2, 64}) {
            const Filled batched = fill(address, connection, perBatch);
            QCOMPARE(batched.ok, alone.ok);
            QCOMPARE(batched.nodes, alone.nodes);
            QCOMPARE(batched.messages, alone.messages);
        }
    }

    // A database's table list or object list that fails, ending its batch or only itself: the
    // batched tree still shows each database as it shows alone.
    void failingList_data()
    {
        using Failure = kelvaro::test::FailingStatementProxy::Failure;
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<int>("failure");
        for (const char* fixture : {"catalog_objects", "catalog_tree"}) {
            QTest::addRow("%s objects, batch ends", fixture)
                << fixture << "'V'" << int(Failure::BatchAborting);
            QTest::addRow("%s objects, statement only", fixture)
                << fixture << "'V'" << int(Failure::StatementOnly);
            QTest::addRow("%s tables, batch ends", fixture)
                << fixture << "'U'" << int(Failure::BatchAborting);
            QTest::addRow("%s tables, statement only", fixture)
                << fixture << "'U'" << int(Failure::StatementOnly);
        }
    }

    void failingList()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, literal);
        QFETCH(int, failure);
        QVERIFY2(kelvaro::test::serverPort(fixture) > 0,
                 qPrintable(kelvaro::test::missingServer(fixture)));
        kelvaro::test::FailingStatementProxy proxy(
            kelvaro::test::serverPort(fixture), QStringLiteral("SELECT Name, "), literal,
            kelvaro::test::FailingStatementProxy::Failure(failure));
        QVERIFY(proxy.port() > 0);
        const QString address = QStringLiteral("127.0.0.1,") + QString::number(proxy.port());
        const QString connection = kelvaro::ConnectionString::forServer(
            address, QStringLiteral("browser"), QStringLiteral("secret"));
        const Filled alone = fill(address, connection, 0);
        QVERIFY(proxy.rewrites() > 0);
        QVERIFY(alone.nodes.size() > 1);
        for (const int perBatch : {1, 3, 64}) {
            const Filled batched = fill(address, connection, perBatch);
            QCOMPARE(batched.ok, alone.ok);
            QCOMPARE(batched.nodes, alone.nodes);
            QCOMPARE(batched.messages, alone.messages);
        }
    }
};

QTEST_GUILESS_MAIN(TestCatalogTreeBatch)
#include "tst_catalog_tree_batch.moc"
