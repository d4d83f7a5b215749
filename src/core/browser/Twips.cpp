#include "Twips.h"

#include <cmath>

namespace kelvaro {

int Twips::toPixels(double twips, double dpi)
{
    return static_cast<int>(std::lround(twips / perPixel(dpi)));
}

QRect Twips::toPixels(const QRectF& twips, double dpi)
{
    return QRect(toPixels(twips.left(), dpi), toPixels(twips.top(), dpi), toPixels(twips.width(), dpi),
                 toPixels(twips.height(), dpi));
}

} // namespace kelvaro
