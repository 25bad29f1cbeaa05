#include "figures/tv_camera_commands.h"

#include <cstring>

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// A real array of exactly three elements at depth: 21 for another count, 47 for another type.
int ReadVector(ZIAContext* ctx, int64_t depth, double v[3]) {
  int64_t nDims, count;
  int64_t dims[ZIA_MAX_DIMS];
  double *re, *im;
  if (ZIA_GetDoubleArray(ctx, depth, &nDims, dims, &count, &re, &im) != 0 || im) return ZIA_ERR_WRONG_ARG_TYPE;
  if (count != 3) return ZIA_ERR_BAD_SIZE;
  for (int i = 0; i < 3; ++i) v[i] = ZIALoadDouble(re + i);
  return 0;
}

// A short string at depth, lowered to bytes; false when it is no string or too long for the buffer.
bool ReadWord(ZIAContext* ctx, int64_t depth, char* text, int64_t capacity) {
  if (!ZIA_IsCharArray(ctx, depth)) return false;
  int64_t length;
  if (ZIA_GetString(ctx, depth, text, capacity - 1, &length) != 0) return false;  // room for the NUL
  text[length] = 0;
  return true;
}

int PushVector(ZIAContext* ctx, const double v[3]) {
  double* re;
  if (int code = ZIA_PushMatrix(ctx, 1, 3, &re, nullptr)) return code;
  for (int i = 0; i < 3; ++i) ZIAStoreDouble(re + i, v[i]);
  return 0;
}

// Pushes the output when one is asked for (or without input and output: the value is shown; an optional
// output after a setting is a void value), then removes the inputs under it; a failed push leaves the inputs,
// and running the command again gives the same result.
template <typename Push>
int Finish(ZIAContext* ctx, int64_t nIn, int64_t nOut, Push push) {
  int64_t pushed = 0;
  if (nOut >= 1 || (nIn == 0 && nOut <= 0)) {
    if (int code = push()) return code;
    pushed = 1;
  } else if (nOut < 0) {
    if (int code = ZIA_PushVoid(ctx)) return code;
    pushed = 1;
  }
  ZIA_RemoveObjects(ctx, pushed, nIn);
  return 0;
}

int VectorCommand(ZIAContext* ctx, TVScale* s, TVCamCommand command, int64_t nIn, int64_t nOut, bool* changed) {
  double* vector = command == TVCamCommand::Position ? s->camPosition
                   : command == TVCamCommand::Target ? s->camTarget
                                                     : s->camUp;
  int64_t flag = command == TVCamCommand::Position ? TV_CAM_AUTO_POSITION
                 : command == TVCamCommand::Target ? TV_CAM_AUTO_TARGET
                                                   : TV_CAM_AUTO_UP;
  if (nIn == 1) {
    if (ZIA_IsCharArray(ctx, 0)) {
      char word[8];
      bool read = ReadWord(ctx, 0, word, sizeof word);
      if (read && std::strcmp(word, "auto") == 0) {
        s->camFlags |= flag;
        TVCalc3dView(s);
      } else if (read && std::strcmp(word, "manual") == 0) {
        TVCalc3dView(s);  // keeps the automatic value computed last
        s->camFlags &= ~flag;
      } else {
        return ZIA_ERR_UNKNOWN_OPT;
      }
    } else {
      double v[3];
      if (int code = ReadVector(ctx, 0, v)) return code;
      for (int i = 0; i < 3; ++i) vector[i] = v[i];
      s->camFlags &= ~flag;
    }
    TVCalc3dView(s);
    *changed = true;
  }
  return Finish(ctx, nIn, nOut, [&] { return PushVector(ctx, vector); });
}

}  // namespace

int TVCameraCommand(ZIAContext* ctx, TVScale* s, TVCamCommand command, int64_t nIn, int64_t nOut, bool* changed) {
  *changed = false;
  if (!s) return ZIA_ERR_BAD_CONTEXT;
  switch (command) {
    case TVCamCommand::Position:
    case TVCamCommand::Target:
    case TVCamCommand::Up:
      return VectorCommand(ctx, s, command, nIn, nOut, changed);
    case TVCamCommand::Dolly: {
      double v[3];
      if (int code = ReadVector(ctx, 0, v)) return code;
      ZIA_RemoveObjects(ctx, 0, 1);
      TVCamDolly(s, v, false);
      *changed = true;
      return 0;
    }
    case TVCamCommand::Orbit:
    case TVCamCommand::Pan:
    case TVCamCommand::Roll:
    case TVCamCommand::Zoom: {
      // Every angle or factor is read before anything changes; the first input is the deepest.
      double values[2] = {0, 0};
      for (int64_t k = 0; k < nIn && k < 2; ++k)
        if (int code = ZIA_GetReal(ctx, nIn - 1 - k, &values[k])) return code;
      ZIA_RemoveObjects(ctx, 0, nIn);
      if (command == TVCamCommand::Orbit) TVCamOrbit(s, values[0], values[1]);
      if (command == TVCamCommand::Pan) TVCamPan(s, values[0], values[1]);
      if (command == TVCamCommand::Roll) TVCamRoll(s, values[0]);
      if (command == TVCamCommand::Zoom) TVCamZoom(s, values[0]);
      *changed = true;
      return 0;
    }
    case TVCamCommand::ViewAngle:
      if (nIn == 1) {
        double degrees;
        if (int code = ZIA_GetReal(ctx, 0, &degrees)) return code;
        TVCamSetViewAngle(s, degrees);
        *changed = true;
      }
      return Finish(ctx, nIn, nOut, [&] { return ZIA_PushReal(ctx, TVCamGetViewAngle(s)); });
    case TVCamCommand::Projection:
      if (nIn == 1) {
        char word[16];
        if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_ARG_TYPE;
        if (!ReadWord(ctx, 0, word, sizeof word)) return ZIA_ERR_UNKNOWN_OPT;
        bool ortho = std::strcmp(word, "o") == 0 || std::strcmp(word, "orthographic") == 0;
        bool persp = std::strcmp(word, "p") == 0 || std::strcmp(word, "perspective") == 0;
        if (!ortho && !persp) return ZIA_ERR_UNKNOWN_OPT;
        TVCamSetOrthographicMode(s, ortho);
        *changed = true;
      }
      return Finish(ctx, nIn, nOut, [&] {
        return ZIA_PushString(ctx, -1, s->camOrthographic ? "orthographic" : "perspective");
      });
  }
  return ZIA_ERR_ILLEGAL;
}
