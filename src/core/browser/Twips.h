#pragma once
#include <QRect>
#include <QRectF>

namespace kelvaro {

// Window positions and sizes are kept in twips (1/1440 inch). A pixel is 15 twips at 96 dpi;
// the caller passes the screen's logical dpi so the conversion follows the display scaling.
class Twips {
public:
    static constexpr double PerInch = 1440.0;
    static constexpr double NormalDpi = 96.0;

    // Twips in one pixel at the given dpi (15 at 96 dpi); a dpi of 0 or less counts as 96.
    static constexpr double perPixel(double dpi = NormalDpi)
    {
        return PerInch / (dpi > 0.0 ? dpi : NormalDpi);
    }

    // Whole pixels, rounded to the nearest (halves away from zero).
    static int toPixels(double twips, double dpi = NormalDpi);

    static constexpr double fromPixels(double pixels, double dpi = NormalDpi)
    {
        return pixels * perPixel(dpi);
    }

    // A rectangle in twips as pixels; left, top, width and height are each rounded, as the window
    // system places a control from those four values.
    static QRect toPixels(const QRectF& twips, double dpiX = NormalDpi, double dpiY = NormalDpi);
};

} // namespace kelvaro
