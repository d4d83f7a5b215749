#pragma once
#include "core/browser/Twips.h"
#include "ui/browser/SplitterHandle.h"

#include <QMdiSubWindow>
#include <QPalette>
#include <QSizeF>
#include <QtGlobal>

#include <functional>

// The window side of a pane layout that a geometry class works out in twips without a screen
// (the browser window's PaneGeometry, the result window's ResultPaneGeometry): the two splitter
// handles and their drag bars, the window's sizes fed in, the handles' mouse in twips, and the
// resize that grows the window to the geometry's smallest size. The window places its own
// controls, the handles and bars included, in `apply`, and ends that with stack().
template <class Geometry> class PaneSplitters {
public:
    PaneSplitters(QWidget& host, Geometry& geometry, std::function<qint16()> layout,
                  std::function<void()> apply)
        : m_host(host), m_geometry(geometry), m_layout(std::move(layout)), m_apply(std::move(apply))
    { }

    // The handles and bars, children of the window; their mouse drives the geometry.
    void create()
    {
        m_imgSplitter = new SplitterHandle(Qt::Vertical, &m_host);
        m_imgSplitter->setObjectName(QStringLiteral("imgSplitter"));
        m_imgSplitter2 = new SplitterHandle(Qt::Horizontal, &m_host);
        m_imgSplitter2->setObjectName(QStringLiteral("imgSplitter2"));
        m_picSplitter = makeBar("picSplitter");
        m_picSplitter2 = makeBar("picSplitter2");

        QObject::connect(m_imgSplitter, &SplitterHandle::pressed, &m_host, [this] {
            m_geometry.imgSplitterMouseDown();
            m_apply();
        });
        QObject::connect(m_imgSplitter, &SplitterHandle::moved, &m_host, [this](QPoint p) {
            m_geometry.imgSplitterMouseMove(p.x() * kelvaro::Twips::perPixel(m_host.logicalDpiX()));
            m_apply();
        });
        QObject::connect(m_imgSplitter, &SplitterHandle::released, &m_host, [this] {
            sync();
            m_geometry.imgSplitterMouseUp();
            m_apply();
        });
        QObject::connect(m_imgSplitter2, &SplitterHandle::pressed, &m_host, [this] {
            m_geometry.imgSplitter2MouseDown();
            m_apply();
        });
        QObject::connect(m_imgSplitter2, &SplitterHandle::moved, &m_host, [this](QPoint p) {
            m_geometry.imgSplitter2MouseMove(p.y()
                                             * kelvaro::Twips::perPixel(m_host.logicalDpiY()));
            m_apply();
        });
        QObject::connect(m_imgSplitter2, &SplitterHandle::released, &m_host, [this] {
            sync();
            m_geometry.imgSplitter2MouseUp();
            m_apply();
        });
    }

    SplitterHandle* imgSplitter() const { return m_imgSplitter; }
    SplitterHandle* imgSplitter2() const { return m_imgSplitter2; }
    QWidget* picSplitter() const { return m_picSplitter; }
    QWidget* picSplitter2() const { return m_picSplitter2; }

    // The frame the window sits in inside the main window, or the window itself outside one.
    QWidget* outerWindow() const
    {
        return qobject_cast<QMdiSubWindow*>(m_host.parentWidget()) ? m_host.parentWidget()
                                                                   : &m_host;
    }

    // Feeds the arrangement and the window's outer and inner sizes, in twips, to the geometry.
    void sync()
    {
        const double tx = kelvaro::Twips::perPixel(m_host.logicalDpiX());
        const double ty = kelvaro::Twips::perPixel(m_host.logicalDpiY());
        const QWidget* outer = outerWindow();
        m_geometry.setLayout(m_layout());
        m_geometry.setWindowSize(QSizeF(outer->width() * tx, outer->height() * ty),
                                 QSizeF(m_host.width() * tx, m_host.height() * ty));
    }

    // Grows the window to the geometry's smallest size and lays everything out again. Growing
    // the window resizes it once more, which does nothing while this runs.
    void formResize()
    {
        if (m_inResize)
            return;
        m_inResize = true;
        sync();
        const QSizeF wanted = m_geometry.formResize();
        m_apply();
        // Growing a minimized or maximized window is not possible; it is laid out as it is.
        QWidget* outer = outerWindow();
        if (!outer->isMinimized() && !outer->isMaximized()) {
            const QSize pixels(kelvaro::Twips::toPixels(wanted.width(), m_host.logicalDpiX()),
                               kelvaro::Twips::toPixels(wanted.height(), m_host.logicalDpiY()));
            if (pixels.width() > outer->width() || pixels.height() > outer->height())
                outer->resize(pixels.expandedTo(outer->size()));
        }
        m_inResize = false;
    }

    void sizeControls(double x)
    {
        sync();
        m_geometry.sizeControls(x);
        m_apply();
    }

    void sizeControls2(double y)
    {
        sync();
        m_geometry.sizeControls2(y);
        m_apply();
    }

    // After the window has placed the handles and bars: the handles lie over the pane edges so
    // they catch the mouse there; a bar being dragged lies over everything.
    void stack()
    {
        m_imgSplitter->raise();
        m_imgSplitter2->raise();
        m_picSplitter->setVisible(m_geometry.isPicSplitterVisible());
        m_picSplitter2->setVisible(m_geometry.isPicSplitter2Visible());
        if (m_geometry.isPicSplitterVisible())
            m_picSplitter->raise();
        if (m_geometry.isPicSplitter2Visible())
            m_picSplitter2->raise();
    }

private:
    QWidget* makeBar(const char* name)
    {
        auto* bar = new QWidget(&m_host);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setAutoFillBackground(true);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
        bar->setPalette(palette);
        bar->hide();
        return bar;
    }

    QWidget& m_host;
    Geometry& m_geometry;
    std::function<qint16()> m_layout;
    std::function<void()> m_apply;
    SplitterHandle* m_imgSplitter = nullptr;
    SplitterHandle* m_imgSplitter2 = nullptr;
    QWidget* m_picSplitter = nullptr;
    QWidget* m_picSplitter2 = nullptr;
    bool m_inResize = false;
};
