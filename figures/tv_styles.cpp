#include "figures/tv_styles.h"

void TVInitStyle(TVStyle_struct* record) {
  *record = TVStyle_struct{};
  record->lineStyle = '_';
  record->flags = TV_STYLE_DEFAULT_COLOR;
  record->lineColor = kTVColorBlack;
  record->fillColor = kTVColorBlack;
  record->markerColor = kTVColorBlack;
  record->markerFillColor = kTVColorWhite;
}
