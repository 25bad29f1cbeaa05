#include "textio/zia_digest.h"
#include <cstring>

namespace {

// Round constants and initial values: tools/digest_constants.py works them out.
constexpr uint32_t kMD5T[64] = {
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
  0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
  0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
  0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
  0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
  0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
  0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
  0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
  0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
  0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
  0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
  0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
  0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kMD5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSha256K[64] = {
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5,
  0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
  0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
  0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
  0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
  0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3,
  0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5,
  0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
  0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
constexpr uint32_t kSha256H[8] = {
  0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kSha224H[8] = {
  0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
  0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint64_t kSha512K[80] = {
  0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
  0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
  0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
  0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
  0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
  0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
  0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
  0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
  0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
  0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
  0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
  0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
  0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
  0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
  0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
  0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
  0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
  0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
  0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
  0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};
constexpr uint64_t kSha512H[8] = {
  0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
  0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
constexpr uint64_t kSha384H[8] = {
  0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
  0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

inline uint32_t Rotl32(uint32_t x, int n) { return x << n | x >> (32 - n); }
inline uint32_t Rotr32(uint32_t x, int n) { return x >> n | x << (32 - n); }
inline uint64_t Rotr64(uint64_t x, int n) { return x >> n | x << (64 - n); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t LoadBE64(const uint8_t* p) { return uint64_t(LoadBE32(p)) << 32 | LoadBE32(p + 4); }

// Appends bytes to a state with a block buffer: fills the buffer first, then compresses whole blocks straight
// from the input and keeps the tail.
template <typename State, size_t B, typename BlockFn>
void Process(State* s, const uint8_t* bytes, int64_t count, BlockFn blockFn) {
  s->total += uint64_t(count);
  if (s->fill > 0) {
    const int64_t take = count < int64_t(B) - s->fill ? count : int64_t(B) - s->fill;
    std::memcpy(s->block + s->fill, bytes, size_t(take));
    s->fill += take, bytes += take, count -= take;
    if (s->fill < int64_t(B)) return;
    blockFn(s, s->block);
    s->fill = 0;
  }
  for (; count >= int64_t(B); bytes += B, count -= B) blockFn(s, bytes);
  if (count > 0) std::memcpy(s->block, bytes, size_t(count));
  s->fill = count;
}

// The closing padding: 0x80, zeros, and the bit length in the last lengthBytes bytes of a block (a 128-bit
// length has its high 64 bits zero here).
template <typename State, size_t B, typename BlockFn>
void Finish(State* s, int lengthBytes, bool littleEndian, BlockFn blockFn) {
  const uint64_t bits = s->total << 3;
  s->block[s->fill++] = 0x80;
  if (s->fill > int64_t(B) - lengthBytes) {
    std::memset(s->block + s->fill, 0, B - size_t(s->fill));
    blockFn(s, s->block);
    s->fill = 0;
  }
  std::memset(s->block + s->fill, 0, B - size_t(s->fill));
  for (int k = 0; k < 8; ++k) {
    const uint8_t byte = uint8_t(bits >> (8 * k));
    if (littleEndian) s->block[B - 8 + k] = byte;
    else s->block[B - 1 - k] = byte;
  }
  blockFn(s, s->block);
  s->fill = 0;
}

template <typename Word>
void WordsBE(const Word* h, int64_t nBytes, uint8_t* out) {
  for (int64_t i = 0; i < nBytes; ++i)
    out[i] = uint8_t(h[i / sizeof(Word)] >> (8 * (sizeof(Word) - 1 - i % sizeof(Word))));
}

}  // namespace

void DigestToHex(const uint8_t* bytes, int64_t n, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int64_t i = 0; i < n; ++i) out[2 * i] = kHex[bytes[i] >> 4], out[2 * i + 1] = kHex[bytes[i] & 15];
}

void ClearSecret(void* p, int64_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (int64_t i = 0; i < n; ++i) b[i] = 0;
}

// MD5

void MD5Init(MD5State* s) {
  *s = MD5State{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, {}, 0, 0};
}

void MD5Block(MD5State* s, const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLE32(block + 4 * i);
  uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int g;
    if (round == 0) f = (b & c) | (~b & d), g = i;
    else if (round == 1) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
    else if (round == 2) f = b ^ c ^ d, g = (3 * i + 5) % 16;
    else f = c ^ (b | ~d), g = (7 * i) % 16;
    const uint32_t t = d;
    d = c, c = b;
    b = b + Rotl32(a + f + kMD5T[i] + m[g], kMD5Shift[round][i % 4]);
    a = t;
  }
  s->h[0] += a, s->h[1] += b, s->h[2] += c, s->h[3] += d;
}

void MD5Process(MD5State* s, const uint8_t* bytes, int64_t count) { Process<MD5State, 64>(s, bytes, count, MD5Block); }
void MD5End(MD5State* s) { Finish<MD5State, 64>(s, 8, true, MD5Block); }

void MD5GetBinaryHash(const MD5State* s, uint8_t* out) {
  for (int i = 0; i < 16; ++i) out[i] = uint8_t(s->h[i / 4] >> (8 * (i % 4)));
}

void MD5GetDigest(const MD5State* s, char* out) {
  uint8_t bytes[16];
  MD5GetBinaryHash(s, bytes);
  DigestToHex(bytes, 16, out);
}

// SHA-1

void Sha1Init(Sha1State* s) { *s = Sha1State{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}, {}, 0, 0}; }

void Sha1Block(Sha1State* s, const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = Rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) f = (b & c) | (~b & d), k = 0x5a827999;
    else if (i < 40) f = b ^ c ^ d, k = 0x6ed9eba1;
    else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8f1bbcdc;
    else f = b ^ c ^ d, k = 0xca62c1d6;
    const uint32_t t = Rotl32(a, 5) + f + e + k + w[i];
    e = d, d = c, c = Rotl32(b, 30), b = a, a = t;
  }
  s->h[0] += a, s->h[1] += b, s->h[2] += c, s->h[3] += d, s->h[4] += e;
}

void Sha1Process(Sha1State* s, const uint8_t* bytes, int64_t count) {
  Process<Sha1State, 64>(s, bytes, count, Sha1Block);
}
void Sha1End(Sha1State* s) { Finish<Sha1State, 64>(s, 8, false, Sha1Block); }
void Sha1GetBinaryHash(const Sha1State* s, uint8_t* out) { WordsBE(s->h, 20, out); }
void Sha1GetDigest(const Sha1State* s, char* out) {
  uint8_t bytes[20];
  Sha1GetBinaryHash(s, bytes);
  DigestToHex(bytes, 20, out);
}

// SHA-256 and SHA-224

void Sha256Init(Sha256State* s) {
  *s = Sha256State{};
  std::memcpy(s->h, kSha256H, sizeof kSha256H);
}
void Sha224Init(Sha256State* s) {
  *s = Sha256State{};
  std::memcpy(s->h, kSha224H, sizeof kSha224H);
}

void Sha256Block(Sha256State* s, const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr32(w[i - 15], 7) ^ Rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr32(w[i - 2], 17) ^ Rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
    const uint32_t t2 = (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  s->h[0] += a, s->h[1] += b, s->h[2] += c, s->h[3] += d, s->h[4] += e, s->h[5] += f, s->h[6] += g, s->h[7] += h;
}

void Sha256Process(Sha256State* s, const uint8_t* bytes, int64_t count) {
  Process<Sha256State, 64>(s, bytes, count, Sha256Block);
}
void Sha256End(Sha256State* s) { Finish<Sha256State, 64>(s, 8, false, Sha256Block); }
void Sha256GetBinaryHash(const Sha256State* s, uint8_t* out, int64_t nBytes) { WordsBE(s->h, nBytes, out); }
void Sha256GetDigest(const Sha256State* s, char* out, int64_t nChars) {
  uint8_t bytes[32];
  Sha256GetBinaryHash(s, bytes, nChars / 2);
  DigestToHex(bytes, nChars / 2, out);
}

// SHA-512 and SHA-384

void Sha512Init(Sha512State* s) {
  *s = Sha512State{};
  std::memcpy(s->h, kSha512H, sizeof kSha512H);
}
void Sha384Init(Sha512State* s) {
  *s = Sha512State{};
  std::memcpy(s->h, kSha384H, sizeof kSha384H);
}

void Sha512Block(Sha512State* s, const uint8_t* block) {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE64(block + 8 * i);
  for (int i = 16; i < 80; ++i) {
    const uint64_t s0 = Rotr64(w[i - 15], 1) ^ Rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
    const uint64_t s1 = Rotr64(w[i - 2], 19) ^ Rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
  for (int i = 0; i < 80; ++i) {
    const uint64_t t1 = h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) + ((e & f) ^ (~e & g)) + kSha512K[i] + w[i];
    const uint64_t t2 = (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  s->h[0] += a, s->h[1] += b, s->h[2] += c, s->h[3] += d, s->h[4] += e, s->h[5] += f, s->h[6] += g, s->h[7] += h;
}

void Sha512Process(Sha512State* s, const uint8_t* bytes, int64_t count) {
  Process<Sha512State, 128>(s, bytes, count, Sha512Block);
}
void Sha512End(Sha512State* s) { Finish<Sha512State, 128>(s, 16, false, Sha512Block); }
void Sha512GetBinaryHash(const Sha512State* s, uint8_t* out, int64_t nBytes) { WordsBE(s->h, nBytes, out); }
void Sha512GetDigest(const Sha512State* s, char* out, int64_t nChars) {
  uint8_t bytes[64];
  Sha512GetBinaryHash(s, bytes, nChars / 2);
  DigestToHex(bytes, nChars / 2, out);
}

// Descriptors

namespace {

void md5Init(DigestState* s) { MD5Init(&s->md5); }
void md5Process(DigestState* s, const uint8_t* b, int64_t n) { MD5Process(&s->md5, b, n); }
void md5End(DigestState* s) { MD5End(&s->md5); }
void md5GetHash(const DigestState* s, uint8_t* out) { MD5GetBinaryHash(&s->md5, out); }
void md5ClearState(DigestState* s) { ClearSecret(&s->md5, sizeof s->md5); }
void shaInit(DigestState* s) { Sha1Init(&s->sha1); }
void shaProcess(DigestState* s, const uint8_t* b, int64_t n) { Sha1Process(&s->sha1, b, n); }
void shaEnd(DigestState* s) { Sha1End(&s->sha1); }
void shaGetHash(const DigestState* s, uint8_t* out) { Sha1GetBinaryHash(&s->sha1, out); }
void shaClearState(DigestState* s) { ClearSecret(&s->sha1, sizeof s->sha1); }
void sha256Init(DigestState* s) { Sha256Init(&s->sha256); }
void sha224Init(DigestState* s) { Sha224Init(&s->sha256); }
void sha256Process(DigestState* s, const uint8_t* b, int64_t n) { Sha256Process(&s->sha256, b, n); }
void sha256End(DigestState* s) { Sha256End(&s->sha256); }
void sha256GetHash(const DigestState* s, uint8_t* out) { Sha256GetBinaryHash(&s->sha256, out, 32); }
void sha224GetHash(const DigestState* s, uint8_t* out) { Sha256GetBinaryHash(&s->sha256, out, 28); }
void sha256ClearState(DigestState* s) { ClearSecret(&s->sha256, sizeof s->sha256); }
void sha512Init(DigestState* s) { Sha512Init(&s->sha512); }
void sha384Init(DigestState* s) { Sha384Init(&s->sha512); }
void sha512Process(DigestState* s, const uint8_t* b, int64_t n) { Sha512Process(&s->sha512, b, n); }
void sha512End(DigestState* s) { Sha512End(&s->sha512); }
void sha512GetHash(const DigestState* s, uint8_t* out) { Sha512GetBinaryHash(&s->sha512, out, 64); }
void sha384GetHash(const DigestState* s, uint8_t* out) { Sha512GetBinaryHash(&s->sha512, out, 48); }
void sha512ClearState(DigestState* s) { ClearSecret(&s->sha512, sizeof s->sha512); }

constexpr int64_t kMaxBlock = 128;

// Processes B bytes of the key XOR pad (pad alone beyond the key) in pieces of at most 64 bytes.
void ProcessPaddedKey(const HashDescriptor* d, DigestState* s, const uint8_t* k, int64_t kLength, uint8_t pad) {
  uint8_t piece[64];
  for (int64_t at = 0; at < d->blockSize; at += 64) {
    for (int64_t i = 0; i < 64; ++i) piece[i] = uint8_t((at + i < kLength ? k[at + i] : 0) ^ pad);
    d->process(s, piece, 64);
  }
  ClearSecret(piece, sizeof piece);
}

// The HMAC key K: the key itself up to the block size, else its digest (which uses s, left dirty).
int64_t HmacKey(const HashDescriptor* d, const uint8_t* key, int64_t keyLength, DigestState* s, uint8_t* k) {
  if (keyLength <= d->blockSize) {
    std::memcpy(k, key, size_t(keyLength));
    return keyLength;
  }
  d->init(s);
  d->process(s, key, keyLength);
  d->end(s);
  d->getHash(s, k);
  return d->digestSize;
}

}  // namespace

const HashDescriptor HMACMD5 = {64, 16, md5Init, md5Process, md5End, md5GetHash, md5ClearState};
const HashDescriptor HMACSHA1 = {64, 20, shaInit, shaProcess, shaEnd, shaGetHash, shaClearState};
const HashDescriptor HMACSHA256 = {64, 32, sha256Init, sha256Process, sha256End, sha256GetHash, sha256ClearState};
const HashDescriptor HMACSHA224 = {64, 28, sha224Init, sha256Process, sha256End, sha224GetHash, sha256ClearState};
const HashDescriptor HMACSHA512 = {128, 64, sha512Init, sha512Process, sha512End, sha512GetHash, sha512ClearState};
const HashDescriptor HMACSHA384 = {128, 48, sha384Init, sha512Process, sha512End, sha384GetHash, sha512ClearState};

void HMACInit(const HashDescriptor* d, const uint8_t* key, int64_t keyLength, DigestState* s) {
  uint8_t k[kMaxBlock];
  const int64_t kLength = HmacKey(d, key, keyLength, s, k);
  d->init(s);
  ProcessPaddedKey(d, s, k, kLength, 0x36);
  ClearSecret(k, sizeof k);
}

void HMACProcess(const HashDescriptor* d, DigestState* s, const uint8_t* data, int64_t count) {
  d->process(s, data, count);
}

void HMACTerminate(const HashDescriptor* d, const uint8_t* key, int64_t keyLength, DigestState* s) {
  uint8_t inner[kMaxDigestBytes];
  uint8_t k[kMaxBlock];
  d->end(s);
  d->getHash(s, inner);
  const int64_t kLength = HmacKey(d, key, keyLength, s, k);
  d->init(s);
  ProcessPaddedKey(d, s, k, kLength, 0x5c);
  d->process(s, inner, d->digestSize);
  d->end(s);
  ClearSecret(k, sizeof k);
  ClearSecret(inner, sizeof inner);
}
