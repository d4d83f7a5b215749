#pragma once
#include <QPoint>
#include <QWidget>

class QMouseEvent;

// A transparent strip over a pane boundary that only catches the mouse: a vertical strip shows
// the left-right sizing pointer, a horizontal one the up-down pointer. It reports press, move and
// release with the mouse position relative to itself; the press captures the mouse until release.
class SplitterHandle : public QWidget {
    Q_OBJECT
public:
    // Qt::Vertical: a strip between left and right panes; Qt::Horizontal: between upper and lower.
    explicit SplitterHandle(Qt::Orientation orientation, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }

signals:
    void pressed();
    void moved(QPoint position);
    void released();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Orientation m_orientation;
};
