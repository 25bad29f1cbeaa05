// A converter output wrapped in a math element, laid out and drawn by the MathML engine with the recording
// callbacks: the code of the first pass, else that of the second (0 when both succeed).
#pragma once
#include <string>

#include "markup/mml_recorder.h"

inline int32_t LayOutConverted(const std::string& mathml) {
  mmltest::Engine e;
  e.Init();
  MMLBox* root = nullptr;
  int32_t code = e.Layout("<math>" + mathml + "</math>", &root);
  if (code == 0) code = e.Draw();
  MMLRelease(&e.ctx);
  return code;
}
