// kelvaro-servers: none
// The generated databases of support/VariedSchema.h, loaded into the test server of each flavour,
// described through the real FreeTDS driver as SQL Server describes them: sp_columns per table
// and owner (TYPE_NAME, PRECISION, LENGTH, NULLABLE, in column order), the key columns in
// sysindexes/sysindexkeys and INDEX_COL, the foreign-key column pairs in sysforeignkeys. The
// expectations are the generator's, worked out from the documented rules.
#include "core/odbc/DbError.h"
#include "core/odbc/ConnectionString.h"
#include "core/odbc/OdbcConnection.h"
#include "core/odbc/OdbcStatement.h"
#include "core/odbc/SqlQuote.h"
#include "support/VariedSchema.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace kelvaro;
using test::VariedColumn;
using test::VariedDatabase;
using test::VariedTable;

namespace {

// One kelvaro-testserver of a flavour over a fixture file, on a free port.
class FixtureServer {
public:
    ~FixtureServer() { stop(); }

    bool start(const QString& fixture, int version)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral(KELVARO_BINARY_DIR "/testserver/kelvaro-testserver"),
                        {QStringLiteral("--fixture"), fixture, QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--version"), QString::number(version)});
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        while (m_process.waitForReadyRead(30000)) {
            out += m_process.readAllStandardOutput();
            const auto m = listening.match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return true;
            }
        }
        m_process.waitForFinished(5000);
        m_error = QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString address() const { return QStringLiteral("127.0.0.1,") + QString::number(m_port); }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// A name as sp_columns' LIKE pattern matches only itself.
QString likeLiteral(const QString& name)
{
    QString escaped;
    for (const QChar c : name) {
        if (c == QLatin1Char('_') || c == QLatin1Char('%') || c == QLatin1Char('['))
            escaped += QLatin1Char('[') + QString(c) + QLatin1Char(']');
        else
            escaped += c;
    }
    return quoteUnicodeLiteral(escaped);
}

QString objectLiteral(const VariedTable& t)
{
    return quoteUnicodeLiteral(quoteIdentifier(t.owner) + QLatin1Char('.') + quoteIdentifier(t.name));
}

QString where(const VariedTable& t)
{
    return t.owner + QLatin1Char('.') + t.name + QStringLiteral(": ");
}

QString keyText(const QString& name, const QStringList& columns)
{
    return (name.isEmpty() ? QStringLiteral("*") : name) + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
           + QLatin1Char(')');
}

void checkColumns(OdbcConnection& conn, const VariedTable& t, QStringList& faults)
{
    OdbcStatement st(conn);
    st.execute(QStringLiteral("sp_columns ") + likeLiteral(t.name) + QStringLiteral(", ") + likeLiteral(t.owner));
    int k = 0;
    while (st.fetch()) {
        if (k >= t.columns.size()) {
            faults << where(t) + QStringLiteral("an extra column ") + st.text(QStringLiteral("TABLE_OWNER"))
                          + QLatin1Char('.') + st.text(QStringLiteral("TABLE_NAME")) + QLatin1Char('.')
                          + st.text(QStringLiteral("COLUMN_NAME"));
            ++k;
            continue;
        }
        const VariedColumn& c = t.columns.at(k++);
        auto expect = [&](const char* field, const QString& want) {
            const QString got = st.text(QString::fromLatin1(field));
            if (got != want)
                faults << where(t) + c.name + QLatin1Char(' ') + c.typeSql + QStringLiteral(": ")
                              + QString::fromLatin1(field) + QStringLiteral(" is '") + got
                              + QStringLiteral("', SQL Server says '") + want + QLatin1Char('\'');
        };
        expect("TABLE_OWNER", t.owner);
        expect("TABLE_NAME", t.name);
        expect("COLUMN_NAME", c.name);
        expect("ORDINAL_POSITION", QString::number(k));
        if (c.typeNameDocumented)
            expect("TYPE_NAME", c.typeName);
        if (c.precisionDocumented)
            expect("PRECISION", QString::number(c.spPrecision));
        if (c.lengthDocumented)
            expect("LENGTH", QString::number(c.spLength));
        expect("NULLABLE", c.nullable ? QStringLiteral("1") : QStringLiteral("0"));
        expect("IS_NULLABLE", c.nullable ? QStringLiteral("YES") : QStringLiteral("NO"));
    }
    if (k < t.columns.size())
        faults << where(t) + QStringLiteral("%1 columns, SQL Server has %2").arg(k).arg(t.columns.size());
}

void checkKeys(OdbcConnection& conn, const VariedTable& t, QStringList& faults)
{
    const QString object = objectLiteral(t);
    OdbcStatement st(conn);
    st.execute(QStringLiteral("SELECT i.indid, i.status, i.name, k.keyno, c.name, INDEX_COL(") + object
               + QStringLiteral(", i.indid, k.keyno) FROM sysindexes AS i ")
               + QStringLiteral("INNER JOIN sysindexkeys AS k ON k.id = i.id AND k.indid = i.indid ")
               + QStringLiteral("INNER JOIN syscolumns AS c ON c.id = k.id AND c.colid = k.colid ")
               + QStringLiteral("WHERE i.id = OBJECT_ID(") + object
               + QStringLiteral(") AND (i.status & 0x1800) <> 0 ORDER BY i.indid, k.keyno"));
    QStringList primary;
    QStringList uniques;
    QString indid, name, status;
    QStringList columns;
    auto flush = [&] {
        if (columns.isEmpty())
            return;
        ((status.toLongLong() & 0x800) ? primary : uniques) << name + QStringLiteral(" (")
                                                                    + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
        columns.clear();
    };
    while (st.fetch()) {
        if (st.text(0) != indid)
            flush();
        indid = st.text(0);
        status = st.text(1);
        name = st.text(2);
        if (st.text(3).toInt() != columns.size() + 1)
            faults << where(t) + QStringLiteral("index %1 has keyno %2 after %3 keys").arg(indid, st.text(3)).arg(columns.size());
        columns << st.text(4);
        if (st.text(5) != st.text(4))
            faults << where(t) + QStringLiteral("INDEX_COL of index %1, key %2 is '%3', sysindexkeys names '%4'")
                                     .arg(indid, st.text(3), st.text(5), st.text(4));
    }
    flush();

    // Constraints the script left unnamed get the server's names: only their columns compare.
    QStringList wantPrimary;
    if (!t.primaryKey.columns.isEmpty())
        wantPrimary << keyText(t.primaryKey.name, t.primaryKey.columns);
    QStringList wantUniques;
    for (const test::VariedKey& u : t.uniques)
        wantUniques << keyText(u.name, u.columns);
    auto anonymise = [](QStringList got, const QStringList& want) {
        // A wanted "*" name matches any: replace the got name where the columns agree.
        for (QString& g : got) {
            const QString cols = g.mid(g.indexOf(QStringLiteral(" (")));
            if (want.contains(QStringLiteral("*") + cols))
                g = QStringLiteral("*") + cols;
        }
        got.sort();
        return got;
    };
    wantUniques.sort();
    const QStringList gotPrimary = anonymise(primary, wantPrimary);
    const QStringList gotUniques = anonymise(uniques, wantUniques);
    if (gotPrimary != wantPrimary)
        faults << where(t) + QStringLiteral("primary key ") + gotPrimary.join(QStringLiteral("; "))
                      + QStringLiteral(", generated ") + wantPrimary.join(QStringLiteral("; "));
    if (gotUniques != wantUniques)
        faults << where(t) + QStringLiteral("unique keys ") + gotUniques.join(QStringLiteral("; "))
                      + QStringLiteral(", generated ") + wantUniques.join(QStringLiteral("; "));
}

void checkForeignKeys(OdbcConnection& conn, const VariedTable& t, int version, QStringList& faults)
{
    const QString owner = version == 2019 ? QStringLiteral("SCHEMA_NAME") : QStringLiteral("USER_NAME");
    OdbcStatement st(conn);
    st.execute(QStringLiteral("SELECT f.constid, OBJECT_NAME(f.constid), f.keyno, fc.name, ") + owner
               + QStringLiteral("(r.uid), r.name, rc.name FROM sysforeignkeys AS f ")
               + QStringLiteral("INNER JOIN syscolumns AS fc ON fc.id = f.fkeyid AND fc.colid = f.fkey ")
               + QStringLiteral("INNER JOIN sysobjects AS r ON r.id = f.rkeyid ")
               + QStringLiteral("INNER JOIN syscolumns AS rc ON rc.id = f.rkeyid AND rc.colid = f.rkey ")
               + QStringLiteral("WHERE f.fkeyid = OBJECT_ID(") + objectLiteral(t)
               + QStringLiteral(") ORDER BY f.constid, f.keyno"));
    struct Got {
        QString name, refOwner, refTable;
        QStringList columns, refColumns;
    };
    QList<Got> got;
    QString constid;
    while (st.fetch()) {
        if (got.isEmpty() || st.text(0) != constid)
            got << Got{st.text(1), st.text(4), st.text(5), {}, {}};
        constid = st.text(0);
        if (st.text(2).toInt() != got.last().columns.size() + 1)
            faults << where(t) + QStringLiteral("foreign key %1 has keyno %2").arg(st.text(1), st.text(2));
        got.last().columns << st.text(3);
        got.last().refColumns << st.text(6);
    }
    auto text = [](const QString& name, const QString& refOwner, const QString& refTable, const QStringList& columns,
                   const QStringList& refColumns) {
        return name + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") -> ") + refOwner
               + QLatin1Char('.') + refTable + QStringLiteral(" (") + refColumns.join(QStringLiteral(", "))
               + QLatin1Char(')');
    };
    QStringList want;
    QSet<QString> named;
    for (const test::VariedForeignKey& fk : t.foreignKeys) {
        want << text(fk.name.isEmpty() ? QStringLiteral("*") : fk.name, fk.refOwner, fk.refTable, fk.columns,
                     fk.refColumns);
        named.insert(fk.name);
    }
    QStringList have;
    for (const Got& g : got)
        have << text(named.contains(g.name) ? g.name : QStringLiteral("*"), g.refOwner, g.refTable, g.columns,
                     g.refColumns);
    want.sort();
    have.sort();
    if (have != want)
        faults << where(t) + QStringLiteral("foreign keys\n      ") + have.join(QStringLiteral("\n      "))
                      + QStringLiteral("\n    generated\n      ") + want.join(QStringLiteral("\n      "));
}

} // namespace

class TestVariedSchema : public QObject {
    Q_OBJECT
private slots:
    void describedAsSqlServer_data();
    void describedAsSqlServer();
    void coversWhatItPromises();
};

void TestVariedSchema::describedAsSqlServer_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<quint32>("seed");
    for (const int version : {2000, 2019})
        for (const quint32 seed : {1u, 2u, 3u, 20270102u})
            QTest::addRow("%d seed %u", version, seed) << version << seed;
}

void TestVariedSchema::describedAsSqlServer()
{
    QFETCH(int, version);
    QFETCH(quint32, seed);
    const VariedDatabase db = test::variedDatabase(version, seed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fixture = dir.filePath(QStringLiteral("varied.sql"));
    {
        QFile file(fixture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::variedSchemaFixture(version, seed).toUtf8());
    }
    FixtureServer server;
    QVERIFY2(server.start(fixture, version), qPrintable(server.error()));

    QStringList faults;
    try {
        OdbcConnection conn;
        conn.open(ConnectionString::forServer(server.address(), QStringLiteral("sa"), test::VariedPassword),
                  test::VariedDatabaseName);
        for (const VariedTable& t : db.tables) {
            checkColumns(conn, t, faults);
            checkKeys(conn, t, faults);
            checkForeignKeys(conn, t, version, faults);
        }
    } catch (const DbError& e) {
        faults << QStringLiteral("the driver failed: ") + e.description();
    }
    if (!faults.isEmpty()) {
        // The script goes with the failure: the seed rebuilds it, but reading it is quicker.
        QFile::copy(fixture, QDir::temp().filePath(QStringLiteral("varied-%1-%2.sql").arg(version).arg(seed)));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults (script kept in %2):\n  ")
                                              .arg(faults.size())
                                              .arg(QDir::tempPath())
                                          + faults.mid(0, 40).join(QStringLiteral("\n  "))));
}

// The generator's promises, over the seeds the test above loads: without them that test would
// pass on a schema that has lost what it is there to show.
void TestVariedSchema::coversWhatItPromises()
{
    for (const int version : {2000, 2019}) {
        QSet<QString> seen;
        for (const quint32 seed : {1u, 2u, 3u, 20270102u}) {
            const VariedDatabase db = test::variedDatabase(version, seed);
            QCOMPARE(test::variedSchemaFixture(version, seed), test::variedSchemaFixture(version, seed));
            QSet<QString> owners;
            QHash<QString, QStringList> spellings;   // case-folded owner-less name -> as written
            for (const VariedTable& t : db.tables) {
                owners.insert(t.owner);
                spellings[t.name.toCaseFolded()] << t.owner + QLatin1Char('.') + t.name;
                for (const VariedColumn& c : t.columns) {
                    seen.insert(QStringLiteral("type ") + (c.aliasType.isEmpty() || c.aliasType == QLatin1String("sysname")
                                                       ? c.typeSql.section(QLatin1Char('('), 0, 0)
                                                       : QStringLiteral("alias")));
                    if (c.size < 0)
                        seen.insert(QStringLiteral("type max ") + c.baseType);
                    if (!c.aliasType.isEmpty() && c.aliasType != QLatin1String("sysname"))
                        seen.insert(QStringLiteral("alias ") + (c.nullable ? QStringLiteral("nullable") : QStringLiteral("not null")));
                    if (c.identity)
                        seen.insert(QStringLiteral("identity ") + c.baseType);
                    seen.insert(c.nullable ? QStringLiteral("nullable") : QStringLiteral("not null"));
                }
                seen.insert(QStringLiteral("primary key of %1").arg(t.primaryKey.columns.size()));
                if (!t.uniques.isEmpty())
                    seen.insert(QStringLiteral("unique"));
                QHash<QString, int> inForeignKeys;
                for (const test::VariedForeignKey& fk : t.foreignKeys) {
                    seen.insert(QStringLiteral("foreign key of %1").arg(fk.columns.size()));
                    if (fk.refOwner != t.owner)
                        seen.insert(QStringLiteral("foreign key across owners"));
                    if (fk.refOwner == t.owner && fk.refTable == t.name)
                        seen.insert(QStringLiteral("foreign key to itself"));
                    for (const VariedTable& r : db.tables)
                        if (r.owner == fk.refOwner && r.name == fk.refTable && r.primaryKey.columns != fk.refColumns)
                            seen.insert(QStringLiteral("foreign key to a unique key"));
                    for (const QString& c : fk.columns)
                        if (++inForeignKeys[c] == 2)
                            seen.insert(QStringLiteral("a column in two foreign keys"));
                }
            }
            QVERIFY(owners.size() >= 5);
            for (const QStringList& names : spellings) {
                if (names.size() < 2)
                    continue;
                QSet<QString> written;
                for (const QString& n : names)
                    written.insert(n.section(QLatin1Char('.'), 1));
                seen.insert(written.size() == 1 ? QStringLiteral("one name, two owners")
                                                : QStringLiteral("names apart only in case"));
            }
        }
        QStringList wanted = {QStringLiteral("type alias"), QStringLiteral("alias nullable"), QStringLiteral("alias not null"),
                              QStringLiteral("nullable"), QStringLiteral("not null"),
                              QStringLiteral("primary key of 0"), QStringLiteral("primary key of 1"),
                              QStringLiteral("primary key of 2"), QStringLiteral("primary key of 3"), QStringLiteral("unique"),
                              QStringLiteral("foreign key of 1"), QStringLiteral("foreign key of 2"),
                              QStringLiteral("foreign key of 3"), QStringLiteral("foreign key across owners"),
                              QStringLiteral("foreign key to itself"), QStringLiteral("foreign key to a unique key"),
                              QStringLiteral("a column in two foreign keys"), QStringLiteral("one name, two owners"),
                              QStringLiteral("names apart only in case")};
        for (const char* t : {"char", "character", "varchar", "char varying", "nchar", "national character", "nvarchar",
                              "national char varying", "text", "ntext", "image", "binary", "varbinary", "bit", "tinyint",
                              "smallint", "int", "integer", "bigint", "decimal", "dec", "numeric", "money", "smallmoney",
                              "float", "double precision", "real", "datetime", "smalldatetime", "uniqueidentifier",
                              "timestamp", "rowversion", "sysname"})
            wanted << QStringLiteral("type ") + QString::fromLatin1(t);
        for (const char* t : {"tinyint", "smallint", "int", "bigint", "decimal", "numeric"})
            wanted << QStringLiteral("identity ") + QString::fromLatin1(t);
        if (version == 2019)
            wanted << QStringLiteral("type max varchar") << QStringLiteral("type max nvarchar")
                   << QStringLiteral("type max varbinary");
        for (const QString& w : wanted)
            QVERIFY2(seen.contains(w), qPrintable(QStringLiteral("%1: no %2").arg(version).arg(w)));
        if (version == 2000)
            QVERIFY(!seen.contains(QStringLiteral("type max varchar")));
    }
}

QTEST_GUILESS_MAIN(TestVariedSchema)
#include "tst_varied_schema.moc"
