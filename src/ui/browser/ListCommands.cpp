#include "ui/browser/ListCommands.h"
#include "core/browser/ItemList.h"
#include "core/browser/ListText.h"
#include "core/browser/SafeFile.h"
#include "core/shell/ReportError.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include <algorithm>

ListCommands::ListCommands(QTableView* view, const kelvaro::ItemList* list, SinkSource sink,
                           ContextMenu contextMenu)
    : QObject(view), m_view(view), m_list(list), m_sink(std::move(sink))
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_copy = new QAction(QStringLiteral("&Copy"), view);
    m_copy->setObjectName(view->objectName() + QStringLiteral("Copy"));
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    connect(m_copy, &QAction::triggered, this, &ListCommands::copy);
    view->addAction(m_copy);

    m_save = new QAction(QStringLiteral("Save as CSV..."), view);
    m_save->setObjectName(view->objectName() + QStringLiteral("SaveCsv"));
    connect(m_save, &QAction::triggered, this, [this] {
        const QString fileName = m_chooseFile(m_view->window());
        if (!fileName.isEmpty())
            saveAsCsv(withCsvExtension(fileName));
    });
    view->addAction(m_save);

    m_chooseFile = [](QWidget* owner) {
        QFileDialog dialog(owner, QStringLiteral("Save as CSV"), QString(),
                           QStringLiteral("CSV files (*.csv);;All files (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog adds it itself, so that it asks before replacing the file of that name.
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };

    if (contextMenu == ContextMenu::Own) {
        m_menu = new QMenu(view);
        m_menu->addActions(actions());
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            m_copy->setEnabled(!selectedRows().isEmpty());
            m_menu->exec(m_view->viewport()->mapToGlobal(at));
            m_copy->setEnabled(true);
        });
    }
}

QList<QAction*> ListCommands::actions() const
{
    return {m_copy, m_save};
}

void ListCommands::addMenuActions(const QList<QAction*>& more)
{
    if (!m_menu || more.isEmpty())
        return;
    m_menu->addSeparator();
    m_menu->addActions(more);
}

QList<int> ListCommands::selectedRows() const
{
    QList<int> rows;
    if (!m_view->selectionModel())
        return rows;
    // A row counts when any of its cells is selected, so a grid that selects cells copies the
    // rows they stand in.
    for (const QModelIndex& index : m_view->selectionModel()->selectedIndexes())
        if (index.row() < m_list->rowCount())
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void ListCommands::copy()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    QApplication::clipboard()->setText(kelvaro::ListText::tabSeparated(*m_list, rows));
}

QString ListCommands::withCsvExtension(const QString& fileName)
{
    return QFileInfo(fileName).suffix().isEmpty() ? fileName + QStringLiteral(".csv") : fileName;
}

bool ListCommands::saveAsCsv(const QString& fileName)
{
    try {
        kelvaro::SafeFile::write(fileName, kelvaro::ListText::csv(*m_list));
        return true;
    } catch (const std::exception& e) {
        kelvaro::ReportError(m_sink(), e, QStringLiteral("SaveAsCsv"), QStringLiteral("ListCommands"));
        return false;
    }
}
