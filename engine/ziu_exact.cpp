// Exact conversions between doubles and decimal digits, on fixed-size big integers kept on the stack.
//
// Double to decimal: |x| = m * 2^e is an integer m * 2^e (e >= 0) or m * 5^-e / 10^-e (e < 0), so its
// decimal digits are those of one big integer. Decimal to double: V = D * 10^E = D * 5^E * 2^E; the 54
// leading bits of V and a sticky bit come from one long division, then ties go to even.
#include <bit>
#include <cassert>
#include <cstring>
#include "engine/ziu.h"

namespace {

// 128 words hold 4096 bits; the largest operand is below 2800 bits (m * 5^1074, or 781 digits * 2^55).
constexpr int kBigWords = 128;
constexpr int kMaxSignificant = 780;  // decimal digits read exactly when parsing

struct ZIUBig {
  int32_t n;  // words in use, the top one nonzero
  uint32_t w[kBigWords];
};

constexpr uint32_t kPow5Small[14] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625,
                                     48828125, 244140625, 1220703125};

constexpr uint64_t Pow5U64(int k) {
  uint64_t v = 1;
  for (int i = 0; i < k; ++i) v *= 5;
  return v;
}

void BigSet(ZIUBig& b, uint64_t v) {
  b.n = 0;
  while (v != 0) {
    b.w[b.n++] = uint32_t(v);
    v >>= 32;
  }
}

void BigMulAdd(ZIUBig& b, uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (int i = 0; i < b.n; ++i) {
    uint64_t t = uint64_t(b.w[i]) * factor + carry;
    b.w[i] = uint32_t(t);
    carry = t >> 32;
  }
  if (carry != 0) {
    assert(b.n < kBigWords);
    b.w[b.n++] = uint32_t(carry);
  }
}

void BigMulPow5(ZIUBig& b, int64_t k) {
  for (; k >= 13; k -= 13) BigMulAdd(b, kPow5Small[13], 0);
  if (k > 0) BigMulAdd(b, kPow5Small[k], 0);
}

void BigShiftLeft(ZIUBig& b, int64_t bits) {
  if (b.n == 0 || bits <= 0) return;
  int wordShift = int(bits >> 5);
  int r = int(bits & 31);
  assert(b.n + wordShift + 1 <= kBigWords);
  if (r == 0) {
    for (int i = b.n - 1; i >= 0; --i) b.w[i + wordShift] = b.w[i];
  } else {
    b.w[b.n + wordShift] = b.w[b.n - 1] >> (32 - r);
    for (int i = b.n - 1; i > 0; --i) b.w[i + wordShift] = (b.w[i] << r) | (b.w[i - 1] >> (32 - r));
    b.w[wordShift] = b.w[0] << r;
  }
  for (int i = 0; i < wordShift; ++i) b.w[i] = 0;
  b.n += wordShift + (r != 0 ? 1 : 0);
  while (b.n > 0 && b.w[b.n - 1] == 0) --b.n;
}

// b >>= bits; gives true when a nonzero bit was shifted out.
bool BigShiftRightSticky(ZIUBig& b, int64_t bits) {
  if (bits <= 0 || b.n == 0) return false;
  int64_t wordShift = bits >> 5;
  int r = int(bits & 31);
  if (wordShift >= b.n) {
    b.n = 0;
    return true;
  }
  bool sticky = false;
  for (int64_t i = 0; i < wordShift; ++i) sticky = sticky || b.w[i] != 0;
  if (r != 0) sticky = sticky || (b.w[wordShift] & ((uint32_t(1) << r) - 1)) != 0;
  int n = b.n - int(wordShift);
  for (int i = 0; i < n; ++i) {
    uint32_t lo = b.w[i + wordShift] >> r;
    uint32_t hi = (r != 0 && i + wordShift + 1 < b.n) ? b.w[i + wordShift + 1] << (32 - r) : 0;
    b.w[i] = lo | hi;
  }
  b.n = n;
  while (b.n > 0 && b.w[b.n - 1] == 0) --b.n;
  return sticky;
}

void BigShiftRight1(ZIUBig& b) {
  for (int i = 0; i < b.n - 1; ++i) b.w[i] = (b.w[i] >> 1) | (b.w[i + 1] << 31);
  if (b.n > 0) {
    b.w[b.n - 1] >>= 1;
    if (b.w[b.n - 1] == 0) --b.n;
  }
}

int64_t BigBitLength(const ZIUBig& b) {
  return b.n == 0 ? 0 : int64_t(b.n - 1) * 32 + std::bit_width(b.w[b.n - 1]);
}

int BigCompare(const ZIUBig& a, const ZIUBig& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int i = a.n - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

// a -= b; requires a >= b.
void BigSub(ZIUBig& a, const ZIUBig& b) {
  int64_t borrow = 0;
  for (int i = 0; i < a.n; ++i) {
    int64_t t = int64_t(a.w[i]) - (i < b.n ? int64_t(b.w[i]) : 0) - borrow;
    borrow = t < 0 ? 1 : 0;
    a.w[i] = uint32_t(t + (borrow << 32));
  }
  assert(borrow == 0);
  while (a.n > 0 && a.w[a.n - 1] == 0) --a.n;
}

// b /= d; gives the remainder.
uint32_t BigDivSmall(ZIUBig& b, uint32_t d) {
  uint64_t rem = 0;
  for (int i = b.n - 1; i >= 0; --i) {
    uint64_t cur = (rem << 32) | b.w[i];
    b.w[i] = uint32_t(cur / d);
    rem = cur % d;
  }
  while (b.n > 0 && b.w[b.n - 1] == 0) --b.n;
  return uint32_t(rem);
}

// Appends the decimal digits of chunks (base 10^9, most significant first) to out, without leading zeros.
void EmitChunks(const uint32_t* chunks, int nChunks, ZIUDecimal* out) {
  int n = 0;
  for (int c = 0; c < nChunks; ++c) {
    uint8_t tmp[9];
    uint32_t v = chunks[c];
    for (int i = 8; i >= 0; --i) {
      tmp[i] = uint8_t(v % 10);
      v /= 10;
    }
    int start = 0;
    if (c == 0)
      while (start < 8 && tmp[start] == 0) ++start;
    for (int i = start; i < 9; ++i) {
      assert(n < ZIU_DECIMAL_MAX_DIGITS);
      out->digits[n++] = tmp[i];
    }
  }
  out->nDigits = n;
}

}  // namespace

void ZIUExactDecimal(double value, int64_t minPower, ZIUDecimal* out) {
  uint64_t bits = std::bit_cast<uint64_t>(value) & ~(uint64_t(1) << 63);
  int biased = int(bits >> 52);
  uint64_t m = bits & ((uint64_t(1) << 52) - 1);
  int e = -1074;
  assert(biased != 0x7ff);
  if (biased != 0) {
    m |= uint64_t(1) << 52;
    e = biased - 1075;
  }
  out->nDigits = 0;
  out->exp10 = 0;
  out->inexact = false;
  out->minPower = INT32_MIN;
  if (m == 0 || biased == 0x7ff) return;
  int tz = std::countr_zero(m);
  m >>= tz;
  e += tz;

  uint32_t chunks[96];  // base 10^9, least significant first
  int nChunks = 0;
  int shift10 = 0;  // the integer's digits times 10^shift10 give |value| (or its truncation)
  if (e >= 0 && std::bit_width(m) + e <= 64) {
    for (uint64_t v = m << e; v != 0; v /= 1000000000u) chunks[nChunks++] = uint32_t(v % 1000000000u);
  } else if (e < 0 && -e <= 27 && std::bit_width(m) + std::bit_width(Pow5U64(-e)) <= 64) {
    for (uint64_t v = m * Pow5U64(-e); v != 0; v /= 1000000000u) chunks[nChunks++] = uint32_t(v % 1000000000u);
    shift10 = e;
  } else {
    ZIUBig b;
    BigSet(b, m);
    if (e >= 0) {
      BigShiftLeft(b, e);
    } else if (minPower <= e) {  // m * 5^-e * 10^e exactly
      BigMulPow5(b, -e);
      shift10 = e;
    } else {
      // Only the digits down to 10^-k: floor(|x| * 10^k) = (m * 5^k) >> -(k + e), k + e < 0.
      int64_t k = minPower < 0 ? -minPower : 0;
      BigMulPow5(b, k);
      out->inexact = BigShiftRightSticky(b, -(k + e));
      shift10 = int(-k);
      out->minPower = int32_t(-k);
    }
    while (b.n != 0) {
      assert(nChunks < 96);
      chunks[nChunks++] = BigDivSmall(b, 1000000000u);
    }
  }
  for (int i = 0, j = nChunks - 1; i < j; ++i, --j) {
    uint32_t t = chunks[i];
    chunks[i] = chunks[j];
    chunks[j] = t;
  }
  EmitChunks(chunks, nChunks, out);
  out->exp10 = out->nDigits - 1 + shift10;
  while (out->nDigits > 0 && out->digits[out->nDigits - 1] == 0) --out->nDigits;
  if (out->nDigits == 0) out->exp10 = shift10;  // all digits below 10^-k: the stored part is zero
}

void ZIUDecimalRound(ZIUDecimal* dec, int64_t power) {
  // The first dropped digit decides (half up), so it must be known.
  assert(!dec->inexact || power - 1 >= dec->minPower);
  dec->inexact = false;
  if (dec->nDigits == 0) return;
  int64_t keep = int64_t(dec->exp10) - power + 1;  // digits at powers >= power
  if (keep >= dec->nDigits) return;
  if (keep < 0) {  // the first dropped digit is a leading zero
    dec->nDigits = 0;
    return;
  }
  bool up = dec->digits[keep] >= 5;  // half up: any digit 5 or more means at least half
  int32_t n = int32_t(keep);
  if (up) {
    int32_t i = n - 1;
    while (i >= 0 && dec->digits[i] == 9) --i;
    if (i < 0) {  // all nines (or nothing kept): a new leading 1
      dec->digits[0] = 1;
      dec->nDigits = 1;
      dec->exp10 += 1;
      return;
    }
    dec->digits[i] += 1;
    dec->nDigits = i + 1;
    return;
  }
  while (n > 0 && dec->digits[n - 1] == 0) --n;
  dec->nDigits = n;
}

double ZIUDecimalToDouble(const uint8_t* digits, int64_t nDigits, int64_t exp10) {
  while (nDigits > 0 && digits[0] == 0) {
    ++digits;
    --nDigits;
  }
  while (nDigits > 0 && digits[nDigits - 1] == 0) {
    --nDigits;
    ++exp10;
  }
  if (nDigits == 0) return 0.0;
  const double kInf = std::bit_cast<double>(uint64_t(0x7ff) << 52);
  int64_t lead = nDigits - 1 + exp10;  // value in [10^lead, 10^(lead+1))
  if (lead > 309) return kInf;
  if (lead < -325) return 0.0;  // below 10^-324, less than half the smallest subnormal
  // A halfway point between doubles has at most 768 significant digits, so 780 digits and a final 1
  // standing for the nonzero rest (the last digit is nonzero) round the same way as all of them.
  uint8_t shortened[kMaxSignificant + 1];
  if (nDigits > kMaxSignificant + 1) {
    std::memcpy(shortened, digits, kMaxSignificant);
    shortened[kMaxSignificant] = 1;
    exp10 += nDigits - (kMaxSignificant + 1);
    digits = shortened;
    nDigits = kMaxSignificant + 1;
  }

  // Both operands exact and one correctly rounded operation: the result is correctly rounded.
  if (nDigits <= 15 && exp10 >= -22 && exp10 <= 22) {
    constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    uint64_t d = 0;
    for (int64_t i = 0; i < nDigits; ++i) d = d * 10 + digits[i];
    double v = double(d);
    return exp10 >= 0 ? v * kPow10[exp10] : v / kPow10[-exp10];
  }

  ZIUBig num, den;
  num.n = 0;
  for (int64_t i = 0; i < nDigits;) {
    uint32_t chunk = 0, scale = 1;
    for (int k = 0; k < 9 && i < nDigits; ++k, ++i) {
      chunk = chunk * 10 + digits[i];
      scale *= 10;
    }
    BigMulAdd(num, scale, chunk);
  }
  BigSet(den, 1);
  if (exp10 >= 0)
    BigMulPow5(num, exp10);
  else
    BigMulPow5(den, -exp10);
  // V = num / den * 2^exp10; floor(log2 V) is est or est + 1.
  int64_t est = BigBitLength(num) - BigBitLength(den) - 1 + exp10;
  if (est >= 1024) return kInf;
  int64_t e = est - 52;  // binary exponent of the last mantissa bit
  if (e < -1074) e = -1074;
  int64_t k = exp10 + 1 - e;  // q = floor(V * 2^(1 - e)) = floor(num * 2^k / den)
  if (k >= 0)
    BigShiftLeft(num, k);
  else
    BigShiftLeft(den, -k);

  uint64_t q = 0;
  int64_t sh = BigBitLength(num) - BigBitLength(den);
  if (sh >= 0) {
    assert(sh <= 56);
    ZIUBig t = den;
    BigShiftLeft(t, sh);
    for (int64_t i = sh; i >= 0; --i) {
      q <<= 1;
      if (BigCompare(num, t) >= 0) {
        BigSub(num, t);
        q |= 1;
      }
      if (i > 0) BigShiftRight1(t);
    }
  }
  bool sticky = num.n != 0;
  if (q >= (uint64_t(1) << 54)) {  // est was one low
    sticky = sticky || (q & 1) != 0;
    q >>= 1;
    ++e;
  }
  uint64_t mant = q >> 1;
  bool half = (q & 1) != 0;
  if (half && (sticky || (mant & 1) != 0)) ++mant;
  if (mant == (uint64_t(1) << 53)) {
    mant >>= 1;
    ++e;
  }
  if (e > 971) return kInf;
  // Normal: biased exponent e + 1075 and the hidden bit folded in; subnormal (e = -1074): the bits are mant.
  return std::bit_cast<double>((uint64_t(e + 1074) << 52) + mant);
}
