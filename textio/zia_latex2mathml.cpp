// latex2mathml: the converter runs in the free data stack behind a reservation for its result, with a writer
// that supplies the parameters #1 to #9 from the extra arguments and passes everything else to the MathML
// writer.
#include "textio/zia_latex2mathml.h"
#include <cstring>
#include "engine/zia_collection.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "markup/tex_mathml.h"

namespace {

// Turns a TeX string into MathML text on the value stack, filling #1 to #9 from the extra
// arguments. XF_latex2mathml checks the arguments, reserves the result string on top of them, runs
// the parser in the remaining temporary storage and copies the UTF-8 output into the reservation
// before dropping the arguments. During the parse writeMathML is called back; it shares a
// ParameterClient with the caller, which carries the parameter texts in and an engine error out.
constexpr int kMaxParameters = 9;
// The writer returns these two codes to make the parse fail. The caller looks at pendingError
// first, so the engine's own error is reported and not the converter's message for the code.
constexpr int32_t kConverterNoRoom = 7;
constexpr int32_t kConverterBadParameter = 21;

// The unit pointers refer to the argument strings on the stack, so the arguments must stay there
// until the parse is over.
struct ParameterClient {
  ZIAContext* ctx;
  int64_t count;  // extra arguments given
  const ZIAUnit* units[kMaxParameters];
  int64_t lengths[kMaxParameters];
  int pendingError;  // an engine error recorded by the writer, else 0
};

int Throw(ZIAContext* ctx, const char* identifier, const char* message) {
  return ZIA_ThrowError(ctx, identifier, int64_t(std::strlen(identifier)), message, int64_t(std::strlen(message)));
}

int32_t writeMathML(int32_t kind, int32_t phase, int32_t childCount, int32_t childIndex, const uint32_t* codePoints,
                    int32_t n, int32_t font, bool sameColour, uint32_t colour, uint32_t* destination, int32_t room,
                    int32_t* written, void* userData) {
  if (kind != STP_KIND_PARAMETER) {
    return STPWriteMathML(kind, phase, childCount, childIndex, codePoints, n, font, sameColour, colour, destination,
                          room, written, userData);
  }
  // A parameter's text is written in phase 0 alone; the other phases add nothing, so it appears
  // once.
  if (phase != 0) return 0;
  auto* client = static_cast<ParameterClient*>(userData);
  // With two extra arguments '1' and '2' pass, while '0' and '3' are refused; with none the upper
  // bound is '0' and every parameter is refused.
  if (n != 1 || codePoints[0] < '1' || codePoints[0] > uint32_t('0' + client->count)) {
    client->pendingError = Throw(client->ctx, "tex:param", "TeX parameter out of range");
    return kConverterBadParameter;
  }
  const int64_t which = codePoints[0] - '1';
  const int64_t length = client->lengths[which];
  // room is the full size of the destination and *written what is already used; the 64-bit
  // comparison keeps a very long argument from wrapping.
  if (length > int64_t(room) - *written) {
    client->pendingError = ZIA_ERR_DATA_OVERFLOW;
    return kConverterNoRoom;
  }
  for (int64_t i = 0; i < length; ++i) destination[(*written)++] = client->units[which][i];
  return 0;
}

}  // namespace

int XF_latex2mathml(ZIAContext* ctx, int64_t nIn, int64_t, void*) {
  int64_t n = nIn;
  uint8_t display = 1;
  const int64_t key = ZIA_FindKey(ctx, "displaymath", -1);
  if (key != 0 && ZIA_FindNamedArgument(ctx, n, key) >= 0) {
    if (int code = ZIA_PopBooleanNamedArgument(ctx, &n, key, &display)) return code;
  }
  // displaymath has been taken off and n adjusted by now, so any named argument still found is an
  // unknown one.
  if (ZIA_CountNamedArguments(ctx, n) > 0) return ZIA_ERR_UNKNOWN_NAMED_ARG;
  if (n < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  // Checked before the reservation is pushed, while the arguments still lie at depths 0 to n - 1.
  for (int64_t depth = 0; depth < n; ++depth) {
    if (!ZIA_IsCharArray(ctx, depth)) return ZIA_ERR_WRONG_TYPE;
  }

  // The result's reservation takes half the free data stack; the converter works in the other half.
  int64_t capacity = -2;
  char* result = nullptr;
  if (int code = ZIA_BeginPushUtf8String(ctx, &capacity, &result)) return code;
  // From here on the reservation is on top, so each failing exit must go through this to leave the
  // arguments as the topmost values again.
  auto fail = [ctx](int code) {
    ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  };
  // Arguments, one deeper for the reservation: tex deepest, then p1 ...
  ZIAUnit* tex = nullptr;
  int64_t texLength = 0;
  if (int code = ZIA_GetWString(ctx, n, &tex, &texLength)) return fail(code);
  // Arguments past the ninth are ignored. With n = 3, tex is at depth 3, the first parameter at
  // depth 2 and the second at depth 1.
  ParameterClient client = {ctx, n - 1 < kMaxParameters ? n - 1 : kMaxParameters, {}, {}, 0};
  for (int64_t i = 0; i < client.count; ++i) {
    ZIAUnit* units = nullptr;
    if (int code = ZIA_GetWString(ctx, n - 1 - i, &units, &client.lengths[i])) return fail(code);
    client.units[i] = units;
  }
  if (texLength > INT32_MAX) return fail(ZIA_ERR_DATA_OVERFLOW);

  int64_t freeBytes = 0;
  void* area = nullptr;
  ZIA_GetAllTemporaryStorage(ctx, &freeBytes, &area);
  // The converter counts its work area in 32-bit words held in an int32_t, hence the division by 4
  // and the clamp.
  const int64_t words = freeBytes / 4 < INT32_MAX ? freeBytes / 4 : INT32_MAX;
  auto* work = static_cast<uint32_t*>(area);
  int32_t code = STPParse(tex, int32_t(texLength), STPGetSourceCharUTF16, writeMathML, &client,
                          display ? STP_DISPLAY : STP_DISPLAY | STP_INLINE, work, int32_t(words));
  if (code != 0) {
    if (client.pendingError) return fail(client.pendingError);
    return fail(Throw(ctx, "tex:convert", STPErrorMsg(code)));
  }
  const char* text = nullptr;
  int32_t length = 0;
  code = STPGetUtf8(work, &text, &length);
  if (code != 0) return fail(Throw(ctx, "tex:output", STPErrorMsg(code)));
  if (length > capacity) return fail(ZIA_ERR_DATA_OVERFLOW);
  std::memcpy(result, text, size_t(length));
  if (int end = ZIA_EndPushUtf8String(ctx, length)) return fail(end);
  // The finished string is at depth 0 and the n remaining arguments directly under it, so removing
  // from depth 1 leaves the result alone.
  return ZIA_RemoveObjects(ctx, 1, n);
}
