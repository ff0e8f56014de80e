// progress_bar.h: the one-line progress bar of the terminal face.
#ifndef TESSEL_TERM_PROGRESS_BAR_H_
#define TESSEL_TERM_PROGRESS_BAR_H_

#include <string>

namespace tessel {

// "[#####.....]  50%" in `width` cells between the brackets. A value past the maximum, below the
// minimum, or a range of 0 or less is shown clamped, never as an error.
std::string FormatProgressBar(float min, float max, float value, int width);

}  // namespace tessel

#endif  // TESSEL_TERM_PROGRESS_BAR_H_
