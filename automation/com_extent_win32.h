// com_extent_win32.h: a control's extent between COM's HIMETRIC (0.01 mm, 2540 an inch) and the
// layer's twips (1440 an inch). MulDiv rounds to the nearest, so that 570 twips are 1005 HIMETRIC
// (1005.4), and 1005 or 1006 HIMETRIC (569.8, 570.3) are 570 twips.
#ifndef AUTOMATION_COM_EXTENT_WIN32_H_
#define AUTOMATION_COM_EXTENT_WIN32_H_

#include <windows.h>

#include <cstdint>

namespace automation {

inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kHimetricPerInch = 2540;

inline LONG HimetricFromTwips(int32_t twips) {
  return MulDiv(twips, kHimetricPerInch, kTwipsPerInch);
}
inline int32_t TwipsFromHimetric(LONG himetric) {
  return MulDiv(himetric, kTwipsPerInch, kHimetricPerInch);
}

}  // namespace automation

#endif  // AUTOMATION_COM_EXTENT_WIN32_H_
