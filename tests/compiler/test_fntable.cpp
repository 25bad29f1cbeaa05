// Function-table entries: registration, growth, compiling through the registered compiler, look-up, removal
// and function references.
#include "compiler/library_fixture.h"
#include "engine/zia_frame_query.h"
#include "engine/zia_value.h"

using FnTable = LibraryFixture;

// attributes holds the library index with the flag bits added to it. A second registration with
// the same name, class and library finds the first entry instead of appending another.
TEST_F(FnTable, RegisteringAppendsAWantedEntryAndUpdatesOnlyFlagsLater) {
  const int64_t lib = Library("geo");
  int64_t index = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "area", -1, "Poly", -1, lib, true, true, true, 0, &index), 0);
  EXPECT_EQ(index, ctx->fnTableUsed - 1);
  const ZIAFunctionEntry& e = Entry(index);
  EXPECT_EQ(e.kindOrName, Key("area"));
  EXPECT_EQ(e.attributes, lib | ZIA_FN_PRIVATE | ZIA_FN_SANDBOXED | ZIA_FN_HIDE_IMPL);
  EXPECT_EQ(e.position, ZIA_FN_POS_WANTED);
  EXPECT_EQ(e.qualifier, Key("Poly"));

  // Again, public and not sandboxed: the flags follow, the sandboxed bit and the position stay.
  ZIAFnEntry(ctx, index)->position = 0;
  // The position was set to 0 beforehand so that a reset to ZIA_FN_POS_WANTED would be noticed.
  int64_t again = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "area", -1, "Poly", -1, lib, false, false, false, 0, &again), 0);
  EXPECT_EQ(again, index);
  EXPECT_EQ(Entry(index).attributes, lib | ZIA_FN_SANDBOXED);
  EXPECT_EQ(Entry(index).position, 0);
}

// An entry found in the fallback library, the argument before the index, is taken over: its
// library part changes from doc to lib and its index stays valid. The sandboxed bit survives
// although the new call does not ask for it.
TEST_F(FnTable, FallbackLibraryMovesTheEntryAndKeepsItsSandbox) {
  const int64_t doc = Library("doc"), lib = Library("lib");
  int64_t index = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", -1, nullptr, 0, doc, false, true, true, 0, &index), 0);
  int64_t moved = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", -1, nullptr, 0, lib, false, false, false, doc, &moved), 0);
  EXPECT_EQ(moved, index);
  EXPECT_EQ(Entry(index).attributes, lib | ZIA_FN_SANDBOXED);
  // A private registration never takes an entry from the fallback library.
  int64_t other = -1;
  const int64_t before = ctx->fnTableUsed;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", -1, nullptr, 0, doc, false, false, false, 0, &other), 0);
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", -1, nullptr, 0, lib, true, false, false, doc, &moved), 0);
  EXPECT_NE(moved, other);
  // Two entries were added: the public g in doc and the private one in lib.
  EXPECT_EQ(ctx->fnTableUsed, before + 2);
}

// A class name is held to a length limit just as a function name is; 33 characters are too many
// for either.
TEST_F(FnTable, BadNamesAreRefused) {
  int64_t index;
  EXPECT_EQ(AddUserFunctionHeader(ctx, "", -1, nullptr, 0, 0, false, false, false, 0, &index), ZIA_ERR_NULL_NAME);
  const std::string longName(33, 'a');
  EXPECT_EQ(AddUserFunctionHeader(ctx, longName.c_str(), -1, nullptr, 0, 0, false, false, false, 0, &index),
            ZIA_ERR_NAME_TOO_LONG);
  EXPECT_EQ(AddUserFunctionHeader(ctx, "f", -1, longName.c_str(), -1, 0, false, false, false, 0, &index),
            ZIA_ERR_NAME_TOO_LONG);
}

// The table and the code share one area, with 16 units per entry and the code right behind the
// table's capacity. Each added entry therefore shifts the code by 16 units, and entries whose
// position is a code offset must shift along.
TEST_F(FnTable, GrowingMovesTheCodeAndEveryCodeOffset) {
  const int64_t f = Register("f");
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, f, "function f\n", -1, false, 1), 0);
  const int64_t lib = Library("lib");
  int16_t* items;
  int64_t capacity;
  ASSERT_EQ(ExpandSublibList(ctx, lib, &items, &capacity, "/a/b.tv"), 0);
  int64_t shared = -1;
  ASSERT_EQ(ZIAAppendFunctionEntry(ctx, {ZIA_FN_KIND_SHARED_VAR, Key("f"), 7, -1}, false, &shared), 0);

  const int64_t oldCapacity = ctx->fnTableCapacity, oldUsed = ctx->codeUsed;
  const int64_t fPos = Entry(f).position, libPos = Entry(lib).position;
  const std::vector<ZIAUnit> code(ZIACodeArea(ctx) + 16 * oldCapacity, ZIACodeArea(ctx) + oldUsed);
  const int64_t free = ZIACodeFreeUnits(ctx);
  // 513 free units give (513 - 1) / 256 = 2 entries. With fewer, the minimum growth of 2 would
  // apply and the formula below would no longer predict the result.
  ASSERT_GE(free, 513);
  const int64_t growth = (free - 1) / 256;

  ASSERT_EQ(ZIAIncreaseUFTMaxEntries(ctx), 0);
  EXPECT_EQ(ctx->fnTableCapacity, oldCapacity + growth);
  EXPECT_EQ(ctx->codeUsed, oldUsed + 16 * growth);
  EXPECT_EQ(Entry(f).position, fPos + 16 * growth);
  EXPECT_EQ(Entry(lib).position, libPos + 16 * growth);
  EXPECT_EQ(Entry(shared).position, 7);  // a variable-memory index, not an offset
  EXPECT_EQ(std::vector<ZIAUnit>(ZIACodeArea(ctx) + 16 * ctx->fnTableCapacity, ZIACodeArea(ctx) + ctx->codeUsed), code);
  // The path is found through the library entry, so this also shows that the moved use list can
  // still be reached.
  EXPECT_STREQ(ZIALibrarySourcePath(ctx, lib), "/a/");
}

// Growing would move the running code, so while the program counter is in the code area the
// request is refused and nothing changes. Registering a function then fails too once the table is
// full.
TEST_F(FnTable, GrowingWhileCodeRunsDoesNothingAndAFullTableAnswers207) {
  ctx->pc.areaKind = ZIA_AREA_CODE;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIAIncreaseUFTMaxEntries(ctx), ZIA_ERR_TOO_MANY_FUNCTIONS);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));

  // Raising the used count to the capacity makes the table full without registering that many
  // functions.
  ctx->fnTableUsed = ctx->fnTableCapacity;  // full
  int64_t index;
  EXPECT_EQ(AddUserFunctionHeader(ctx, "f", -1, nullptr, 0, 0, false, false, false, 0, &index),
            ZIA_ERR_TOO_MANY_FUNCTIONS);
  ctx->pc.areaKind = ZIA_AREA_NONE;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", -1, nullptr, 0, 0, false, false, false, 0, &index), 0);
  EXPECT_GT(ctx->fnTableCapacity, index);
}

TEST_F(FnTable, NearlyFullCodeAreaGrowsByTwoEntriesOrNotAtAll) {
  // Leave F free units: 400 grows by 2, 20 cannot take 32 units.
  for (int64_t want : {int64_t(400), int64_t(20)}) {
    ZIATestEngine small(1 << 16);
    ZIAContext* c = small.ctx();
    c->codeUsed = c->codeUsed + ZIACodeFreeUnits(c) - want;
    const int64_t cap = c->fnTableCapacity;
    // 400 gives (400 - 1) / 256 = 1, which is raised to 2. Two entries take 32 units, so with 20
    // free the request is refused and the capacity stays.
    EXPECT_EQ(ZIAIncreaseUFTMaxEntries(c), want >= 32 ? ZIA_OK : ZIA_ERR_TOO_MANY_FUNCTIONS);
    EXPECT_EQ(c->fnTableCapacity, want >= 32 ? cap + 2 : cap);
  }
}

TEST_F(FnTable, CompilingPlacesAlignedCodeWithTheEntrysFlags) {
  ctx->codeUsed += 1;  // an odd used length, as after a use list
  const int64_t lib = Library("lib");
  int64_t index = -1;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", -1, nullptr, 0, lib, false, true, true, 0, &index), 0);
  const int64_t used = ctx->codeUsed;
  ASSERT_EQ(ZIAAddUserFunctionById(ctx, index, "function g\n  x = 1\n", -1, false, 12), 0);
  ASSERT_EQ(compiler.calls.size(), 1u);
  EXPECT_EQ(compiler.calls[0].library, lib);
  EXPECT_EQ(compiler.calls[0].fnIndex, index);
  EXPECT_EQ(compiler.calls[0].firstLine, 12);
  EXPECT_FALSE(compiler.calls[0].stop);
  // Rounds up to a multiple of 4: a used length of 1601 would place the code at 1604.
  EXPECT_EQ(Entry(index).position, (used + 3) / 4 * 4);
  EXPECT_EQ(ctx->codeUsed, Entry(index).position + 8);  // 7 units rounded up
  EXPECT_EQ(Code(index)[0], ZIA_CODE_SANDBOXED | ZIA_CODE_HIDDEN);
  EXPECT_EQ(Code(index)[4], 12);
}

TEST_F(FnTable, CompilingTwiceGives208AndAFailedCompileLeavesPositionZero) {
  int64_t index = -1;
  ASSERT_EQ(ZIA_AddUserFunction(ctx, "twice", -1, nullptr, 0, 0, "function twice\n", -1, 1, false, &index), 0);
  const ZIASnapshot compiled = ZIATakeSnapshot(ctx);
  // Refused before the compiler is reached: the call count stays 1 and the existing code is
  // untouched.
  EXPECT_EQ(ZIAAddUserFunctionById(ctx, index, "function twice\n", -1, false, 1), ZIA_ERR_FUN_ALREADY_DEFINED);
  EXPECT_EQ(Message(ZIA_ERR_FUN_ALREADY_DEFINED), "Attempt to redefine function 'twice'");
  EXPECT_EQ(compiler.calls.size(), 1u);
  EXPECT_EQ(ZIATakeSnapshot(ctx).code, compiled.code);

  const int64_t used = ctx->codeUsed;
  compiler.answer = ZIA_ERR_SYNTAX;
  const int64_t other = Register("other");
  EXPECT_EQ(ZIAAddUserFunctionById(ctx, other, "function other\n", -1, false, 1), ZIA_ERR_SYNTAX);
  // The entry stays registered with position 0, which means it has no code. The used length is
  // back where it was, so a failed compile leaves no partial code behind.
  EXPECT_EQ(Entry(other).position, 0);
  EXPECT_EQ(ctx->codeUsed, used);
  EXPECT_EQ(ctx->errorFunction, other);
}

TEST_F(FnTable, WithoutARegisteredCompilerCompilingAnswers121) {
  ZIASetFunctionCompiler(nullptr);
  const int64_t index = Register("f");
  // Registering works without a compiler. Compiling then answers as for an undefined function and
  // leaves position 0, as after a failed compile.
  EXPECT_EQ(ZIAAddUserFunctionById(ctx, index, "function f\n", -1, false, 1), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(Entry(index).position, 0);
}

// The use list runs from the oldest to the newest use, and the newest library wins a look-up.
// Using a library again moves it to the end instead of adding it twice.
TEST_F(FnTable, LookupFollowsTheMostRecentUse) {
  const int64_t doc = Library("doc");
  const int64_t a = Library("a"), b = Library("b");
  const int64_t inA = Register("both", a), inB = Register("both", b);
  // use a, b  then  use a: the list becomes b, a and a wins.
  ASSERT_EQ(ResolveUse(ctx, doc, "use a, b\n", -1, nullptr, 1, false, false), 0);
  EXPECT_EQ(UseList(doc), (std::vector<int64_t>{a, b}));
  EXPECT_EQ(Find("both", doc), inB);
  ASSERT_EQ(ResolveUse(ctx, doc, "use a\n", -1, nullptr, 1, false, false), 0);
  EXPECT_EQ(UseList(doc), (std::vector<int64_t>{b, a}));
  EXPECT_EQ(Find("both", doc), inA);
  // Without the use list only the library itself counts; names end at their first non-name character.
  EXPECT_EQ(ZIAGetFunctionIndex(ctx, "both(1)", -1, nullptr, 0, doc, false, nullptr), -1);
  EXPECT_EQ(ZIAGetFunctionIndex(ctx, "both(1)", -1, nullptr, 0, a, false, nullptr), inA);
  EXPECT_EQ(Find("unknownName", doc), -1);
}

TEST_F(FnTable, PrivateFunctionsAreSeenOnlyFromTheirLibraryOrWithIgnorePrivate) {
  const int64_t user = Library("user"), lib = Library("L");
  const int64_t hidden = Register("helper", lib, true);
  ASSERT_EQ(ResolveUse(ctx, user, "use L\n", -1, nullptr, 1, false, false), 0);
  EXPECT_EQ(Find("helper", lib), hidden);
  // The use list does lead to L, but its private entry is passed over for a caller in another
  // library.
  EXPECT_EQ(Find("helper", user), -1);
  ZIA_SetIgnorePrivate(ctx, true);
  EXPECT_EQ(Find("helper", user), hidden);
}

TEST_F(FnTable, MethodsAndConstructorsByName) {
  // An entry whose name equals its class is a constructor. That is why the bare name Poly finds
  // it, while the bare name eval skips the method and finds the plain function.
  const int64_t ctor = Register("Poly", 0, false, "Poly");
  const int64_t method = Register("eval", 0, false, "Poly");
  const int64_t plain = Register("eval");
  int64_t classKey = 0;
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"Poly", ctor},        // a constructor answers its plain name
      {"Poly::Poly", ctor},  {"Poly::eval", method}, {"eval", plain},
      {"Poly:eval", -1},     // a lone colon names nothing
      {"Other::eval", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ZIAGetFunctionOrMethodIndex(ctx, c.text, -1, 0, &classKey), c.want) << c.text;
  // Looked up again because the loop ended on other names, and classKey has to come from this
  // call.
  EXPECT_EQ(ZIAGetFunctionOrMethodIndex(ctx, "Poly::eval", -1, 0, &classKey), method);
  EXPECT_EQ(classKey, Key("Poly"));
  // No class name with a negative length: any class.
  EXPECT_EQ(ZIAGetFunctionIndex(ctx, "eval", -1, nullptr, -1, 0, false, nullptr), method);
}

// Removing f takes out 8 units, so what lies behind it moves down by 8, and the positions of the
// use list and of g follow. As 8 is a multiple of 4, g stays aligned.
TEST_F(FnTable, RemovingCodeClosesTheGapAndKeepsAlignment) {
  int64_t f = -1, g = -1;
  ASSERT_EQ(ZIA_AddUserFunction(ctx, "f", -1, nullptr, 0, 0, "function f\n", -1, 1, false, &f), 0);
  const int64_t lib = Library("lib");
  int16_t* items;
  int64_t capacity;
  ASSERT_EQ(ExpandSublibList(ctx, lib, &items, &capacity, "ab/x"), 0);  // 3 + 1 + 16 units: not a multiple of 4
  ASSERT_EQ(ZIA_AddUserFunction(ctx, "g", -1, nullptr, 0, 0, "function g\n", -1, 1, false, &g), 0);
  const int64_t gPos = Entry(g).position, libPos = Entry(lib).position, used = ctx->codeUsed;
  const std::vector<ZIAUnit> gCode(Code(g), Code(g) + 8);

  ASSERT_EQ(ZIARemoveUserFnDefinition(ctx, f), 0);
  EXPECT_EQ(Entry(f).position, 0);
  EXPECT_EQ(Entry(lib).position, libPos - 8);
  EXPECT_EQ(Entry(g).position, gPos - 8);
  EXPECT_EQ(Entry(g).position % 4, 0);
  EXPECT_EQ(ctx->codeUsed, used - 8);
  EXPECT_EQ(std::vector<ZIAUnit>(Code(g), Code(g) + 8), gCode);
  EXPECT_STREQ(ZIALibrarySourcePath(ctx, lib), "ab/");
  EXPECT_EQ(ZIARemoveUserFnDefinition(ctx, f), 0);  // nothing left to remove

  // Removing the use list's successor: the gap up to the used length goes whole.
  ASSERT_EQ(ZIARemoveUserFnDefinition(ctx, g), 0);
  EXPECT_EQ(ctx->codeUsed, Entry(lib).position + 20);
}

TEST_F(FnTable, RemovingCodeThatAFrameOrTheProgramCounterReachesIsRefused) {
  int64_t f = -1, g = -1;
  ASSERT_EQ(ZIA_AddUserFunction(ctx, "f", -1, nullptr, 0, 0, "function f\n", -1, 1, false, &f), 0);
  ASSERT_EQ(ZIA_AddUserFunction(ctx, "g", -1, nullptr, 0, 0, "function g\n", -1, 1, false, &g), 0);
  ZIA_CreateBaseWorkspace(ctx);
  // A frame running g (after f): removing f would move g's code under it.
  int64_t* frame = ZIADescStack(ctx) + ctx->descUsed;
  std::memset(frame, 0, 8 * ZIA_FRAME_FIXED_WORDS);
  frame[ZIA_FR_RETURN_KIND] = ZIA_AREA_CODE;
  frame[ZIA_FR_RETURN_OFFSET] = 0;
  // The link is the distance back to the current frame, so it must be computed before currentFrame
  // and descUsed change below.
  frame[ZIA_FR_BACK_LINK] = ctx->descUsed - ctx->currentFrame;
  frame[ZIA_FR_FUNCTION] = g;
  frame[ZIA_FR_LINE] = -1;
  ctx->currentFrame = ctx->descUsed;
  ctx->descUsed += ZIA_FRAME_FIXED_WORDS;

  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ZIARemoveUserFnDefinition(ctx, f), ZIA_ERR_FUN_ALREADY_DEFINED);
  EXPECT_EQ(ZIARemoveUserFnDefinition(ctx, g), ZIA_ERR_FUN_ALREADY_DEFINED);
  EXPECT_GT(Entry(f).position, 0);
  EXPECT_EQ(ZIATakeSnapshot(ctx).code, before.code);

  // Without the frame, a program counter inside g still refuses; one before f does not.
  ZIA_CreateBaseWorkspace(ctx);
  // The program counter's offset is in bytes while positions are in units, hence the conversion.
  // Unit 5 lies inside g's 8 units, which would move if f were removed.
  ctx->pc = ZIAProgramCounter{ZIA_AREA_CODE, 0, {}, ZIAUnitsToBytes(Entry(g).position + 5)};
  EXPECT_EQ(ZIARemoveUserFnDefinition(ctx, f), ZIA_ERR_FUN_ALREADY_DEFINED);
  ctx->pc.offset = ZIAUnitsToBytes(Entry(f).position - 1);
  EXPECT_EQ(ZIARemoveUserFnDefinition(ctx, g), 0);
}

// ZIA_RemoveLastUserFunction drops the table entry along with its code, whereas
// ZIARemoveUserFnDefinition keeps the entry with position 0.
TEST_F(FnTable, RemovingTheLastFunctionAndClearing) {
  const int64_t used = ctx->codeUsed;
  int64_t tmp = -1;
  ASSERT_EQ(ZIA_AddUserFunction(ctx, "tmp", -1, nullptr, 0, 0, "function tmp\n", -1, 1, false, &tmp), 0);
  ASSERT_EQ(ZIA_RemoveLastUserFunction(ctx), 0);
  EXPECT_EQ(ctx->fnTableUsed, tmp);
  EXPECT_EQ(ctx->codeUsed, used);
  // A library entry last stays.
  const int64_t lib = Library("lib");
  // This answers 0 as well, so the return value does not tell whether an entry was removed.
  ASSERT_EQ(ZIA_RemoveLastUserFunction(ctx), 0);
  EXPECT_EQ(ctx->fnTableUsed, lib + 1);

  Register("f");
  const int64_t keys = ctx->keyPoolUsed;
  ZIA_ClearUserFunctions(ctx);
  // Entry 0 remains, and the code area starts again directly behind the table's full capacity, not
  // behind its used entries. The key pool keeps its length, so interned names are not dropped.
  EXPECT_EQ(ctx->fnTableUsed, 1);
  EXPECT_EQ(ctx->codeUsed, 16 * ctx->fnTableCapacity);
  EXPECT_EQ(ctx->keyPoolUsed, keys);
  EXPECT_EQ(Entry(0).position, 0);
}

// The given length of 3 cuts sin(x) down to sin. The payload is two numbers of two bytes each, low
// byte first, then the name and a zero byte: 2 + 2 + 3 + 1 = 8.
TEST_F(FnTable, FunctionReferencePayload) {
  ASSERT_EQ(ZIA_PushFunctionRef(ctx, "sin(x)", 3, 5), 0);
  int64_t tag = 0, bytes = 0;
  void* payload = nullptr;
  ASSERT_EQ(ZIA_GetBinaryData(ctx, 0, &tag, &bytes, &payload), 0);
  EXPECT_EQ(tag, ZIA_TAG_FUNCTION_REF);
  EXPECT_EQ(bytes, 8);
  const auto* b = static_cast<const unsigned char*>(payload);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8), (std::vector<unsigned char>{3, 0, 5, 0, 's', 'i', 'n', 0}));
  const char* name;
  int64_t n;
  ZIAGetFunctionRefName(payload, &name, &n);
  EXPECT_EQ(std::string(name, size_t(n)), "sin");
  EXPECT_EQ(ZIA_PushFunctionRef(ctx, "", -1, 0), ZIA_ERR_NULL_NAME);
}
