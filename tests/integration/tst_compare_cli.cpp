// kelvaroscan-compare against the demo server's two database versions: exit codes as diff has
// them, every format read back, the same bytes as the report of an in-process run of the engine
// (what the result window saves), table filters, and no report when a run cannot be trusted.
// kelvaro-servers: demo compare_names schemas
#include "core/browser/ItemList.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/ProgressRecorder.h"
#include "core/report/CompareReport.h"
#include "core/report/CompareReportData.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"
#include "support/DyingServerProxy.h"
#include "support/StallingRelay.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>

using namespace kelvaro;

namespace {

const QString SaPassword = QStringLiteral("Demo-sa-2000");

QString program()
{
    return QStringLiteral(KELVARO_BINARY_DIR "/src/app/kelvaroscan-compare");
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QStringList& args, const QString& password = SaPassword, const QString& password2 = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KELVAROSCAN_PASSWORD1"));
    env.remove(QStringLiteral("KELVAROSCAN_PASSWORD2"));
    if (!password.isNull())
        env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), password);
    if (!password2.isNull())
        env.insert(QStringLiteral("KELVAROSCAN_PASSWORD2"), password2);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());  // no terminal: never a prompt
    p.start(program(), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QStringList demoSides()
{
    return {QStringLiteral("--server1"), test::serverAddress(QStringLiteral("demo")), QStringLiteral("--user1"),
            QStringLiteral("sa"), QStringLiteral("--database1"), QStringLiteral("OrderEntry_v1"),
            QStringLiteral("--database2"), QStringLiteral("OrderEntry")};
}

class NullSink : public MessageSink {
public:
    MessageAnswer show(const MessageRequest& request) override
    {
        messages << request.text;
        return MessageAnswer::Ok;
    }
    QStringList messages;
};

QByteArray withoutRunTime(QByteArray bytes)
{
    const QString s = QString::fromUtf8(bytes)
                          .replace(QRegularExpression(QStringLiteral("\"startedAt\": \"[^\"]*\"")), QStringLiteral("\"startedAt\": \"\""))
                          .replace(QRegularExpression(QStringLiteral("<tr><th>Run at</th><td>[^<]*</td></tr>")), QString());
    return s.toUtf8();
}

} // namespace

class TestCompareCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!test::serverAddress(QStringLiteral("demo")).isEmpty(), qPrintable(test::missingServer(QStringLiteral("demo"))));
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void exitStatus_data()
    {
        const QString demo = test::serverAddress(QStringLiteral("demo"));
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("errorText");  // a part of standard error, or empty
        QTest::newRow("same table") << (demoSides() << "--table1" << "Categories") << SaPassword << 0 << "";
        QTest::newRow("same table, all details") << (demoSides() << "--table1" << "Categories" << "--all-details")
                                                 << SaPassword << 1 << "";
        QTest::newRow("filtered to equal tables") << (demoSides() << "--include" << "Categories" << "--include" << "Order Details")
                                                  << SaPassword << 0 << "";
        QTest::newRow("differences") << demoSides() << SaPassword << 1 << "";
        QTest::newRow("same database named on both sides")
            << QStringList{"--server1",  demo,          "--user1",    "sa",           "--database1",
                           "OrderEntry", "--database2", "OrderEntry", "--all-details"}
            << SaPassword << 0 << "";
        QTest::newRow("same database, same server named twice")
            << QStringList{"--server1", demo, "--user1", "sa", "--database1",  "OrderEntry_v1",
                           "--server2", demo, "--user2", "sa", "--all-details"}
            << SaPassword << 0 << "";
        QTest::newRow("nothing given for system 2")
            << QStringList{"--server1", demo, "--user1", "sa", "--database1", "OrderEntry"}
            << SaPassword << 2 << "both systems are the same database";
        QTest::newRow("output extension names no format")
            << (demoSides() << "--output"
                            << "changes.pdf")
            << SaPassword << 2 << "names no report format";
        QTest::newRow("data source, same table")
            << QStringList{"--dsn1", test::dsnName(QStringLiteral("demo")), "--user1", "sa", "--database1", "OrderEntry_v1",
                           "--database2", "OrderEntry", "--table1", "Categories"}
            << SaPassword << 0 << "";
        QTest::newRow("data source against server")
            << QStringList{"--dsn1", test::dsnName(QStringLiteral("demo")), "--user1", "sa", "--database1", "OrderEntry_v1",
                           "--server2", demo, "--user2", "sa", "--database2", "OrderEntry", "--password-env2",
                           "KELVAROSCAN_PASSWORD1"}
            << SaPassword << 1 << "";
        QTest::newRow("second login wrong")
            << QStringList{"--server1", demo, "--user1", "sa", "--database1", "OrderEntry_v1", "--user2", "clerk",
                           "--database2", "OrderEntry", "--password-env2", "KELVAROSCAN_PASSWORD1"}
            << SaPassword << 2 << "system 2";
        QTest::newRow("wrong password") << demoSides() << "wrong" << 2 << "system 1";
        QTest::newRow("unreachable server")
            << QStringList{"--server1", "127.0.0.1,1", "--user1", "sa", "--database1", "A", "--database2", "B",
                           "--login-timeout", "3"}
            << SaPassword << 2 << "system 1 (127.0.0.1,1)";
        QTest::newRow("missing table") << (demoSides() << "--table1" << "NoSuchTable") << SaPassword << 2
                                       << "system 1: database OrderEntry_v1 has no user table NoSuchTable";
        QTest::newRow("missing database")
            << QStringList{"--server1",   demo,         "--user1",     "sa",
                           "--database1", "OrderEntry", "--database2", "NoSuchDatabase"}
            << SaPassword << 2
            << "system 2 (" + demo
                   + "): the login may not open database NoSuchDatabase: [FreeTDS][SQL "
                     "Server]Cannot open "
                     "database \"NoSuchDatabase\" requested by the login. The login failed. "
                     "[FreeTDS][SQL Server]Login failed for user 'sa'.";
        QTest::newRow("unknown option") << (demoSides() << "--bogus") << SaPassword << 2 << "bogus";
        QTest::newRow("password argument") << (demoSides() << "--password" << "Demo-sa-2000") << SaPassword << 2
                                           << "passwords are not taken on the command line";
        QTest::newRow("password2= argument") << (demoSides() << "--password2=x") << SaPassword << 2
                                             << "passwords are not taken on the command line";
        QTest::newRow("no database") << QStringList{"--server1", demo, "--user1", "sa"} << SaPassword << 2
                                     << "--database1 is needed";
        QTest::newRow("bad format") << (demoSides() << "--format" << "xml") << SaPassword << 2 << "--format";
        QTest::newRow("filter with one table") << (demoSides() << "--table1" << "Orders" << "--exclude" << "x")
                                               << SaPassword << 2 << "--include and --exclude";
        QTest::newRow("no password, no terminal") << demoSides() << QString() << 2 << "KELVAROSCAN_PASSWORD1";
        // A server with schemas: Orders is in dbo and in Sales, Special_Offer in Production and Sales.
        const QStringList harbor = {"--server1", test::serverAddress(QStringLiteral("schemas")), "--user1", "sa",
                                    "--database1", "Harbor", "--database2", "HarborNext"};
        QTest::newRow("schemas: dbo's of two") << (QStringList(harbor) << "--table1" << "Orders") << QString("") << 0 << "";
        QTest::newRow("schemas: owner.table") << (QStringList(harbor) << "--table1" << "Sales.Orders") << QString("") << 1
                                              << "";
        QTest::newRow("schemas: owner in any case") << (QStringList(harbor) << "--table1" << "production.special_offer")
                                                    << QString("") << 0 << "";
        QTest::newRow("schemas: two, none dbo's") << (QStringList(harbor) << "--table1" << "Special_Offer") << QString("")
                                                  << 2
                                                  << "has several tables named Special_Offer; name one of "
                                                     "Production.Special_Offer, Sales.Special_Offer";
        QTest::newRow("schemas: owner without the table")
            << (QStringList(harbor) << "--table1" << "Audit.Orders") << QString("") << 2
            << "system 1: database Harbor has no user table Audit.Orders";
    }

    // 2 means no report: nothing on standard output and no file.
    void exitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, password);
        QFETCH(int, expected);
        QFETCH(QString, errorText);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.json"));
        const Run r = run(args, password);
        QCOMPARE(r.exitCode, expected);
        const Run toFile = run(QStringList(args) << "--output" << file, password);
        QCOMPARE(toFile.exitCode, expected);
        if (expected == 2) {
            QVERIFY2(r.out.isEmpty(), r.out.constData());
            QVERIFY(!QFile::exists(file));
            QVERIFY2(!r.err.isEmpty(), "trouble without a word");
            QVERIFY2(r.err.contains(errorText.toUtf8()), r.err.constData());
            QVERIFY2(!r.err.contains("Demo-sa-2000"), "a password was echoed");
        } else {
            QVERIFY2(r.err.isEmpty(), r.err.constData());  // not a terminal: no progress
            QCOMPARE(r.out.isEmpty(), expected == 0);        // text: one line per difference
            QVERIFY(QFile::exists(file));
        }
    }

    // Where the report goes: "-" is standard output; an extension that names no format needs
    // --format; a file that cannot be written is said in a sentence, with the system's reason.
    void outputTargets_data()
    {
        QTest::addColumn<QString>("output"); // relative to a fresh folder, "-" as it is
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("writtenTo"); // "stdout", a file of the folder, or empty
        QTest::addColumn<QString>("errorText");
        QTest::newRow("dash") << "-" << QStringList() << 1 << "stdout"
                              << "";
        QTest::newRow("dash as json") << "-" << QStringList{"--format", "json"} << 1 << "stdout"
                                      << "";
        QTest::newRow("pdf") << "x.pdf" << QStringList() << 2 << ""
                             << "names no report format";
        QTest::newRow("pdf with a format")
            << "x.pdf" << QStringList{"--format", "html"} << 1 << "x.pdf"
            << "";
        QTest::newRow("no extension") << "changes" << QStringList() << 1 << "changes"
                                      << "";
        QTest::newRow("folder missing")
            << "no/such/changes.html" << QStringList() << 2 << ""
            << "could not write %1/no/such/changes.html: no such file or directory";
        QTest::newRow("a folder") << "." << QStringList{"--format", "html"} << 2 << ""
                                  << "not a regular file";
        QTest::newRow("link to nothing")
            << "dangling.html" << QStringList() << 2 << ""
            << "could not write %1/dangling.html: a symbolic link to a file that does not exist";
    }

    void outputTargets()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, extra);
        QFETCH(int, expected);
        QFETCH(QString, writtenTo);
        QFETCH(QString, errorText);
        QTemporaryDir dir;
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere.html")),
                            dir.filePath(QStringLiteral("dangling.html"))));
        const QString target = output == QLatin1String("-") ? output : dir.filePath(output);
        const Run r = run(demoSides() << "--output" << target << extra);
        QCOMPARE(r.exitCode, expected);
        QVERIFY2(r.err.contains(errorText.arg(dir.path()).toUtf8()), r.err.constData());
        QVERIFY2(!QRegularExpression(QStringLiteral("\\b(61|75)\\b|Path/File"))
                      .match(QString::fromUtf8(r.err))
                      .hasMatch(),
                 r.err.constData());
        QCOMPARE(r.out.isEmpty(), writtenTo != QLatin1String("stdout"));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("-"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere.html"))));
        if (!writtenTo.isEmpty() && writtenTo != QLatin1String("stdout")) {
            QFile file(dir.filePath(writtenTo));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(!bytes.isEmpty());
            QCOMPARE(bytes.startsWith("<!DOCTYPE html>"), extra.contains(QStringLiteral("html")));
        }
    }

    // Statistics are no indexes: Archive's only sysindexes entry beside its heap is the user's
    // st_OldOrders_Date, which the comparison leaves out as the database detail does.
    void statisticsAreNoIndexes()
    {
        const Run r = run({"--server1", test::serverAddress(QStringLiteral("demo")), "--user1",
                           "sa", "--database1", "Archive", "--database2", "Archive", "--indexes",
                           "--format", "json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        QVERIFY(!root.value("rows").toArray().isEmpty());
        for (const QJsonValue& v : root.value("rows").toArray())
            QVERIFY2(v.toObject().value("kind") != QLatin1String("index"),
                     qPrintable(v.toObject().value("name").toString()));
        QVERIFY(!r.out.contains("st_OldOrders_Date"));
    }

    void help()
    {
        const Run r = run({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        const QString text = QString::fromUtf8(r.out);
        for (const char* option : {"--dsn1", "--server2", "--database1", "--table2", "--user1", "--password-env2",
                                   "--login-timeout", "--indexes", "--constraints", "--foreign-keys", "--all-details",
                                   "--include", "--exclude", "--format", "--output", "--differences-only", "--quiet",
                                   "--version", "Example", "Exit status"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
    }

    // The command line's report is the report the window writes from the engine's lists for the
    // same choices: the same bytes but for the time of the run.
    void sameAsInProcessRun_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("differencesOnly");
        for (const char* f : {"text", "csv", "json", "html"}) {
            QTest::newRow(f) << QString::fromLatin1(f) << false;
            QTest::newRow(QByteArray(f) + " differences only") << QString::fromLatin1(f) << true;
        }
    }

    void sameAsInProcessRun()
    {
        QFETCH(QString, format);
        QFETCH(bool, differencesOnly);
        const QString server = test::serverAddress(QStringLiteral("demo"));
        DBConnection c1, c2;
        for (auto [c, db] : {std::pair{&c1, "OrderEntry_v1"}, std::pair{&c2, "OrderEntry"}}) {
            c->setServer(server);
            c->setDatabase(QString::fromLatin1(db));
            c->setTable(QStringLiteral("(All Tables)"));
            c->setConnectionString(test::connectionString(QStringLiteral("demo"), QStringLiteral("sa"), SaPassword));
        }
        ProgramValues values;
        NullSink sink;
        CompareEngine engine(c1, c2, values, sink);
        engine.setOptions(CompareOptions{true, true, true});
        ItemList lv1, lv2;
        ProgressRecorder progress(&values);
        const CompareOutcome outcome = engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("1"), QStringLiteral("2"));
        QCOMPARE(outcome, CompareOutcome::Finished);
        QVERIFY2(sink.messages.isEmpty(), qPrintable(sink.messages.join('\n')));

        CompareReportInput input;
        input.system1 = &lv1;
        input.system2 = &lv2;
        input.sides[0] = {server, QStringLiteral("OrderEntry_v1"), QStringLiteral("(All Tables)")};
        input.sides[1] = {server, QStringLiteral("OrderEntry"), QStringLiteral("(All Tables)")};
        input.options = CompareOptions{true, true, true};
        input.startedAt = QDateTime::currentDateTimeUtc();
        input.differencesOnly = differencesOnly;
        const CompareReportData data(input);
        // The report's counts are the progress dialog's.
        QCOMPARE(data.matched(), progress.matched());
        QCOMPARE(data.unmatched(), progress.unmatched());
        QVERIFY(progress.unmatched() > 0 && progress.matched() > 0);

        QStringList args = demoSides() << "--all-details" << "--format" << format;
        if (differencesOnly)
            args << "--differences-only";
        const Run r = run(args);
        QCOMPARE(r.exitCode, 1);
        const QByteArray expected = CompareReport::write(input, *ReportFormats::fromName(format));
        QCOMPARE(withoutRunTime(r.out), withoutRunTime(expected));
    }

    // Each format of a real run read back: the JSON and CSV parsed, the HTML as XML.
    void formatsReadBack()
    {
        const Run json = run(demoSides() << "--all-details" << "--format" << "json");
        QCOMPARE(json.exitCode, 1);
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(json.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(root.value("version").toInt(), 1);
        QCOMPARE(root.value("complete").toBool(), true);
        const QJsonArray rows = root.value("rows").toArray();
        // The demo's v1 has CustomerNotes, the current one Reminders and Shippers.
        auto has = [&](int side, const char* kind, const char* table, const char* name, const char* status) {
            for (const QJsonValue& v : rows) {
                const QJsonObject o = v.toObject();
                if (o.value("side").toInt() == side && o.value("kind") == QLatin1String(kind)
                    && o.value("table") == QLatin1String(table) && o.value("name") == QLatin1String(name)
                    && o.value("status") == QLatin1String(status))
                    return true;
            }
            return false;
        };
        QVERIFY(has(1, "table", "CustomerNotes", "CustomerNotes", "unmatched"));
        QVERIFY(has(2, "table", "Shippers", "Shippers", "unmatched"));
        QVERIFY(has(1, "table", "Customers", "Customers", "matched"));
        QVERIFY(has(2, "column", "Customers", "Phone", "unmatched"));
        QVERIFY(has(2, "constraint", "Customers", "CK_Customers_CreditLimit", "unmatched"));

        const Run csv = run(demoSides() << "--all-details" << "--format" << "csv");
        QCOMPARE(csv.exitCode, 1);
        const QList<QByteArray> lines = csv.out.split('\n');
        QCOMPARE(lines.first(), QByteArray("side,kind,table,name,detail,status\r"));
        QCOMPARE(lines.size() - 2, rows.size());  // header, and the empty piece after the last CRLF
        QVERIFY(csv.out.contains("1,table,Order Details,Order Details,,matched\r\n"));

        const Run html = run(demoSides() << "--all-details" << "--format" << "html");
        QCOMPARE(html.exitCode, 1);
        QXmlStreamReader xml(html.out);
        int scripts = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("script"))
                ++scripts;
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(scripts, 0);
        QVERIFY(!html.out.contains("http://") || html.out.count("http://") == html.out.count("http://www.w3.org/"));
    }

    // Names that look like markup or CSV, and non-ASCII ones, from a real server through every
    // format: intact when read back, never markup.
    void hostileNamesEndToEnd()
    {
        const QString address = test::serverAddress(QStringLiteral("compare_names"));
        QVERIFY2(!address.isEmpty(), qPrintable(test::missingServer(QStringLiteral("compare_names"))));
        const QStringList args{"--server1", address, "--user1", "sa", "--database1", "NamesA", "--database2", "NamesB"};
        const QString script = QStringLiteral("<script>alert(1)</script>");
        const QString csvName = QStringLiteral("a,\"b\"");
        const QString umlaut = QStringLiteral("Gr\u00f6\u00dfe_\u65e5\u672c");

        const Run json = run(QStringList(args) << "--format" << "json", QStringLiteral("names-pw"));
        QCOMPARE(json.exitCode, 1);
        QSet<QString> names;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.out).object().value("rows").toArray())
            names << v.toObject().value("table").toString() + QLatin1Char('|') + v.toObject().value("name").toString();
        QVERIFY(names.contains(script + "|" + csvName));
        QVERIFY(names.contains(csvName + "|" + QStringLiteral("x & y < z")));
        QVERIFY(names.contains(umlaut + "|" + QStringLiteral("\u00dcmlaut")));

        const Run csv = run(QStringList(args) << "--format" << "csv", QStringLiteral("names-pw"));
        QVERIFY(csv.out.contains(QStringLiteral("1,column,%1,\"a,\"\"b\"\"\",\"Varchar(10); Yes; \",unmatched\r\n").arg(script).toUtf8()));
        QVERIFY(csv.out.contains(QStringLiteral("2,column,%1,id,\"Bigint; ; \",unmatched\r\n").arg(umlaut).toUtf8()));

        const Run text = run(args, QStringLiteral("names-pw"));
        QVERIFY(text.out.contains(QStringLiteral("2\tcolumn\t%1\ta,\"b\"\tVarchar(20)\tYes\t\n").arg(script).toUtf8()));

        const Run html = run(QStringList(args) << "--format" << "html", QStringLiteral("names-pw"));
        QXmlStreamReader xml(html.out);
        QStringList cells;
        QString cell;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                QVERIFY2(xml.name() != QLatin1String("script"), "a name became markup");
                cell.clear();
            } else if (token == QXmlStreamReader::Characters) {
                cell += xml.text();
            } else if (token == QXmlStreamReader::EndElement && (xml.name() == QLatin1String("td") || xml.name() == QLatin1String("th"))) {
                cells << cell;
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(cells.contains(QStringLiteral("Table: ") + script));
        QVERIFY(cells.contains(csvName));
        QVERIFY(cells.contains(QStringLiteral("Table: ") + umlaut));

        // Formulas: a spreadsheet opening the CSV sees text, never a formula; the signed
        // number stays a number where it is one. The other formats keep the names as they are.
        const QString formula = QStringLiteral("=HYPERLINK(\"http://x\")");
        QVERIFY2(csv.out.contains("2,column,\"'=HYPERLINK(\"\"http://x\"\")\",\"'-2+3\",\"Bigint; "
                                  "Yes; \",unmatched\r\n"),
                 csv.out.constData());
        for (const QByteArray& line : csv.out.split('\n'))
            for (const QByteArray& field : line.split(','))
                QVERIFY2(field.isEmpty() || !QByteArray("=+-@\t").contains(field.at(0)),
                         line.constData());
        QVERIFY(names.contains(formula + "|-2+3"));
        QVERIFY(text.out.contains(
            QStringLiteral("2\tcolumn\t%1\t-2+3\tBigint\tYes\t\n").arg(formula).toUtf8()));

        // Bidirectional controls and invisible characters: shown as escapes where people read
        // (text, HTML), kept as data for tools (JSON).
        const QString reversed = QStringLiteral("rtl\u202Eevil\u202C.txt");
        const QString shown = QStringLiteral("rtl<U+202E>evil<U+202C>.txt");
        QVERIFY(names.contains(reversed + "|" + reversed));
        QVERIFY2(text.out.contains(QStringLiteral("1\ttable\t%1\t%1\n").arg(shown).toUtf8()),
                 text.out.constData());
        QVERIFY(cells.contains(QStringLiteral("Table: ") + shown));
        QVERIFY(cells.contains(QStringLiteral("zero<U+200B>width")));
        for (const QByteArray& out : {text.out, html.out})
            for (const char* hidden : {"\u202E", "\u202C", "\u200B"})
                QVERIFY(!out.contains(hidden));
    }

    // Filters: only the accepted tables, their details included, in every kind of row.
    void filters_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<QStringList>("tables");  // the tables that may appear, either side
        QTest::newRow("include two") << QStringList{"--include", "Cust*", "--include", "Orders"}
                                     << QStringList{"CustomerNotes", "Customers", "Orders"};
        QTest::newRow("exclude") << QStringList{"--exclude", "C*", "--exclude", "Order?Details", "--exclude", "[EPR]*"}
                                 << QStringList{"Orders", "Shippers"};
        QTest::newRow("set") << QStringList{"--include", "[CE]*", "--exclude", "[!E]*"} << QStringList{"Employees"};
    }

    void filters()
    {
        QFETCH(QStringList, filter);
        QFETCH(QStringList, tables);
        const Run r = run(demoSides() << "--all-details" << "--format" << "json" << filter);
        QVERIFY2(r.exitCode == 0 || r.exitCode == 1, r.err.constData());
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        QSet<QString> seen;
        for (const QJsonValue& v : root.value("rows").toArray()) {
            const QJsonObject o = v.toObject();
            if (o.value("status") == QLatin1String("none"))
                continue;  // "Table: None defined": a side left without tables
            const QString table = o.value("table").toString();
            QVERIFY2(tables.contains(table), qPrintable(o.value("kind").toString() + ": " + table));
            seen.insert(table);
        }
        for (const QString& t : tables)
            QVERIFY2(seen.contains(t), qPrintable(t));
        QCOMPARE(root.value("tableFilters").toObject().value("include").toArray().size(),
                 qsizetype(filter.count("--include")));
    }

    // A server that stops answering after the login: the statement's deadline ends the program
    // with status 2, says why, and writes no report; in a run, and in the table check before a
    // run of one table (login and statement within their two time-outs).
    void queryTimeout_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("all tables") << QStringList{};
        QTest::newRow("one table") << QStringList{"--table1", "Categories", "--login-timeout", "1"};
    }

    void queryTimeout()
    {
        QFETCH(QStringList, extra);
        test::StallingRelay relay(test::serverPort(QStringLiteral("demo")),
                                  QStringLiteral("sysobjects"));
        QVERIFY(relay.port() > 0);
        QStringList args = demoSides() << extra;
        args[1] = QStringLiteral("127.0.0.1,") + QString::number(relay.port());
        QElapsedTimer clock;
        clock.start();
        const Run r = run(args << "--query-timeout"
                               << "2");
        QVERIFY(relay.isSilent());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(r.err.contains("did not answer within 2 seconds"), r.err.constData());
        QVERIFY2(r.err.contains("no report written"), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }

    void queryTimeoutArgument_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("zero") << "0";
        QTest::newRow("not a number") << "soon";
        QTest::newRow("too long") << "86401";
    }

    void queryTimeoutArgument()
    {
        QFETCH(QString, value);
        const Run r = run(demoSides() << "--query-timeout" << value);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--query-timeout takes whole seconds"), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }

    // SIGINT and SIGTERM end a run that waits on a silent server at once: status 2, no report.
    void interrupted_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    void interrupted()
    {
        QFETCH(int, signalNumber);
        test::StallingRelay relay(test::serverPort(QStringLiteral("demo")),
                                  QStringLiteral("sysobjects"));
        QVERIFY(relay.port() > 0);
        QStringList args = demoSides();
        args[1] = QStringLiteral("127.0.0.1,") + QString::number(relay.port());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), SaPassword);
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(program(), args);
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(relay.isSilent(), 20000);
        QTest::qWait(300); // well inside the wait for the answer
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(p.processId()), signalNumber);
        QVERIFY(p.waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("interrupted: no report written"), err.constData());
        QVERIFY(p.readAllStandardOutput().isEmpty());
        // The cancel went to the server (swallowed here, as a stopped server would).
        QVERIFY(relay.swallowed() > 0);
    }

    // The reader of standard output goes away before the report: status 2, not death by SIGPIPE.
    void closedOutputPipe()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVAROSCAN_PASSWORD1"), SaPassword);
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        // The reader ends at once; the program's own status comes back as the shell's.
        p.start(QStringLiteral("bash"),
                QStringList{QStringLiteral("-c"),
                            QStringLiteral("\"$0\" \"$@\" | true; exit ${PIPESTATUS[0]}"),
                            program()}
                    << demoSides() << "--format"
                    << "html");
        QVERIFY(p.waitForStarted());
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("could not write the report to standard output"), err.constData());
    }

    // The server goes away part-way: trouble, and no report, not a half result. The server is
    // reached through a relay that cuts every connection once the first batch of table
    // definitions is being answered, after both logins and the detail statements.
    void serverStoppedPartWay()
    {
        test::DyingServerProxy proxy(test::serverPort(QStringLiteral("demo")), QStringLiteral("EXEC sp_columns"), 2000);
        QVERIFY(proxy.port() > 0);
        const QStringList args{"--server1", "127.0.0.1," + QString::number(proxy.port()), "--user1", "sa",
                               "--database1", "OrderEntry_v1", "--database2", "OrderEntry", "--all-details",
                               "--format", "json"};
        const Run r = run(args);
        QVERIFY(proxy.hasCut());
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains("no report written"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCompareCli)
#include "tst_compare_cli.moc"
