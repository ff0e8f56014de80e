// progress_bar.h: ProgressBar1, the main window's horizontal bar, with the range and value the
// core gives it as single-precision numbers.
//
// Any range and value are shown, never refused: a value outside the range is drawn at the
// nearer end, and a range whose maximum is not above its minimum (a maximum of 0 or less for
// the usual minimum 0) is drawn empty. The bar shows no text.
#ifndef TESSEL_QT_PROGRESS_BAR_H_
#define TESSEL_QT_PROGRESS_BAR_H_

#include <QProgressBar>

namespace tessel::qt {

// The bar's fill in steps of kProgressSteps: `value` clamped to [min, max], as a share of it.
inline constexpr int kProgressSteps = 10000;
int ProgressSteps(float min, float max, float value);

class ProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit ProgressBar(QWidget* parent);

  void SetMin(float min);
  void SetMax(float max);
  void SetValue(float value);

 private:
  void Draw();

  float min_ = 0;
  float max_ = 100;
  float value_ = 0;
};

}  // namespace tessel::qt

#endif  // TESSEL_QT_PROGRESS_BAR_H_
