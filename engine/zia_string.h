// Strings between the engine and native code.
//
// Inside the engine text is a character array (binary tag 6): one 16-bit unit per character, UTF-16 for text
// that came in as UTF-8 or 16-bit text. Outside it is bytes: plain 8-bit bytes (one unit each), UTF-8, or
// the engine's multibyte encoding (UTF-8 or a raw double-byte form), chosen per context.
//
// Pushes give a 1-by-n character array (0x0 for n = 0); lengths of -1 mean NUL-terminated input. All
// capacity failures (1, 3) leave both stacks unchanged. Nothing here allocates: conversions work in the data
// stack or in the caller's buffers.
#pragma once
#include "engine/zia_context.h"

// --- Pushing ------------------------------------------------------------------------------------------------

int ZIA_PushString(ZIAContext* ctx, int64_t nBytes, const char* bytes);         // each byte one unit
int ZIA_PushWString(ZIAContext* ctx, int64_t nUnits, const ZIAUnit* units);     // units copied
int ZIA_PushUtf8String(ZIAContext* ctx, int64_t nBytes, const char* bytes);     // UTF-8 decoded
int ZIA_PushByteString(ZIAContext* ctx, int64_t nBytes, const char* bytes);     // multibyte decoder, else bytes

// Two-step pushes: Begin pushes a character array as a reservation and gives a buffer inside it; the caller
// writes the text and calls the matching End with the length written, before any other stack operation.
// *ioCapacity is in units: -1 asks for all the free data stack (4 x free words - 32), -2 for half of it
// (2 x free words, even); the computed capacity is written back. The UTF-8 and byte-string buffers hold
// 2 x capacity bytes, and their Begins write the capacity back in bytes (doubled) when -1 or -2 was asked.
// A capacity below -2 gives ZIA_ERR_BAD_SIZE. The buffer stays valid until the next stack operation.
int ZIA_BeginPushString(ZIAContext* ctx, int64_t* ioCapacity, char** outBuffer);
int ZIA_BeginPushWString(ZIAContext* ctx, int64_t* ioCapacity, ZIAUnit** outBuffer);
int ZIA_BeginPushUtf8String(ZIAContext* ctx, int64_t* ioCapacity, char** outBuffer);
int ZIA_BeginPushByteString(ZIAContext* ctx, int64_t* ioCapacity, char** outBuffer);
// The reservation (on top) becomes the 1-by-n string. 46 when the top is not a reservation, 21 when the
// length does not fit it. 3 when the decoded units need more data stack than is free: the reservation and
// its bytes are then left as they were, so the host may grow the block and call End again.
int ZIA_EndPushString(ZIAContext* ctx, int64_t nBytes);      // bytes widened in place; n <= 2 x capacity
int ZIA_EndPushWString(ZIAContext* ctx, int64_t nUnits);     // n <= capacity
int ZIA_EndPushUtf8String(ZIAContext* ctx, int64_t nBytes);
int ZIA_EndPushByteString(ZIAContext* ctx, int64_t nBytes);

// Turns the top object, a character array whose payload starts at `payload` and whose units are already in
// place after a 2-D header, into the 1-by-n string (0x0 for n = 0): header, zeroed padding, descriptor and
// data-stack top. The caller makes sure the payload never grows past the free data stack.
void ZIAFinishTopString(ZIAContext* ctx, int64_t* payload, int64_t nUnits);

// --- Reading ------------------------------------------------------------------------------------------------
// 46 when the object is not a character array. Units are taken in storage order whatever the shape.

// Copies the low byte of every unit into buffer (bufferBytes of room). Without a length output the text is
// NUL-terminated; 110 when the text (and its NUL) does not fit, nothing written.
int ZIA_GetString(ZIAContext* ctx, int64_t depth, char* buffer, int64_t bufferBytes, int64_t* outLength);
// ZIA_GetString at depth 0, then the string is popped (only on success).
int ZIA_PopString(ZIAContext* ctx, char* buffer, int64_t bufferBytes, int64_t* outLength);
// Pointer to the units and their count. Without a length output the array is first made NUL-terminated: it is
// replaced by a 1-by-(n+1) row ending in a unit 0 (one character longer; 3 without one free data word).
int ZIA_GetWString(ZIAContext* ctx, int64_t depth, ZIAUnit** outUnits, int64_t* outLength);
// Narrows the units in place to their low bytes followed by a NUL. The object keeps its descriptor, so its
// content is no longer meaningful as characters. An empty array gives a static empty text.
int ZIA_ConvertStringInPlace(ZIAContext* ctx, int64_t depth, char** outBytes, int64_t* outLength);
// Encodes units into outBytes (capBytes of room) through the context's encoder, else as low bytes (false at
// once when capBytes < nUnits). True when everything, and the NUL when asked, fitted; when asked the NUL is
// written whenever there is room for it. *outLength excludes the NUL.
bool ZIA_CopyStringToBytes(ZIAContext* ctx, const ZIAUnit* units, int64_t nUnits, bool appendNul, char* outBytes,
                           int64_t capBytes, int64_t* outLength);
// Replaces the character array at depth by a 1-by-m uint8 array of its bytes (encoder or low bytes; with
// appendNul the NUL is the array's last element). *outLength excludes the NUL. 3 when the bytes do not fit
// the free data stack.
int ZIA_ConvertStringToBytes(ZIAContext* ctx, int64_t depth, bool appendNul, char** outBytes, int64_t* outLength);

// Line-feed translation of ZIA_ConvertWTextToBytes (any other kind writes CR LF).
enum ZIAEolKind : int { ZIA_EOL_CR = 0, ZIA_EOL_LF = 1, ZIA_EOL_CRLF = 2 };
// Converts 16-bit text to bytes (encoder or low bytes), every unit 10 written as eolKind, NUL-terminated. The
// conversion may be in place (units and outBytes the same buffer of capBytes bytes). False when not all
// units fitted; what was written is NUL-terminated all the same (unless capBytes is 0). *outLength excludes
// the NUL.
bool ZIA_ConvertWTextToBytes(ZIAContext* ctx, int eolKind, const ZIAUnit* units, int64_t nUnits, char* outBytes,
                             int64_t capBytes, int64_t* outLength);

// --- Encoding setting ---------------------------------------------------------------------------------------

// 'u' UTF-8 with byte-order-mark detection, 's' double-byte (Shift JIS), 'G' double-byte (GB), any other
// letter none.
void ZIA_SetMultibyteEncoding(ZIAContext* ctx, char letter);
// Bytes of the byte-order mark at the start of the text; 0 when there is none or no detector is set.
int64_t ZIA_DecodeBOMChar(ZIAContext* ctx, const char* bytes, int64_t nBytes);

// The callbacks ZIA_SetMultibyteEncoding installs.
int64_t decodeBOMUtf8(const unsigned char* bytes, int64_t nBytes);
int64_t decodeMBUtf8(const unsigned char* bytes, ZIAUnit* outUnits, int64_t* pos, int64_t nBytes);
int64_t encodeMBUtf8(const ZIAUnit* units, int64_t nUnits, unsigned char* outBytes, int64_t* pos, int64_t capBytes,
                     bool dropNul);
// Double-byte form, no table: a byte below 0x80 is one unit; a byte from 0x80 up and the next byte are one
// unit (first x 256 + second). A final byte from 0x80 up with no second byte is one unit of its own value.
int64_t decodeMBShiftJIS(const unsigned char* bytes, ZIAUnit* outUnits, int64_t* pos, int64_t nBytes);
int64_t decodeMBCNGB(const unsigned char* bytes, ZIAUnit* outUnits, int64_t* pos, int64_t nBytes);
// A unit below 0x100 is one byte, any other two bytes, high byte first (so no nonzero unit writes a 0 byte,
// and a lone byte the decoder kept as a unit goes back as that byte).
int64_t encodeMBShiftJIS(const ZIAUnit* units, int64_t nUnits, unsigned char* outBytes, int64_t* pos,
                         int64_t capBytes, bool dropNul);

// --- Unicode helpers ----------------------------------------------------------------------------------------

// Decodes one UTF-8 character at *pos (null: position 0, not advanced) into outUnits (null: count only),
// advances *pos and gives the units written: 1, 2 for a code point above U+FFFF (a surrogate pair), 0 for an
// invalid byte, which is skipped (a stray continuation byte, a truncated sequence, a byte from 0xF8, an overlong
// form, a code point above U+10FFFF: one byte consumed). Encoded surrogates are taken as their unit. At or past
// the end: 0, nothing consumed.
int64_t ZIAUtilDecodeUtf8(const unsigned char* bytes, int64_t nBytes, int64_t* pos, ZIAUnit* outUnits);
// The code point starting at units[0]: a high surrogate followed by a low one gives the pair's code point, a
// high surrogate followed by anything else (or by the end) U+FFFD; any other unit is its own code point
// (a lone low surrogate included). -1 when nUnits <= 0.
int32_t ZIAUtilDecodeUtf16(const ZIAUnit* units, int64_t nUnits);
