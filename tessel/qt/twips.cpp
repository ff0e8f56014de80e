/*
 * Converts sizes between twips and pixels, each axis by its own DPI, through one rounding helper.
 */
#include "tessel/qt/twips.h"

#include <QWidget>
#include <cmath>

namespace tessel::qt {
namespace {

// Rounds to the nearest whole number: at 96 DPI, 100 twips make 6.67 pixels, so 7.
int Scale(int value, double factor) { return static_cast<int>(std::lround(value * factor)); }

}  // namespace

TwipScale TwipScale::Of(const QWidget& widget) {
  return TwipScale(widget.logicalDpiX(), widget.logicalDpiY());
}

QSize TwipScale::ToPixels(QSize twips) const {
  return {Scale(twips.width(), dpi_x_ / kTwipsPerInch),
          Scale(twips.height(), dpi_y_ / kTwipsPerInch)};
}

QSize TwipScale::ToTwips(QSize pixels) const {
  return {Scale(pixels.width(), kTwipsPerInch / dpi_x_),
          Scale(pixels.height(), kTwipsPerInch / dpi_y_)};
}

}  // namespace tessel::qt
