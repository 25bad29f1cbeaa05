// The document loader: documents, plain scripts and libraries of functions; the rules between statements; the
// rollback on error (the regions compared word by word); growth and retry; a fuzz run over mutated documents.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/runtime_fixture.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_handlers.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"
#include "compiler/zia_readlib.h"
#include "engine/zia_registry.h"
#include <map>

namespace {

// What a load must leave untouched when it fails: the used records, the instances (their records and the
// plot-block area beside them) and the variable groups with their variables.
struct Snapshot {
  // libUsed counts 8-byte words, which is why Take multiplies it by 8 to get the size of the
  // record bytes.
  int64_t libUsed = 0, instanceCount = 0, nextInstanceId = 0, plotWords = 0;
  std::vector<char> records, instances;
  std::vector<int64_t> variables;  // per group: id, count, variable ids
  // The defaulted comparison goes through the vectors by content, so a single changed byte in a
  // record or instance makes two snapshots differ.
  bool operator==(const Snapshot&) const = default;
};

// Copies the state out of the regions, so a snapshot stays valid when a later load moves or
// overwrites them. Of the plot area only the length is taken, and of the variables only the ids,
// not their values.
Snapshot Take(TV_struct* tv) {
  Snapshot s;
  s.libUsed = tv->libUsed;
  s.instanceCount = tv->instanceCount;
  s.nextInstanceId = tv->nextInstanceId;
  s.plotWords = TVPlotSequenceLength(TVPlotArea(tv));
  const char* lib = TVRegionStart(tv, TV_REGION_LIB);
  s.records.assign(lib, lib + tv->libUsed * 8);
  if (tv->instanceCount > 0) {
    // Slots lie in descending order: the highest index has the lowest address. Copying therefore
    // starts at the last slot and runs upward over all of them. With no instance there is no last
    // slot, hence the test above.
    const char* first = reinterpret_cast<const char*>(TVInstanceSlot(tv, tv->instanceCount - 1));
    s.instances.assign(first, first + tv->instanceCount * TV_INSTANCE_BYTES);
  }
  auto* vars = reinterpret_cast<TVVariableMgr*>(TVRegionStart(tv, TV_REGION_VARS));
  s.variables.push_back(vars->groupCount);
  for (int64_t k = 0; k < tv->instanceCount; ++k) {
    const int64_t id = TVInstanceSlot(tv, k)->id;
    s.variables.push_back(id);
    // The index runs until the lookup returns an error, which marks the end of the group.
    for (int64_t i = 0, varId = 0; TVV_GetVarIdFromIndex(vars, id, i, false, &varId) == 0; ++i)
      s.variables.push_back(varId);
  }
  return s;
}

struct LoaderTest : ::testing::Test {
  TVTestBlock b;
  void SetUp() override { ASSERT_EQ(b.Start(8 << 20), 0); }

  // Returns the loader's code instead of asserting on it, because many tests expect an error. The
  // length comes from the string's size, so a text with a NUL inside, as the fuzz test can make,
  // is passed whole.
  int Load(const std::string& text, int64_t* id, const char* name = "doc.tv", const char* data = nullptr,
           bool keep = false) {
    TVLoadRequest r;
    r.fileName = name;
    r.source = text.data();
    r.sourceLength = int64_t(text.size());
    r.data = data;
    r.dataLength = data ? int64_t(std::strlen(data)) : 0;
    r.keepSource = keep;
    // Asking for the source to be kept also supplies a path, so such a load gets a path record
    // too.
    r.path = keep ? "/docs/doc.tv" : nullptr;
    return TV_LoadTVFile(&b.tv, id, r);
  }
  // Record kinds after the instance's file header.
  std::vector<int64_t> Kinds(int64_t id) {
    std::vector<int64_t> kinds;
    int64_t header = 0;
    EXPECT_EQ(TVGetLibOffset(b.tv, id, &header), 0);
    const int64_t* w = TVLibWords(b.tv);
    // Each record starts with its kind and its length in words, so adding w[at + 1] steps to the
    // next one. The walk starts past the instance's own header and stops at the end of the used
    // words or at a record of kind 1, the header of the next instance.
    for (int64_t at = header + w[header + 1]; at < b.tv->libUsed && w[at] != 1; at += w[at + 1]) kinds.push_back(w[at]);
    return kinds;
  }
  std::string Text(int64_t id, int64_t kind, int64_t itemOffset = 2) {
    int64_t pos = -1, header = 0;
    // A missing record gives a marker text, so the caller's comparison fails with a readable
    // message.
    if (TVGetNextLibElement(b.tv, id, &pos, kind)) return "#none";
    TVGetLibOffset(b.tv, id, &header);
    int64_t n = 0;
    // Record positions count from the instance's header, so the header's offset is added to reach
    // the word in the region. The default itemOffset of 2 skips the kind and length words.
    const char* t = TVLibItemText(b.tv, header + pos + itemOffset, &n);
    return std::string(t, size_t(n));
  }
};

TEST_F(LoaderTest, EmptyTextScriptsAndLibraries) {
  // The loader hands out -1 for "no instance", so -2 shows whether id was written at all.
  int64_t id = -2;
  // A text without statements still makes an instance, with no records, and it counts neither as a
  // document nor as a script.
  ASSERT_EQ(Load("% only a comment\n", &id), 0);
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(Kinds(id).empty());
  EXPECT_FALSE(TV_IsTVFile(b.tv, id));
  EXPECT_FALSE(TV_IsTVScript(b.tv, id));
  EXPECT_TRUE(*TVUpdatePlotFlagsPtr(b.tv, id) & TV_UPDATE_REBUILD);

  ASSERT_EQ(Load("x = 1\ny = x + 1\n", &id, "script.tv"), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Kinds(id), std::vector<int64_t>{TV_REC_KEPT_SCRIPT});
  EXPECT_TRUE(TV_IsTVScript(b.tv, id));
  EXPECT_FALSE(TV_IsTVFile(b.tv, id));
  EXPECT_EQ(TVGetInstance(b.tv, id)->firstRun, 1);
  EXPECT_EQ(Text(id, TV_REC_KEPT_SCRIPT), "x = 1\ny = x + 1\n");

  // A script that does not compile: shown, no instance, no records.
  const Snapshot before = Take(b.tv);
  // The load returns 0 although the script is broken; only id = -1 tells that no instance was
  // made. Callers have to look at both.
  ASSERT_EQ(Load("x = (1\n", &id), 0);
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(Take(b.tv) == before);

  // A library of functions: callable from the command level.
  ASSERT_EQ(Load("function y = twice(a), y = 2*a; end\n", &id, "lib.zil"), 0);
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(Take(b.tv) == before);
  b.host.out.clear();
  ASSERT_EQ(b.Command("disp(twice(21))"), 0);
  EXPECT_NE(b.host.out.find("42"), std::string::npos) << b.host.out;
}

// Shared by several tests. It ends after a complete data block and a line break, so a test can
// append further statements, as the rollback test does. Changing a statement here changes the
// record list and the variable order checked below.
const char* kSample =
    "% A sample document\n"
    "title \"Sample\"\n"
    "version {@\n1.2\n@}\n"
    "variable a, b\n"
    "variable c = a + b\n"
    "variable k = 3\n"
    "functions {@\nfunction r = plus1(v)\n  r = v + 1;\nend\n@}\n"
    "init a = 1\n"
    "init b = plus1(a)\n"
    "beginmenu \"Edit\"\n"
    "menu \"Increment\" _enable(a < 10) a = a + 1\n"
    "separator\n"
    "menu \"Reset\" [a, b] = size(1)\n"
    "endmenu\n"
    "figure \"Plot\"\n"
    "draw disp(c)\n"
    "mousedown 1 _cursor = 2\n"
    "mousedown a = _x\n"
    "data {@\na = 5;\n@}\n";

TEST_F(LoaderTest, ASampleDocumentAndItsRecords) {
  int64_t id = -1;
  ASSERT_EQ(Load(kSample, &id), 0);
  EXPECT_TRUE(TV_IsTVFile(b.tv, id));
  // Records follow the order of the statements. The functions block adds none of its own; its code
  // ends up in the document's library.
  EXPECT_EQ(Kinds(id), (std::vector<int64_t>{2, 3, 21, 8, 8, 8, 27, 24, 25, 32, 24, 28, 31, 43, 33, 33, 52}));
  EXPECT_EQ(Text(id, TV_REC_TITLE), "Sample");
  // The block's text begins after the line break that follows the opening mark and keeps its own
  // last line break.
  EXPECT_EQ(Text(id, TV_REC_DATA), "a = 5;\n");
  // Variables a b c k in declaration order after the hidden ones; the make handler c reads a and b.
  auto* vars = reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS));
  auto* names = reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES));
  std::string declared;
  // Ten hidden variables take the indexes 0 to 9, so the first declared one is at 10. The start
  // value has to follow if their number changes.
  for (int64_t i = 10, varId = 0; TVV_GetVarIdFromIndex(vars, id, i, false, &varId) == 0; ++i) {
    const char* name = nullptr;
    NMgr_GetNameFromID(names, varId, &name);
    declared += std::string(name) + " ";
  }
  EXPECT_EQ(declared, "a b c k ");
  int64_t pos = -1, header = 0;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_MAKE), 0);
  TVGetLibOffset(b.tv, id, &header);
  // The added 2 skips the kind and length words, so make[0] is the first word of the record's
  // content; make[3] serves below as a variable id.
  const int64_t* make = TVLibWords(b.tv) + header + pos + 2;
  EXPECT_EQ(make[1], 2);
  EXPECT_EQ(make[2], 1);
  // The document's library holds its functions and is used from the command level.
  EXPECT_NE(TVGetTVFileLibrary(b.tv, id), 0);
  b.host.out.clear();
  ASSERT_EQ(b.Command("disp(plus1(1))"), 0);
  EXPECT_NE(b.host.out.find("2"), std::string::npos) << b.host.out;
  // Variables are cleared, the figure's handlers found.
  EXPECT_FALSE(TVV_IsVariableDefined(vars, id, 0, make[3]));
  // The search position is set back to -1, since a search goes on from where the last one stopped
  // and this one looks for another kind from the start.
  pos = -1;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_FIGURE), 0);
  int64_t handlers[11];
  // The array is filled with one entry per handler kind and read through the TV_SP_ indexes;
  // TV_NO_HANDLER stands where a figure has none.
  ASSERT_EQ(TVGetFigEntries(b.tv, id, pos, 1, handlers, nullptr, nullptr), 0);
  EXPECT_NE(handlers[TV_SP_DRAW], TV_NO_HANDLER);
  EXPECT_NE(handlers[TV_SP_MOUSEDOWN], TV_NO_HANDLER);
  // A data text given by the caller replaces the "data" block.
  ASSERT_EQ(Load(kSample, &id, "doc2.tv", "%TV doc2.tv\nb = 7;\n"), 0);
  EXPECT_EQ(Text(id, TV_REC_DATA), "%TV doc2.tv\nb = 7;\n");
  int64_t count = 0;
  // Adds 1 for each data record. The result must be 1, which shows that the caller's text took the
  // place of the block and was not stored beside it.
  for (int64_t k : Kinds(id)) count += k == TV_REC_DATA;
  EXPECT_EQ(count, 1);
}

TEST_F(LoaderTest, RulesBetweenStatements) {
  struct Case {
    const char* text;
    int code;
  };
  // Rows come in pairs where a small change decides the outcome. A second draw in one figure gives
  // 10048, but a new figure starts afresh. An init after a figure ends its section, so a following
  // mousedown gives 10049, while a watch does not end it. Two mousedown handlers with a condition
  // may stand before one without, but two without collide, and keydown behaves the same way. An
  // assignment such as x = 1 is fine in a script but gives 10014 after a title.
  const Case cases[] = {
      {"menu \"a\" disp(1)\nimport \"b\" disp(2)\nmenu \"c\" disp(3)\n", 10048},
      {"menu \"a\" disp(1)\nmenu \"c\" disp(3)\nimport \"b\" disp(2)\n", 0},
      {"init disp(1)\nmousedown disp(2)\n", 10049},
      {"figure \"a\"\nwatch _all disp(1)\nmousedown disp(2)\n", 0},
      {"figure \"a\"\ninit disp(1)\nmousedown disp(2)\n", 10049},
      {"figure \"a\"\ndraw disp(1)\ndraw disp(2)\n", 10048},
      {"figure \"a\"\ndraw disp(1)\nfigure \"b\"\ndraw disp(2)\n", 0},
      {"figure \"a\"\nmousedrag disp(1)\nmousedragcont disp(2)\n", 10048},
      {"figure \"a\"\nmousedown -1 disp(1)\nmousedown -1 disp(2)\nmousedown disp(3)\n", 0},
      {"figure \"a\"\nmousedown disp(1)\nmousedown disp(2)\n", 10048},
      {"figure \"a\"\ndraw disp(1)\nfighandler disp(2)\n", 10048},
      {"figure \"a\"\nfighandler disp(2)\nmouseout disp(1)\n", 10048},
      {"input disp(1)\ninput disp(2)\n", 10048},
      {"keydown \"a\" disp(1)\nkeydown \"b\" disp(2)\nkeydown disp(3)\n", 0},
      {"keydown disp(1)\nkeydown disp(2)\n", 10048},
      {"idle disp(1)\nidle disp(2)\n", 10048},
      {"beginmenu \"m\"\nmenu \"a\" disp(1)\n", 10054},
      {"beginmenu \"m\"\nbeginmenu \"n\"\n", 10052},
      {"endmenu\n", 10050},
      {"beginmenu \"m\"\nendmenu\nmenu \"a\" disp(1)\n", 10056},
      {"menu \"a\" disp(1)\nbeginmenu \"m\"\nendmenu\n", 10056},
      {"beginsubmenu \"s\"\nbeginsubmenu \"t\"\n", 10053},
      {"endsubmenu\n", 10051},
      {"beginmenu \"m\"\nbeginsubmenu \"s\"\nendmenu\n", 10055},
      {"title \"t\"\nfunctions {@\nfunction r = g(), r = 1; end\n@}\nextension \"ext\"\n", 10057},
      {"extension \"ext\"\nfunctions {@\nfunction r = g(), r = 1; end\n@}\n", 0},
      {"variable a b\nmake a = b + 1\nmake b = a\n", 10007},
      {"title \"t\"\nx = 1\n", 10014},
  };
  for (const Case& c : cases) {
    // Taken anew for each row, so a failing row is compared with the state right before it.
    const Snapshot before = Take(b.tv);
    int64_t id = -1;
    EXPECT_EQ(Load(c.text, &id), c.code) << c.text;
    if (c.code) {
      EXPECT_TRUE(Take(b.tv) == before) << c.text;
    } else {
      // An accepted row is taken out again, records first and then the instance, so documents do
      // not pile up from row to row.
      TVRemoveTVLib(b.tv, id);
      TVDeleteInstance(b.tv, id);
    }
  }
}

TEST_F(LoaderTest, AnErrorLeavesEverythingAsBefore) {
  int64_t first = -1;
  ASSERT_EQ(Load(kSample, &first), 0);
  const Snapshot before = Take(b.tv);
  std::string broken = kSample;
  // The faulty statement comes last, so the load has already dealt with the whole valid sample
  // before it fails and has to undo all of it.
  broken += "figure \"Second\"\ndraw disp(c\n";  // unterminated expression at the end
  int64_t id = -1;
  EXPECT_EQ(Load(broken, &id), 10013);
  EXPECT_TRUE(Take(b.tv) == before);
  // The instance that exists is untouched and the next id is still free.
  ASSERT_EQ(Load("title \"t\"\n", &id), 0);
  // The failed load used up no id: the next document gets first + 1, not first + 2.
  EXPECT_EQ(id, first + 1);
}

// A function that fails to compile marks the engine's frame with it; a later load of the corrected document
// compiles that function last, and each load after it replaces every function again.
TEST_F(LoaderTest, ADocumentLoadsAgainAfterOneOfItsFunctionsFailedToCompile) {
  const std::string good = "functions {@\nfunction r = a_()\nr = 1;\nend\nfunction r = b_()\nr = 2;\nend\n@}\n";
  std::string broken = good;
  // Only b_, the second function, is broken; a_ before it still compiles.
  broken.replace(broken.find("r = 2;"), 6, "r = (2;");
  int64_t id = -1;
  EXPECT_NE(Load(broken, &id), 0);
  // The first round loads right after the failure, and the next two replace functions that are
  // already there.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Load(good, &id), 0) << "round " << round << ": " << b.host.err;
    // Ending the instance in every round lets the next load start without one.
    EXPECT_EQ(TV_TerminateTVFile(&b.tv, id), 0);
  }
}

TEST_F(LoaderTest, GrowthForTheRecordRegionThenSuccess) {
  // Uses a block of its own, smaller than the fixture's, so that the record region is easily
  // outgrown.
  TVTestBlock small;
  ASSERT_EQ(small.Start(1 << 20), 0);
  const int64_t libBytes = small.tv->libAreaSize;
  // The help text alone is as long as the whole record region, so together with the record words
  // and the title it cannot fit.
  std::string text = "help {@\n" + std::string(size_t(libBytes), 'h') + "\n@}\ntitle \"big\"\n";
  TVLoadRequest r;
  r.fileName = "big.tv";
  r.source = text.data();
  r.sourceLength = int64_t(text.size());
  int64_t id = -1;
  // The inner loader does not grow the block; it reports 10006 and leaves the regions empty.
  EXPECT_EQ(TVLoadTVFileSrc(small.tv, &id, r), 10006);
  EXPECT_EQ(small.tv->instanceCount, 0);
  EXPECT_EQ(small.tv->libUsed, 0);
  // The outer call turns the same shortage into growth and a new try. It takes the address of the
  // block pointer, so the block can be replaced on the way; addresses into the old one should not
  // be used afterwards.
  ASSERT_EQ(TV_LoadTVFile(&small.tv, &id, r), 0);
  EXPECT_GT(small.growCalls, 0);
  EXPECT_GT(small.tv->libAreaSize, libBytes);
  // The id is still 0, so the failed attempts did not consume one.
  EXPECT_EQ(id, 0);
  TVLibWords(small.tv);
  int64_t pos = -1;
  EXPECT_EQ(TVGetNextLibElement(small.tv, id, &pos, TV_REC_TITLE), 0);
}

TEST_F(LoaderTest, KeptSourceAndQueries) {
  const std::string text = "% charset=utf-8\ntitle \"K\"\ndocopen \"Text\" \"txt\" disp(1)\ndocsave \"Data\" disp(2)\n";
  int64_t id = -1;
  ASSERT_EQ(Load(text, &id, "kept.tv", nullptr, true), 0);
  const std::vector<int64_t> kinds = Kinds(id);
  // For a text passed in by the caller the path comes first and the kept source last. When the
  // loader reads the file itself, the kept source comes first, as a later test checks.
  ASSERT_EQ(kinds.front(), TV_REC_PATH);
  ASSERT_EQ(kinds.back(), TV_REC_KEPT_SOURCE);
  EXPECT_EQ(Text(id, TV_REC_PATH), "/docs/doc.tv");
  // The kept source has no charset line.
  int64_t pos = -1, header = 0;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_KEPT_SOURCE), 0);
  TVGetLibOffset(b.tv, id, &header);
  const int64_t* w = TVLibWords(b.tv) + header + pos;
  // Word 5 holds the length of the kept text in bytes, and the text starts at word 6. The charset
  // line with its line break is 16 characters long, hence substr(16).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w + 6), size_t(w[5])), text.substr(16));
  const char* type = nullptr;
  const char* suffix = nullptr;
  int64_t typeLength = 0, suffixLength = 0, it = -1;
  // The flag chooses the list: false walks the docopen statements and true the docsave ones. The
  // iterator starts at -1.
  ASSERT_EQ(TV_GetNextDocType(b.tv, id, false, &it, &type, &typeLength, &suffix, &suffixLength), 0);
  EXPECT_EQ(std::string(type, size_t(typeLength)) + "/" + std::string(suffix, size_t(suffixLength)), "Text/txt");
  // 10042 means the list has ended, whereas the unknown instance 9 below gives 10043.
  EXPECT_EQ(TV_GetNextDocType(b.tv, id, false, &it, &type, &typeLength, &suffix, &suffixLength), 10042);
  it = -1;
  ASSERT_EQ(TV_GetNextDocType(b.tv, id, true, &it, &type, &typeLength, &suffix, &suffixLength), 0);
  // The docsave statement names no suffix, so its length is 0 and nothing follows the slash.
  EXPECT_EQ(std::string(type, size_t(typeLength)) + "/" + std::string(suffix, size_t(suffixLength)), "Data/");
  EXPECT_EQ(TV_GetNextDocType(b.tv, 9, true, &it, nullptr, nullptr, nullptr, nullptr), 10043);
  const char* name = nullptr;
  int64_t n = 0;
  TV_GetTVFileFilename(b.tv, id, &name, &n);
  EXPECT_EQ(std::string(name, size_t(n)), "kept.tv");
  // Renumbering.
  int64_t other = -1;
  ASSERT_EQ(Load("", &other), 0);
  // The result is the id the instance has afterwards. Its own id is accepted, an id in use by
  // another instance leaves it as it was, an unknown instance gives -1, and a free id such as 40
  // is taken. A caller learns of a refusal by comparing the result with the id asked for.
  EXPECT_EQ(TV_ChangeTVFileId(b.tv, id, id), id);
  EXPECT_EQ(TV_ChangeTVFileId(b.tv, id, other), id);
  EXPECT_EQ(TV_ChangeTVFileId(b.tv, 77, 78), -1);
  EXPECT_EQ(TV_ChangeTVFileId(b.tv, id, 40), 40);
  // The lookup uses the name without its suffix, while the stored file name keeps it, which gives
  // the length 7 below.
  EXPECT_EQ(TVGetInstanceIdByName(b.tv, "kept"), 40);
  EXPECT_EQ(TV_GetTVFileFilename(b.tv, 40, &name, &n), 0);
  EXPECT_EQ(n, 7);
  // Removing the records of the first instance moves the second one's down.
  const int64_t used = b.tv->libUsed;
  TVGetLibOffset(b.tv, 40, &header);
  int64_t otherHeader = 0;
  TVGetLibOffset(b.tv, other, &otherHeader);
  TVRemoveTVLib(b.tv, 40);
  // The two instances lie next to each other, so the distance between their headers is the size of
  // what was removed.
  EXPECT_EQ(b.tv->libUsed, used - (otherHeader - header));
  EXPECT_EQ(TVGetLibOffset(b.tv, 40, nullptr), 10043);
  EXPECT_EQ(TVGetLibOffset(b.tv, other, &otherHeader), 0);
  // The remaining header now stands where the removed one was. Offsets and pointers into the
  // records must be fetched again after a removal.
  EXPECT_EQ(otherHeader, header);
}

// A renumbered instance keeps its display list and stays the current instance; in single-instance mode a load
// clears the instances first unless the host keeps them beside the new one.
TEST_F(LoaderTest, RenumberingKeepsTheListAndALoadMayKeepTheInstances) {
  const std::string doc = "title \"One\"\nfigure \"F\"\ndraw plot(1:3)\n";
  int64_t id = -1;
  ASSERT_NO_FATAL_FAILURE(b.LoadOneFigure(doc.c_str(), &id));
  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), id, &list, &length));
  // Copies the numbers out, because the comparison after renumbering needs the values from before
  // and not a pointer into the plot area.
  const std::vector<double> drawn(list, list + length);
  b.tv->currentInstance = id;
  ASSERT_EQ(TV_ChangeTVFileId(b.tv, id, 40), 40);
  EXPECT_FALSE(TVGetPlotBlock(TVPlotArea(b.tv), id, nullptr, nullptr));
  // Pointer and length are fetched again under the new id, and the old id must no longer find a
  // block.
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), 40, &list, &length));
  EXPECT_EQ(std::vector<double>(list, list + length), drawn);
  EXPECT_EQ(b.tv->currentInstance, 40);

  b.tv->singleInstance = 1;
  const struct {
    bool keep;
    int64_t instances;
  } cases[] = {{true, 2}, {false, 1}};
  // The order of the rows matters. The first load keeps instance 40 and makes two instances; the
  // second clears both and leaves only its own. Swapped, instance 40 would be gone before the
  // keeping case ran.
  for (const auto& c : cases) {
    TVLoadRequest r;
    r.fileName = "two.tv";
    r.source = doc.c_str();
    r.sourceLength = int64_t(doc.size());
    r.keepInstances = c.keep;
    int64_t loaded = -1;
    ASSERT_EQ(TV_LoadTVFile(&b.tv, &loaded, r), 0) << c.keep;
    EXPECT_EQ(TV_GetNumberOfInstances(b.tv), c.instances) << c.keep;
    // A lookup that succeeds must match the flag, so the same line checks that the list survives
    // in one row and is gone in the other.
    EXPECT_EQ(TVGetPlotBlock(TVPlotArea(b.tv), 40, nullptr, nullptr), c.keep) << "the kept instance's list";
    EXPECT_EQ(TVGetLibOffset(b.tv, 40, nullptr) == 0, c.keep);
  }
}

// Mutated documents: every load either succeeds or leaves the regions exactly as they were.
TEST_F(LoaderTest, FuzzedDocumentsNeverLeaveTheRuntimeInconsistent) {
  // A fixed seed gives the same 300 documents in every run. The numbers are reduced with % and not
  // with a library distribution, whose results may differ between implementations.
  std::mt19937 rng(1234);
  const std::string base = kSample;
  // Quotes, brackets, block marks and beginnings of statements, chosen to open or close a
  // construct in the wrong place.
  const char* pieces[] = {"\n", "\"", "{@", "@}", "(", ")", "[", "]", "=", ";", "figure \"f\"\n", "draw ", "menu ",
                          "beginmenu \"x\"\n", "endmenu\n", "variable ", "_param", "...", "%", "'"};
  b.host.err.reserve(1 << 16);
  for (int round = 0; round < 300; ++round) {
    std::string text = base;
    const int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      // The position may equal the length, which allows inserting at the end; erasing there
      // removes nothing, and the overwriting case has to check for it.
      const size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, pieces[rng() % (sizeof pieces / sizeof pieces[0])]); break;
        case 1: text.erase(at, rng() % 8); break;
        default: if (at < text.size()) text[at] = char(rng() % 128); break;
      }
    }
    const Snapshot before = Take(b.tv);
    int64_t id = -1;
    const int code = Load(text, &id);
    // A code of 0 with a negative id also counts as "nothing loaded", for example when an edit
    // turns the document into a script that does not compile. It must leave no trace either.
    if (code != 0 || id < 0) {
      ASSERT_TRUE(Take(b.tv) == before) << round << " code " << code << "\n" << text;
    } else {
      TVRemoveTVLib(b.tv, id);
      TVDeleteInstance(b.tv, id);
      // After a successful load and removal only the used words and the instance count are
      // compared, not the whole snapshot, which also holds the next id.
      const Snapshot after = Take(b.tv);
      ASSERT_EQ(after.libUsed, before.libUsed) << round;
      ASSERT_EQ(after.instanceCount, before.instanceCount) << round;
    }
    // Checked in every round, whether the load failed or succeeded.
    ASSERT_TRUE(TVCheckPlotBlocks(TVPlotArea(b.tv)));
    b.host.err.clear();
    b.host.out.clear();
  }
}

// The listener hears the structure of the document: "event[a]:text" for every event.
TEST_F(LoaderTest, TheCompileListenerHearsTheStructure) {
  struct Log {
    std::string text;
    int failOn = -1;
    // Static, because the listener is a plain function pointer; the Log to write to arrives
    // through the data argument.
    static int Fn(ZIAContext*, int64_t event, int64_t a, int64_t, const char* text, int64_t length, void* data) {
      auto* log = static_cast<Log*>(data);
      // For this event the eight bytes are a raw double and not characters. They are copied with
      // memcpy, since the char pointer need not be aligned for a double. "mousedown 2" appears as
      // "56:2".
      if (event == 56 && length == 8) {
        double id = 0;
        std::memcpy(&id, text, 8);
        log->text += "56:" + std::to_string(int(id)) + " ";
      } else {
        log->text += std::to_string(event) + "[" + std::to_string(a) + "]" +
                     (text ? ":" + std::string(text, size_t(length)) : "") + " ";
      }
      // Returning anything but 0 makes the load fail with that value. The initial failOn of -1
      // matches none of the events, so the log only listens until a test sets it.
      return event == log->failOn ? 777 : 0;
    }
  } log;
  b.engine()->compileListener = ZIACompileListener{&Log::Fn, &log};
  int64_t id = -1;
  ASSERT_EQ(Load("title \"T\"\nvariable v = 1\nfigure \"F\"\nmousedown 2 v = 3\nmenu \"M\" v = 4\n", &id), 0);
  EXPECT_EQ(log.text,
            "128[0]:T 131[0] 133[109]:v 132[1] 130[3]:init 134[0]:F 131[0] 133[109]:v 132[1] 56:2 130[4]:mousedown "
            "135[0] 131[0] 133[109]:v 132[1] 129[0]:M 130[4]:menu 133[109]:v 99[1]:$tvvar 46[0] ");
  log.text.clear();
  ASSERT_EQ(Load("x = 1\n", &id), 0);
  // "136[0] " and "137[0] " are seven characters each, so only the first and last event are
  // compared.
  EXPECT_EQ(log.text.substr(0, 7), "136[0] ");  // the script's own compile events follow
  EXPECT_EQ(log.text.substr(log.text.size() - 7), "137[0] ");
  // A failing event ends the load.
  log.failOn = 134;
  const Snapshot before = Take(b.tv);
  EXPECT_EQ(Load("figure \"F\"\n", &id), 777);
  EXPECT_TRUE(Take(b.tv) == before);
  // The listener points at the local log, which ends with the test body while the engine lives on
  // in the fixture, so it is taken off here.
  b.engine()->compileListener = ZIACompileListener{};
}

// --- Documents read from files ----------------------------------------------------------------------------

// Files the engine's "+readlib" hook finds: name to (text, remote).
struct FileRow {
  // The key is the full file name with its suffix; the flag tells whether the file counts as
  // remote.
  std::map<std::string, std::pair<std::string, bool>> files;
  // Answers in the engine's read protocol: 300 for an unknown name, 3 when the buffer is too
  // small, 0 otherwise. The length is set before the buffer is looked at, so a call with a null
  // buffer can ask for the size first. The offset must not go past the end of the text.
  static int Read(ZIAContext*, const char* name, const char* suffix, const char*, char* buffer, int64_t size,
                  int64_t* length, int64_t offset, int64_t* firstLine, bool* remote, void* param) {
    auto* self = static_cast<FileRow*>(param);
    std::string full = name;
    // Name and suffix are joined with a dot; without a suffix the name has to be the complete key,
    // as in "doc.tv".
    if (suffix && *suffix) full += std::string(".") + suffix;
    const auto it = self->files.find(full);
    if (it == self->files.end()) return 300;
    const std::string& text = it->second.first;
    if (remote) *remote = it->second.second;
    if (firstLine) *firstLine = 1;
    const int64_t n = int64_t(text.size()) - offset;
    *length = n;
    if (!buffer) return 0;
    if (n > size) return 3;
    std::memcpy(buffer, text.data() + offset, size_t(n));
    return 0;
  }
};

struct FileLoaderTest : LoaderTest {
  FileRow files;
  // One row is filled in SetUp. The second stays zero and closes the table, which is handed over
  // without a count.
  ZIAXFnStruct table[2] = {};
  int extensionCalls = 0;
  std::string lastExtension;
  void SetUp() override {
    // The base fixture has to start the block first, because the hook is added to its engine.
    LoaderTest::SetUp();
    table[0].function = ZIAHookFn(&FileRow::Read);
    table[0].parameter = &files;
    std::strcpy(table[0].name, ZIA_READLIB_HOOK);
    ASSERT_EQ(ZIA_AddExtensionFunctions(b.engine(), table, true), 0);
    files.files["doc.tv"] = {"% charset=utf-8\ntitle \"F\"\nfunctions {@\nfunction r = fromfile(), r = 7; end\n@}\n",
                             false};
    files.files["far.tv"] = {"title \"Far\"\n", true};
  }
  // Stands in for the host: it counts the calls and copies the name, which comes with a length,
  // and returns 0 to accept it.
  static int Extension(TV_struct*, const char* name, int64_t length, void* data) {
    auto* self = static_cast<FileLoaderTest*>(data);
    ++self->extensionCalls;
    self->lastExtension.assign(name, size_t(length));
    return 0;
  }
  // Leaves the source unset, so the loader has to fetch the text through the hook.
  TVLoadRequest FromFile(const char* name, bool keep) {
    TVLoadRequest r;
    r.fileName = name;
    r.keepSource = keep;
    return r;
  }
};

TEST_F(FileLoaderTest, TheLoaderReadsTheFileAndKeepsItWhenAsked) {
  int64_t id = -1;
  ASSERT_EQ(TV_LoadTVFile(&b.tv, &id, FromFile("doc.tv", true)), 0);
  EXPECT_EQ(Kinds(id), (std::vector<int64_t>{TV_REC_KEPT_SOURCE, TV_REC_TITLE}));
  int64_t pos = -1, header = 0;
  ASSERT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_KEPT_SOURCE), 0);
  TVGetLibOffset(b.tv, id, &header);
  const int64_t* w = TVLibWords(b.tv) + header + pos;
  const std::string kept(reinterpret_cast<const char*>(w + 6), size_t(w[5]));
  EXPECT_EQ(kept.substr(0, 10), "title \"F\"\n");  // the charset line is gone
  // Words 2 and 3 give the start and length of the functions block inside the kept text, which
  // lets the library be compiled again from it.
  EXPECT_EQ(kept.substr(size_t(w[2]), size_t(w[3])), "function r = fromfile(), r = 7; end\n");
  EXPECT_EQ(w[4], 3);  // the block's first line in the kept text (the charset line is gone)
  EXPECT_FALSE(TV_GetInstanceSandboxMode(b.tv, id));
  ASSERT_EQ(TV_LoadTVFile(&b.tv, &id, FromFile("doc.tv", false)), 0);
  EXPECT_EQ(Kinds(id), std::vector<int64_t>{TV_REC_TITLE});
  // A file from a remote place makes a sandboxed instance.
  ASSERT_EQ(TV_LoadTVFile(&b.tv, &id, FromFile("far.tv", false)), 0);
  EXPECT_TRUE(TV_GetInstanceSandboxMode(b.tv, id));
  // A missing file leaves nothing.
  const Snapshot before = Take(b.tv);
  // The hook answers 300 for the missing name, but the loader reports its own code, 225.
  EXPECT_EQ(TV_LoadTVFile(&b.tv, &id, FromFile("none.tv", false)), 225);
  EXPECT_TRUE(Take(b.tv) == before);
}

TEST_F(FileLoaderTest, TheDocumentLibraryIsServedAndRecompiledFromTheKeptSource) {
  int64_t id = -1;
  ASSERT_EQ(TV_LoadTVFile(&b.tv, &id, FromFile("doc.tv", true)), 0);
  ZIAContext* e = b.engine();
  char buffer[256] = {};
  int64_t length = 0, firstLine = -1;
  // The results start with values that differ from the expected ones, so the checks show that the
  // call has written them.
  bool remote = true;
  const char* suffixes = ZIA_GetSuffixList(e, 'l');
  // The functions of doc.tv are found under the library name "_TV_doc", and only the functions
  // block is delivered, not the whole document.
  ASSERT_EQ(ZIA_ReadFile(e, "_TV_doc", -1, suffixes, true, nullptr, -1, false, true, buffer, sizeof buffer, &length, 0,
                         &firstLine, &remote),
            0);
  EXPECT_EQ(std::string(buffer, size_t(length)), "function r = fromfile(), r = 7; end\n");
  EXPECT_EQ(firstLine, 3);
  EXPECT_FALSE(remote);
  // From an offset; only the size asked.
  int64_t partial = 0;
  // Offset 9 skips "function " and size 8 then gives "r = from". A text longer than the buffer is
  // cut and still returns 0, unlike in FileRow::Read, which returns 3.
  ASSERT_EQ(TVXF_ReadLib(e, "_TV_doc", "zil", nullptr, buffer, 8, &partial, 9, nullptr, nullptr, &b.tv->fnUserData), 0);
  EXPECT_EQ(std::string(buffer, size_t(partial)), "r = from");
  ASSERT_EQ(TVXF_ReadLib(e, "_TV_doc", "zil", nullptr, nullptr, 0, &partial, 9, nullptr, nullptr, &b.tv->fnUserData),
            0);
  EXPECT_EQ(partial, length - 9);
  // Other names, suffixes and engines without a runtime are not served here.
  EXPECT_EQ(TVXF_ReadLib(e, "doc", "zil", nullptr, buffer, 8, &partial, 0, nullptr, nullptr, &b.tv->fnUserData), 300);
  EXPECT_EQ(TVXF_ReadLib(e, "_TV_doc", "m", nullptr, buffer, 8, &partial, 0, nullptr, nullptr, &b.tv->fnUserData), 300);
  EXPECT_EQ(TVXF_ReadLib(e, "_TV_zzz", "zil", nullptr, buffer, 8, &partial, 0, nullptr, nullptr, &b.tv->fnUserData),
            300);
  EXPECT_EQ(TVXF_ReadLib(e, "_TV_doc", "zil", nullptr, buffer, 8, &partial, 0, nullptr, nullptr, nullptr), 300);

  *TVUpdatePlotFlagsPtr(b.tv, id) |= TV_UPDATE_RECOMPILE;
  ASSERT_EQ(TVCompileTVFileFunctions(&b.tv, id), 0);
  const int32_t flags = *TVUpdatePlotFlagsPtr(b.tv, id);
  // Both bits are checked at once: the recompile request is cleared, and a reset is asked for in
  // its place.
  EXPECT_EQ(flags & (TV_UPDATE_RECOMPILE | TV_UPDATE_RESET), TV_UPDATE_RESET);
  b.host.out.clear();
  ASSERT_EQ(b.Command("disp(fromfile())"), 0);
  EXPECT_NE(b.host.out.find("7"), std::string::npos);
  EXPECT_EQ(TVCompileTVFileFunctions(&b.tv, 99), 10043);
}

TEST_F(FileLoaderTest, DataTextsNameTheirDocumentByABareName) {
  struct Case {
    const char* name;
    const char* text;
    int code;
    bool data;
  };
  // The first line of a data text names its document. Names with a slash or backslash get the same
  // 225 as a missing file. A document statement in a library file gives 10059, and a text that is
  // itself a document loads with isData false.
  const Case cases[] = {
      {"d.tvd", "%TV doc.tv\na = 1;\n", 0, true},
      {"d.tvd", "%TV ../doc.tv\n", 225, true},
      {"d.tvd", "%TV sub/doc.tv\n", 225, true},
      {"d.tvd", "%TV sub\\doc.tv\n", 225, true},
      {"d.tvd", "%TV none.tv\n", 225, true},
      {"lib.zil", "title \"x\"\n", 10059, false},
      {"inline.tv", "title \"Inline\"\n", 0, false},
  };
  for (const Case& c : cases) {
    const Snapshot before = Take(b.tv);
    TVLoadRequest r;
    r.fileName = c.name;
    r.source = c.text;
    r.sourceLength = int64_t(std::strlen(c.text));
    int64_t id = -1;
    // Starts with the opposite of the expected value, so the check below fails if the call does
    // not set it.
    bool isData = !c.data;
    EXPECT_EQ(TV_LoadFileFromData(&b.tv, &id, r, &isData), c.code) << c.text;
    if (c.code) {
      EXPECT_TRUE(Take(b.tv) == before) << c.text;
      continue;
    }
    EXPECT_EQ(isData, c.data) << c.text;
    if (c.data) {
      // The whole data text is stored, its naming line included, while the instance takes the name
      // of the document and not that of the data file.
      EXPECT_EQ(Text(id, TV_REC_DATA), c.text);
      const char* name = nullptr;
      int64_t n = 0;
      TV_GetTVFileFilename(b.tv, id, &name, &n);
      EXPECT_EQ(std::string(name, size_t(n)), "doc.tv");
    }
  }
}

TEST_F(FileLoaderTest, ExtensionNamesReachTheHostAsNamesOnly) {
  struct Case {
    const char* name;
    int code;
  };
  const Case cases[] = {{"ext", 0}, {"../ext", 10016}, {"a/b", 10016}, {"c:x", 10016}, {"x..y", 10016}};
  for (const Case& c : cases) {
    const std::string text = std::string("extension \"") + c.name + "\"\ntitle \"t\"\n";
    TVLoadRequest r;
    r.fileName = "ext.tv";
    r.source = text.data();
    r.sourceLength = int64_t(text.size());
    r.extension = &Extension;
    r.extensionData = this;
    // Counted per row: an accepted name reaches the callback once, and a refused one must not
    // reach it.
    extensionCalls = 0;
    int64_t id = -1;
    EXPECT_EQ(TV_LoadTVFile(&b.tv, &id, r), c.code) << c.name;
    EXPECT_EQ(extensionCalls, c.code ? 0 : 1) << c.name;
  }
  // Only the first row was accepted, so the later refused names have left the recorded one
  // unchanged.
  EXPECT_EQ(lastExtension, "ext");
  // The name has no forbidden characters; its length of 300 alone leads to the same refusal code.
  const std::string longName(300, 'e');
  const std::string text = "extension \"" + longName + "\"\n";
  TVLoadRequest r;
  r.source = text.data();
  r.sourceLength = int64_t(text.size());
  r.extension = &Extension;
  r.extensionData = this;
  int64_t id = -1;
  EXPECT_EQ(TV_LoadTVFile(&b.tv, &id, r), 10016);
}

}  // namespace
