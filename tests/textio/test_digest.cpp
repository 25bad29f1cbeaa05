// Message digests and HMAC: the published test values of each algorithm, inputs split at every kind of block
// boundary, long inputs against the system's checksum tools, and the HMAC key handling.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include "textio/zia_digest.h"

namespace {

// No copy is made, so the string must outlive the use of the pointer.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

enum class Algo { kMD5, kSha1, kSha224, kSha256, kSha384, kSha512 };

// The descriptors named for HMAC also drive the plain digests: Digest uses their init, process,
// end and getHash directly, and Hmac passes the same tables to the HMAC functions.
const HashDescriptor* Descriptor(Algo a) {
  switch (a) {
    case Algo::kMD5: return &HMACMD5;
    case Algo::kSha1: return &HMACSHA1;
    case Algo::kSha224: return &HMACSHA224;
    case Algo::kSha256: return &HMACSHA256;
    case Algo::kSha384: return &HMACSHA384;
    case Algo::kSha512: return &HMACSHA512;
  }
  // Every enumerator returns above; this satisfies the compiler and covers a value outside the
  // enumeration.
  return nullptr;
}

std::string Hex(const uint8_t* b, int64_t n) {
  // Two hex digits for each byte, so a 20-byte SHA-1 digest gives 40 characters. The expected
  // strings are compared exactly, so the case of the digits matters.
  std::string out(size_t(2 * n), '\0');
  DigestToHex(b, n, out.data());
  return out;
}

// The digest of data fed in pieces of `piece` bytes (0: one block).
std::string Digest(Algo a, const std::string& data, size_t piece = 0) {
  const HashDescriptor* d = Descriptor(a);
  DigestState s;
  d->init(&s);
  // One more than the size puts all data in a single piece and keeps the step above zero for empty
  // data. The loop then does not run at all, so the empty message is digested by init and end
  // alone.
  if (piece == 0) piece = data.size() + 1;
  // The last piece is cut to what remains: 10 bytes in pieces of 4 are fed as 4, 4 and 2.
  for (size_t at = 0; at < data.size(); at += piece)
    d->process(&s, Bytes(data) + at, int64_t(std::min(piece, data.size() - at)));
  d->end(&s);
  // The buffer fits the longest digest of any algorithm; only the first digestSize bytes are
  // turned into hex.
  uint8_t out[kMaxDigestBytes];
  d->getHash(&s, out);
  return Hex(out, d->digestSize);
}

// 56 bytes, or 448 bits. In a 64-byte block the marker byte and the 8-byte length no longer fit
// behind them, so padding runs into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, or 896 bits: the same edge for the 128-byte blocks of SHA-512, whose length field
// takes 16 bytes.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

struct DigestVector {
  Algo algo;
  std::string data;
  const char* hex;
};

TEST(Digest, PublishedVectors) {
  const DigestVector vectors[] = {
      {Algo::kMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {Algo::kMD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
      {Algo::kMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {Algo::kMD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {Algo::kMD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {Algo::kMD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {Algo::kMD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {Algo::kSha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Algo::kSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Algo::kSha1, k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {Algo::kSha1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {Algo::kSha224, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {Algo::kSha224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {Algo::kSha224, k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {Algo::kSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Algo::kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Algo::kSha256, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Algo::kSha256, std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {Algo::kSha384, "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {Algo::kSha384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {Algo::kSha512, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
       "7a81a538327af927da3e"},
      {Algo::kSha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
       "e80e2a9ac94fa54ca49f"},
      {Algo::kSha512, k896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd"
       "26545e96e55b874be909"},
  };
  for (const DigestVector& v : vectors) {
    // The trace shows the digest rather than the data, which can be a million characters long.
    SCOPED_TRACE(v.hex);
    EXPECT_EQ(Digest(v.algo, v.data), v.hex);
    // Pieces of 1, 7 and 63 bytes cross the block buffer at every offset.
    for (size_t piece : {1, 7, 63})
      EXPECT_EQ(Digest(v.algo, v.data.substr(0, 5000), piece), Digest(v.algo, v.data.substr(0, 5000)));
  }
}

// The padding edge: messages whose length leaves exactly no room, or one byte too little, for the length
// field in the last block, fed whole and in pieces.
TEST(Digest, PaddingBoundariesAgreeAcrossPieces) {
  for (Algo a : {Algo::kMD5, Algo::kSha1, Algo::kSha256, Algo::kSha512}) {
    // With 64-byte blocks, 55 + 1 marker + 8 length bytes fill one block exactly and 56 spills
    // into another. With 128-byte blocks, 111 + 1 + 16 is the exact fit and 112 spills. The other
    // lengths lie on or next to a block boundary.
    for (size_t n : {55, 56, 63, 64, 65, 111, 112, 127, 128, 129}) {
      const std::string data(n, 'q');
      // This compares two ways of feeding the same data, not a known digest; the published vectors
      // and the checksum tools cover correctness.
      EXPECT_EQ(Digest(a, data, 3), Digest(a, data)) << int(a) << " " << n;
    }
  }
}

// Runs a checksum tool on a file; its first word is the digest.
std::string ToolDigest(const char* tool, const std::string& path) {
  // The quotes keep the path one shell word, provided it contains no single quote itself.
  const std::string cmd = std::string(tool) + " '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  // The longest line is 128 hex digits of SHA-512, a separator and the short temporary path, which
  // fits.
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  std::string s = got ? line : "";
  // If the tool is not installed, the shell still starts but prints nothing to the pipe, so the
  // result is empty and the caller's assertion names the tool.
  return s.substr(0, s.find(' '));
}

TEST(Digest, LongInputEqualsChecksumTools) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(74);
  // The extra 17 bytes leave a partial last block for both sizes: 17 bytes over for blocks of 64,
  // and 81 for blocks of 128.
  std::string data(1000 * 1000 + 17, '\0');
  for (char& c : data) c = char(rng());
  // This has to be a writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/zia_digest_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  // Closing flushes the buffered bytes, which must be on file before a tool reads it, and also
  // closes fd, which the stream took over.
  std::fclose(f);
  const struct {
    Algo algo;
    const char* tool;
  } tools[] = {{Algo::kMD5, "md5sum"}, {Algo::kSha1, "sha1sum"}, {Algo::kSha224, "sha224sum"},
               {Algo::kSha256, "sha256sum"}, {Algo::kSha384, "sha384sum"}, {Algo::kSha512, "sha512sum"}};
  for (const auto& t : tools) {
    const std::string expected = ToolDigest(t.tool, path);
    ASSERT_FALSE(expected.empty()) << t.tool;
    EXPECT_EQ(Digest(t.algo, data), expected) << t.tool;
    // 4093 is odd, so successive pieces start at shifting offsets within a block instead of lining
    // up with it.
    EXPECT_EQ(Digest(t.algo, data, 4093), expected) << t.tool;
  }
  std::remove(path);
}

struct HmacVector {
  Algo algo;
  std::string key;
  std::string data;
  const char* hex;
};

std::string Hmac(Algo a, const std::string& key, const std::string& data) {
  const HashDescriptor* d = Descriptor(a);
  DigestState s;
  HMACInit(d, Bytes(key), int64_t(key.size()), &s);
  HMACProcess(d, &s, Bytes(data), int64_t(data.size()));
  // HMAC hashes the key twice, once ahead of the data and once ahead of the inner digest, so the
  // same key must be passed here as to HMACInit.
  HMACTerminate(d, Bytes(key), int64_t(key.size()), &s);
  uint8_t out[kMaxDigestBytes];
  // The digest has to be read out before clearState, which zeroes the state it comes from.
  d->getHash(&s, out);
  d->clearState(&s);
  return Hex(out, d->digestSize);
}

TEST(Hmac, PublishedVectors) {
  // 131 bytes exceed both the 64-byte and the 128-byte block, so this key is hashed first under
  // every algorithm.
  const std::string k0b16(16, '\x0b'), k0b20(20, '\x0b'), kaa131(131, '\xaa');
  const std::string jefe = "Jefe", jefeData = "what do ya want for nothing?";
  const std::string bigKeyData = "Test Using Larger Than Block-Size Key - Hash Key First";
  const HmacVector vectors[] = {
      {Algo::kMD5, k0b16, "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {Algo::kMD5, jefe, jefeData, "750c783e6ab0b503eaa86e310a5db738"},
      {Algo::kMD5, std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {Algo::kSha1, k0b20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Algo::kSha1, jefe, jefeData, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Algo::kSha224, k0b20, "Hi There", "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
      {Algo::kSha224, jefe, jefeData, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
      {Algo::kSha256, k0b20, "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Algo::kSha256, jefe, jefeData, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Algo::kSha256, kaa131, bigKeyData, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Algo::kSha384, k0b20, "Hi There",
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
      {Algo::kSha384, jefe, jefeData,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {Algo::kSha512, k0b20, "Hi There",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb"
       "61f1702e696c203a126854"},
      {Algo::kSha512, jefe, jefeData,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d"
       "4a6b4b636e070a38bce737"},
      {Algo::kSha512, kaa131, bigKeyData,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f6"
       "3f0aec8b915a985d786598"},
  };
  for (const HmacVector& v : vectors) EXPECT_EQ(Hmac(v.algo, v.key, v.data), v.hex) << v.hex;
}

// A key longer than the block is replaced by its digest; a key of exactly one block is used as it is.
TEST(Hmac, LongKeyEqualsItsDigestAsKey) {
  for (Algo a : {Algo::kMD5, Algo::kSha1, Algo::kSha224, Algo::kSha256, Algo::kSha384, Algo::kSha512}) {
    const HashDescriptor* d = Descriptor(a);
    // One byte over the block is the shortest key that gets replaced by its digest: 65 bytes for
    // MD5, 129 for SHA-512.
    const std::string longKey(size_t(d->blockSize) + 1, 'k');
    std::string digestKey;
    const std::string hex = Digest(a, longKey);
    // Turns the hex text back into raw bytes, two digits at a time: "9f" becomes the single byte
    // 0x9F. The HMAC key must be the binary digest, not its hex form.
    for (size_t i = 0; i < hex.size(); i += 2) digestKey.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(Hmac(a, longKey, "data"), Hmac(a, digestKey, "data")) << int(a);
    const std::string blockKey(size_t(d->blockSize), 'k');
    // The two keys differ only in the one byte past the block, so the results would be equal if
    // that byte were simply cut off.
    EXPECT_NE(Hmac(a, blockKey, "data"), Hmac(a, longKey, "data")) << int(a);
  }
}

TEST(Hmac, ClearStateZeroesTheWholeState) {
  for (Algo a : {Algo::kMD5, Algo::kSha1, Algo::kSha256, Algo::kSha512}) {
    DigestState s;
    const HashDescriptor* d = Descriptor(a);
    // Starting an HMAC leaves data derived from the key in the state, so there is something to
    // erase.
    HMACInit(d, Bytes("secret"), 6, &s);
    d->clearState(&s);
    const auto* raw = reinterpret_cast<const uint8_t*>(&s);
    // Only the bytes of the algorithm's own state are checked, not all of DigestState. The last
    // branch stands for SHA-512 alone, as the loop runs no other algorithm that reaches it; a new
    // one in the list needs its own size here.
    size_t size = a == Algo::kMD5 ? sizeof(MD5State) : a == Algo::kSha1 ? sizeof(Sha1State)
                  : a == Algo::kSha256 ? sizeof(Sha256State) : sizeof(Sha512State);
    // ASSERT stops at the first byte that is not zero, so a state left uncleared gives one message
    // instead of one for each byte.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(raw[i], 0) << int(a) << " byte " << i;
  }
}

}  // namespace
