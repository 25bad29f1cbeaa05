/*
 * Builds a text that identifies the registered extension rows by count and hashed names, and
 * compares a saved state's text with it. The check rebuilds the running text and wants an exact
 * match; the saved text is parsed just to word the message when they differ.
 */
#include "runtime/tv_fingerprint.h"

#include <cstring>

#include "engine/zia_registry.h"
#include "engine/zia_stream.h"
#include "textio/zia_digest.h"

namespace {

constexpr char kPrefix[] = "registration ";
constexpr int64_t kPrefixBytes = int64_t(sizeof kPrefix) - 1;
constexpr int64_t kDigestChars = 64;

// Decimal digits of a non-negative count; returns the position after them.
char* PutCount(char* out, int64_t n) {
  // Digits come out lowest first and are then copied in reverse; do-while makes zero print as "0".
  char digits[24];
  int64_t k = 0;
  do {
    digits[k++] = char('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k > 0) *out++ = digits[--k];
  return out;
}

// The row count a fingerprint text states, -1 when the text is no fingerprint.
int64_t StatedRows(const char* text, int64_t length) {
  if (length <= kPrefixBytes || std::memcmp(text, kPrefix, size_t(kPrefixBytes)) != 0) return -1;
  int64_t rows = 0, at = kPrefixBytes;
  // The bound on rows stops the loop before the sum can overflow; a digit left over then fails the
  // space test below.
  for (; at < length && text[at] >= '0' && text[at] <= '9' && rows < (int64_t(1) << 40); ++at)
    rows = rows * 10 + (text[at] - '0');
  // With 812 rows, at is 16 after the digits, so the length must be 16 + 1 + 64 = 81. The length
  // test comes before text[at] is read.
  if (at == kPrefixBytes || at + 1 + kDigestChars != length || text[at] != ' ') return -1;
  return rows;
}

// A negative stateRows leaves the counts out. The copies into line are not bounded, so a longer
// message must still fit its 256 bytes.
void WriteLine(ZIAContext* e, const char* a, int64_t stateRows, int64_t runningRows) {
  char line[256];
  char* p = line;
  auto put = [&p](const char* s) {
    const size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    p += n;
  };
  put(a);
  if (stateRows >= 0) {
    put(" (the state: ");
    p = PutCount(p, stateRows);
    put(" rows; this program: ");
    p = PutCount(p, runningRows);
    put(" rows)");
  }
  put("; write the state again with this program's tables.");
  ZIA_Write(e, 2, line, int64_t(p - line));
  ZIA_WriteEol(e, 2);
}

}  // namespace

int64_t TVRegistrationFingerprint(ZIAContext* e, char* out) {
  Sha256State s;
  Sha256Init(&s);
  const int64_t rows = ZIATotalRowCount(e);
  for (int64_t k = 0; k < rows; ++k) {
    const ZIAXFnStruct* row = ZIA_GetExtensionFunctionInd(e, k);
    // A name that fills its field may have no NUL, hence the bounded length.
    const size_t n = strnlen(row->name, sizeof row->name);
    Sha256Process(&s, reinterpret_cast<const uint8_t*>(row->name), int64_t(n));
    // The separator keeps the rows "ab", "c" from hashing like "a", "bc".
    const uint8_t end = 0;
    Sha256Process(&s, &end, 1);
  }
  Sha256End(&s);
  char* p = out;
  std::memcpy(p, kPrefix, size_t(kPrefixBytes));
  p = PutCount(p + kPrefixBytes, rows);
  *p++ = ' ';
  Sha256GetDigest(&s, p, kDigestChars);
  p += kDigestChars;
  *p = 0;
  return int64_t(p - out);
}

int TVCheckRegistrationFingerprint(ZIAContext* e, const char* text, int64_t length) {
  char running[TV_FINGERPRINT_CAPACITY];
  const int64_t n = TVRegistrationFingerprint(e, running);
  if (text && length == n && std::memcmp(text, running, size_t(n)) == 0) return 0;
  const int64_t stated = text ? StatedRows(text, length) : -1;
  if (stated < 0) {
    WriteLine(e, "The saved state carries no fingerprint of the extension functions it was written for", -1, 0);
  } else {
    // The two counts can be equal here, when names or their order differ.
    WriteLine(e, "The saved state was written for other extension functions", stated, ZIATotalRowCount(e));
  }
  return ZIA_ERR_INIT;
}
