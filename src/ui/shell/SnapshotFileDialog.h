#pragma once
#include <QString>

class QWidget;

// The file dialog for schema snapshots: to save one (offering a name) or to open one.
class SnapshotFileDialog {
public:
    // The file chosen; empty when cancelled.
    static QString choose(QWidget* owner, bool save, const QString& suggested);
    static const QString NameFilter; // "Schema snapshots (*.json)"
};
