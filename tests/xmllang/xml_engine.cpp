/*
 * Runs an engine inside a vector that the test owns and can replace with a larger one. Start
 * builds the engine and must come before everything else; Serve then sets the bytes that ChunkRead
 * hands out for descriptor 900. Run and CallGrowing repeat their work after a memory error,
 * calling Grow in between, which moves the engine and changes ctx. The functions at the end
 * convert text between encodings for comparing results.
 */
#include "xmllang/xml_engine.h"

#include <cstdio>
#include <cstring>

#include "engine/zia_base.h"
#include "engine/zia_stream.h"
#include "engine/zia_value.h"
#include "markup/xml_lang.h"
#include "runtime/host/zia_host.h"

namespace {

// Answers a read with a varying number of bytes, so that sequences get split at many places. The
// end of input is reported only by a call that finds nothing left, with a count of 0.
int ChunkRead(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param) {
  auto* s = static_cast<XMLChunkSource*>(param);
  if (fd != 900) return ZIA_ERR_NO_FD;
  *count = 0;
  if (s->position >= s->bytes.size()) return ZIA_ERR_EOF;
  // The size falls between 1 and maxChunk, which must be positive. From state 1 with maxChunk 3,
  // the state becomes 1103527590, its upper half is 16838, and 16838 % 3 + 1 gives 3 bytes. Serve
  // does not reset the state, so sizes differ from one document to the next.
  s->state = s->state * 1103515245u + 12345u;
  int64_t n = 1 + int64_t((s->state >> 16) % uint32_t(s->maxChunk));
  const int64_t left = int64_t(s->bytes.size() - s->position);
  if (n > left) n = left;
  if (n > capacity) n = capacity;
  std::memcpy(buffer, s->bytes.data() + s->position, size_t(n));
  s->position += size_t(n);
  *count = n;
  return ZIA_OK;
}

}  // namespace

void XMLLangEngine::Start(int64_t bytes) {
  // The static initializer runs ZIA_Install once per process, however many engines start.
  static bool installed = (ZIA_Install(), true);
  (void)installed;
  XMLLangResetState();
  // Elements of int64_t keep the block aligned to 8 bytes; a size that is no multiple of 8 would
  // be rounded down here.
  block_.assign(size_t(bytes / 8), 0);
  ASSERT_EQ(ZIA_New(block_.data(), bytes, &ctx), 0);
  host.FillRows();
  ASSERT_EQ(ZIAHostRegisterTables(ctx, host.rows, false, nullptr), 0);
  readRows_[0].function = ZIAHookFn(&ChunkRead);
  // The row points at this fixture's source, so later Serve calls take effect without registering
  // again.
  readRows_[0].parameter = &source;
  std::strcpy(readRows_[0].name, "+read");
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, readRows_, true), 0);
  ZIA_CreateBaseWorkspace(ctx);
}

void XMLLangEngine::TearDown() { XMLLangResetState(); }

void XMLLangEngine::Serve(const std::string& bytes, int maxChunk) {
  source.bytes = bytes;
  source.position = 0;
  source.maxChunk = maxChunk;
}

// Doubles the block as a host would. The engine is flattened before the copy and unflattened at
// its new address, and ctx must be set in between because it points into the block. Pointers a
// caller kept into the old block are stale afterwards.
void XMLLangEngine::Grow(int code) {
  const int64_t current = int64_t(block_.size()) * 8;
  int64_t next = 0;
  ASSERT_TRUE(ZIA_ExpandMemHelper(current, current * 2, 0, &next));
  ZIA_Flatten(ctx);
  std::vector<int64_t> bigger(size_t(next / 8), 0);
  std::memcpy(bigger.data(), block_.data(), size_t(current));
  block_.swap(bigger);
  ctx = reinterpret_cast<ZIAContext*>(block_.data());
  ASSERT_EQ(ZIA_Unflatten(ctx, int64_t(block_.size()) * 8, code), 0);
}

// Only memory errors lead to another attempt, and that starts the whole command again. Neither
// host.out nor the source is rewound, so output printed before the error stays.
int XMLLangEngine::Run(const std::string& text) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    if (code == ZIA_COME_BACK)
      while ((code = ZIA_Execute(ctx, 0)) == ZIA_COME_BACK) {}
    if (code != ZIA_OK) ZIA_CleanStack(ctx, 0);
    if (!ZIAIsMemoryError(code)) return code;
    ++retries[code];
    Grow(code);
  }
  ADD_FAILURE() << "no end to the growth";
  return -1;
}

int XMLLangEngine::CallGrowing(int (*fn)(ZIAContext*, int64_t, int64_t, void*), int64_t nIn, int64_t classId) {
  int64_t module = 0, row = -1;
  if (!ZIANextRowNamed(ctx, "xmlread", &module, &row)) return -1;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int64_t desc = ctx->descUsed, data = ctx->dataUsed;
    // Set on every attempt, since Grow replaces ctx.
    ctx->currentExtTag = ZIAExtensionTag(module, classId);
    const int code = fn(ctx, nIn, 1, nullptr);
    if (!ZIAIsMemoryError(code)) return code;
    // The next attempt takes the same nIn values from the stack, so a failed call must leave them
    // in place.
    EXPECT_EQ(ctx->descUsed, desc) << "after code " << code;
    EXPECT_EQ(ctx->dataUsed, data) << "after code " << code;
    ++retries[code];
    Grow(code);
  }
  ADD_FAILURE() << "no end to the growth";
  return -1;
}

std::string XMLTestUTF8(const std::u16string& u) {
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    // A pair is joined and its second unit skipped: D834 DD1E gives 0x10000 + 0xD000 + 0x11E =
    // 0x1D11E.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string XMLTestUTF16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    // The lead byte alone decides the length and nothing is checked, so a cut sequence would read
    // past the end. E2 82 AC takes 3 bytes and gives 0x20AC.
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < n; ++k) c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
    i += size_t(n);
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string XMLTestHexUnits(const std::u16string& units) {
  std::string out;
  char buf[8];
  for (char16_t u : units) {
    // The longest result, "ffff,", needs 6 bytes with its terminator; there is no padding, so "a"
    // gives "61,".
    std::snprintf(buf, sizeof buf, "%x,", unsigned(u));
    out += buf;
  }
  return out;
}
