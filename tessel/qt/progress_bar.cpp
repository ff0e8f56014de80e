#include "tessel/qt/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace tessel::qt {

int ProgressSteps(float min, float max, float value) {
  if (!(max > min) || std::isnan(value)) return 0;
  const double share =
      (std::clamp(double{value}, double{min}, double{max}) - min) / (double{max} - double{min});
  return static_cast<int>(std::lround(share * kProgressSteps));
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
  setOrientation(Qt::Horizontal);
  setTextVisible(false);
  setRange(0, kProgressSteps);
  Draw();
}

void ProgressBar::SetMin(float min) {
  min_ = min;
  Draw();
}

void ProgressBar::SetMax(float max) {
  max_ = max;
  Draw();
}

void ProgressBar::SetValue(float value) {
  value_ = value;
  Draw();
}

void ProgressBar::Draw() { setValue(ProgressSteps(min_, max_, value_)); }

}  // namespace tessel::qt
