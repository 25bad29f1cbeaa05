/*
 * Code is assembled as one flat run of 16-bit units by ZIABuildCode; the result is either copied
 * to the end of the code area or wrapped in a binary value pushed on the stack.
 */
#include "support/code_builder.h"
#include <algorithm>
#include <cstring>
#include "engine/zia_value.h"

std::vector<ZIAUnit> ZIABuildCode(const ZIATestFunction& fn) {
  ZIACodeHeader h{};
  h.flags = fn.flags;
  // A negative nLocals takes the count from the names, so three names give 3 locals.
  h.nLocals = fn.nLocals >= 0 ? fn.nLocals : int16_t(fn.names.size());
  h.nInputs = int16_t(fn.inputSlots.size());
  h.nOutputs = fn.nOutputs;
  h.firstLine = fn.firstLine;
  std::vector<ZIAUnit> code(ZIA_CODE_HEADER_UNITS);
  std::memcpy(code.data(), &h, sizeof h);
  for (int16_t slot : fn.inputSlots) code.push_back(ZIAUnit(slot));
  if (!(fn.flags & ZIA_CODE_NO_NAMES)) {
    for (const std::string& name : fn.names) {
      // The zeroed buffer pads a short name; one that fills all ZIA_CODE_NAME_BYTES has no
      // terminator, and a longer one is cut there.
      ZIAUnit units[ZIA_CODE_NAME_UNITS] = {};
      std::memcpy(units, name.data(), std::min<size_t>(name.size(), ZIA_CODE_NAME_BYTES));
      code.insert(code.end(), units, units + ZIA_CODE_NAME_UNITS);
    }
  }
  code.insert(code.end(), fn.body.begin(), fn.body.end());
  return code;
}

int64_t ZIAAppendTestCode(ZIAContext* ctx, const std::vector<ZIAUnit>& code) {
  const int64_t nUnits = int64_t(code.size());
  // Room is checked before anything is written, so a -1 leaves the code area and codeUsed
  // untouched.
  if (ZIAUnitsToBytes(nUnits) > ZIACodeFreeBytes(ctx)) return -1;
  const int64_t offset = ctx->codeUsed;
  std::memcpy(ZIACodeArea(ctx) + offset, code.data(), size_t(ZIAUnitsToBytes(nUnits)));
  ctx->codeUsed += nUnits;
  return offset;
}

int ZIAPushTestInline(ZIAContext* ctx, const std::vector<ZIAUnit>& code, const std::vector<int64_t>& captured) {
  // int16 code length, code, int16 source length (no source), zero padding to a word, captured value.
  const int64_t headBytes = 2 + ZIAUnitsToBytes(int64_t(code.size())) + 2;
  // For 11 code units the head is 2 + 22 + 2 = 26 bytes, padded to 32, which puts the captured
  // value on a word boundary.
  const int64_t paddedBytes = ZIAWordsToBytes(ZIABytesToWordsUp(headBytes));
  const int64_t nBytes = paddedBytes + ZIAWordsToBytes(int64_t(captured.size()));
  void* payload = nullptr;
  int rc = ZIA_PushBinaryData(ctx, ZIA_TAG_INLINE, nBytes, &payload);
  if (rc) return rc;
  auto* bytes = static_cast<unsigned char*>(payload);
  // This also writes the zero source length and the padding, which are not set again below.
  std::memset(bytes, 0, size_t(nBytes));
  const int16_t nUnits = int16_t(code.size());
  std::memcpy(bytes, &nUnits, 2);
  std::memcpy(bytes + 2, code.data(), size_t(ZIAUnitsToBytes(nUnits)));
  if (!captured.empty())
    std::memcpy(bytes + paddedBytes, captured.data(), size_t(ZIAWordsToBytes(int64_t(captured.size()))));
  return 0;
}
