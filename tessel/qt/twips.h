// twips.h: the windows' sizes, given in twips (1440 to the inch), in the pixels of a screen.
//
// The scale comes from the screen's logical DPI, the same unit that widget geometry uses, so a
// size converts the same way in both directions up to rounding to whole pixels.
#ifndef TESSEL_QT_TWIPS_H_
#define TESSEL_QT_TWIPS_H_

#include <QSize>

class QWidget;

namespace tessel::qt {

inline constexpr double kTwipsPerInch = 1440.0;

class TwipScale {
 public:
  TwipScale(double dpi_x, double dpi_y) : dpi_x_(dpi_x), dpi_y_(dpi_y) {}
  // The logical DPI of the screen that `widget` is on.
  static TwipScale Of(const QWidget& widget);

  QSize ToPixels(QSize twips) const;
  QSize ToTwips(QSize pixels) const;

 private:
  double dpi_x_;
  double dpi_y_;
};

}  // namespace tessel::qt

#endif  // TESSEL_QT_TWIPS_H_
