// The figure view's progress display: the window's status-bar progress bar, advanced by hand and repainted at
// once (it is shown while a runtime call runs, when no event loop turns).
#include <QProgressBar>
#include <algorithm>

#include "shell/fig_view.h"

void TVFigViewObjC::animateProgress(bool show, double fraction) {
  QProgressBar* bar = progress_;
  if (!bar) return;
  if (!show) {
    if (bar->isHidden()) return;
    bar->setVisible(false);
    bar->setRange(0, kProgressSteps);
    bar->setValue(0);
    return;
  }
  if (fraction < 0) {
    bar->setRange(0, 0);  // busy: an indeterminate bar
  } else {
    bar->setRange(0, kProgressSteps);
    bar->setValue(int(std::min(fraction, 1.0) * kProgressSteps + 0.5));
  }
  if (bar->isHidden()) bar->setVisible(true);
  bar->repaint();
}
