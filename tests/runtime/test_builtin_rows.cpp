// The runtime's built-ins for instance texts, the window, languages, instance queries and the selection, and
// the figure table's rows, run as language text from code of an instance (or outside any) against a host that
// records its window requests.
#include <string>
#include <vector>

#include "runtime/runtime_fixture.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_languages.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_runtime.h"

namespace {

// A host with windows: it makes figures when `accept` is set and answers size requests with `size`.
struct WindowHost {
  bool accept = true;
  bool knowsSize = true;
  int64_t size[2] = {640, 480};
  std::vector<std::string> requests;  // "S 800 600", "s", "f 3", "t Title", "u 3"
  int figuresMade = 0;

  // Returning 0 is the host's refusal, which the tests below see as error 10045. On success the
  // host object itself serves as the figure handle, so a test can compare an instance's hostFigure
  // with &host.
  static int NewFigure(TV_struct*, int64_t, void** hostFigure, void* data) {
    auto* self = static_cast<WindowHost*>(data);
    if (!self->accept) return 0;
    ++self->figuresMade;
    *hostFigure = self;
    return 1;
  }
  // Turns a request into one text so that tests can compare whole sequences. An 'S' with the pair
  // {800, 600} becomes "S 800 600", and an 'f' for instance 3 becomes "f 3". For 's' the pair is
  // an output that the host fills in.
  static int Window(TV_struct*, int64_t id, char request, const char* text, int64_t* pair, void*, void* data) {
    auto* self = static_cast<WindowHost*>(data);
    std::string r(1, request);
    if (request == 'S') r += " " + std::to_string(pair[0]) + " " + std::to_string(pair[1]);
    if (request == 'f' || request == 'u') r += " " + std::to_string(id);
    if (request == 't') r += std::string(" ") + text;
    if (request == 's') {
      // Returns before the push_back, so a size question the host can't answer leaves no entry in
      // requests.
      if (!self->knowsSize) return 0;
      pair[0] = self->size[0], pair[1] = self->size[1];
    }
    self->requests.push_back(r);
    return 1;
  }
};

// The tests lean on details of this text: Deutsch has a title of its own while English has none,
// and `unset` is declared but gets no value from init.
const char* kDoc =
    "title \"Doc\"\n"
    "version {@ v1\n@}\n"
    "help {@ Some help\n@}\n"
    "beginlanguage \"English;en\"\n"
    "endlanguage\n"
    "beginlanguage \"Deutsch;de\"\n"
    "title \"Titel\"\n"
    "endlanguage\n"
    "variable a, b, unset\n"
    "init [a, b] = deal(1, 'x')\n"
    "figure \"F\"\n"
    "draw plot(a)\n";

// Gives a test its own block with kDoc loaded and commands running as that document. The window
// callbacks are not installed here, so a test that needs them calls WithWindows first.
struct BuiltinRowsTest : ::testing::Test {
  TVTestBlock b;
  WindowHost host;
  int64_t id = -1;

  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may rely on a
    // started block and a valid id.
    ASSERT_EQ(b.Start(8 << 20), 0);
    ASSERT_EQ(b.Load(kDoc, &id), 0) << b.host.err;
    RunAs(id);
  }
  // Sets which instance the following commands run as, with -1 for none. It does not check that
  // the instance exists, and it leaves tv->currentInstance alone, so the figure tests reset that
  // separately.
  void RunAs(int64_t instance) { TVInitFnUserData(&b.tv->fnUserData, instance, b.tv, false); }
  void WithWindows() { TV_SetFigWindowCallback(b.tv, &WindowHost::NewFigure, &WindowHost::Window, &host); }
  // What the command printed; "#code" when it failed.
  std::string Out(const std::string& command) {
    // The host's output is emptied first, so the result belongs to this command alone. If the
    // command fails with 47, the result is "#47" and anything it printed before failing is
    // dropped.
    b.host.out.clear();
    const int code = b.Command(command);
    return code ? "#" + std::to_string(code) : b.host.out;
  }
  // Looks the instance up again on each call instead of keeping a pointer. TVExpandMem and
  // TV_ResetTVFile take the address of b.tv, so a pointer held across them could go stale.
  TVInstance* inst(int64_t which = -1) { return TVGetInstance(b.tv, which < 0 ? id : which); }
};

TEST_F(BuiltinRowsTest, TextsAreReadAndReplaced) {
  struct Case {
    const char* command;
    const char* out;
  };
  // The rows share one instance and must stay in this order: 'New' remains the title until
  // tvtitle([]) brings back "Doc". An empty text is a value like others, so tvhelp('') reads back
  // as nothing, while [] removes the replacement.
  const Case cases[] = {
      {"fprintf('[%s]', tvtitle)", "[Doc]"},
      {"fprintf('[%s]', strtrim(tvversion))", "[v1]"},
      {"fprintf('[%s]', strtrim(tvhelp))", "[Some help]"},
      {"tvtitle('New'); fprintf('[%s]', tvtitle)", "[New]"},
      {"t = tvversion('v2'); fprintf('[%s]', t)", "[v2]"},  // one output after setting: the new text
      {"tvhelp(''); disp(['[', tvhelp, ']'])", "[]\n"},
      {"tvtitle([]); fprintf('[%s]', tvtitle)", "[Doc]"},  // cleared: the record's text again
      {"tvtitle(42); fprintf('[%s]', tvtitle)", "[Doc]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Out(c.command), c.out) << c.command;
  // Optional output after setting: nothing is shown.
  EXPECT_EQ(Out("tvtitle('Shown')"), "");
  // Needs a second command because Out empties the output each time. It shows that the silent
  // statement above did change the title.
  EXPECT_EQ(Out("fprintf('[%s]', tvtitle)"), "[Shown]");
}

TEST_F(BuiltinRowsTest, RowsOfTheInstanceNeedOne) {
  // Outside any instance these rows fail with 400, whether they read or set. That is not so for
  // all built-ins: InstanceQueries shows tvcurrentinstance answering -1 in the same state.
  RunAs(-1);
  for (const char* command : {"tvtitle", "tvversion('x')", "tvhelp", "tvwindowsize", "tvcurrentlanguage",
                              "tvselect", "tvselect(1)"})
    EXPECT_EQ(Out(command), "#400") << command;
  RunAs(id + 100);  // an instance that does not exist
  EXPECT_EQ(Out("tvtitle('x')"), "#400");
  RunAs(id);
  EXPECT_EQ(Out("fprintf('[%s]', tvtitle)"), "[Doc]") << "nothing changed";
}

TEST_F(BuiltinRowsTest, WindowSizeGoesThroughTheHost) {
  // Without window callbacks the size is a 0x0 empty value, not an error.
  EXPECT_EQ(Out("fprintf('%d ', size(tvwindowsize))"), "0 0 ") << "no host window";
  WithWindows();
  EXPECT_EQ(Out("fprintf('%d ', tvwindowsize)"), "640 480 ");
  EXPECT_EQ(Out("tvwindowsize([800 600])"), "");
  // Two whole numbers are enough: the integer class and the column shape make no difference, and
  // the host gets "S 300 200".
  EXPECT_EQ(Out("tvwindowsize(int16([300; 200]))"), "");
  EXPECT_EQ(Out("tvwindowsize([])"), "");
  // Four commands succeeded but three requests arrived, because the empty size asks nothing of the
  // host.
  EXPECT_EQ(host.requests, (std::vector<std::string>{"s", "S 800 600", "S 300 200"}));
  // A size the host reported itself is not sent back, once.
  host.requests.clear();
  // The mark is used up by one setting: [1 2] is swallowed and resets it to 0, so [3 4] gets
  // through as "S 3 4".
  inst()->ignoreNextWindowSize = 1;
  EXPECT_EQ(Out("tvwindowsize([1 2]); tvwindowsize([3 4])"), "");
  EXPECT_EQ(host.requests, std::vector<std::string>{"S 3 4"});
  EXPECT_EQ(inst()->ignoreNextWindowSize, 0);
  // A host that has windows but gives no size leads to the same empty value as having no host
  // window.
  host.knowsSize = false;
  EXPECT_EQ(Out("fprintf('%d', isempty(tvwindowsize))"), "1");
  // Bad sizes reach the host never.
  host.requests.clear();
  // The codes fall into three groups: 47 for a cell or struct, 21 for a count other than two, and
  // 102 for a number that is not whole, which includes NaN.
  const struct {
    const char* command;
    int code;
  } errors[] = {{"tvwindowsize({1, 2})", 47}, {"tvwindowsize([1 2 3])", 21},
                {"tvwindowsize(5)", 21},    {"tvwindowsize([1.5 2])", 102}, {"tvwindowsize([NaN 2])", 102},
                {"tvwindowsize(struct('a', 1))", 47}};
  for (const auto& k : errors) EXPECT_EQ(Out(k.command), "#" + std::to_string(k.code)) << k.command;
  EXPECT_TRUE(host.requests.empty());
}

TEST_F(BuiltinRowsTest, LanguagesByNameOrCode) {
  EXPECT_EQ(Out("[n, c] = tvcurrentlanguage; fprintf('[%s][%s]', n, c)"), "[English][en]") << "the first one";
  // The order alternates between the two languages, starting from English, so each row makes a
  // real change. Names and codes both match regardless of case.
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"de", "[Deutsch][de]"}, {"ENGLISH", "[English][en]"}, {"Deutsch", "[Deutsch][de]"},
               {"EN", "[English][en]"}};
  for (const auto& k : cases) {
    // Cleared in each round so that the language bit checked below must come from this call and
    // not from an earlier one.
    inst()->updateFlags = 0;
    EXPECT_EQ(Out(std::string("tvcurrentlanguage('") + k.name + "')"), "") << k.name;
    EXPECT_TRUE(inst()->updateFlags & TV_UPDATE_LANGUAGE) << k.name;
    EXPECT_EQ(Out("[n, c] = tvcurrentlanguage; fprintf('[%s][%s]', n, c)"), k.shown) << k.name;
  }
  // With an output, setting returns the new language's name. This also leaves Deutsch current for
  // the error checks that follow.
  EXPECT_EQ(Out("fprintf('[%s]', tvcurrentlanguage('de'))"), "[Deutsch]");
  // Errors change nothing.
  inst()->updateFlags = 0;
  // An unknown name and an empty one both give 10042, while a number is refused by type with 47.
  // The stored language is compared directly, so a change that was made and then reported as an
  // error would show.
  const int64_t before = inst()->language;
  EXPECT_EQ(Out("tvcurrentlanguage('fr')"), "#10042");
  EXPECT_EQ(Out("tvcurrentlanguage(3)"), "#47");
  EXPECT_EQ(Out("tvcurrentlanguage('')"), "#10042");
  EXPECT_EQ(inst()->language, before);
  EXPECT_EQ(inst()->updateFlags & TV_UPDATE_LANGUAGE, 0);
}

TEST(Languages, AliasesAreListedOnceAndCodesSplitAtTheFirstSemicolon) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(4 << 20), 0);
  int64_t id = -1;
  // Four kinds of entry: a plain name and code, a second name for the code "en", a text with
  // nothing after its semicolon, and a text without a semicolon.
  ASSERT_EQ(b.Load("beginlanguage \"English;en\"\nendlanguage\nbeginlanguage \"Anglais;en\"\nendlanguage\n"
                   "beginlanguage \"fr;\"\nendlanguage\nbeginlanguage \"solo\"\nendlanguage\n",
                   &id),
            0)
      << b.host.err;
  std::string listed;
  int64_t it = -1;
  const char *name = nullptr, *code = nullptr;
  int64_t nameLength = 0, codeLength = 0;
  // The iterator starts at -1 and the call moves it on; a nonzero result ends the loop. Texts come
  // as pointer and length, so the strings are built with the length and no terminator is assumed.
  while (TV_GetNextLanguage(b.tv, id, &it, &name, &nameLength, &code, &codeLength) == 0)
    listed += std::string(name, size_t(nameLength)) + "/" + std::string(code, size_t(codeLength)) + " ";
  // "Anglais" is skipped because "en" is already listed. With nothing after the semicolon, "fr;"
  // stays whole and serves as both name and code, as "solo" does.
  EXPECT_EQ(listed, "English/en fr/fr; solo/solo ");
  it = -1;
  EXPECT_EQ(TV_GetNextLanguage(b.tv, id + 1, &it, &name, &nameLength, &code, &codeLength), 10043);
  // No language: null texts.
  int64_t bare = -1;
  // This instance exists but has no document, so it has no languages. Reading its language
  // succeeds, while setting one fails below with 10043, the same code as for an id that doesn't
  // exist.
  ASSERT_EQ(TVNewInstance(b.tv, &bare), 0);
  int64_t offset = 0;
  EXPECT_EQ(TV_GetLanguage(b.tv, bare, &offset, &name, &nameLength, &code, &codeLength), 0);
  // offset went in as 0 and name still points at a language of the loop above, so the negative
  // offset and the null pointer must have been written by this call.
  EXPECT_LT(offset, 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(nameLength, 0);
  EXPECT_EQ(TV_SetLanguageByName(b.tv, bare, "en", 2), 10043);
}

TEST_F(BuiltinRowsTest, InstanceQueries) {
  int64_t other = -1;
  ASSERT_EQ(b.Load("title \"Other\"\n", &other, "other.tv"), 0);
  // Loading a second document does not change which instance the code runs as.
  EXPECT_EQ(Out("fprintf('%d', tvcurrentinstance)"), std::to_string(id));
  EXPECT_EQ(Out("fprintf('%d ', tvinstances)"), std::to_string(id) + " " + std::to_string(other) + " ");
  EXPECT_EQ(Out("fprintf('[%s]', tvinstancetitle(" + std::to_string(other) + "))"), "[Other]");
  EXPECT_EQ(Out("fprintf('[%s]', tvinstancetitle(int8(" + std::to_string(id) + ")))"), "[Doc]");
  RunAs(-1);
  EXPECT_EQ(Out("fprintf('%d', tvcurrentinstance)"), "-1");
  // An id that names no instance is a language error the code can catch.
  EXPECT_EQ(Out("try, tvinstancetitle(999), catch err, fprintf('%s|%s', err.identifier, err.message), end"),
            "tv:badInstanceId|Bad TV instance ID");
  EXPECT_EQ(Out("tvinstancetitle({1})"), "#47");
  EXPECT_EQ(Out("tvinstancetitle([1 2])"), "#21");
}

TEST_F(BuiltinRowsTest, InstanceWithoutTitleHasAnEmptyOne) {
  int64_t bare = -1;
  // Made directly and without a document, so there is no title record to fall back on; the result
  // is an empty text and not an error.
  ASSERT_EQ(TVNewInstance(b.tv, &bare), 0);
  EXPECT_EQ(Out("disp(['[', tvinstancetitle(" + std::to_string(bare) + "), ']'])"), "[]\n");
}

TEST_F(BuiltinRowsTest, SelectionByNumbers) {
  // A 2 by 2 layout has subplots 1 to 4, which is why 5 is refused further down.
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 2, 2), 0);
  inst()->updateFlags = 0;
  EXPECT_EQ(Out("tvselect([1 3])"), "");
  // Subplot n is bit n - 1, so [1 3] gives 1 + 4 = 0b101.
  EXPECT_EQ(inst()->selection, 0b101);
  EXPECT_EQ(inst()->updateFlags & 0x101, 0x101);
  EXPECT_EQ(Out("fprintf('%d ', tvselect)"), "1 3 ");
  // Repeats and order are lost in the bit mask: [4 4 2] sets bits 3 and 1, and reading it back
  // gives 2 then 4.
  EXPECT_EQ(Out("fprintf('%d ', tvselect(uint8([4 4 2])))"), "2 4 ");
  // Errors leave the selection.
  const struct {
    const char* command;
    int code;
  } errors[] = {{"tvselect(5)", 104}, {"tvselect([1 0])", 104}, {"tvselect(-1)", 104},
                {"tvselect(struct('a', 1))", 47}, {"tvselect({1})", 47}, {"tvselect(1.5)", 102}};
  for (const auto& k : errors) EXPECT_EQ(Out(k.command), "#" + std::to_string(k.code)) << k.command;
  // Still the mask of [4 4 2]. In particular, [1 0] did not select subplot 1 before failing on the
  // 0.
  EXPECT_EQ(inst()->selection, 0b1010);
  EXPECT_EQ(Out("tvselect([]); fprintf('%d', isempty(tvselect))"), "1");
}

TEST_F(BuiltinRowsTest, GuiCommandsByName) {
  const std::string self = std::to_string(id);
  // The rows build on one another. Zoom is executed first, so drag is not checked until the row
  // that executes it. 'c' or 'Checked' asks whether a command is checked and 'e' or 'E' whether it
  // is enabled, without executing it. The value after executing is the enabled state.
  const struct {
    const char* command;
    const char* out;
  } cases[] = {
      {"tvguicmd('action/zoom')", ""},  // executed; the optional output shows nothing
      {"fprintf('%d', tvguicmd('ACTION/ZOOM', 'c'))", "1"},
      {"fprintf('%d', tvguicmd('action/drag', 'Checked'))", "0"},
      {"fprintf('%d', tvguicmd('action/drag', 'e'))", "1"},
      {"fprintf('%d', tvguicmd('action/drag'))", "1"},  // executed, then enabled
      {"fprintf('%d', tvguicmd('action/drag', 7, 'c'))", "1"},  // text first: the middle one is not used
      {"fprintf('%d', islogical(tvguicmd('grid/x', 'c')))", "1"},
      {"[a, m] = tvguicmd('action/drag', 'c'); fprintf('%d%d %d%d', a, m, islogical(a), islogical(m))", "10 11"},
      {"fprintf('%d', tvguicmd('scale/zoom-in', 'E'))", "0"},  // no scale set up yet
  };
  for (const auto& k : cases) EXPECT_EQ(Out(k.command), k.out) << k.command;
  // The last action executed in the table was drag; the later rows only ask about states. So 4 is
  // drag here, and 5 is select below.
  EXPECT_EQ(TV_GetAction(b.tv), 4);
  EXPECT_EQ(Out("fprintf('%d', tvguicmd(" + self + ", 'action/select'))"), "1");
  EXPECT_EQ(TV_GetAction(b.tv), 5);
  EXPECT_EQ(Out("fprintf('%d', tvguicmd(" + self + ", 'action/select', 'c'))"), "1");

  // An unknown command and an unknown question, even an empty one, both give 109. An id without an
  // instance gives 10043, also when the call just asks for a state.
  const struct {
    std::string command;
    int code;
  } errors[] = {{"tvguicmd('nothing')", 109},
                {"tvguicmd('layout/5x5')", 109},
                {"tvguicmd('file/reset', 'x')", 109},
                {"tvguicmd('file/reset', '')", 109},
                {"tvguicmd(1)", 47},
                {"tvguicmd(struct('a', 1))", 47},
                {"tvguicmd({1}, 'file/reset')", 47},
                {"tvguicmd([1 2], 'file/reset')", 21},
                {"tvguicmd(" + self + " + 1, 'file/reset')", 10043},
                {"tvguicmd(" + self + " + 1, 'file/reset', 'e')", 10043}};
  for (const auto& k : errors) EXPECT_EQ(Out(k.command), "#" + std::to_string(k.code)) << k.command;
  // Most failing calls name file/reset, so a clear reset bit shows that none of them went on to
  // execute it.
  EXPECT_EQ(inst()->updateFlags & TV_UPDATE_RESET, 0);
}

TEST_F(BuiltinRowsTest, DocumentsCanSwitchTheSandboxOnButNotOff) {
  // The steps depend on their order. The first execution switches the sandbox on and returns 1.
  // The second is refused with a plain 0 instead of an error, after which the command is disabled
  // but still checked.
  const struct {
    const char* command;
    const char* out;
  } steps[] = {{"fprintf('%d', tvguicmd('tv/sandbox', 'c'))", "0"},
               {"fprintf('%d', tvguicmd('tv/sandbox', 'e'))", "1"},
               {"fprintf('%d', tvguicmd('tv/sandbox'))", "1"},
               {"fprintf('%d', tvguicmd('tv/sandbox'))", "0"},
               {"fprintf('%d', tvguicmd('tv/sandbox', 'e'))", "0"},
               {"fprintf('%d', tvguicmd('tv/sandbox', 'c'))", "1"}};
  for (const auto& k : steps) EXPECT_EQ(Out(k.command), k.out) << k.command;
  EXPECT_TRUE(TV_GetInstanceSandboxMode(b.tv, id));
}

// --- The figure table ----------------------------------------------------------------------------------------

struct FigureRowsTest : BuiltinRowsTest {
  // The base set-up has to come first, since it makes the block and runs as the document. The code
  // is then moved outside any instance, while kDoc stays loaded, so the first new figure gets id +
  // 1.
  void SetUp() override {
    BuiltinRowsTest::SetUp();
    RunAs(-1);
    b.tv->currentInstance = -1;
  }
};

TEST_F(FigureRowsTest, FiguresMadeSelectedAndDrawn) {
  WithWindows();
  EXPECT_EQ(Out("f = figure; fprintf('%d', f)"), std::to_string(id + 1));
  const int64_t first = id + 1;
  ASSERT_NE(inst(first), nullptr);
  EXPECT_EQ(inst(first)->madeByFigure, 1);
  EXPECT_EQ(b.tv->currentInstance, first);
  EXPECT_EQ(b.tv->fnUserData.instance, first) << "the code now draws into the figure";
  // figure left both the code's instance and the current figure on the first one; both go back to
  // -1 so that the second figure also starts from outside.
  RunAs(-1);
  b.tv->currentInstance = -1;
  ASSERT_EQ(Out("figure;"), "");
  const int64_t second = b.tv->currentInstance;
  EXPECT_EQ(host.figuresMade, 2);
  // Back to the first: front, current, the list open on it.
  host.requests.clear();
  EXPECT_EQ(Out("figure(" + std::to_string(first) + ")"), "");
  EXPECT_EQ(b.tv->currentInstance, first);
  EXPECT_EQ(b.tv->plotTarget.plotInstance, first);
  EXPECT_EQ(Out("fprintf('%d', currentfigure)"), std::to_string(first));
  // currentfigure moves only the current figure.
  EXPECT_EQ(Out("currentfigure(" + std::to_string(second) + ")"), "");
  EXPECT_EQ(b.tv->currentInstance, second);
  EXPECT_EQ(b.tv->plotTarget.plotInstance, first);
  // Without an argument drawnow takes the current figure, here the second; with an id it takes
  // that one and leaves the current figure as it is.
  EXPECT_EQ(Out("drawnow; drawnow(" + std::to_string(first) + "); figuretitle('Waves')"), "");
  // The single "f" comes from figure(first). currentfigure sent nothing, which is the difference
  // between the two commands as the host sees it.
  EXPECT_EQ(host.requests, (std::vector<std::string>{"f " + std::to_string(first), "u " + std::to_string(second),
                                                      "u " + std::to_string(first), "t Waves"}));
  EXPECT_EQ(Out("fprintf('%d', figure(" + std::to_string(second) + "))"), std::to_string(second));
}

TEST_F(FigureRowsTest, FigureErrors) {
  WithWindows();
  EXPECT_EQ(Out("figure"), "ans =\n         " + std::to_string(id + 1) + "\n") << "the id, also for an optional output";
  const int64_t made = b.tv->currentInstance;
  host.requests.clear();
  const std::string doc = std::to_string(id);  // a loaded document, not made by code
  // 10046 covers a loaded document as well as an id that names nothing, such as 999. Values of the
  // wrong type give 47, and two ids at once give 21.
  const struct {
    std::string command;
    int code;
  } errors[] = {
      {"figure(" + doc + ")", 10046},        {"figure(999)", 10046},         {"figure({1})", 47},
      {"currentfigure(" + doc + ")", 10046}, {"currentfigure({1})", 47},     {"drawnow(" + doc + ")", 10046},
      {"drawnow(struct)", 47},                  {"figuretitle(3)", 47},         {"figure([1 2])", 21},
  };
  for (const auto& k : errors) EXPECT_EQ(Out(k.command), "#" + std::to_string(k.code)) << k.command;
  EXPECT_EQ(b.tv->currentInstance, made);
  EXPECT_TRUE(host.requests.empty());
  // drawnow without an argument applies the same rule to the current instance. With no current
  // instance at all, figuretitle fails with 12 instead.
  b.tv->currentInstance = id;  // not made by code
  EXPECT_EQ(Out("drawnow"), "#10046");
  b.tv->currentInstance = -1;
  EXPECT_EQ(Out("figuretitle('x')"), "#12");
}

TEST_F(FigureRowsTest, FiguresNeedTheHost) {
  // Having no window callbacks gives 10044 and a host that refuses gives 10045. The count taken
  // here shows that neither leaves a half-made instance behind.
  const int64_t count = TV_GetNumberOfInstances(b.tv);
  EXPECT_EQ(Out("figure"), "#10044");
  WithWindows();
  host.accept = false;
  EXPECT_EQ(Out("figure"), "#10045");
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), count);
}

TEST_F(FigureRowsTest, DocumentsLoadedByCode) {
  WithWindows();
  const int64_t used = b.tv->libUsed;
  // The argument is the document's text itself, not a file name. The new instance takes the next
  // id.
  EXPECT_EQ(Out("f = tvload('title \"Loaded\"\nfigure \"G\"\ndraw plot(1)\n'); fprintf('%d', f)"),
            std::to_string(id + 1));
  TVInstance* loaded = inst(id + 1);
  ASSERT_NE(loaded, nullptr);
  // Loading leaves reset and recompile pending, so the init code has not run yet. This is why the
  // tests with initial values call TV_ResetTVFile before they read variables.
  EXPECT_EQ(loaded->updateFlags, TV_UPDATE_RESET | TV_UPDATE_RECOMPILE);
  EXPECT_EQ(loaded->hostFigure, &host);
  EXPECT_EQ(host.requests, std::vector<std::string>{"t Loaded"});
  EXPECT_GT(b.tv->libUsed, used);
  EXPECT_EQ(loaded->sandboxed, 0);
  // Sandboxed code loads sandboxed documents only.
  EXPECT_EQ(Out("sandbox('f = tvload(''title \"Inner\"\n'');')"), "");
  // The sandboxed call took the next id, id + 2. Its code sits in a quoted text, hence the doubled
  // quotes around the document.
  ASSERT_NE(inst(id + 2), nullptr);
  EXPECT_EQ(inst(id + 2)->sandboxed, 1);
  // Refused by the host: nothing of it stays.
  host.accept = false;
  // Both numbers are needed: the count shows that the instance is gone, and libUsed that the room
  // taken for its text was given back.
  const int64_t count = TV_GetNumberOfInstances(b.tv), usedNow = b.tv->libUsed;
  EXPECT_EQ(Out("tvload('title \"No\"\n')"), "#10045");
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), count);
  EXPECT_EQ(b.tv->libUsed, usedNow);
  host.accept = true;
  // The second argument must be a single struct. Assigning s(2) turns s into an array of two,
  // which is refused by type with 47 just as a number is.
  const struct {
    const char* command;
    int code;
  } errors[] = {{"tvload(3)", 47}, {"tvload('x', 3)", 47}, {"tvload({'x'})", 47},
                {"s = struct('a', 1); s(2).a = 2; tvload('x', s)", 47}};
  for (const auto& k : errors) EXPECT_EQ(Out(k.command), "#" + std::to_string(k.code)) << k.command;
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), count);
  // A text that is no document is refused as one; the code that asked goes on working.
  for (const char* text : {"x", "a = 5;", "a = [1 2"})
    EXPECT_EQ(Out(std::string("tvload('") + text + "')"), "#10014") << text;
  // Runs an ordinary command after the failed parses to show that they left the interpreter
  // usable.
  EXPECT_EQ(Out("fprintf('%d', 3)"), "3");
  EXPECT_EQ(TV_GetNumberOfInstances(b.tv), count);
  TV_SetFigWindowCallback(b.tv, nullptr, nullptr, nullptr);
  EXPECT_EQ(Out("tvload('title \"No\"\n')"), "#10044");
}

TEST_F(FigureRowsTest, DocumentsLoadedByCodeWithInitialValues) {
  WithWindows();
  const std::string doc = "variable a, b, c\ninit [a, b, c] = deal(1, 2, 3)\nfigure \"G\"\ndraw plot(a)\n";
  // struct keeps the cell whole as the value of field b; the test below uses structarray where it
  // wants several elements. c is not given, so it keeps the 3 from the document's init.
  ASSERT_EQ(Out("f = tvload('" + doc + "', struct('a', 1/3, 'b', {'x', [1 2; 3 4]})); fprintf('%d', f)"),
            std::to_string(id + 1));
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id + 1), 0) << b.host.err;
  EXPECT_EQ(Out("v = tvvariables(" + std::to_string(id + 1) + ");"
                "fprintf('%d %s %g %g', v.a == 1/3, v.b{1}, v.b{2}(2, 1), v.c)"),
            "1 x 3 3") << "values reach the document whole";
  // Values that a rounded or one-literal text would lose: 17 digits, single Inf and NaN, a cell and a row of
  // 40,000 elements (more than one literal holds).
  const std::string longDoc = "variable a, b, c, s, n, big, row\ninit a = 0\nfigure \"G\"\ndraw plot(1)\n";
  // big and row are made as variables of the calling code, so they outlive this command and can be
  // compared with the document's copies below.
  const std::string load = "big = num2cell(mod((1:40000) * 37, 101)); row = mod((1:40000) * 37, 101) / 7;"
                           "f = tvload('" + longDoc + "', struct('a', 0.1 + 0.2, 'b', {single(inf), single(-inf)}, "
                           "'c', structarray('x', {1 - eps, -0}), 's', single(1/3), 'n', single(nan), 'big', big, "
                           "'row', row)); fprintf('%d', f)";
  // The text of the values takes more room than the block has: it grows, as a host grows it, and the line
  // runs again.
  std::string loaded;
  // A memory error makes the block larger and repeats the whole line; success or another error
  // ends the loop. If twelve tries are not enough, the "#code" text left in loaded fails the
  // comparison after the loop. Expecting id + 2 there also shows that failed tries used up no
  // instance.
  for (int tries = 0; tries < 12; ++tries) {
    loaded = Out(load);
    const int code = loaded.size() > 1 && loaded[0] == '#' ? std::stoi(loaded.substr(1)) : 0;
    if (!TVIsMemoryError(code)) break;
    ASSERT_TRUE(TVExpandMem(&b.tv, code));
  }
  ASSERT_EQ(loaded, std::to_string(id + 2));
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id + 2), 0) << b.host.err;
  // Some values need an indirect check: -0 equals 0, so its sign is shown by 1 / x giving -inf,
  // and NaN does not equal itself, so isnan is used.
  EXPECT_EQ(Out("v = tvvariables(" + std::to_string(id + 2) + ");"
                "fprintf('%d ', v.a == 0.1 + 0.2, isequal(v.b, {single(inf), single(-inf)}),"
                "strcmp(class(v.b{1}), 'single'),"
                "v.c(1).x == 1 - eps, 1 / v.c(2).x, v.s == single(1/3), isnan(v.n), strcmp(class(v.n), 'single'),"
                "isequal(v.big, big), isequal(v.row, row))"),
            "1 1 1 1 -inf 1 1 1 1 1 ") << "values reach the document whole";
  // No fields: the document's own values.
  ASSERT_EQ(Out("f = tvload('" + doc + "', struct);"), "");
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id + 3), 0) << b.host.err;
  EXPECT_EQ(Out("v = tvvariables(" + std::to_string(id + 3) + "); fprintf('%g', v.a)"), "1");
}

TEST_F(FigureRowsTest, VariablesOfAnInstance) {
  // The reset runs init, which gives a and b the values read below.
  ASSERT_EQ(TV_ResetTVFile(&b.tv, id), 0) << b.host.err;
  EXPECT_EQ(Out("v = tvvariables(" + std::to_string(id) + "); f = fieldnames(v);"
                "fprintf('%d %s %s %g %s', numel(f), f{1}, f{2}, v.a, v.b)"),
            "2 a b 1 x") << "the unset variable is left out";
  // An id without an instance gives a struct with no fields, unlike tvinstancetitle, which raises
  // an error for the same id.
  EXPECT_EQ(Out("fprintf('%d', numel(fieldnames(tvvariables(999))))"), "0");
  EXPECT_EQ(Out("tvvariables({1})"), "#47");
}

}  // namespace
