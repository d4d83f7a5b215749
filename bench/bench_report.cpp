// bench_report: the peak memory of writing a comparison report, per format. The comparison runs
// in memory (the engine on prepared holders: two versions of a schema of `tables` tables of
// `columns` columns, as bench_compare_cli generates them), then the report is saved. Prints the
// process's peak resident memory (VmHWM) before the report and after it. By hand:
//     bench_report [--tables 2000] [--columns 20] [--format html|csv|json|text] [--in-memory]
//                  [--output FILE]
// --in-memory takes the report's bytes whole first (CompareReport::write) and then saves them.
#include "../tests/support/LiteralCompare.h"

#include "core/browser/SafeFile.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/CompareEngine.h"
#include "core/compare/ProgressRecorder.h"
#include "core/report/CompareReport.h"
#include "core/shell/MessageSink.h"
#include "core/shell/ProgramValues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace kelvaro;
using test::Cells;

namespace {

const char* const Types[] = {"int", "varchar(50)", "nvarchar(40)", "datetime", "money", "decimal(10,2)", "bit", "char(10)"};

class QuietSink : public MessageSink {
public:
    MessageAnswer show(const MessageRequest&) override { return MessageAnswer::Ok; }
};

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Two versions: the second drops every 200th table, changes a type on every 50th and adds an
// index on every 100th; every table has a primary key index, a foreign key to the one before it
// and every tenth a check.
void fill(test::MemoryCompareSource& source, int tables, int columns)
{
    for (int version = 0; version < 2; ++version) {
        QList<Cells>& details = source.details[version];
        for (int t = 1; t <= tables; ++t) {
            if (version == 1 && t % 200 == 0)
                continue;
            const QString table = QStringLiteral("Table%1").arg(t, 5, 10, QLatin1Char('0'));
            source.names[version] << table;
            QList<Cells> definition;
            for (int c = 1; c <= columns; ++c) {
                QString type = QString::fromLatin1(Types[(t + c) % 8]);
                if (version == 1 && t % 50 == 0 && c == 3)
                    type = QStringLiteral("bigint");
                definition << Cells{QStringLiteral("Column%1").arg(c), type,
                                    c == 1 ? QString() : QStringLiteral("Yes"),
                                    c == 2 && t > 1 ? QStringLiteral("Yes") : QString()};
            }
            source.definitions[version].insert(table, definition);
            Cells row(11);
            if (t % 10 == 0) {
                row[0] = table;
                row[1] = QStringLiteral("CK_") + table;
                row[2] = QStringLiteral("([Column1] > (0))");
            }
            row[3] = table;
            row[4] = QStringLiteral("PK_") + table;
            row[5] = QStringLiteral("Column1");
            if (t > 1) {
                row[6] = table;
                row[7] = QStringLiteral("FK_") + table;
                row[8] = QStringLiteral("Column2");
                row[9] = QStringLiteral("Table%1").arg(t - 1, 5, 10, QLatin1Char('0'));
                row[10] = QStringLiteral("Column1");
            }
            details << row;
            if (version == 1 && t % 100 == 0) {
                Cells extra(11);
                extra[3] = table;
                extra[4] = QStringLiteral("IX_") + table;
                extra[5] = QStringLiteral("Column2");
                details << extra;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int tables = 2000;
    int columns = 20;
    QString formatName = QStringLiteral("json");
    QString output;
    bool inMemory = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == QLatin1String("--tables") && more)
            tables = args[++i].toInt();
        else if (a == QLatin1String("--columns") && more)
            columns = args[++i].toInt();
        else if (a == QLatin1String("--format") && more)
            formatName = args[++i];
        else if (a == QLatin1String("--output") && more)
            output = args[++i];
        else if (a == QLatin1String("--in-memory"))
            inMemory = true;
        else {
            std::fprintf(stderr, "usage: bench_report [--tables N] [--columns M] [--format html|csv|json|text] "
                                 "[--in-memory] [--output FILE]\n");
            return 2;
        }
    }
    const std::optional<ReportFormat> format = ReportFormats::fromName(formatName);
    if (!format) {
        std::fprintf(stderr, "bench_report: unknown format\n");
        return 2;
    }
    QTemporaryDir dir;
    if (output.isEmpty())
        output = dir.filePath(QStringLiteral("report.") + ReportFormats::extension(*format));

    test::MemoryCompareSource source;
    fill(source, tables, columns);
    DBConnection conn1;
    DBConnection conn2;
    ProgramValues values;
    QuietSink sink;
    ProgressRecorder progress{&values};
    ItemList lv1;
    ItemList lv2;
    CompareEngine engine{conn1, conn2, values, sink};
    conn1.setTable(QStringLiteral("(All Tables)"));
    conn2.setTable(QStringLiteral("(All Tables)"));
    engine.setSource(&source);
    engine.setOptions(CompareOptions{true, true, true});
    engine.CompareDatabases(lv1, lv2, progress, QStringLiteral("S1"), QStringLiteral("S2"));
    // The prepared holders are no longer needed; the window has only its lists at this point.
    source = test::MemoryCompareSource();

    CompareReportInput input;
    input.system1 = &lv1;
    input.system2 = &lv2;
    input.sides[0] = {QStringLiteral("bench-a"), QStringLiteral("CliA"), QStringLiteral("(All Tables)")};
    input.sides[1] = {QStringLiteral("bench-b"), QStringLiteral("CliB"), QStringLiteral("(All Tables)")};
    input.options = CompareOptions{true, true, true};
    input.startedAt = QDateTime::currentDateTimeUtc();
    const long before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    if (inMemory)
        SafeFile::write(output, CompareReport::write(input, *format));
    else
        CompareReport::save(output, input, *format);
    const qint64 ms = timer.elapsed();
    const long after = peakKiB();
    std::printf("tables %d columns %d format %s%s rows %d+%d file %.1f MiB write %lld ms "
                "peak before %.1f MiB peak after %.1f MiB\n",
                tables, columns, qPrintable(formatName), inMemory ? " (in memory)" : "",
                lv1.rowCount(), lv2.rowCount(), QFileInfo(output).size() / 1048576.0,
                static_cast<long long>(ms), before / 1024.0, after / 1024.0);
    return 0;
}
