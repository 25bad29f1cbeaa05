// fwrite, swrite, bwrite and sread over every precision: the bytes of each element against the value worked out
// here by integer arithmetic (or the IEEE bytes for floats), the byte order of each suffix, and fwrite to a
// file giving the same bytes as swrite.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include "engine/zia_args.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"
#include "support/value_makers.h"
#include "textio/zia_binio.h"
#include "textio/zia_stdio.h"
#include "textio/temp_dir.h"

namespace {

using namespace zia_test;

const double kValues[] = {1, -2, 300.75, 65537, -70000, 4.5e9};

// Little-endian bytes of one value at an integer precision: fraction dropped (the values are integers or
// positive), then modulo 2^(8 size).
std::string IntBytes(double v, int64_t size) {
  const double m = std::ldexp(1.0, int(8 * size));
  double r = std::fmod(std::floor(v), m);
  if (r < 0) r += m;
  const uint64_t u = size == 8 ? uint64_t(int64_t(std::floor(v))) : uint64_t(r);
  std::string out;
  for (int64_t b = 0; b < size; ++b) out.push_back(char(u >> (8 * b) & 0xFF));
  return out;
}

std::string FloatBytes(double v, int64_t size) {
  char raw[8];
  if (size == 4) {
    const float f = float(v);
    std::memcpy(raw, &f, 4);
  } else {
    std::memcpy(raw, &v, 8);
  }
  return std::string(raw, size_t(size));
}

struct BinaryIo : FileFixture {
  BinaryIo() : FileFixture("zia_binio") {}
  Maker Data() { return Mat(2, 3, {kValues[0], kValues[1], kValues[2], kValues[3], kValues[4], kValues[5]}); }

  // swrite(data, precision) as bytes.
  std::string Swrite(const char* precision) {
    EXPECT_EQ(PushAll(ctx, {Data(), Str(precision)}), 0);
    EXPECT_EQ(MS_fwrite(ctx, 's', 2), 0) << precision;
    EXPECT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
    ZIAUnit* units = nullptr;
    int64_t n = 0;
    EXPECT_EQ(ZIA_GetWString(ctx, 0, &units, &n), 0);
    std::string bytes;
    for (int64_t k = 0; k < n; ++k) bytes.push_back(char(units[k]));
    ZIA_RemoveObjects(ctx, 0, 1);
    return bytes;
  }
};

TEST_F(BinaryIo, EveryPrecisionAndByteOrder) {
  int rows = 0;
  for (const ZIAPrecision* p = precList; p->size; ++p, ++rows) {
    std::string expected;
    for (double v : kValues) {
      std::string element = p->isFloat ? FloatBytes(v, p->size) : IntBytes(v, p->size);
      if (std::strstr(p->name, ";b")) element.assign(element.rbegin(), element.rend());
      expected += element;
    }
    EXPECT_EQ(Swrite(p->name), expected) << p->name;

    // fwrite to a file gives the same bytes and the element count.
    const std::string path = Path("out.bin");
    double fd = -1;
    ASSERT_EQ(PushAll(ctx, {Str(path), Str("w")}), 0);
    ASSERT_EQ(XF_FOpen(ctx, 2, 1, nullptr), 0);
    ASSERT_EQ(ZIA_PopReal(ctx, &fd), 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(PushAll(ctx, {R(fd), Data(), Str(p->name)}), 0);
    ASSERT_EQ(MS_fwrite(ctx, 'f', 3), 0);
    double count = 0;
    ASSERT_EQ(ZIA_PopReal(ctx, &count), 0);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(ctx->descUsed, 0);
    EXPECT_EQ(ZIAIOFCloseCB(ctx, int64_t(fd), nullptr), 0);
    EXPECT_EQ(ReadBytes(path), expected) << p->name;
  }
  EXPECT_EQ(rows, 36);
}

// The value an element holds once written at an integer precision (fraction dropped, wrapped, then signed).
double Wrapped(double v, const ZIAPrecision& p) {
  if (p.isFloat) return p.size == 4 ? double(float(v)) : v;
  if (p.size == 8) return p.isUnsigned ? double(uint64_t(int64_t(v))) : double(int64_t(v));
  const double m = std::ldexp(1.0, int(8 * p.size));
  double r = std::fmod(std::floor(v), m);
  if (r < 0) r += m;
  return !p.isUnsigned && r >= m / 2 ? r - m : r;
}

// Bytes written at every precision read back with sread: as doubles, and with the element type kept; a
// shape that does not divide the data keeps whole rows only.
TEST_F(BinaryIo, ReadBackAtEveryPrecision) {
  for (const ZIAPrecision* p = precList; p->size; ++p) {
    const std::string bytes = Swrite(p->name);
    struct Shape {
      double rows, cols;
      int64_t r, c;
    };
    for (const Shape& shape : {Shape{INFINITY, 3, 2, 3}, Shape{2, 3, 2, 3}, Shape{INFINITY, 4, 1, 4},
                               Shape{5, 1, 5, 1}, Shape{9, 1, 6, 1}}) {
      ASSERT_EQ(PushAll(ctx, {Str(bytes), Mat(1, 2, {shape.rows, shape.cols}), Str(p->name)}), 0);
      ASSERT_EQ(MS_fread(ctx, 1, 3, 2), 0) << p->name;
      ASSERT_EQ(ctx->descUsed, 2 * ZIA_DESC_WORDS);
      int64_t rows = 0, cols = 0;
      double *re = nullptr, *im = nullptr;
      ASSERT_EQ(ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, &im), 0);
      EXPECT_EQ(rows, shape.r) << p->name;
      EXPECT_EQ(cols, shape.c) << p->name;
      EXPECT_EQ(im, nullptr);
      for (int64_t e = 0; e < rows * cols; ++e) EXPECT_EQ(re[e], Wrapped(kValues[e], *p)) << p->name << " " << e;
      double count = 0;
      EXPECT_EQ(ZIA_GetReal(ctx, 1, &count), 0);
      EXPECT_EQ(count, double(shape.r * shape.c));
      ZIA_RemoveObjects(ctx, 0, 2);
    }
    // Type kept: writing the result again gives the same bytes.
    const std::string keep = std::string("*") + p->name;
    ASSERT_EQ(PushAll(ctx, {Str(bytes), Mat(1, 2, {2, 3}), Str(keep)}), 0);
    ASSERT_EQ(MS_fread(ctx, 1, 3, 1), 0) << keep;
    ASSERT_EQ(PushAll(ctx, {Str(p->name)}), 0);
    ASSERT_EQ(MS_fwrite(ctx, 's', 2), 0) << keep;
    ZIAUnit* units = nullptr;
    int64_t n = 0;
    ASSERT_EQ(ZIA_GetWString(ctx, 0, &units, &n), 0);
    std::string again;
    for (int64_t e = 0; e < n; ++e) again.push_back(char(units[e]));
    EXPECT_EQ(again, bytes) << keep;
    ZIA_RemoveObjects(ctx, 0, 1);
    EXPECT_EQ(ctx->descUsed, 0);
  }
}

// A file written at each precision reads back through fread, whole and in pieces.
TEST_F(BinaryIo, FileRoundTrips) {
  const std::string path = Path("round.bin");
  for (const ZIAPrecision* p = precList; p->size; ++p) {
    WriteBytes(path, Swrite(p->name));
    double fd = -1;
    ASSERT_EQ(PushAll(ctx, {Str(path), Str("r")}), 0);
    ASSERT_EQ(XF_FOpen(ctx, 2, 1, nullptr), 0);
    ASSERT_EQ(ZIA_PopReal(ctx, &fd), 0);
    // Two elements, then the rest unbounded in rows of 3 (one row of the four left).
    for (const auto& [size, expectRows, expectCols, first] :
         {std::tuple<std::vector<double>, int64_t, int64_t, int64_t>{{2}, 2, 1, 0}, {{INFINITY, 3}, 1, 3, 2}}) {
      ASSERT_EQ(PushAll(ctx, {R(fd), Mat(1, int64_t(size.size()), size), Str(p->name)}), 0);
      ASSERT_EQ(MS_fread(ctx, 0, 3, 1), 0) << p->name;
      ASSERT_EQ(ctx->descUsed, ZIA_DESC_WORDS);
      int64_t rows = 0, cols = 0;
      double *re = nullptr, *im = nullptr;
      ASSERT_EQ(ZIA_GetMatrix(ctx, 0, &rows, &cols, &re, &im), 0);
      EXPECT_EQ(rows, expectRows);
      EXPECT_EQ(cols, expectCols);
      for (int64_t e = 0; e < rows * cols; ++e) EXPECT_EQ(re[e], Wrapped(kValues[first + e], *p)) << p->name;
      ZIA_RemoveObjects(ctx, 0, 1);
    }
    // The one element left over was consumed by the unbounded read; the next read finds the end.
    ASSERT_EQ(PushAll(ctx, {R(fd)}), 0);
    EXPECT_EQ(MS_fread(ctx, 0, 1, 1), ZIA_ERR_EOF);
    ctx->descUsed = 0;
    ctx->dataUsed = 0;
    EXPECT_EQ(ZIAIOFCloseCB(ctx, int64_t(fd), nullptr), 0);
  }
}

// An unbounded read that finds no room answers 3 with the arguments in place and the file where it was, so
// that the same call succeeds once there is room.
TEST(BinaryIoRoom, UnboundedReadThatDoesNotFitCanBeRetried) {
  TempDir temp("zia_binio");
  ASSERT_TRUE(temp.ok());
  const std::string path = temp.path() + "/big.bin";
  std::string content(300000, 'x');
  for (size_t k = 0; k < content.size(); ++k) content[k] = char(k * 7 % 251);
  WriteBytes(path, content);

  ZIATestEngine small(1 << 20);
  ZIAContext* ctx = small.ctx();
  ZIA_InitIOXFn();
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xfStdFileIORuntime, true), 0);
  double fd = -1;
  ASSERT_EQ(PushAll(ctx, {Str(path)}), 0);
  ASSERT_EQ(XF_FOpen(ctx, 1, 1, nullptr), 0);
  ASSERT_EQ(ZIA_PopReal(ctx, &fd), 0);
  ASSERT_EQ(PushAll(ctx, {R(fd), R(INFINITY), Str("*uint8")}), 0);
  const int64_t descBefore = ctx->descUsed, dataBefore = ctx->dataUsed;
  EXPECT_EQ(MS_fread(ctx, 0, 3, 1), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_EQ(ctx->descUsed, descBefore);
  EXPECT_EQ(ctx->dataUsed, dataBefore);
  int64_t position = -1;
  EXPECT_EQ(ZIAIOIOControlCB(ctx, int64_t(fd), ZIA_IOC_TELL, &position, nullptr), 0);
  EXPECT_EQ(position, 0);

  // The same arguments in a bigger engine read everything from the start.
  ZIATestEngine big(1 << 24);
  ZIAContext* roomy = big.ctx();
  ASSERT_EQ(ZIA_AddExtensionFunctions(roomy, _xfStdFileIORuntime, true), 0);
  ASSERT_EQ(PushAll(roomy, {R(fd), R(INFINITY), Str("*uint8")}), 0);
  ASSERT_EQ(MS_fread(roomy, 0, 3, 1), 0);
  int64_t nDims = 0, dims[8], count = 0, width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  ASSERT_EQ(ZIA_GetIntArray(roomy, 0, &nDims, dims, &count, &width, &isUnsigned, &data), 0);
  ASSERT_EQ(count, int64_t(content.size()));
  EXPECT_EQ(std::memcmp(data, content.data(), content.size()), 0);
  ZIAIOFCloseCB(roomy, -1, nullptr);
  ASSERT_TRUE(temp.Remove());
}

TEST_F(BinaryIo, Errors) {
  struct Case {
    int mode;
    std::vector<Maker> args;
    int code;
  };
  const Case cases[] = {
      {'s', {R(1), Str("float32")}, ZIA_ERR_UNKNOWN_OPT},
      {'s', {R(1), Str("Int8")}, ZIA_ERR_UNKNOWN_OPT},
      {'b', {R(1), Str("*int8")}, ZIA_ERR_UNKNOWN_OPT},
      {'s', {R(1), Str("uint16;b;b;b")}, ZIA_ERR_OBJ_TOO_LARGE},
      {'s', {R(1), R(8)}, ZIA_ERR_WRONG_TYPE},
      {'f', {R(999), R(1)}, ZIA_ERR_NO_FD},
      {'f', {Mat(1, 2, {1, 1}), R(1)}, ZIA_ERR_NON_SCALAR_ARG},
      // sread
      {'r', {R(3)}, ZIA_ERR_WRONG_TYPE},
      {'r', {Int(2, false, {1, 2}, {1, 2})}, ZIA_ERR_WRONG_TYPE},
      {'r', {Str("ab"), Mat(1, 3, {1, 1, 1})}, ZIA_ERR_BAD_SIZE},
      {'r', {Str("ab"), Str("x")}, ZIA_ERR_WRONG_TYPE},
      {'r', {Str("ab"), R(1), Str("*float")}, ZIA_ERR_UNKNOWN_OPT},
      {'r', {Str("ab"), R(1), R(1), R(1)}, ZIA_ERR_TOO_MANY_INPUTS},
      {'d', {R(999), R(2)}, ZIA_ERR_NO_FD},
      {'d', {Str("x"), R(2)}, ZIA_ERR_WRONG_TYPE},
      {'d', {Mat(1, 2, {1, 1}), R(2)}, ZIA_ERR_NON_SCALAR_ARG},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PushAll(ctx, c.args), 0);
    const int64_t nIn = int64_t(c.args.size());
    const int code = c.mode == 'r' ? MS_fread(ctx, 1, nIn, 1) : c.mode == 'd' ? MS_fread(ctx, 0, nIn, 1)
                                                                              : MS_fwrite(ctx, c.mode, nIn);
    EXPECT_EQ(code, c.code);
    ctx->descUsed = 0;
    ctx->dataUsed = 0;
  }
}

}  // namespace
