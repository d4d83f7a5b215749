// The main window's schema snapshot command.
#include "core/browser/TreeNodes.h"
#include "core/catalog/DBConnection.h"
#include "core/compare/SnapshotError.h"
#include "core/compare/SnapshotFile.h"
#include "core/compare/SnapshotWriter.h"
#include "core/shell/ReportError.h"
#include "ui/browser/frmDocument.h"
#include "ui/shell/frmMain.h"

#include "core/shell/ProgramTitle.h"

#include <QApplication>
#include <QProgressDialog>

#include <QDir>
#include <algorithm>
#include <climits>

namespace {

// The database of the tree's selected node: a database node's own; that of the database a
// table, a kind's group (Views, ...) or an object is under.
QString selectedDatabase(const frmDocument& doc)
{
    for (const kelvaro::TreeNode* node = doc.tvDB().SelectedItem(); node; node = node->Parent())
        switch (frmDocument::classifyNode(*node)) {
        case frmDocument::NodeKind::Server:
            return QString();
        case frmDocument::NodeKind::Database:
            return node->Text();
        case frmDocument::NodeKind::Table:
        case frmDocument::NodeKind::ObjectGroup:
        case frmDocument::NodeKind::Object:
            break;
        }
    return QString();
}

} // namespace

void frmMain::SaveSchemaSnapshot()
{
    frmDocument* doc = activeDocument();
    const QString database =
        doc && doc->isConnected() && doc->DBConn ? selectedDatabase(*doc) : QString();
    kelvaro::MessageRequest request;
    request.icon = kelvaro::MessageIcon::Exclamation;
    if (database.isEmpty() || database == QLatin1String("<No Connection>")) {
        request.text =
            QStringLiteral("Please select a database in a connected browser window first.     ");
        messageSink().show(request);
        return;
    }
    const QString fileName =
        m_snapshotChooser(this, true, database + QStringLiteral(".snapshot.json"));
    if (fileName.isEmpty())
        return;

    // A copy: the window's own object keeps its fields while the user browses on.
    kelvaro::DBConnection connection = *doc->DBConn;
    connection.setDatabase(database);
    std::optional<kelvaro::SchemaSnapshot> taken;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        // A large database takes a while: its tables are counted off, and Cancel stops it.
        QProgressDialog progress(
            QStringLiteral("Saving the schema snapshot of %1...").arg(database),
            QStringLiteral("&Cancel"), 0, 0, this);
        progress.setObjectName(QStringLiteral("dlgSnapshotProgress"));
        progress.setWindowTitle(kelvaro::ProgramTitle);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        progress.setAutoReset(false);
        kelvaro::SnapshotWriter::Options options;
        options.details = true;
        options.wait = [] { QCoreApplication::processEvents(); };
        options.cancelled = [&progress] { return progress.wasCanceled(); };
        options.progress = [&progress](qsizetype done, qsizetype total) {
            progress.setMaximum(int(std::min<qsizetype>(total, INT_MAX)));
            progress.setValue(int(std::min<qsizetype>(done, INT_MAX)));
            QCoreApplication::processEvents();
        };
        taken = kelvaro::SnapshotWriter::take(connection, messageSink(), options);
        if (!taken)
            return; // cancelled, or reported as the catalog reports it
        try {
            kelvaro::SnapshotFile::write(fileName, *taken);
        } catch (const kelvaro::SnapshotError& failure) {
            kelvaro::ReportError(messageSink(), failure, QStringLiteral("SaveSchemaSnapshot"),
                                 QStringLiteral("frmMain"));
            return;
        }
    }
    request.icon = kelvaro::MessageIcon::Information;
    request.text = QStringLiteral("The schema of %1 (%2 tables) was saved to %3.")
                       .arg(database)
                       .arg(taken->tables.size())
                       .arg(QDir::toNativeSeparators(fileName));
    messageSink().show(request);
}
