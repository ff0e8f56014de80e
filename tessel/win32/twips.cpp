/*
 * Scales each axis by its own logical DPI, which a short-lived screen device context supplies.
 */
#include "tessel/win32/twips.h"

namespace tessel::win32 {

TwipScale TwipScale::OfScreen() {
  HDC screen = GetDC(nullptr);
  const TwipScale scale(GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  return scale;
}

SIZE TwipScale::ToPixels(SIZE twips) const {
  // MulDiv rounds to the nearest whole: 4470 twips at 120 DPI are 372.5, so 373 pixels.
  return {MulDiv(twips.cx, dpi_x_, kTwipsPerInch), MulDiv(twips.cy, dpi_y_, kTwipsPerInch)};
}

SIZE TwipScale::ToTwips(SIZE pixels) const {
  return {MulDiv(pixels.cx, kTwipsPerInch, dpi_x_), MulDiv(pixels.cy, kTwipsPerInch, dpi_y_)};
}

}  // namespace tessel::win32
