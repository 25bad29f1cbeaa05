// Instances: creation and deletion in the block, the plot target, the walk over an instance's records with
// language sections, the instance texts, the subplot parameters and the figure handlers of subplots.
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_collection.h"
#include "engine/zia_string.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

namespace {

// Stands in for the handler compiler: {line, 0 inputs, nOut, nOut ids of 0} and the declaration's text as a
// string item; a declaration with "=" has one output.
int StandInDecl(TV_struct* ctx, int64_t, int64_t, int64_t, const char* text, int64_t length, int64_t* pos,
                int64_t* line, bool, int64_t, bool*) {
  // The cursor works on copies, so *pos and *line change only at the end; any error return leaves
  // the caller's position where it was.
  TVDocCursor c{text, length, *pos, line ? *line : 0};
  if (TVSkipBlanks(&c, true) == TV_SKIP_END) return 10026;
  // Taken after the blanks, so the stored text starts at the declaration itself and startLine is
  // the line of its first character.
  const int64_t start = c.pos, startLine = c.line;
  if (int code = TVSkipExpr(&c, false)) return code;
  const std::string expr(text + start, size_t(c.pos - start));
  // Any "=" in the text counts: "[x] = f" gives 1 output, "g" gives 0. FigureHandlersOfAnElement
  // relies on this difference.
  const int64_t nOut = expr.find('=') != std::string::npos ? 1 : 0;
  // HandlerText reads these words back by position: h[1] is the input count and h[2] the output
  // count, so their order must stay.
  for (int64_t w : {startLine, int64_t(0), nOut})
    if (int code = TVLibAppendWord(ctx, w)) return code;
  // The single output gets id 0. Whatever code the append fails with, the caller sees 10006.
  if (nOut && TVLibAppendWord(ctx, 0)) return 10006;
  if (int code = TVLibAppendString(ctx, text + start, c.pos - start)) return code;
  *pos = c.pos;
  if (line) *line = c.line;
  return 0;
}

// Each test has a block of its own. The helpers return values, and ASSERT_ macros need a void
// function, so they check with EXPECT_ and go on after a failure.
struct InstanceTest : ::testing::Test {
  TVTestBlock b;
  void SetUp() override { ASSERT_EQ(b.Start(8 << 20), 0); }
  // Worked out from b.tv at each call instead of being kept, since growing the block takes the
  // address of the block pointer and may change it.
  TVVariableMgr* vars() { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS)); }
  ZIAContext* e() { return b.engine(); }
  // Number of objects on the engine's stack: descUsed counts words, and an object takes
  // ZIA_DESC_WORDS of them. Tests compare it before and after calls to find objects left behind.
  int64_t depth() { return e()->descUsed / ZIA_DESC_WORDS; }

  // A new instance whose variables have their frames (as after a reset).
  int64_t NewInstance() {
    int64_t id = -1;
    EXPECT_EQ(TVNewInstance(b.tv, &id), 0);
    // Gives the variables their first frames. Without this step the store refuses a subplot
    // parameter with 10047, as the end of SubplotParameterListGrowsWithEmptyArrays shows.
    EXPECT_EQ(TVV_ClearVariables(vars(), id), 0);
    return id;
  }
  // Loads the records of a document text for the instance; the header's index.
  int64_t Load(int64_t id, const std::string& name, const std::string& text) {
    TVDocParser p = TVMakeDocParser(b.tv, id, 0, text.data(), int64_t(text.size()));
    // With this hook the records hold the handler's source text, which HandlerText can compare
    // directly.
    p.decodeHandler = &StandInDecl;
    int64_t line = 0;
    EXPECT_EQ(TVParseDocument(&p, name.c_str(), &line), 0) << "line " << line;
    return p.header;
  }
  // The text of the handler at `offset` from the instance's header.
  std::string HandlerText(int64_t id, int64_t offset) {
    // Record offsets count from the instance's header, so the header index has to be added before
    // reading the library words.
    int64_t header = 0;
    EXPECT_EQ(TVGetLibOffset(b.tv, id, &header), 0);
    const int64_t* h = TVLibWords(b.tv) + header + offset;
    int64_t n = 0;
    // Skips the three leading words and the ids of inputs and outputs. For "[x] = f" the words are
    // {line, 0, 1, 0} and the text item is at offset + 4; for "g" it is at offset + 3.
    const char* text = TVLibItemText(b.tv, header + offset + 3 + h[1] + h[2], &n);
    return std::string(text, size_t(n));
  }
  // Texts of the handlers of the records that a search for `kind` visits.
  std::string Walk(int64_t id, int64_t kind) {
    std::string out;
    // -1 stands before the header, so the first search can also visit the header at offset 0.
    int64_t pos = -1;
    int code = 0;
    int64_t header = 0;
    TVGetLibOffset(b.tv, id, &header);
    // Each call moves pos on to the next visible match. The loop stops at any nonzero code, and
    // the check after it tells the normal end from a real error.
    while ((code = TVGetNextLibElement(b.tv, id, &pos, kind)) == 0) {
      const int64_t* w = TVLibWords(b.tv) + header + pos;
      // Tests the record's own kind and not the argument, because a search for
      // TV_SEARCH_LANGUAGE_INIT also visits init records. Their handler begins two words in; the
      // other kinds searched here have a string item there.
      if (w[0] == TV_REC_INIT) {
        out += HandlerText(id, pos + 2);
      } else {
        int64_t n = 0;
        const char* text = TVLibItemText(b.tv, header + pos + 2, &n);
        out += std::string(text, size_t(n));
      }
      out += " ";
    }
    // 10042 means that no further record matches. An instance without records would give 10043 and
    // fail here.
    EXPECT_EQ(code, 10042);
    return out;
  }
  // `which` counts from 0 among the records the search visits, so which = 2 takes three searches.
  // The search for language records passes over an alias such as "British;en", which therefore has
  // no index.
  int64_t RecordOffset(int64_t id, int64_t kind, int which = 0) {
    int64_t pos = -1;
    for (int i = 0; i <= which; ++i) EXPECT_EQ(TVGetNextLibElement(b.tv, id, &pos, kind), 0);
    return pos;
  }
  // An error comes back as "#" and its code, for instance "#10042", so one string comparison
  // covers both the text and the failure.
  std::string Title(int64_t id) {
    const char* text = nullptr;
    int64_t n = 0;
    const int code = TV_GetTVTitle(b.tv, id, &text, &n);
    return code ? "#" + std::to_string(code) : std::string(text, size_t(n));
  }
  // An instance keeps its language as the header-relative offset of the section's beginlanguage
  // record. The document must be loaded first, or there is no record to find.
  void SetLanguage(int64_t id, int which) {
    TVGetInstance(b.tv, id)->language = which < 0 ? TV_NO_LANGUAGE : RecordOffset(id, TV_REC_BEGINLANGUAGE, which);
  }
};

// --- Creation and deletion --------------------------------------------------------------------------------------

TEST_F(InstanceTest, IdsAreNeverReusedAndDeletionGivesTheSlotBack) {
  // Free length in 8-byte words of a plot area without instances. Instance slots are taken out of
  // this same area, so each creation shortens it by TV_INSTANCE_BYTES / 8.
  const int64_t fullArea = b.tv->plotAreaSize / 8 - TV_PLOT_AREA_OVERHEAD_WORDS;
  int64_t id = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(b.tv)), fullArea - TV_INSTANCE_BYTES / 8);
  b.tv->currentInstance = 0;
  TVDeleteInstance(b.tv, 0);
  EXPECT_EQ(b.tv->instanceCount, 0);
  // Deleting the current instance leaves none current.
  EXPECT_EQ(b.tv->currentInstance, -1);
  EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(b.tv)), fullArea);
  EXPECT_EQ(vars()->groupCount, 0);
  ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
  // Slot 0 is free again, yet the new instance gets id 1: an old id held by a caller cannot come
  // to mean a different instance.
  EXPECT_EQ(id, 1);
  TVDeleteInstance(b.tv, 7);  // no such instance: nothing
  EXPECT_EQ(b.tv->instanceCount, 1);
}

TEST_F(InstanceTest, DeletionClosesTheGapKeepingCreationOrder) {
  for (int i = 0; i < 4; ++i) NewInstance();
  // Any recognisable address will do. It marks the record in slot 3, which must arrive in slot 2
  // when instance 1 is deleted.
  TVInstanceSlot(b.tv, 3)->hostFigure = &b;
  // An id, not a slot number: instance 2 moves from slot 2 to slot 1, and the value must still be
  // 2 afterwards.
  b.tv->currentInstance = 2;
  TVDeleteInstance(b.tv, 1);
  int64_t ids[3] = {};
  ASSERT_EQ(TV_GetNumberOfInstances(b.tv), 3);
  TV_GetInstanceIDs(b.tv, ids);
  EXPECT_EQ(std::vector<int64_t>(ids, ids + 3), (std::vector<int64_t>{0, 2, 3}));
  EXPECT_EQ(TVGetInstance(b.tv, 3)->hostFigure, &b);  // the record moved whole
  EXPECT_EQ(b.tv->currentInstance, 2);
  EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(b.tv)),
            (b.tv->plotAreaSize - 3 * TV_INSTANCE_BYTES) / 8 - TV_PLOT_AREA_OVERHEAD_WORDS);
  EXPECT_TRUE(TVCheckPlotBlocks(TVPlotArea(b.tv)));
}

TEST_F(InstanceTest, CreationValuesAndHiddenVariablesInOrder) {
  // Both settings are changed before the creation, because the new instance is compared with the
  // block's settings as they are at that moment.
  b.tv->defaultSandbox = 1;
  b.tv->styles.plotmargin.centeredLabelHeight = 2;
  int64_t id = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
  const TVInstance* inst = TVGetInstance(b.tv, id);
  EXPECT_EQ(inst->kind, 0);
  EXPECT_EQ(inst->sandboxed, 1);
  EXPECT_EQ(inst->idleEnabled, 1);
  EXPECT_EQ(inst->lastIdleTime, -1);
  EXPECT_EQ(inst->centredLabels, 1);
  EXPECT_EQ(inst->maxSubplots, 30);
  EXPECT_EQ(inst->rows * inst->cols, 1);
  EXPECT_EQ(inst->areaX1, 1);
  EXPECT_EQ(inst->mouseOverElement, -1);
  // -1 means no field is being edited; an index of 0 is already a real field.
  EXPECT_EQ(inst->editingField, -1);
  EXPECT_EQ(inst->progress, -1);
  EXPECT_EQ(inst->updateFlags, TV_UPDATE_MENU_STATES);
  EXPECT_EQ(inst->language, TV_NO_LANGUAGE);
  // A byte comparison, padding included, so it holds only while the styles are copied as one
  // piece.
  EXPECT_EQ(std::memcmp(&inst->styles, &b.tv->styles, sizeof inst->styles), 0);
  EXPECT_EQ(inst->subplots[0].figure, TV_FIGURE_NONE);
  EXPECT_EQ(inst->subplots[0].handlers[TV_SP_DRAW], TV_NO_HANDLER);
  EXPECT_EQ(inst->subplots[0].syncKind, 1);
  EXPECT_EQ(inst->subplots[0].scale.title[0], 0);
  // Ids by index. The order is neither ascending nor sorted in another way: 102 comes before 101
  // and 39 is last. Index 10 is one past the end and must fail.
  const int64_t expected[] = {100, 102, 101, 103, 104, 105, 106, 107, 108, 39};
  for (int64_t i = 0; i < 10; ++i) {
    int64_t varId = -1;
    ASSERT_EQ(TVV_GetVarIdFromIndex(vars(), id, i, false, &varId), 0);
    EXPECT_EQ(varId, expected[i]) << i;
  }
  EXPECT_NE(TVV_GetVarIdFromIndex(vars(), id, 10, false, nullptr), 0);
}

TEST_F(InstanceTest, FailedCreationLeavesNothingBehind) {
  // 10000: the plot blocks cannot give up another slot.
  TVTestBlock small;
  ASSERT_EQ(small.Start(1 << 20), 0);
  int code = 0;
  int64_t id = -1;
  // Fills the block until a creation is refused. The checks that follow compare the id counter,
  // the groups and the plot area with the number of successes, so a refused call that kept
  // anything would show.
  while ((code = TVNewInstance(small.tv, &id)) == 0) {}
  EXPECT_EQ(code, 10000);
  const int64_t count = small.tv->instanceCount;
  // Ids start at 0, so after `count` successes the next one is `count`; the refused call used up
  // no id.
  EXPECT_EQ(small.tv->nextInstanceId, count);
  EXPECT_EQ(reinterpret_cast<TVVariableMgr*>(TVRegionStart(small.tv, TV_REGION_VARS))->groupCount, count);
  EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(small.tv)),
            (small.tv->plotAreaSize - count * TV_INSTANCE_BYTES) / 8 - TV_PLOT_AREA_OVERHEAD_WORDS);
  // After growth the same call succeeds.
  ASSERT_TRUE(TVExpandMem(&small.tv, 10001));
  EXPECT_EQ(TVNewInstance(small.tv, &id), 0);
  EXPECT_EQ(id, count);

  // 10008: the variable store has no room for the group, then (one group freed) none for its variables.
  TVTestBlock full;
  ASSERT_EQ(full.Start(1 << 20), 0);
  auto* store = reinterpret_cast<TVVariableMgr*>(TVRegionStart(full.tv, TV_REGION_VARS));
  // The filler groups start at 1000, well away from the ids a new instance would ask for, so the
  // refusal comes from lack of room and not from a duplicate id.
  for (int64_t fake = 1000; TVV_CreateNewGroup(store, fake) == 0; ++fake) {}
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Read anew in each pass, since the group deleted at the end of the first pass lowers the
    // count by one.
    const int64_t groups = store->groupCount;
    const int64_t plotWords = TVPlotSequenceLength(TVPlotArea(full.tv));
    EXPECT_EQ(TVNewInstance(full.tv, &id), 10008) << attempt;
    EXPECT_EQ(full.tv->instanceCount, 0);
    EXPECT_EQ(full.tv->nextInstanceId, 0);
    EXPECT_EQ(store->groupCount, groups);
    EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(full.tv)), plotWords);
    // Makes room for one group, so that the second pass gets further into the creation and has
    // more to take back.
    TVV_DeleteGroup(store, 1000);
  }
}

TEST_F(InstanceTest, UpdateFlagsAcrossInstances) {
  const int64_t a = NewInstance(), c = NewInstance();
  // The result is the union over the instances; both start with TV_UPDATE_MENU_STATES.
  EXPECT_EQ(TVAllUpdatePlotFlags(b.tv), TV_UPDATE_MENU_STATES);
  *TVUpdatePlotFlagsPtr(b.tv, c) |= TV_UPDATE_REBUILD;
  EXPECT_EQ(TVAllUpdatePlotFlags(b.tv), TV_UPDATE_MENU_STATES | TV_UPDATE_REBUILD);
  // The first argument selects the bits to replace and the second gives their new values. Menu
  // states are selected but not given, so they are cleared; redraw is set; rebuild is not
  // selected, so instance c keeps it.
  TVSetAllUpdatePlotFlags(b.tv, TV_UPDATE_MENU_STATES | TV_UPDATE_REDRAW, TV_UPDATE_REDRAW);
  EXPECT_EQ(*TVUpdatePlotFlagsPtr(b.tv, a), TV_UPDATE_REDRAW);
  EXPECT_EQ(*TVUpdatePlotFlagsPtr(b.tv, c), TV_UPDATE_REDRAW | TV_UPDATE_REBUILD);
  EXPECT_EQ(TVUpdatePlotFlagsPtr(b.tv, 99), nullptr);
  TVDeleteInstance(b.tv, a);
  TVDeleteInstance(b.tv, c);
  EXPECT_EQ(TVAllUpdatePlotFlags(b.tv), 0);
}

TEST_F(InstanceTest, HostPointersAreForgotten) {
  const int64_t id = NewInstance();
  int64_t dummy = 0;
  TV_SetFigureData(b.tv, id, &dummy);
  TVGetInstance(b.tv, id)->dependenceList = &dummy;
  TVForgetHostPointers(b.tv);
  EXPECT_EQ(TVGetInstance(b.tv, id)->hostFigure, nullptr);
  EXPECT_EQ(TVGetInstance(b.tv, id)->dependenceList, nullptr);
}

// --- The plot target ---------------------------------------------------------------------------------------------

TEST_F(InstanceTest, PlotTargetCommitsOnlyWhatWasWritten) {
  const int64_t id = NewInstance();
  TVPlotBlockArea* area = TVPlotArea(b.tv);
  // Adds one plot to the open target, which lengthens the list by 5. A failing ASSERT_ leaves only
  // this lambda, not the test.
  auto write = [&](int64_t subplot) {
    TVPlotTarget& t = b.tv->plotTarget;
    ASSERT_TRUE(TVNewPlot(TVPlotTargetList(area, &t), t.plotCapacity, &t.plotLength, subplot));
  };
  int64_t length = 0;
  // true starts a fresh list, false continues the committed one. The list reaches the instance's
  // plot block only when the target is closed.
  TVOpenPlotInstance(b.tv, id, true);
  EXPECT_EQ(b.tv->plotTarget.plotInstance, id);
  EXPECT_EQ(b.tv->plotTarget.plotSubplot, -1);
  TVAttachSubplotToPlotInstance(b.tv, 2);
  EXPECT_EQ(b.tv->plotTarget.plotSubplot, 2);
  write(0);
  TVClosePlotInstance(b.tv);
  EXPECT_EQ(b.tv->plotTarget.plotInstance, -1);
  ASSERT_TRUE(TVGetPlotBlock(area, id, nullptr, &length));
  EXPECT_EQ(length, 5);
  // Appending keeps the list; opening for appending and closing untouched keeps it too.
  TVOpenPlotInstance(b.tv, id, false);
  // Opening for appending takes over the committed length, so the next plot goes after the first
  // and the list ends at 10.
  EXPECT_EQ(b.tv->plotTarget.plotLength, 5);
  write(1);
  TVClosePlotInstance(b.tv);
  ASSERT_TRUE(TVGetPlotBlock(area, id, nullptr, &length));
  EXPECT_EQ(length, 10);
  TVOpenPlotInstance(b.tv, id, false);
  TVClosePlotInstance(b.tv);
  ASSERT_TRUE(TVGetPlotBlock(area, id, nullptr, &length));
  EXPECT_EQ(length, 10);
  // Fresh and closed untouched: the instance has no list any more.
  TVOpenPlotInstance(b.tv, id, true);
  TVClosePlotInstance(b.tv);
  EXPECT_FALSE(TVGetPlotBlock(area, id, nullptr, nullptr));
  // Deleting the instance of an open target closes the target without committing.
  TVOpenPlotInstance(b.tv, id, true);
  write(0);
  TVDeleteInstance(b.tv, id);
  EXPECT_EQ(b.tv->plotTarget.plotInstance, -1);
  // No target is open any more, so this close must not bring back a list for the deleted instance.
  TVClosePlotInstance(b.tv);
  EXPECT_FALSE(TVGetPlotBlock(area, id, nullptr, nullptr));
  EXPECT_TRUE(TVCheckPlotBlocks(area));
}

// --- Records and language sections ----------------------------------------------------------------------------

const char* kLanguages =
    "title \"Common\"\n"
    "init a\n"
    "beginlanguage \"English;en\"\n"
    "init b\n"
    "endlanguage\n"
    "beginlanguage \"Deutsch;de\"\n"
    "title \"Titel\"\n"
    "init c\n"
    "endlanguage\n"
    "beginlanguage \"British;en\"\n"
    "init d\n"
    "endlanguage\n"
    "init e\n"
    "figure \"F\"\n";

TEST_F(InstanceTest, RecordWalkFollowsTheSelectedLanguage) {
  const int64_t id = NewInstance();
  Load(id, "lang.tv", kLanguages);
  struct Case {
    int language;  // -1 none, else the index of the kind-16 record
    int64_t kind;
    const char* expected;
  };
  // Records a and e stand outside the sections and show under any language. English adds b and, by
  // its code "en", also d. TV_SEARCH_LANGUAGE_INIT leaves out a, which precedes the first section,
  // but keeps e, which follows them.
  const Case cases[] = {
      {-1, TV_REC_INIT, "a e "},
      {0, TV_REC_INIT, "a b d e "},  // the alias section follows English
      {1, TV_REC_INIT, "a c e "},
      {-1, TV_SEARCH_LANGUAGE_INIT, "e "},
      {0, TV_SEARCH_LANGUAGE_INIT, "b d e "},
      {1, TV_SEARCH_LANGUAGE_INIT, "c e "},
      {-1, TV_REC_BEGINLANGUAGE, "English;en Deutsch;de "},  // whatever the visibility
      {0, TV_REC_TITLE, "Common "},
      {1, TV_REC_TITLE, "Common Titel "},
  };
  for (const Case& c : cases) {
    SetLanguage(id, c.language);
    EXPECT_EQ(Walk(id, c.kind), c.expected) << c.language << " " << c.kind;
  }
  // The header itself for kind 1; positions past the records; an instance without records.
  int64_t pos = -1;
  EXPECT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_FILE_HEADER), 0);
  // Positions count from the instance's header, so the header itself is at 0.
  EXPECT_EQ(pos, 0);
  pos = b.tv->libUsed;
  EXPECT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_INIT), 10042);
  const int64_t bare = NewInstance();
  pos = -1;
  // 10043 tells an instance without records from one whose records do not match, which gives
  // 10042.
  EXPECT_EQ(TVGetNextLibElement(b.tv, bare, &pos, TV_REC_INIT), 10043);
  EXPECT_FALSE(TV_IsInteractive(b.tv, bare));
  EXPECT_TRUE(TV_IsInteractive(b.tv, id));
  EXPECT_EQ(TV_GetMainInteractiveFigureId(b.tv), id);
}

TEST_F(InstanceTest, RecordsOfOneInstanceEndAtTheNextHeader) {
  const int64_t first = NewInstance(), second = NewInstance();
  Load(first, "one.tv", "init a\n");
  Load(second, "two.tv", "init b\ninit c\n");
  // Both documents lie one after the other in the same library. A walk that ran over the second
  // header would give "a b c " here.
  EXPECT_EQ(Walk(first, TV_REC_INIT), "a ");
  EXPECT_EQ(Walk(second, TV_REC_INIT), "b c ");
}

TEST_F(InstanceTest, TextRecordsComeFromTheCommonPartOrTheSelectedSection) {
  struct Case {
    const char* text;
    int language;
    const char* title;
  };
  // A title counts in the common part before the first section, figure or menu, or inside the
  // selected section. So "After" and "Late" are not found, and of two titles the first wins. An
  // empty expectation stands for 10042.
  const Case cases[] = {
      {"beginlanguage \"E;en\"\ntitle \"Eng\"\nendlanguage\ntitle \"After\"\n", -1, ""},
      {"beginlanguage \"E;en\"\ntitle \"Eng\"\nendlanguage\ntitle \"After\"\n", 0, "Eng"},
      {"beginlanguage \"E;en\"\nendlanguage\nbeginlanguage \"D;de\"\ntitle \"De\"\nendlanguage\n", 1, "De"},
      {"title \"First\"\ntitle \"Second\"\n", -1, "First"},
      {"figure \"F\"\ntitle \"Late\"\n", -1, ""},
      {"menu \"M\" m\ntitle \"Late\"\n", -1, ""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    const int64_t id = NewInstance();
    Load(id, "t.tv", c.text);
    // Must follow Load, because the section is looked up among the loaded records.
    SetLanguage(id, c.language);
    EXPECT_EQ(Title(id), std::string(c.title).empty() ? "#10042" : c.title) << c.text;
    const int64_t before = depth();
    // With false as last argument a text that is not there is no error: an empty string is pushed,
    // where TV_GetTVTitle answers 10042. Either way one object is left for the caller to remove.
    ASSERT_EQ(TVPushInstanceString(b.tv, id, 't', false), 0);
    char* bytes = nullptr;
    int64_t n = 0;
    ASSERT_EQ(ZIA_ConvertStringToBytes(e(), 0, false, &bytes, &n), 0);
    EXPECT_EQ(std::string(bytes, size_t(n)), c.title);
    ZIA_RemoveObjects(e(), 0, 1);
    EXPECT_EQ(depth(), before);
  }
}

// --- Instance texts ------------------------------------------------------------------------------------------------

TEST_F(InstanceTest, TitlesThroughUndoFrames) {
  const int64_t id = NewInstance();
  Load(id, "doc.tv", "title \"From the record\"\nversion {@ 1.0\n@}\n");
  TV_SetMultibyteEncoding(b.tv, 'u');  // the host's encoding
  EXPECT_EQ(Title(id), "From the record");
  // The length is in bytes and leaves out the closing zero: in a UTF-8 source this is 7, though
  // the word has 5 letters.
  ASSERT_EQ(TV_SetTVTitle(b.tv, id, "Größe", -1 + int64_t(sizeof "Größe")), 0);
  EXPECT_EQ(Title(id), "Größe");
  ASSERT_EQ(TVV_CreateNewFrame(vars(), id, 6), 0);
  // A new frame starts with the title of the one before, so the title set next belongs to the new
  // frame alone and undo brings this one back.
  EXPECT_EQ(Title(id), "Größe");
  ASSERT_EQ(TV_SetTVTitle(b.tv, id, "Second", 6), 0);
  EXPECT_EQ(Title(id), "Second");
  ASSERT_EQ(TVV_Undo(vars(), id), 0);
  EXPECT_EQ(Title(id), "Größe");
  ASSERT_EQ(TVV_Redo(vars(), id), 0);
  EXPECT_EQ(Title(id), "Second");
  // A null text stores an empty array, which is no text: the record shows again.
  ASSERT_EQ(TV_SetTVTitle(b.tv, id, nullptr, 0), 0);
  EXPECT_EQ(Title(id), "From the record");
  const char* text = nullptr;
  int64_t n = 0;
  ASSERT_EQ(TV_GetTVVersion(b.tv, id, 'n', 72, &text, &n), 0);
  // The blank after the opening mark is dropped, while the line end before the closing mark
  // belongs to the text.
  EXPECT_EQ(std::string(text, size_t(n)), "1.0\n");
}

TEST_F(InstanceTest, InstanceStringSelectorsAndErrors) {
  const int64_t id = NewInstance();
  Load(id, "doc.tv", "title \"T\"\n");
  const int64_t before = depth();
  // The document does have a title record, but with true only a value set on the instance counts.
  EXPECT_EQ(TVPushInstanceString(b.tv, id, 't', true), 10042);  // required and not set
  EXPECT_EQ(TVPushInstanceString(b.tv, id, 'd', false), 10042);  // no record for the data path
  EXPECT_EQ(TVPushInstanceString(b.tv, id, 'x', false), 12);
  EXPECT_EQ(TVSetInstanceString(b.tv, id, "x", 1, 'x'), 12);
  EXPECT_EQ(TVPushInstanceString(b.tv, 42, 't', false), 10043);
  // None of the refused calls may leave an object on the stack.
  EXPECT_EQ(depth(), before);
  ASSERT_EQ(TVSetInstanceString(b.tv, id, "/data/d.tvd", 11, 'd'), 0);
  ASSERT_EQ(TVPushInstanceString(b.tv, id, 'd', true), 0);
  EXPECT_EQ(depth(), before + 1);
  ZIA_RemoveObjects(e(), 0, 1);
  // A value that is no text falls back to the record.
  ZIA_PushReal(e(), 3);
  // Setting a variable leaves the value on the stack, unlike TVSetSubplotParam, so it is removed
  // afterwards.
  ASSERT_EQ(TVSetTVVar(b.tv, id, -1, TV_VAR_TITLE, 0), 0);
  ZIA_RemoveObjects(e(), 0, 1);
  EXPECT_EQ(Title(id), "T");
  EXPECT_EQ(depth(), before);
}

// The renderer is a plain function without a context argument, so what it was called with, and the
// switch that makes it fail, have to be global.
struct RenderLog {
  char format = 0;
  bool full = false;
  std::string eol;
  bool fail = false;
} gRender;

// Puts the text between "<" and ">" so that rendered output differs from raw text. It returns
// nonzero without writing when told to fail or when the result exceeds the capacity; the output
// has no closing zero.
int FakeRender(const char* text, int64_t length, char format, bool full, int64_t, const char* eol, char* out,
               int64_t capacity, int64_t* outLength) {
  // Logged before the failure check, so the arguments are recorded for a refused call too.
  gRender.format = format;
  gRender.full = full;
  gRender.eol = eol;
  if (gRender.fail) return 1;
  const std::string s = "<" + std::string(text, size_t(length)) + ">";
  if (int64_t(s.size()) > capacity) return 1;
  std::memcpy(out, s.data(), s.size());
  *outLength = int64_t(s.size());
  return 0;
}

TEST_F(InstanceTest, RenderedTextsGoThroughTheBoundRenderer) {
  const int64_t id = NewInstance();
  Load(id, "doc.tv", "help {@ *Help*\n@}\nversion {@ v2\n@}\n");
  const char* text = nullptr;
  int64_t n = 0;
  // No renderer: the raw text.
  ASSERT_EQ(TV_GetTVHelp(b.tv, id, 'h', 60, &text, &n), 0);
  EXPECT_EQ(std::string(text, size_t(n)), "*Help*\n");
  TVBindMarkupRenderer(&FakeRender);
  ASSERT_EQ(TV_GetTVHelp(b.tv, id, 'h', 60, &text, &n), 0);
  EXPECT_EQ(std::string(text, size_t(n)), "<*Help*\n>");
  EXPECT_EQ(gRender.format, 'h');
  // Help asks for a full document, the version text below does not.
  EXPECT_TRUE(gRender.full);
  EXPECT_EQ(gRender.eol, "\n");  // the fixture's line-end mode 1
  ASSERT_EQ(TV_GetTVVersion(b.tv, id, 'p', 60, &text, &n), 0);
  EXPECT_EQ(std::string(text, size_t(n)), "<v2\n>");
  EXPECT_FALSE(gRender.full);
  ASSERT_EQ(TV_GetTVVersion(b.tv, id, 'n', 60, &text, &n), 0);  // raw: no rendering
  EXPECT_EQ(std::string(text, size_t(n)), "v2\n");
  gRender.fail = true;
  ASSERT_EQ(TV_GetTVVersion(b.tv, id, 'r', 60, &text, &n), 0);
  // A failing renderer is no error for the caller, who gets the raw text instead.
  EXPECT_EQ(std::string(text, size_t(n)), "v2\n");
  gRender.fail = false;
  // The binding takes no block, so it would outlast this test and change the texts that later
  // tests read.
  TVBindMarkupRenderer(nullptr);
  EXPECT_EQ(TV_GetTVTitle(b.tv, id, &text, &n), 10042);  // empty
}

// --- Subplot parameters ---------------------------------------------------------------------------------------

TEST_F(InstanceTest, SubplotParameterListGrowsWithEmptyArrays) {
  const int64_t id = NewInstance();
  const int64_t before = depth();
  ZIA_PushReal(e(), 7);
  // Subplot 3 needs entries 0 to 3, so the list grows to four, the first three being empty arrays.
  // The value is taken off the stack.
  ASSERT_EQ(TVSetSubplotParam(b.tv, id, 3), 0);
  EXPECT_EQ(depth(), before);
  ASSERT_EQ(TVPushTVVar(b.tv, id, -1, TV_VAR_PPL), 0);
  ASSERT_TRUE(ZIA_IsListOrCellArray(e(), 0));
  int64_t count = 0;
  ASSERT_EQ(ZIA_GetList(e(), 0, &count, nullptr), 0);
  EXPECT_EQ(count, 4);
  ZIA_RemoveObjects(e(), 0, 1);
  // Gives the first number of the parameter, 0 for an empty array and -1 for something that is no
  // matrix, so a wrong type cannot pass for an empty entry.
  auto param = [&](int64_t subplot, bool previous) {
    EXPECT_EQ(TVPushSubplotParam(b.tv, id, subplot, previous), 0);
    double* re = nullptr;
    int64_t rows = -1, cols = -1;
    double value = -1;
    if (ZIA_GetMatrix(e(), 0, &rows, &cols, &re, nullptr) == 0) value = rows * cols == 0 ? 0 : re[0];
    ZIA_RemoveObjects(e(), 0, 1);
    return value;  // 0 for an empty array
  };
  EXPECT_EQ(param(3, false), 7);
  EXPECT_EQ(param(0, false), 0);
  // Past the end of the list, as for a negative subplot, the answer is an empty array and not an
  // error.
  EXPECT_EQ(param(9, false), 0);
  EXPECT_EQ(param(-1, false), 0);
  EXPECT_EQ(param(3, true), 0);  // no frame before the current one
  // A new frame: the previous frame keeps 7 while entry 1 and entry 3 change.
  ASSERT_EQ(TVV_CreateNewFrame(vars(), id, 1), 0);
  ZIA_PushReal(e(), 5);
  ASSERT_EQ(TVSetSubplotParam(b.tv, id, 1), 0);
  ZIA_PushReal(e(), 9);
  ASSERT_EQ(TVSetSubplotParam(b.tv, id, 3), 0);
  EXPECT_EQ(param(1, false), 5);
  EXPECT_EQ(param(3, false), 9);
  EXPECT_EQ(param(3, true), 7);
  // Entry 1 was still empty in the previous frame; the 5 went into the new one only.
  EXPECT_EQ(param(1, true), 0);
  // A negative subplot only pops.
  ZIA_PushReal(e(), 1);
  ASSERT_EQ(TVSetSubplotParam(b.tv, id, -1), 0);
  EXPECT_EQ(depth(), before);
  // No frames yet: the store refuses, and the stack is as before the value was pushed.
  int64_t fresh = -1;
  // Created without the helper, so that the variables have no frames.
  ASSERT_EQ(TVNewInstance(b.tv, &fresh), 0);
  ZIA_PushReal(e(), 1);
  EXPECT_EQ(TVSetSubplotParam(b.tv, fresh, 0), 10047);
  EXPECT_EQ(depth(), before);
}

// --- Figures of subplots --------------------------------------------------------------------------------------------

const char* kFigures =
    "figure \"Alpha\"\n"
    "draw d1\n"
    "mousedown 3 m3\n"
    "mousedown many\n"
    "mouseover 5 o5\n"
    "mouseout out\n"
    "mousescroll sc\n"
    "draw d2\n"
    "figure \"Beta\"\n"
    "mousedown mb\n"
    "fighandler [x] = f\n"
    "figure \"Gamma\"\n"
    "fighandler g\n";

TEST_F(InstanceTest, FigureHandlersOfAnElement) {
  const int64_t id = NewInstance();
  Load(id, "figs.tv", kFigures);
  const int64_t alpha = RecordOffset(id, TV_REC_FIGURE, 0), beta = RecordOffset(id, TV_REC_FIGURE, 1),
                gamma = RecordOffset(id, TV_REC_FIGURE, 2);
  int64_t h[11];
  // Both start with the opposite of what the first call must give, so a flag left untouched is
  // noticed.
  bool specific = true, outputs = false;
  auto text = [&](int slot) { return h[slot] == TV_NO_HANDLER ? std::string("-") : HandlerText(id, h[slot]); };
  ASSERT_EQ(TVGetFigEntries(b.tv, id, alpha, 3, h, &specific, &outputs), 0);
  EXPECT_EQ(text(TV_SP_DRAW), "d2");            // a later match replaces an earlier one
  EXPECT_EQ(text(TV_SP_MOUSEDOWN), "many");     // no id matches every element
  EXPECT_EQ(text(TV_SP_MOUSEOVER), "-");
  EXPECT_EQ(text(TV_SP_MOUSEOUT), "out");
  EXPECT_EQ(text(TV_SP_MOUSESCROLL), "sc");
  EXPECT_EQ(text(TV_SP_DRAGIN), "-");
  // Element 3 has its own handler m3, but "many" comes later and replaces it. For element 5 the
  // handler o5 remains, and the flag is true.
  EXPECT_FALSE(specific);
  // No handler of Alpha has an output, and still this is true. It is false for Gamma, whose
  // fighandler has none.
  EXPECT_TRUE(outputs);
  ASSERT_EQ(TVGetFigEntries(b.tv, id, alpha, 5, h, &specific, nullptr), 0);
  EXPECT_EQ(text(TV_SP_MOUSEOVER), "o5");
  EXPECT_TRUE(specific);
  ASSERT_EQ(TVGetFigEntries(b.tv, id, beta, -1, h, nullptr, &outputs), 0);
  // The fighandler fills all 11 slots and also replaces mb, which stands before it.
  for (int slot = 0; slot < 11; ++slot) EXPECT_EQ(text(slot), "[x] = f") << slot;
  EXPECT_TRUE(outputs);
  ASSERT_EQ(TVGetFigEntries(b.tv, id, gamma, -1, h, nullptr, &outputs), 0);
  EXPECT_EQ(text(TV_SP_DRAGOUT), "g");
  EXPECT_FALSE(outputs);
  // A negative offset answers at once; an instance without records 10043.
  EXPECT_EQ(TVGetFigEntries(b.tv, 77, -3, -1, h, &specific, &outputs), 0);
  EXPECT_EQ(h[TV_SP_DRAW], TV_NO_HANDLER);
  EXPECT_EQ(TVGetFigEntries(b.tv, 77, 0, -1, h, nullptr, nullptr), 10043);
}

TEST_F(InstanceTest, AssigningAFigureToSubplots) {
  const int64_t id = NewInstance();
  Load(id, "figs.tv", kFigures);
  const int64_t alpha = RecordOffset(id, TV_REC_FIGURE, 0);
  TVInstance* inst = TVGetInstance(b.tv, id);
  inst->areaX1 = 300;
  inst->areaY1 = 200;
  // In a grid of one cell, row and column -1 lead to subplot 0.
  ASSERT_EQ(TVSetSubPlot(b.tv, id, -1, -1, alpha, true), 0);
  EXPECT_EQ(inst->subplots[0].figure, alpha);
  EXPECT_STREQ(inst->subplots[0].scale.title, "Alpha");
  EXPECT_EQ(HandlerText(id, inst->subplots[0].handlers[TV_SP_DRAW]), "d2");
  double x0, x1, y0, y1;
  TVGetWindow(&inst->subplots[0].scale, &x0, &x1, &y0, &y1);
  EXPECT_EQ(std::vector<double>({x0, x1, y0, y1}), (std::vector<double>{0, 300, 0, 200}));
  // Not forced: a subplot that already shows the figure is left alone.
  inst->subplots[0].syncKind = 5;
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 0, alpha, false), 0);
  EXPECT_EQ(inst->subplots[0].syncKind, 5);
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 0, TV_FIGURE_NOT_FOUND, false), 0);
  EXPECT_STREQ(inst->subplots[0].scale.title, "???");
  EXPECT_EQ(inst->subplots[0].handlers[TV_SP_DRAW], TV_NO_HANDLER);
  EXPECT_EQ(inst->subplots[0].syncKind, 1);
  // An initialised document also empties the subplot's parameter.
  inst->initialised = 1;
  inst->kind = 1;
  ZIA_PushReal(e(), 4);
  ASSERT_EQ(TVSetSubplotParam(b.tv, id, 0), 0);
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 0, TV_FIGURE_NONE, true), 0);
  EXPECT_STREQ(inst->subplots[0].scale.title, "");
  ASSERT_EQ(TVPushSubplotParam(b.tv, id, 0, false), 0);
  // count starts at -1, so the 0 expected below has to come from the call.
  int64_t nDims = 0, dims[2] = {}, count = -1;
  ASSERT_EQ(ZIA_GetArraySize(e(), 0, &nDims, dims, &count), 0);
  EXPECT_EQ(count, 0);
  ZIA_RemoveObjects(e(), 0, 1);
  EXPECT_EQ(TVSetSubPlot(b.tv, 99, 0, 0, alpha, true), 10043);
}

TEST_F(InstanceTest, GridWindowsFollowTheYAxis) {
  const int64_t id = NewInstance();
  TVInstance* inst = TVGetInstance(b.tv, id);
  inst->rows = 2;
  inst->cols = 3;
  struct Case {
    double y0, y1;
    int64_t subplot;
    double expected[4];
  };
  // Cells are 100 by 100 and numbered along the rows: subplot 5 is row 1, column 2, so x is 200 to
  // 300 and y 100 to 200. Row 0 begins at areaY0 whichever way the axis runs, so with y from 200
  // to 0 subplot 4 gets 100 to 0.
  const Case cases[] = {
      {0, 200, 0, {0, 100, 0, 100}},     {0, 200, 5, {200, 300, 100, 200}},
      {200, 0, 0, {0, 100, 200, 100}},   {200, 0, 4, {100, 200, 100, 0}},
  };
  for (const Case& c : cases) {
    inst->areaX0 = 0;
    inst->areaX1 = 300;
    inst->areaY0 = c.y0;
    inst->areaY1 = c.y1;
    TVRecalcSubplotDrawingArea(inst);
    double w[4];
    TVGetWindow(&inst->subplots[c.subplot].scale, &w[0], &w[1], &w[2], &w[3]);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(w[i], c.expected[i]) << c.subplot << " " << i;
  }
  int64_t rows = -1, cols = -1;
  TV_GetSubPlotArray(b.tv, id, &rows, &cols);
  // Packs both numbers into one check: 2 rows and 3 columns give 23.
  EXPECT_EQ(rows * 10 + cols, 23);
  // Either output may be null, and an unknown instance gives 0 rows.
  TV_GetSubPlotArray(b.tv, 99, &rows, nullptr);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(TV_IgnoreNextSetWindowSize(b.tv, 99, true), 10043);
  EXPECT_EQ(TV_IgnoreNextSetWindowSize(b.tv, id, true), 0);
  EXPECT_EQ(inst->ignoreNextWindowSize, 1);
}

// --- Lookup by name -----------------------------------------------------------------------------------------------

TEST_F(InstanceTest, LookupByNameStopsAtTheSuffix) {
  // An instance without a document has no name; the lookup has to pass over it to reach the
  // others.
  const int64_t bare = NewInstance();
  (void)bare;
  const int64_t first = NewInstance(), second = NewInstance();
  Load(first, "doc.tv", "");
  Load(second, "document.tv", "");
  struct Case {
    const char* name;
    int64_t expected;
  };
  // The name must match whole, with or without the full ".tv". "doc" finds doc.tv and not
  // document.tv, while "do", "doc.t" and the empty name find nothing. The last name is 34
  // characters long and matches neither document.
  const Case cases[] = {{"doc", first},    {"doc.tv", first}, {"doc.t", -1},
                        {"document", second}, {"do", -1},     {"", -1},
                        {"docs", -1},      {"0123456789012345678901234567890123", -1}};
  for (const Case& c : cases) EXPECT_EQ(TVGetInstanceIdByName(b.tv, c.name), c.expected) << c.name;
}

}  // namespace
