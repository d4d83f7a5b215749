#pragma once
#include <QWidget>

// What the main window asks of every child window it dispatches commands to.
class ChildWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual QString getModuleName() const = 0;
    // Lays the panes out again for the current orientation; windows without panes ignore it.
    virtual void Form_Resize() {}
};
