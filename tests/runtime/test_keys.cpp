// Keys typed in a figure: the document's keydown handlers chosen by key (outputs, rebuild, watch handlers, undo
// frames, cancel and failure), the text field being edited taking the key first, the built-in shortcuts, and
// bad input.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "figures/tv_elements.h"
#include "runtime/mouse_fixture.h"
#include "runtime/tv_errors.h"
#include "runtime/tv_figprops.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_layout.h"
#include "runtime/tv_lifecycle.h"
#include "runtime/tv_mouse_common.h"
#include "runtime/tv_mouse_drag.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_scaleopts.h"
#include "support/headless_host.h"
#include "support/mouse_driver.h"

namespace {

constexpr uint16_t kUp = 0xF700;
constexpr uint16_t kF1 = 0xF704;

struct KeyTest : TVMouseTest {
  int Key(uint16_t key) { return TV_Keydown(&b.tv, id, key); }
  // The name of the figure subplot i shows ("" without figure).
  std::string Figure(int64_t i = 0) {
    const TVInstance* inst = Inst();
    int64_t n = 0;
    const char* name = TV_GetSubPlotName(b.tv, id, i / inst->cols, i % inst->cols, &n);
    return name ? std::string(name, size_t(n)) : "";
  }
  int64_t GridLevel(int64_t i = 0) { return TVGetGridOptions(d->Scale(i)) & TV_OPT_GRID_LEVEL; }
};

// --- Keydown handlers ------------------------------------------------------------------------------------------

// y is made from got, and the curve is drawn from y: a handler's output reaches the display list through the
// make handler. The watch handler copies got into w.
const char* kHandlers =
    "variable got y w\n"
    "init got = 0\n"
    "make y = 2 * got\n"
    "figure \"F\"\n"
    "draw plot(1:10, y * ones(1, 10), 'r', 7)\n"
    "keydown \"a\" got = 1\n"
    "keydown \"a\" got = 2\n"
    "keydown \"\xC3\xA9\" got = 3\n"
    "keydown \"up\" got = 4\n"
    "keydown \"\xF0\x9F\x98\x80\" got = 5\n"
    "keydown \"c\" cancel\n"
    "keydown \"p\" got = partial(6)\n"
    "keydown \"e\" got = nofunction(1)\n"
    "keydown got = 100 + double(_key)\n"
    "watch {got} w = got\n"
    "functions {@\n"
    "function r = partial(v)\n  r = v;\n  cancel(false);\nend\n"
    "@}\n";

TEST_F(KeyTest, HandlerChosenByKeyRunsInAnUndoFrameAndRebuilds) {
  Load(kHandlers);
  struct Case {
    uint16_t key;
    double got;  // the handler's output
  };
  const Case cases[] = {
      {'a', 1},          // the first record for the key, not the second
      {0x00E9, 3},       // a key string of two UTF-8 bytes
      {kUp, 4},          // a named key
      {'b', 198},        // the record without a key takes every other key, _key the key itself
      {'A', 165},        // keys are not folded
      {0xD83D, 100 + 0xD83D},  // the half of a pair never matches a character beyond 16 bits
  };
  TVHeadlessHost host(&b.tv);
  host.views.push_back({id, {}});
  for (const Case& k : cases) {
    const int64_t frames = d->Frames();
    Inst()->updateFlags = 0;
    host.log.clear();
    ASSERT_EQ(host.Finish(Key(k.key)), 0) << k.key << b.host.err;
    EXPECT_EQ(d->Var("got"), k.got) << k.key;
    EXPECT_EQ(d->Var("y"), 2 * k.got) << "made again for the rebuild, " << k.key;
    EXPECT_EQ(d->Var("w"), k.got) << "the watch handler ran, " << k.key;
    EXPECT_EQ(d->Frames(), frames + 1) << k.key;
    EXPECT_EQ(d->FrameReason(), TV_UNDO_KEYDOWN) << k.key;
    EXPECT_TRUE(Inst()->updateFlags & TV_UPDATE_FIGURE_CHANGED) << k.key;
    // The host's post-processing shows the rebuilt figure.
    ASSERT_FALSE(host.log.empty()) << k.key;
    EXPECT_EQ(host.log[0], "show " + std::to_string(id)) << k.key;
  }
  ASSERT_EQ(TV_Undo(&b.tv, id), 0);
  EXPECT_EQ(d->Var("got"), 165) << "undo steps back over one key";
}

TEST_F(KeyTest, CancelAndFailureLeaveNoFrame) {
  Load(kHandlers);
  ASSERT_EQ(Key('a'), 0);
  struct Case {
    uint16_t key;
    int code;
    int64_t addedFrames;
    double got;
  };
  const Case cases[] = {
      {'c', 0, 0, 1},                  // cancel: nothing kept, 0 returned
      {'e', ZIA_ERR_UNDEF_FUN, 0, 1},   // the handler's error, its frame removed
      {'p', 0, 1, 1},                  // a partial cancel succeeds with its outputs unassigned
  };
  b.host.err.clear();
  for (const Case& k : cases) {
    const int64_t frames = d->Frames();
    EXPECT_EQ(Key(k.key), k.code) << k.key;
    EXPECT_EQ(d->Frames(), frames + k.addedFrames) << k.key;
    EXPECT_EQ(d->Var("got"), k.got) << k.key;
  }
  EXPECT_EQ(b.host.err, "Undefined function 'nofunction'\nin keydown handler (13)\n");
}

TEST_F(KeyTest, TextFieldBeingEditedTakesTheKey) {
  Load("variable got v\n"
       "init got = 0\n"
       "figure \"F\"\n"
       "draw plot(1:10, 1:10, 'r', 7)\n"
       "mousedrag v = 1\n"
       "keydown got = got + 1\n");
  const std::vector<int64_t> curves = d->Elements(TV_EL_POLYLINE);
  ASSERT_EQ(curves.size(), 1u);
  ASSERT_TRUE(d->MakeField(curves[0], TV_EL_TEXT_FIELD, 0, 16, "ab", 50, 150, 50, 70));
  ASSERT_EQ(d->Down(100, 60), 0) << b.host.err;
  ASSERT_EQ(d->Up(), 0);
  ASSERT_GE(Inst()->editingField, 0);
  const int64_t frames = d->Frames();
  for (uint16_t key : {uint16_t('x'), uint16_t('g'), uint16_t('1'), uint16_t(TV_KEY_BACKSPACE)}) ASSERT_EQ(Key(key), 0);
  EXPECT_EQ(d->EditedText(), "xg") << "the selected text was replaced, then one character erased";
  EXPECT_EQ(d->Var("got"), 0) << "the keydown handler did not run";
  EXPECT_EQ(GridLevel() & 0x20000, 0) << "nor did the shortcut";
  EXPECT_EQ(d->Frames(), frames);
  // Return commits the field; the next key is the document's again.
  ASSERT_EQ(Key(TV_KEY_RETURN), 0) << b.host.err;
  EXPECT_EQ(Inst()->editingField, -1);
  EXPECT_EQ(d->Var("v"), 1);
  ASSERT_EQ(Key('x'), 0);
  EXPECT_EQ(d->Var("got"), 1);
}

// Records are read within the selected language.
TEST_F(KeyTest, HandlersFollowTheSelectedLanguage) {
  Load("variable got\n"
       "init got = 0\n"
       "keydown \"a\" got = 1\n"
       "beginlanguage \"English;en\"\n"
       "keydown \"a\" got = 2\n"
       "keydown \"b\" got = 3\n"
       "keydown got = 20\n"
       "endlanguage\n"
       "beginlanguage \"Deutsch;de\"\n"
       "keydown \"c\" got = 4\n"
       "endlanguage\n"
       "figure \"F\"\n"
       "draw plot(1:10, 1:10)\n");
  struct Case {
    int language;  // -1 none, else the index of the language record
    uint16_t key;
    int code;
    double got;
  };
  const Case cases[] = {
      {-1, 'a', 0, 1},  {-1, 'b', TV_ERR_UNDEF_ELEMENT, 1},
      {0, 'a', 0, 1},   {0, 'b', 0, 3},   {0, 'c', 0, 20},  // the common record for "a" comes first
      {1, 'c', 0, 4},   {1, 'b', TV_ERR_UNDEF_ELEMENT, 4},
  };
  for (const Case& k : cases) {
    int64_t pos = -1;
    for (int i = 0; i <= k.language; ++i) ASSERT_EQ(TVGetNextLibElement(b.tv, id, &pos, TV_REC_BEGINLANGUAGE), 0);
    Inst()->language = k.language < 0 ? TV_NO_LANGUAGE : pos;
    ASSERT_EQ(Key(k.key), k.code) << k.language << " " << char(k.key);
    EXPECT_EQ(d->Var("got"), k.got) << k.language << " " << char(k.key);
  }
}

// --- Shortcuts ------------------------------------------------------------------------------------------------

// Three named figures, then a "header" record that ends the figure list, and one more figure after it.
const char* kFigures =
    "variable s\n"
    "figure \"A\"\n"
    "draw plot(1:10, 1:10)\n"
    "figure \"B\"\n"
    "draw plot(1:10, 2:11)\n"
    "figure \"C\"\n"
    "draw plot(1:10, 3:12)\n"
    "header \"More\"\n"
    "figure \"D\"\n"
    "draw plot(1:10, 4:13)\n";

int64_t FigureOffset(TV_struct* c, int64_t id, int k) {
  int64_t pos = -1;
  for (int i = 0; i <= k; ++i) EXPECT_EQ(TVGetNextLibElement(c, id, &pos, TV_REC_FIGURE), 0);
  return pos;
}

TEST_F(KeyTest, PlusAndMinusStepThroughTheNamedFigures) {
  Load(kFigures);
  ASSERT_EQ(Figure(), "A");
  struct Step {
    uint16_t key;
    const char* figure;
  };
  const Step steps[] = {
      {'+', "B"}, {'+', "C"}, {'+', "A"},  // wraps to the first; D is past the header record
      {'-', "C"},                          // from the first to the last
      {'-', "B"}, {'-', "A"},
      {TV_KEY_BACKSPACE, ""}, {'+', "A"},  // a subplot without figure gets the first
      {127, ""}, {'-', "C"},               // or, going back, the last
  };
  for (const Step& s : steps) {
    const int64_t frames = d->Frames();
    ASSERT_EQ(Key(s.key), 0) << s.key;
    EXPECT_EQ(Figure(), s.figure) << s.key;
    if (s.key == '+' || s.key == '-') {
      EXPECT_EQ(d->Frames(), frames) << "no undo frame, " << s.key;
      EXPECT_TRUE(d->Scale()->valid) << "rebuilt, " << s.key;
    }
  }
  // A figure that is not in the list: nothing happens.
  ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, 0, FigureOffset(b.tv, id, 3), false), 0);
  ASSERT_EQ(Figure(), "D");
  EXPECT_EQ(Key('+'), 0);
  EXPECT_EQ(Key('-'), 0);
  EXPECT_EQ(Figure(), "D");
}

TEST_F(KeyTest, PlusAndMinusNeedExactlyOneMeantSubplot) {
  Load(kFigures);
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 2, 2), 0);
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0);
  const std::string before[4] = {Figure(0), Figure(1), Figure(2), Figure(3)};
  struct Case {
    int64_t selection;
    int64_t changed;  // the subplot that changes, -1 none
    const char* figure;
  };
  const Case cases[] = {{0, -1, ""}, {0x3, -1, ""}, {0x8, 3, "A"}};
  for (const Case& k : cases) {
    Inst()->selection = k.selection;
    ASSERT_EQ(Key('+'), 0);
    for (int64_t i = 0; i < 4; ++i)
      EXPECT_EQ(Figure(i), i == k.changed ? k.figure : before[i]) << k.selection << " " << i;
  }
}

TEST_F(KeyTest, ToolAndGridShortcuts) {
  Load(kFigures);
  for (uint16_t key = '1'; key <= '5'; ++key) {
    ASSERT_EQ(Key(key), 0);
    EXPECT_EQ(TV_GetAction(b.tv), key - '0');
  }
  struct Grid {
    int64_t rows, cols;
    uint16_t key;
    int64_t rowsAfter, colsAfter;
  };
  const Grid grids[] = {
      {1, 4, 'm', 1, 4}, {1, 4, 'n', 1, 3}, {1, 1, 'n', 1, 1}, {1, 1, 'm', 1, 2},
      {1, 1, 'k', 2, 1}, {4, 2, 'k', 4, 2}, {2, 2, 'j', 1, 2}, {1, 3, 'j', 1, 3},
  };
  for (const Grid& g : grids) {
    ASSERT_EQ(TVSetSubPlotArray(b.tv, id, g.rows, g.cols), 0);
    const int64_t frames = d->Frames();
    ASSERT_EQ(Key(g.key), 0) << g.key;
    EXPECT_EQ(Inst()->rows, g.rowsAfter) << g.rows << "x" << g.cols << " " << char(g.key);
    EXPECT_EQ(Inst()->cols, g.colsAfter) << g.rows << "x" << g.cols << " " << char(g.key);
    EXPECT_EQ(d->Frames(), frames + 1);
    EXPECT_EQ(d->FrameReason(), TV_UNDO_SELECT);
  }
}

TEST_F(KeyTest, GridLevelScaleOptionLockAndUndoShortcuts) {
  Load(kFigures);
  const int64_t initial = GridLevel();
  ASSERT_NE(initial, 0x20000);
  // Grid levels: each press opens a frame (4) and asks only for a redraw.
  struct Level {
    uint16_t key;
    int64_t level;
  };
  const Level levels[] = {{'g', 0x20000}, {'g', 0x10000}, {'G', 0x40000}, {'G', 0x10000}, {'g', 0x20000}};
  for (const Level& l : levels) {
    const int64_t frames = d->Frames();
    Inst()->updateFlags = 0;
    ASSERT_EQ(Key(l.key), 0);
    EXPECT_EQ(GridLevel(), l.level) << char(l.key);
    EXPECT_EQ(d->Frames(), frames + 1);
    EXPECT_EQ(d->FrameReason(), TV_UNDO_GRID);
    EXPECT_EQ(Inst()->updateFlags & (TV_UPDATE_REDRAW | TV_UPDATE_REBUILD), TV_UPDATE_REDRAW);
  }
  // Undo and redo, by either key.
  const std::pair<uint16_t, int64_t> history[] = {{'z', 0x10000}, {'9', 0x40000}, {'Z', 0x10000}, {'0', 0x20000}};
  for (const auto& [key, level] : history) {
    ASSERT_EQ(Key(key), 0);
    EXPECT_EQ(GridLevel(), level) << char(key);
  }

  // Scale options change only what the scale lets the user change.
  struct Option {
    int64_t changeable;
    uint16_t key;
    int64_t kind;  // the logarithmic bits afterwards
  };
  const Option options[] = {
      {0, 'l', 0},        {0x13, 'l', 0x1},  {0x13, 'L', 0x3},  {0x13, 'd', 0x11},  // dB y replaces log y
      {0x13, 'L', 0x3},  // and back
      {0x13, 'l', 0x2},  {0x1, 'L', 0x2},   // log y is not changeable here
  };
  for (const Option& o : options) {
    d->Scale()->userKindMask = o.changeable;
    const int64_t frames = d->Frames();
    ASSERT_EQ(Key(o.key), 0);
    EXPECT_EQ(d->Scale()->kind & 0x1B, o.kind) << char(o.key) << " " << o.changeable;
    EXPECT_EQ(d->Frames(), frames + 1);
    EXPECT_EQ(d->FrameReason(), TV_UNDO_SCALE);
  }

  // The limit lock toggles. (A scale counts once its draw handler has set it up with the scale command.)
  TVSetScaleInited(d->Scale(), true);
  for (bool locked : {true, false, true}) {
    ASSERT_EQ(Key('o'), 0);
    EXPECT_EQ(TV_AreScalesLocked(b.tv, id, nullptr), locked);
    EXPECT_EQ(TVGetLockedState(d->Scale()), locked);
    EXPECT_EQ(d->FrameReason(), TV_UNDO_SCALE);
  }
}

TEST_F(KeyTest, ShortcutsOnSeveralSubplotsActOnTheSelection) {
  Load(kFigures);
  ASSERT_EQ(TVSetSubPlotArray(b.tv, id, 1, 3), 0);
  for (int k = 1; k <= 2; ++k) ASSERT_EQ(TVSetSubPlot(b.tv, id, 0, k, FigureOffset(b.tv, id, k), false), 0);
  ASSERT_EQ(TV_MakeSubPlots(&b.tv, id), 0);
  for (int64_t i = 0; i < 3; ++i) TVSetScaleInited(d->Scale(i), true);
  Inst()->selection = 0;
  const int64_t frames = d->Frames();
  const int64_t levels[3] = {GridLevel(0), GridLevel(1), GridLevel(2)};
  for (uint16_t key : {uint16_t('g'), uint16_t('o')}) ASSERT_EQ(Key(key), 0);
  EXPECT_EQ(d->Frames(), frames) << "nothing selected: no target, no frame";
  // Subplots 0 and 2 selected; 2 already shows the basic grid, so 'g' gives both the basic grid.
  Inst()->selection = 0x5;
  TVSetGridOptions(d->Scale(2), 0x20000, TV_OPT_GRID_LEVEL);
  ASSERT_EQ(Key('g'), 0);
  EXPECT_EQ(GridLevel(0), 0x20000);
  EXPECT_EQ(GridLevel(1), levels[1]);
  EXPECT_EQ(GridLevel(2), 0x20000);
  ASSERT_EQ(Key('g'), 0);
  EXPECT_EQ(GridLevel(0), 0x10000) << "now both share it: no grid";
  EXPECT_EQ(GridLevel(2), 0x10000);
  // Two of three locked: the combined state is unlocked and mixed; 'o' locks all.
  Inst()->selection = 0x7;
  for (int64_t i = 0; i < 3; ++i) ASSERT_TRUE(d->Scale(i)->valid) << i;
  TVLockScale(d->Scale(0));
  TVLockScale(d->Scale(1));
  bool differ = false;
  EXPECT_FALSE(TV_AreScalesLocked(b.tv, id, &differ));
  EXPECT_TRUE(differ);
  ASSERT_EQ(Key('o'), 0);
  for (int64_t i = 0; i < 3; ++i) EXPECT_TRUE(TVGetLockedState(d->Scale(i))) << i;
  EXPECT_TRUE(TV_AreScalesLocked(b.tv, id, &differ));
  EXPECT_FALSE(differ);
  // Delete removes the selected subplots' figures in a grid.
  Inst()->selection = 0x2;
  ASSERT_EQ(Key(127), 0);
  EXPECT_EQ(Figure(1), "");
  EXPECT_EQ(Figure(0), "A");
}

// --- Bad input -------------------------------------------------------------------------------------------------

TEST_F(KeyTest, KeysWithoutHandlerOrShortcutAreRefused) {
  Load(kFigures);
  for (uint16_t key : {uint16_t('q'), uint16_t('x'), uint16_t(' '), uint16_t(0), kF1, kUp, uint16_t(0xD800),
                       uint16_t(0xFFFF), uint16_t(TV_KEY_RETURN), uint16_t(TV_KEY_ESCAPE)}) {
    const int64_t frames = d->Frames();
    const std::string figure = Figure();
    EXPECT_EQ(Key(key), TV_ERR_UNDEF_ELEMENT) << key;
    EXPECT_EQ(TV_HandleKeyShortcut(&b.tv, id, key), TV_ERR_UNDEF_ELEMENT) << key;
    EXPECT_EQ(d->Frames(), frames) << key;
    EXPECT_EQ(Figure(), figure) << key;
  }
  EXPECT_STRNE(TV_GetErrorMsg(b.tv, TV_ERR_UNDEF_ELEMENT), "");
}

TEST_F(KeyTest, NoSuchInstanceOrNoDocument) {
  Load(kHandlers);
  // No instance with that id.
  for (int64_t other : {id + 1, int64_t(-1), int64_t(1) << 40}) {
    EXPECT_EQ(TV_Keydown(&b.tv, other, 'a'), TV_ERR_NONEXISTENT_INSTANCE) << other;
    EXPECT_EQ(TV_HandleKeyShortcut(&b.tv, other, 'g'), TV_ERR_NONEXISTENT_INSTANCE) << other;
  }
  // An instance without document records.
  int64_t bare = -1;
  ASSERT_EQ(TVNewInstance(b.tv, &bare), 0);
  EXPECT_EQ(TV_Keydown(&b.tv, bare, 'a'), TV_ERR_NONEXISTENT_INSTANCE);
  EXPECT_EQ(d->Var("got"), 0) << "the document's handler did not run for another instance";
}

}  // namespace
