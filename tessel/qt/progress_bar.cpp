/*
 * Keeps the minimum, maximum and value as given and works the fill out again from all three after
 * each change, so the setters may come in any order.
 */
#include "tessel/qt/progress_bar.h"

#include <cmath>

#include "tessel/core/face/progress_share.h"

namespace tessel::qt {

int ProgressSteps(float min, float max, float value) {
  // Rounds to the nearest step: 1 of 3 gives 3333.
  return static_cast<int>(std::lround(ProgressShare(min, max, value) * kProgressSteps));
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
