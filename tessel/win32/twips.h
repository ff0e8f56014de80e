// twips.h: the windows' sizes, given in twips (1440 to the inch), in the pixels of the screen.
//
// The scale is the screen's logical DPI (LOGPIXELSX and LOGPIXELSY), the unit window
// geometry uses, so a size converts the same way in both directions up to whole pixels.
#ifndef TESSEL_WIN32_TWIPS_H_
#define TESSEL_WIN32_TWIPS_H_

#include "tessel/win32/windows_api.h"

namespace tessel::win32 {

inline constexpr int kTwipsPerInch = 1440;

class TwipScale {
 public:
  TwipScale(int dpi_x, int dpi_y) : dpi_x_(dpi_x), dpi_y_(dpi_y) {}
  // The logical DPI of the screen.
  static TwipScale OfScreen();

  SIZE ToPixels(SIZE twips) const;
  SIZE ToTwips(SIZE pixels) const;

 private:
  int dpi_x_;
  int dpi_y_;
};

}  // namespace tessel::win32

#endif  // TESSEL_WIN32_TWIPS_H_
