/*
 * Fills a context's table of engine functions, through which plug-ins call the engine. Two
 * process-wide layers feed it: a constant table of the engine's own entries, built on first use,
 * and an array of functions bound by higher libraries. SetZIACB merges the two slot by slot, a
 * bound function taking precedence over the engine's entry. The context holds a copy, so a binding
 * reaches it only when SetZIACB runs on it after the bind. Slots that neither layer fills hold a
 * function that returns an error code, and one reserved slot stays null.
 */
#include "engine/zia_api_table.h"

#include "engine/zia_args.h"
#include "engine/zia_collection.h"
#include "engine/zia_convert.h"
#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "engine/zia_interp.h"
#include "engine/zia_keys.h"
#include "engine/zia_options.h"
#include "engine/zia_registry.h"
#include "engine/zia_stream.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"

namespace {

// Erases the signature so that functions of different types fit one array. The compiler therefore
// cannot notice a function put into the wrong slot, and a caller must cast the entry back to the
// function's real type before calling it.
template <typename Fn>
ZIAApiFn Api(Fn fn) { return reinterpret_cast<ZIAApiFn>(fn); }

// Slots the higher libraries bound; null: the engine's own entry.
ZIAApiFn gBound[ZIA_API_SLOT_COUNT] = {};

// The engine's entries in slot order. Slots whose function lives in a higher library, or is not part of the
// engine yet, hold ZIAApiUndefined until bound.
struct ZIAEngineApi {
  ZIAApiFn slot[ZIA_API_SLOT_COUNT];
  // The filler goes in first and the real entries overwrite it, so indices with no assignment
  // below (1 to 3, 6 to 9, 119, 129 to 131) still hold something callable. A new entry takes a
  // free index and must not shift the others.
  ZIAEngineApi() {
    const ZIAApiFn undefined = Api(&ZIAApiUndefined);
    for (auto& s : slot) s = undefined;
    ZIAApiFn* s = slot;
    s[0] = Api(&ZIA_GetVersionString);
    s[4] = Api(&ZIA_GetExtensionFunctionInd);
    s[5] = Api(&ZIA_ExecXFunction);
    s[10] = Api(&ZIA_ResetErrorInfo);
    s[11] = Api(&ZIA_Execute);
    s[12] = Api(&ZIA_ThrowError);
    s[13] = Api(&ZIA_IsInFunction);
    s[14] = Api(&ZIA_CheckAbort);
    s[15] = Api(&ZIA_GetContext);
    s[16] = Api(&ZIA_CleanStack);
    s[17] = Api(&ZIA_GetPC);
    s[18] = Api(&ZIA_RestorePC);
    s[19] = Api(&ZIA_FindKey);
    s[20] = Api(&ZIA_AddKey);
    s[21] = Api(&ZIA_GetKeyName);
    s[22] = Api(&ZIA_CheckArgTypes);
    s[23] = Api(&ZIA_PushReal);
    s[24] = Api(&ZIA_PushInf);
    s[25] = Api(&ZIA_PushNan);
    s[26] = Api(&ZIA_PushBoolean);
    s[27] = Api(&ZIA_PushComplex);
    s[28] = Api(&ZIA_PushEmptyArray);
    s[29] = Api(&ZIA_PushVoid);
    s[30] = Api(&ZIA_PushKey);
    s[31] = Api(&ZIA_PushPrivate);
    s[32] = Api(&ZIA_GetPrivate);
    s[33] = Api(&ZIA_PushMatrix);
    s[34] = Api(&ZIA_PushDoubleArray);
    s[35] = Api(&ZIA_PushSingleArray);
    s[36] = Api(&ZIA_PushIntArray);
    s[37] = Api(&ZIA_PushCharArray);
    s[38] = Api(&ZIA_PushCharString);
    s[39] = Api(&ZIA_PushLogicalArray);
    s[40] = Api(&ZIA_PopMatrix);
    s[41] = Api(&ZIA_PopReal);
    s[42] = Api(&ZIA_PopComplex);
    s[43] = Api(&ZIA_GetInt);
    s[44] = Api(&ZIA_PopInt);
    s[45] = Api(&ZIA_PopBoolean);
    s[46] = Api(&ZIA_PopPredicate);
    s[47] = Api(&ZIA_GetMatrix);
    s[48] = Api(&ZIA_GetReal);
    s[49] = Api(&ZIA_GetBoolean);
    s[50] = Api(&ZIA_GetArraySize);
    s[51] = Api(&ZIA_GetDoubleArray);
    s[52] = Api(&ZIA_GetSingleArray);
    s[53] = Api(&ZIA_GetIntArray);
    s[54] = Api(&ZIA_UnifyTypes);
    s[55] = Api(&ZIA_GetScalarFunArgs);
    s[56] = Api(&ZIA_RealPart);
    s[57] = Api(&ZIA_MakeComplex);
    s[58] = Api(&ZIA_IsCharArray);
    s[59] = Api(&ZIA_IsLogicalArray);
    s[60] = Api(&ZIA_IsNull);
    s[61] = Api(&ZIA_NumToFloat);
    s[62] = Api(&ZIA_NumToInt);
    s[63] = Api(&ZIA_NumToBoolean);
    s[64] = Api(&ZIA_PushString);
    s[65] = Api(&ZIA_PushWString);
    s[66] = Api(&ZIA_BeginPushString);
    s[67] = Api(&ZIA_EndPushString);
    s[68] = Api(&ZIA_BeginPushWString);
    s[69] = Api(&ZIA_EndPushWString);
    s[70] = Api(&ZIA_BeginPushUtf8String);
    s[71] = Api(&ZIA_EndPushUtf8String);
    s[72] = Api(&ZIA_PushUtf8String);
    s[73] = Api(&ZIA_PopString);
    s[74] = Api(&ZIA_GetString);
    // Replaces the filler set by the loop above, which makes this the one null entry of the table.
    // Code that tests a slot has to check for null as well as for the filler.
    s[ZIA_API_SLOT_UNSET] = nullptr;
    s[76] = Api(&ZIA_ConvertStringInPlace);
    s[77] = Api(&ZIA_ConvertStringToBytes);
    s[78] = Api(&ZIA_GetTemporaryStorage);
    s[79] = Api(&ZIA_GetAllTemporaryStorage);
    s[80] = Api(&ZIA_RemoveObjects);
    s[81] = Api(&ZIA_RollObjectsN);
    s[82] = Api(&ZIA_SwapObjects);
    s[83] = Api(&ZIA_PickObjects);
    s[84] = Api(&ZIA_Transpose);
    s[85] = Api(&ZIA_MakeList);
    s[86] = Api(&ZIA_PushNull);
    s[87] = Api(&ZIA_PushEmptyList);
    s[88] = Api(&ZIA_AppendListItem);
    s[89] = Api(&ZIA_PushEmptyStruct);
    s[90] = Api(&ZIA_AddField);
    s[91] = Api(&ZIA_GetList);
    s[92] = Api(&ZIA_PushNewCellArray);
    s[93] = Api(&ZIA_ReshapeArray);
    s[94] = Api(&ZIA_ReshapeCellArray);
    s[95] = Api(&ZIA_ListToStructArray);
    s[96] = Api(&ZIA_IsListOrCellArray);
    s[97] = Api(&ZIA_IsStruct);
    s[98] = Api(&ZIA_IsObject);
    s[99] = Api(&ZIA_GetCellArray);
    s[100] = Api(&ZIA_PushElFromList);
    s[101] = Api(&ZIA_PushFieldFromStruct);
    s[102] = Api(&ZIA_ExplodeList);
    s[103] = Api(&ZIA_GetFieldKey);
    s[104] = Api(&ZIA_CountNamedArguments);
    s[105] = Api(&ZIA_FindNamedArgument);
    s[106] = Api(&ZIA_PopRealNamedArgument);
    s[107] = Api(&ZIA_PopIntNamedArgument);
    s[108] = Api(&ZIA_GetStackObjectSize);
    s[109] = Api(&ZIA_CopyStackObject);
    s[110] = Api(&ZIA_PushObject);
    s[111] = Api(&ZIAStructOptions);
    s[112] = Api(&ZIACollectOptFromNamedArgs);
    s[113] = Api(&ZIAPickStructOpt);
    s[114] = Api(&ZIAPopRealOpt);
    s[115] = Api(&ZIAGetRealOpt);
    s[116] = Api(&ZIAGetBooleanOpt);
    s[117] = Api(&ZIA_Write);
    s[118] = Api(&ZIA_WriteWString);
    s[120] = Api(&ZIA_WriteEol);
    s[121] = Api(&ZIA_IOControlBuffering);
    s[122] = Api(&ZIA_IOControl);
    s[123] = Api(&ZIA_Read);
    s[124] = Api(&ZIA_GetNewFdBlock);
    s[125] = Api(&ZIA_PushMyBinaryData);
    s[126] = Api(&ZIA_GetMyBinaryData);
    s[127] = Api(&ZIA_CallHook);
    s[128] = Api(&ZIA_ClientData);
  }
};

// The table is a local static, built on the first call and only once. A context can thus be filled
// even while other static objects of the program are still being constructed.
const ZIAEngineApi& EngineApi() {
  static const ZIAEngineApi api;
  return api;
}

}  // namespace

int ZIAApiUndefined() { return ZIA_ERR_UNDEF_FUN; }

// Only gBound changes here; contexts already filled keep their old entry. Binding null takes an
// earlier binding back, and the slot then falls back to the engine's own entry.
void ZIA_BindApiFunction(int64_t slot, ZIAApiFn fn) {
  if (slot < 0 || slot >= ZIA_API_SLOT_COUNT || slot == ZIA_API_SLOT_UNSET) return;
  gBound[slot] = fn;
}

// Rows are applied in order, so the last one wins when a slot occurs twice. A row with an ignored
// slot does not stop the rows after it.
void ZIA_BindApiFunctions(const ZIAApiBinding* rows, int64_t nRows) {
  for (int64_t i = 0; i < nRows; ++i) ZIA_BindApiFunction(rows[i].slot, rows[i].fn);
}

// Looks at the context's own copy and not at gBound, so the answer describes what a plug-in would
// really call through this context. A function bound since the last SetZIACB does not show yet.
bool ZIAApiSlotAvailable(const ZIAContext* ctx, int64_t slot) {
  if (slot < 0 || slot >= ZIA_API_SLOT_COUNT) return false;
  const ZIAApiFn fn = ctx->api.slot[slot];
  return fn && fn != Api(&ZIAApiUndefined);
}

void SetZIACB(ZIAContext* ctx) {
  const ZIAEngineApi& engine = EngineApi();
  // Overwrites the whole table, including entries set in the context by other means. The unset
  // slot comes out null, because ZIA_BindApiFunction refuses it and the engine table holds null
  // there.
  for (int64_t k = 0; k < ZIA_API_SLOT_COUNT; ++k) ctx->api.slot[k] = gBound[k] ? gBound[k] : engine.slot[k];
}
