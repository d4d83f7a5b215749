#include "ui/shell/SnapshotFileDialog.h"

#include <QFileDialog>

const QString SnapshotFileDialog::NameFilter =
    QStringLiteral("Schema snapshots (*.json);;All files (*)");

QString SnapshotFileDialog::choose(QWidget* owner, bool save, const QString& suggested)
{
    QFileDialog dialog(owner, save ? QStringLiteral("Save Schema Snapshot")
                                   : QStringLiteral("Open Schema Snapshot"));
    dialog.setObjectName(QStringLiteral("dlgSchemaSnapshot"));
    dialog.setNameFilter(NameFilter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) {
        dialog.setDefaultSuffix(QStringLiteral("json"));
        dialog.selectFile(suggested);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
