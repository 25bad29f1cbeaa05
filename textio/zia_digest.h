// Streaming message digests (MD5, SHA-1, SHA-224/256, SHA-384/512) and HMAC over any of them. States are
// plain records owned by the caller; blocks are compressed straight from the input when nothing is buffered.
#pragma once
#include <cstdint>

struct MD5State {
  uint32_t h[4];
  uint8_t block[64];
  int64_t fill;
  uint64_t total;
};
struct Sha1State {
  uint32_t h[5];
  uint8_t block[64];
  int64_t fill;
  uint64_t total;
};
struct Sha256State {  // also SHA-224
  uint32_t h[8];
  uint8_t block[64];
  int64_t fill;
  uint64_t total;
};
struct Sha512State {  // also SHA-384
  uint64_t h[8];
  uint8_t block[128];
  int64_t fill;
  uint64_t total;
};
// Room for the state of any family.
union DigestState {
  MD5State md5;
  Sha1State sha1;
  Sha256State sha256;
  Sha512State sha512;
};

constexpr int64_t kMaxDigestBytes = 64;

void MD5Init(MD5State* s);
void MD5Block(MD5State* s, const uint8_t* block);
void MD5Process(MD5State* s, const uint8_t* bytes, int64_t count);
void MD5End(MD5State* s);
void MD5GetDigest(const MD5State* s, char* out);  // 32 hexadecimal digits
void MD5GetBinaryHash(const MD5State* s, uint8_t* out);  // 16 bytes

void Sha1Init(Sha1State* s);
void Sha1Block(Sha1State* s, const uint8_t* block);
void Sha1Process(Sha1State* s, const uint8_t* bytes, int64_t count);
void Sha1End(Sha1State* s);
void Sha1GetDigest(const Sha1State* s, char* out);  // 40 hexadecimal digits
void Sha1GetBinaryHash(const Sha1State* s, uint8_t* out);  // 20 bytes

void Sha256Init(Sha256State* s);
void Sha224Init(Sha256State* s);
void Sha256Block(Sha256State* s, const uint8_t* block);
void Sha256Process(Sha256State* s, const uint8_t* bytes, int64_t count);
void Sha256End(Sha256State* s);
void Sha256GetDigest(const Sha256State* s, char* out, int64_t nChars);  // 64 or 56
void Sha256GetBinaryHash(const Sha256State* s, uint8_t* out, int64_t nBytes);  // 32 or 28

void Sha512Init(Sha512State* s);
void Sha384Init(Sha512State* s);
void Sha512Block(Sha512State* s, const uint8_t* block);
void Sha512Process(Sha512State* s, const uint8_t* bytes, int64_t count);
void Sha512End(Sha512State* s);
void Sha512GetDigest(const Sha512State* s, char* out, int64_t nChars);  // 128 or 96
void Sha512GetBinaryHash(const Sha512State* s, uint8_t* out, int64_t nBytes);  // 64 or 48

// One hash for HMAC: block and digest sizes and the operations on a DigestState.
struct HashDescriptor {
  int64_t blockSize;
  int64_t digestSize;
  void (*init)(DigestState*);
  void (*process)(DigestState*, const uint8_t*, int64_t);
  void (*end)(DigestState*);
  void (*getHash)(const DigestState*, uint8_t*);
  void (*clearState)(DigestState*);
};
extern const HashDescriptor HMACMD5, HMACSHA1, HMACSHA256, HMACSHA224, HMACSHA512, HMACSHA384;

// HMAC: init with the key, process the data, terminate with the same key; the state then holds the HMAC,
// read with the descriptor's getHash. Key copies made here are cleared before returning; the caller clears
// the state (clearState) once it has the result.
void HMACInit(const HashDescriptor* d, const uint8_t* key, int64_t keyLength, DigestState* s);
void HMACProcess(const HashDescriptor* d, DigestState* s, const uint8_t* data, int64_t count);
void HMACTerminate(const HashDescriptor* d, const uint8_t* key, int64_t keyLength, DigestState* s);

// Lower-case hexadecimal digits of bytes, two per byte.
void DigestToHex(const uint8_t* bytes, int64_t n, char* out);
// Zeroes memory in a way the compiler keeps.
void ClearSecret(void* p, int64_t n);

struct ZIAContext;
// Row functions of md5, sha1, sha2 (parameter 'm', '1', '2') and hmac, and their binding (by the text
// library's installer).
int XF_Digest(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_hmac(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
void ZIABindDigestRoutines();
