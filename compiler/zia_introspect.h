// Built-ins that let a program look at the engine: info (inmem, memory), which, isglobal, iskeyword,
// hasfeature, ispc/isunix/ismac, intmax/intmin and map2int. Rows of the engine's own table; the row parameter
// selects the variant (a character).
#pragma once
#include "engine/zia_base.h"

struct ZIAContext;

int XF_Info(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);         // 'i' info, 'm' inmem, 'M' memory
int XF_isunixorpc(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);   // 't' true, else false
int XF_IsGlobal(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_WhichLib(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_IsKeyword(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_HasFeature(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
int XF_IntMaxMin(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);    // 'a' intmax, 'i' intmin
int XF_Map2Int(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);

// Integer type name: an optional 'u', then "int8", "int16", "int32" or "int64". 109 for anything else.
int ZIADecodeIntType(const char* name, int64_t length, int64_t* outWidthBytes, bool* outUnsigned);
// The text of a size in bytes: "bytes" below 64 KiB, then KB, MB and GB from 64 of each unit up.
void ZIAFormatSize(int64_t nBytes, char* buf, int64_t* pos, int64_t capacity);

// Binds the rows above to the engine's table.
void ZIAInstallIntrospection();
