#pragma once
#include <QRectF>
#include <QSizeF>
#include <QtGlobal>

#include <array>

namespace kelvaro {

// The controls of the browser window that the pane layout places.
enum class PaneControl {
    picTitles,
    lblTitle0,
    lblTitle1,
    lblTitle2,
    tvDB,
    lvTblDef,
    lvTblData,
    imgSplitter,   // handle of the vertical split
    imgSplitter2,  // handle of the horizontal split
    picSplitter,   // drag bar of the vertical split
    picSplitter2,  // drag bar of the horizontal split
};

// The browser window's pane layout and its two splitters, in twips, without a screen: the window
// feeds in its outer and inner sizes and the mouse, and places its widgets from rect().
// The rectangles are relative to the window's inside. Each step reads the rectangles the earlier
// steps left behind, so the order of the calls matters just as it does for the real controls.
class PaneGeometry {
public:
    static constexpr double SmallestSize = 3000;  // window width and height
    static constexpr double SplitMargin = 1500;   // nearest a laid-out split comes to an edge
    static constexpr double DragMargin = 500;     // nearest a drag bar comes to an edge
    static constexpr double TreeGap = 40;         // between the tree and the definition list
    static constexpr double UpperAllowance = 140; // definition width = window width - tree - this
    static constexpr double TitleHeight = 270;
    static constexpr double HandleThickness = 100;
    static constexpr double TreeLeft = -15;
    static constexpr double TreeTop = 265;

    PaneGeometry();

    // Layout 1: data list under both upper panes; anything else (2): under the definition list only.
    void setLayout(qint16 layout) { m_layout = layout; }
    qint16 layout() const { return m_layout; }

    // The window's outer size and the size of its inside.
    void setWindowSize(const QSizeF& outer, const QSizeF& client);
    QSizeF windowSize() const { return m_window; }
    QSizeF clientSize() const { return m_client; }

    // Where the splits start before the first layout (the window puts them in its middle).
    void setInitialSplits(double x, double y);

    // Grows the window to at least 3000 by 3000 (the inside grows by as much), centres both splits
    // on the inside and lays everything out. Returns the outer size the window must now have.
    QSizeF formResize();
    void sizeControls(double x);
    void sizeControls2(double y);

    // The handles' mouse, with the mouse position relative to the pressed handle, in twips.
    void imgSplitterMouseDown();
    void imgSplitterMouseMove(double x);
    void imgSplitterMouseUp();
    void imgSplitter2MouseDown();
    void imgSplitter2MouseMove(double y);
    void imgSplitter2MouseUp();

    QRectF rect(PaneControl control) const { return m_rects[index(control)]; }
    bool isDragging() const { return m_dragging; }
    bool isPicSplitterVisible() const { return m_picSplitterVisible; }
    bool isPicSplitter2Visible() const { return m_picSplitter2Visible; }

    // The split positions last laid out: the tree's width and the top of the data list's title.
    double verticalSplit() const { return r(PaneControl::imgSplitter).left(); }
    double horizontalSplit() const { return r(PaneControl::lblTitle2).top(); }

private:
    static constexpr std::size_t index(PaneControl control) { return static_cast<std::size_t>(control); }
    QRectF& r(PaneControl control) { return m_rects[index(control)]; }
    const QRectF& r(PaneControl control) const { return m_rects[index(control)]; }
    void releaseBoth(double x, double y);

    std::array<QRectF, 11> m_rects;
    QSizeF m_window;
    QSizeF m_client;
    qint16 m_layout = 1;
    bool m_dragging = false;
    bool m_picSplitterVisible = false;
    bool m_picSplitter2Visible = false;
};

} // namespace kelvaro
