// Element serialisation for fwrite, swrite and bwrite.
#include "textio/zia_binio.h"
#include <cmath>
#include <cstring>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_convert.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_registry.h"
#include "engine/zia_value.h"

const ZIAPrecision precList[] = {
    {"int8", 1, 0, 0, 0, 0, {}},     {"int16", 2, 0, 0, 0, 0, {}},    {"int32", 4, 0, 0, 0, 0, {}},
    {"int64", 8, 0, 0, 0, 0, {}},    {"uint8", 1, 1, 0, 0, 0, {}},    {"uint16", 2, 1, 0, 0, 0, {}},
    {"uint32", 4, 1, 0, 0, 0, {}},   {"uint64", 8, 1, 0, 0, 0, {}},   {"char", 1, 0, 0, 1, 0, {}},
    {"uchar", 1, 1, 0, 1, 0, {}},    {"single", 4, 0, 0, 0, 1, {}},   {"double", 8, 0, 0, 0, 1, {}},
    {"int8;l", 1, 0, 0, 0, 0, {}},   {"int16;l", 2, 0, 0, 0, 0, {}},  {"int32;l", 4, 0, 0, 0, 0, {}},
    {"int64;l", 8, 0, 0, 0, 0, {}},  {"uint8;l", 1, 1, 0, 0, 0, {}},  {"uint16;l", 2, 1, 0, 0, 0, {}},
    {"uint32;l", 4, 1, 0, 0, 0, {}}, {"uint64;l", 8, 1, 0, 0, 0, {}}, {"char;l", 1, 0, 0, 1, 0, {}},
    {"uchar;l", 1, 1, 0, 1, 0, {}},  {"single;l", 4, 0, 0, 0, 1, {}}, {"double;l", 8, 0, 0, 0, 1, {}},
    {"int8;b", 1, 0, 0, 0, 0, {}},   {"int16;b", 2, 0, 1, 0, 0, {}},  {"int32;b", 4, 0, 1, 0, 0, {}},
    {"int64;b", 8, 0, 1, 0, 0, {}},  {"uint8;b", 1, 1, 0, 0, 0, {}},  {"uint16;b", 2, 1, 1, 0, 0, {}},
    {"uint32;b", 4, 1, 1, 0, 0, {}}, {"uint64;b", 8, 1, 1, 0, 0, {}}, {"char;b", 1, 0, 0, 1, 0, {}},
    {"uchar;b", 1, 1, 0, 1, 0, {}},  {"single;b", 4, 0, 1, 0, 1, {}}, {"double;b", 8, 0, 1, 0, 1, {}},
    {},
};

const ZIAPrecision* ZIAFindPrecision(const char* name) {
  for (const ZIAPrecision* row = precList; row->size; ++row)
    if (std::strcmp(row->name, name) == 0) return row;
  return nullptr;
}

namespace {

constexpr ZIAPrecision kDefault = {"uint8", 1, 1, 0, 0, 0, {}};
constexpr int64_t kMaxPrecisionChars = 11;
constexpr int64_t kDimsRoom = 64;

// The precision string at depth 0.
int ReadPrecision(ZIAContext* ctx, const ZIAPrecision** out) {
  if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_TYPE;
  char name[kMaxPrecisionChars + 1];
  int code = ZIA_GetString(ctx, 0, name, sizeof name, nullptr);
  if (code) return code;
  *out = ZIAFindPrecision(name);
  return *out ? ZIA_OK : ZIA_ERR_UNKNOWN_OPT;
}

// The data on top converted to the precision's type; its elements' bytes in memory order.
int ConvertData(ZIAContext* ctx, const ZIAPrecision& p, const uint8_t** bytes, int64_t* count) {
  int64_t nDims = 0, dims[kDimsRoom];
  int code = 0;
  if (p.isFloat) {
    uint8_t changed = 0;
    if ((code = ZIA_NumToFloat(ctx, 0, p.size == 4, &changed))) return code;
    if (p.size == 4) {
      float *re = nullptr, *im = nullptr;
      code = ZIA_GetSingleArray(ctx, 0, &nDims, dims, count, &re, &im);
      *bytes = reinterpret_cast<const uint8_t*>(re);
    } else {
      double *re = nullptr, *im = nullptr;
      code = ZIA_GetDoubleArray(ctx, 0, &nDims, dims, count, &re, &im);
      *bytes = reinterpret_cast<const uint8_t*>(re);
    }
    return code;
  }
  if ((code = ZIA_NumToInt(ctx, 0, p.size, p.isUnsigned != 0, false))) return code;
  int64_t width = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  code = ZIA_GetIntArray(ctx, 0, &nDims, dims, count, &width, &isUnsigned, &data);
  *bytes = static_cast<const uint8_t*>(data);
  return code;
}

// Elements in stream order: little-endian, or big-endian with swap (the platform is little-endian).
void Serialise(const uint8_t* in, int64_t count, const ZIAPrecision& p, char* out) {
  const int64_t size = p.size;
  if (!p.swap || size == 1) {
    if (count > 0) std::memcpy(out, in, size_t(count * size));
    return;
  }
  for (int64_t e = 0; e < count; ++e)
    for (int64_t b = 0; b < size; ++b) out[e * size + b] = char(in[e * size + size - 1 - b]);
}

}  // namespace


namespace {

// One element from its stream bytes, as a double.
double DecodeElement(const uint8_t* in, const ZIAPrecision& p) {
  uint64_t bits = 0;
  for (int64_t b = 0; b < p.size; ++b) {
    const int64_t from = p.swap ? p.size - 1 - b : b;
    bits |= uint64_t(in[from]) << (8 * b);
  }
  if (p.isFloat) {
    if (p.size == 4) {
      const uint32_t narrow = uint32_t(bits);
      float f;
      std::memcpy(&f, &narrow, 4);
      return double(f);
    }
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  if (p.isUnsigned || p.size == 8) return p.isUnsigned ? double(bits) : double(int64_t(bits));
  const uint64_t sign = uint64_t(1) << (8 * p.size - 1);
  return double(int64_t(bits ^ sign) - int64_t(sign));
}

// The r-by-c result from bytes in stream order (r x c x size of them), pushed on top.
int PushElements(ZIAContext* ctx, const uint8_t* in, int64_t r, int64_t c, int64_t k, const ZIAPrecision& p,
                 bool keepType) {
  const int64_t n = r * c;
  int64_t dims[2] = {n ? r : 0, n ? c : 0};
  if (!keepType) {
    double* re = nullptr;
    if (int code = ZIA_PushDoubleArray(ctx, 2, dims, &re, nullptr)) return code;
    for (int64_t e = 0; e < n; ++e) re[e] = DecodeElement(in + e * p.size, p);
    return ZIA_OK;
  }
  if (p.isChar) {
    if (k < 0 && n) {
      dims[0] = 1;
      dims[1] = n;
    }
    uint16_t* units = nullptr;
    if (int code = ZIA_PushCharArray(ctx, 2, dims, &units)) return code;
    for (int64_t e = 0; e < n; ++e) units[e] = p.isUnsigned ? in[e] : uint16_t(int16_t(int8_t(in[e])));
    return ZIA_OK;
  }
  uint8_t* out = nullptr;
  if (p.isFloat && p.size == 4) {
    float* re = nullptr;
    if (int code = ZIA_PushSingleArray(ctx, 2, dims, &re, nullptr)) return code;
    out = reinterpret_cast<uint8_t*>(re);
  } else if (p.isFloat) {
    double* re = nullptr;
    if (int code = ZIA_PushDoubleArray(ctx, 2, dims, &re, nullptr)) return code;
    out = reinterpret_cast<uint8_t*>(re);
  } else {
    void* data = nullptr;
    if (int code = ZIA_PushIntArray(ctx, 2, dims, p.size, p.isUnsigned != 0, &data)) return code;
    out = static_cast<uint8_t*>(data);
  }
  Serialise(in, n, p, reinterpret_cast<char*>(out));  // reversing is its own inverse
  return ZIA_OK;
}

// The bytes of m rows of c elements of `size` bytes each; false when the product does not fit a word.
bool RowsBytes(int64_t m, int64_t c, int64_t size, int64_t* outBytes) {
  return !__builtin_mul_overflow(m, c, outBytes) && !__builtin_mul_overflow(*outBytes, size, outBytes);
}

// fread: the bytes go to a uint8 reservation above the arguments, the result is made above it, then both
// the reservation and the arguments are removed. Every failure after the read puts the stream back where it
// was, so a retry after the block has grown reads the same data; the arguments stay until success.
int ReadFromFd(ZIAContext* ctx, int64_t nIn, int64_t nOut, int64_t m, int64_t c, int64_t k, const ZIAPrecision& p,
               bool keepType) {
  double fdValue = 0;
  if (int code = ZIA_GetReal(ctx, nIn - 1, &fdValue)) return code;
  const int64_t fd = ZIATruncToIntSaturated(fdValue);
  const bool bounded = m >= 0;
  int64_t capacity = 0, rowBytes = 0;
  if (!RowsBytes(1, c, p.size, &rowBytes)) return ZIA_ERR_OBJ_TOO_LARGE;
  if (bounded) {
    if (!RowsBytes(m, c, p.size, &capacity)) return ZIA_ERR_OBJ_TOO_LARGE;
  } else {
    // Room for the bytes and for the result made from them.
    const int64_t resultBytesPerElement = keepType ? (p.isChar ? 2 : p.size) : 8;
    const int64_t freeBytes = (ctx->dataCapacity - ctx->dataUsed - 2 * ZIA_DATA_STACK_RESERVE_WORDS) * 8;
    capacity = freeBytes > 0 ? freeBytes / (p.size + resultBytesPerElement) * p.size : 0;
    if (capacity < rowBytes) return ZIA_ERR_DATA_OVERFLOW;
  }
  const int64_t dims[2] = {1, capacity};
  void* reservation = nullptr;
  if (int code = ZIA_PushIntArray(ctx, 2, dims, 1, true, &reservation)) return code;
  int64_t start = -1;
  if (fd != ZIA_FD_STDIN) ZIAIOControlValue(ctx, fd, ZIA_IOC_TELL, 0, &start);
  ZIA_IOControl(ctx, fd, ZIA_IOC_DIGEST_NOTICE, 0, nullptr, nullptr);
  int64_t count = 0;
  int code = ZIA_Read(ctx, fd, static_cast<char*>(reservation), capacity, false, &count);
  if (code == ZIA_RETRY || (code == ZIA_ERR_EOF && count > 0)) code = ZIA_OK;
  if (!code && !bounded && count >= capacity) code = ZIA_ERR_DATA_OVERFLOW;
  const int64_t r = count / rowBytes;
  if (!code && nOut == 2) code = ZIA_PushReal(ctx, double(r * c));
  if (!code) {
    code = PushElements(ctx, static_cast<const uint8_t*>(reservation), r, c, k, p, keepType);
    if (code && nOut == 2) ZIA_RemoveObjects(ctx, 0, 1);
  }
  if (code) {
    ZIA_RemoveObjects(ctx, 0, 1);  // the reservation
    if (count > 0) {
      // Bytes were consumed: go back, or fail for good when the stream cannot.
      int64_t ignored = 0;
      if (start < 0 || ZIA_IOControl(ctx, fd, ZIA_IOC_SEEK_SET, start, &ignored, nullptr)) return ZIA_ERR_IO;
    }
    return code;
  }
  return ZIA_RemoveObjects(ctx, nOut == 2 ? 2 : 1, nIn + 1);
}

// A size value truncated toward zero; infinite or NaN counts as not given.
int64_t SizeValue(double x) { return std::isfinite(x) ? ZIATruncToIntSaturated(x) : -1; }

}  // namespace

int MS_fread(ZIAContext* ctx, int which, int64_t nIn, int64_t nOut) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  if (nIn > 3) return ZIA_ERR_TOO_MANY_INPUTS;
  if (nOut > 2) return ZIA_ERR_TOO_MANY_OUTPUTS;
  if (nIn < 1) return ZIA_ERR_TOO_FEW_INPUTS;
  if (nOut < 0) nOut = 1;
  const ZIAPrecision* p = &kDefault;
  bool keepType = false;
  int code = 0;
  if (nIn == 3) {
    if (!ZIA_IsCharArray(ctx, 0)) return ZIA_ERR_WRONG_TYPE;
    char name[kMaxPrecisionChars + 1];
    if ((code = ZIA_GetString(ctx, 0, name, sizeof name, nullptr))) return code;
    keepType = name[0] == '*';
    p = ZIAFindPrecision(keepType ? name + 1 : name);
    if (!p) return ZIA_ERR_UNKNOWN_OPT;
  }
  int64_t m = -1, k = -1;
  if (nIn >= 2) {
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if ((code = ZIA_GetMatrix(ctx, nIn - 2, &rows, &cols, &re, &im))) return code;
    if (im) return ZIA_ERR_WRONG_TYPE;
    const int64_t n = rows * cols;
    if (n > 2) return ZIA_ERR_BAD_SIZE;
    if (n >= 1) m = SizeValue(re[0]);
    if (n == 2) k = SizeValue(re[1]);
  }
  if (m == 0 || k == 0) {
    if (nOut == 2 && (code = ZIA_PushReal(ctx, 0))) return code;
    if ((code = ZIA_PushEmptyArray(ctx))) {
      if (nOut == 2) ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    return ZIA_RemoveObjects(ctx, nOut == 2 ? 2 : 1, nIn);
  }
  const int64_t c = k >= 0 ? k : 1;
  if (which == 0) return ReadFromFd(ctx, nIn, nOut, m, c, k, *p, keepType);
  const uint8_t* bytes = nullptr;
  int64_t available = 0;
  if (ZIA_IsCharArray(ctx, nIn - 1)) {
    char* narrowed = nullptr;
    if ((code = ZIA_ConvertStringInPlace(ctx, nIn - 1, &narrowed, &available))) return code;
    bytes = reinterpret_cast<const uint8_t*>(narrowed);
  } else {
    int64_t nDims = 0, dims[kDimsRoom], width = 0;
    bool isUnsigned = false;
    void* data = nullptr;
    if (ZIA_GetIntArray(ctx, nIn - 1, &nDims, dims, &available, &width, &isUnsigned, &data) || width != 1)
      return ZIA_ERR_WRONG_TYPE;
    bytes = static_cast<const uint8_t*>(data);
  }
  int64_t rowBytes = 0;
  const int64_t fit = RowsBytes(1, c, p->size, &rowBytes) ? available / rowBytes : 0;
  const int64_t r = m >= 0 && fit >= m ? m : fit;
  if (nOut == 2 && (code = ZIA_PushReal(ctx, double(r * c)))) return code;
  if ((code = PushElements(ctx, bytes, r, c, k, *p, keepType))) {
    if (nOut == 2) ZIA_RemoveObjects(ctx, 0, 1);
    return code;
  }
  return ZIA_RemoveObjects(ctx, nOut == 2 ? 2 : 1, nIn);
}

int MS_fwrite(ZIAContext* ctx, int mode, int64_t nIn) {
  if (int code = ZIA_CheckArgTypes(ctx, nIn, nullptr)) return code;
  const int64_t nPlain = mode == 'f' ? 2 : 1;
  if (nIn < nPlain || nIn > nPlain + 1) return nIn < nPlain ? ZIA_ERR_TOO_FEW_INPUTS : ZIA_ERR_TOO_MANY_INPUTS;
  const ZIAPrecision* p = &kDefault;
  int code = 0;
  if (nIn == nPlain + 1) {
    if ((code = ReadPrecision(ctx, &p))) return code;
    if ((code = ZIA_RemoveObjects(ctx, 0, 1))) return code;
  }
  const uint8_t* elements = nullptr;
  int64_t count = 0;
  if ((code = ConvertData(ctx, *p, &elements, &count))) return code;
  int64_t fd = 0;
  if (mode == 'f') {
    double value = 0;
    if ((code = ZIA_GetReal(ctx, 1, &value))) return code;
    fd = ZIATruncToIntSaturated(value);
  }
  // The bytes are made above the data, whose elements stay in place.
  const int64_t nBytes = count * p->size;
  char* out = nullptr;
  if (mode == 's') {
    int64_t capacity = nBytes;
    if ((code = ZIA_BeginPushString(ctx, &capacity, &out))) return code;
    Serialise(elements, count, *p, out);
    if ((code = ZIA_EndPushString(ctx, nBytes))) {
      ZIA_RemoveObjects(ctx, 0, 1);
      return code;
    }
    return ZIA_RemoveObjects(ctx, 1, 1);
  }
  const int64_t dims[2] = {nBytes ? 1 : 0, nBytes};
  void* row = nullptr;
  if ((code = ZIA_PushIntArray(ctx, 2, dims, 1, true, &row))) return code;
  Serialise(elements, count, *p, static_cast<char*>(row));
  if (mode == 'b') return ZIA_RemoveObjects(ctx, 1, 1);
  code = nBytes ? ZIA_Write(ctx, fd, static_cast<const char*>(row), nBytes) : ZIA_OK;
  ZIA_RemoveObjects(ctx, 0, 1);
  if (code) return code;
  if ((code = ZIA_RemoveObjects(ctx, 0, 2))) return code;
  return ZIA_PushReal(ctx, double(count));
}

namespace {
int ZIARtFread(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_fread(ctx, int(args[0]), args[1], args[2]);
}
int ZIARtFwrite(ZIAContext* ctx, const int64_t args[ZIA_DISPATCH_MAX_ARGS]) {
  return MS_fwrite(ctx, int(args[0]), args[1]);
}
}  // namespace

void ZIABindBinaryIoRoutines() {
  static constexpr ZIABuiltinBinding kRows[] = {
      {ZIA_RT_MS_fread, &ZIARtFread},
      {ZIA_RT_MS_fwrite, &ZIARtFwrite},
  };
  ZIA_BindBuiltinRoutines(kRows);
}
