#include "render/tv_controls.h"

const TVControlMetrics TVControls{};

void TVControlLabelSize(const TVControlMetrics*, const TVFont_struct*, const char*, int64_t,
                        const TVPlotCallbacks*, void*, double, double*, double*, double*) {}
void TVControlLabelDraw(const TVControlMetrics*, const TVFont_struct*, const char*, int64_t, uint8_t,
                        const uint32_t*, double, double, double, bool, const TVPlotCallbacks*, void*) {}
void TVControlCacheSizes(const TVControlMetrics*, const TVFont_struct*, const TVPlotCallbacks*, void*,
                         double sizes[kTVControlSizeCount], double) {
  for (int i = 0; i < kTVControlSizeCount; ++i) sizes[i] = 0;
}
void TVControlCheckButtonSize(const TVControlMetrics*, const TVPlotCallbacks*, void*, double*, double*, double*,
                              double) {}
void TVControlRadioButtonSize(const TVControlMetrics*, const TVPlotCallbacks*, void*, double*, double*, double*,
                              double) {}
void TVControlPushButtonSize(const TVControlMetrics*, const TVFont_struct*, const char*, int64_t,
                             const TVPlotCallbacks*, void*, double, double*, double*, double*) {}
void TVControlEditFieldSize(const TVControlMetrics*, const TVFont_struct*, const char*, int64_t,
                            const TVPlotCallbacks*, void*, double, double, double*, double*, double*) {}
void TVControlPopupButtonSize(const TVControlMetrics*, const TVFont_struct*, const char*, int64_t,
                              const TVPlotCallbacks*, void*, double, double, double*, double*, double*) {}
void TVControlHSliderSize(const TVControlMetrics*, const TVPlotCallbacks*, void*, double*, double*, double*,
                          double) {}
void TVControlHSliderDisplayRange(const TVControlMetrics*, const TVPlotCallbacks*, void*, double*, double*,
                                  double, double, double) {}
void TVControlCheckButtonDraw(const TVControlMetrics*, const uint32_t*, const uint8_t*, int32_t, bool,
                              const TVPlotCallbacks*, double, double, double, void*, uint8_t*, int64_t) {}
void TVControlRadioButtonDraw(const TVControlMetrics*, const uint32_t*, const uint8_t*, int32_t, bool,
                              const TVPlotCallbacks*, double, double, double, void*, uint8_t*, int64_t) {}
void TVControlPushButtonDraw(const TVControlMetrics*, const TVFont_struct*, const uint32_t*, const uint8_t*, bool,
                             bool, double, double, double, const char*, int64_t, const TVPlotCallbacks*, void*,
                             uint8_t*, int64_t) {}
void TVControlEditFieldDraw(const TVControlMetrics*, const TVFont_struct*, const uint32_t*, const uint8_t*,
                            const uint32_t*, const void*, double, double, double, double, bool, const char*,
                            int64_t, char, int64_t, int64_t, const TVPlotCallbacks*, void*, uint8_t*, int64_t) {}
void TVControlPopupButtonDraw(const TVControlMetrics*, const TVFont_struct*, const uint32_t*, const uint8_t*, bool,
                              const char*, double, double, double, double, int64_t, const TVPlotCallbacks*, void*,
                              uint8_t*, int64_t) {}
void TVControlPopupMenuContentSize(const TVControlMetrics*, const char*, int64_t, char, int64_t,
                                   const TVPlotCallbacks*, double, void*, double*, double*, double*, int64_t*) {}
void TVControlPopupMenuDraw(const TVControlMetrics*, const char*, int64_t, char, int64_t, int64_t, double, double,
                            double, const TVPlotCallbacks*, void*, double*, double*, double*, double*, uint8_t*,
                            int64_t) {}
void TVControlHSliderDraw(const TVControlMetrics*, const uint32_t*, const uint8_t*, bool, bool, bool, double,
                          double, double, double, const double*, int64_t, const TVPlotCallbacks*, void*, uint8_t*,
                          int64_t) {}
