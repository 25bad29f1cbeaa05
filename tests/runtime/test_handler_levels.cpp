// Handlers do the same at optimisation levels 0 and 4: one runtime per level loads, one after another, documents
// whose single handler of each kind (init, make, draw, mouse, menu and its condition, key, watch, idle, terminate)
// either calls a function that runs a generated statement or is itself a generated expression over the
// document's variables. The output, the error texts, the event's codes and the document variables the handler
// leaves must agree, and the engine's stacks must be as they were before each document.
// ZIA_AGREE_HANDLERS=N runs N documents instead of the fixed count, ZIA_AGREE_SEED=S starts from another seed.
#include <memory>
#include <string>

#include "engine/zia_context.h"
#include "engine/zia_stream.h"
#include "interp/generated_statements.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_idle.h"
#include "runtime/tv_keys.h"
#include "runtime/tv_menus.h"
#include "runtime/tv_mouse_press.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"
#include "textio/zia_display.h"
#include "support/mouse_driver.h"

namespace {

using zia_test::Dump;
using zia_test::EnvNumber;
using zia_test::Statement;
using zia_test::StatementGenerator;

enum Kind { kInit, kMake, kDraw, kMouse, kMouseUp, kMenu, kCondition, kKey, kWatch, kIdle, kTerminate, kKinds };
constexpr const char* kKindNames[] = {"init",    "make",  "draw", "mousedown", "mouseup", "menu", "menu condition",
                                     "keydown", "watch", "idle", "terminate"};

// The variables of the statement prelude, which the document declares and sets from its first init handler.
constexpr const char* kPreludeVars = "x, m, z, i8, sg, b, s, e, c, cs, ce, L, t, ta, h, g, k";

// A document with one handler of the kind. With a statement it calls st_, which runs the statement in a
// function and shows what it set; without one the handler is the expression itself.
std::string Document(Kind kind, const Statement* st, const std::string& expr) {
  const std::string out = st ? "w_ = " : "y_ = ", call = st ? "st_()" : expr;
  std::string d = "variable " + std::string(kPreludeVars) + ", u, y_, z_, w_, v_\n";
  d += "init [" + std::string(kPreludeVars) + "] = pre_()\n";
  if (kind == kInit) d += "init " + out + call + "\n";
  if (kind == kMake) d += "make " + out + call + "\ninit disp(" + (st ? "w_" : "y_") + ")\n";
  if (kind == kMenu) d += "menu \"Run\" " + out + call + "\n";
  if (kind == kCondition) d += "menu \"Run\" _enable(" + call + ") v_ = 1\n";
  if (kind == kWatch) d += "menu \"Run\" v_ = 1\nwatch {v_} " + out + call + "\n";
  if (kind == kIdle) d += "idle " + call + "\n";
  if (kind == kTerminate) d += "terminate " + call + "\n";
  d += "figure \"F\"\n";
  d += kind == kDraw ? "draw " + call + "\n" : "draw scale([0 1 0 1])\n";
  if (kind == kMouse) d += "mousedown " + out + call + "\n";
  if (kind == kMouseUp) d += "mouseup " + out + call + "\n";
  if (kind == kKey) d += "keydown \"a\" " + out + call + "\n";
  d += "functions {@\n" + std::string(zia_test::kHelpers);
  d += "function [" + std::string(kPreludeVars) + "] = pre_()\n" + zia_test::kPrelude + "\nend\n";
  if (st) d += "function w_ = st_()\n" + std::string(zia_test::kPrelude) + "\n" + st->text + "\n" + Dump(*st) +
               "w_ = 'done';\nend\n";
  return d + "@}\n";
}

// One runtime compiling documents at one level, with the mouse driver's clocks and drawing host.
struct LevelRuntime {
  TVTestBlock b;
  std::unique_ptr<TVMouseDriver> d;
  bool ready = false;

  explicit LevelRuntime(int64_t level) {
    if (b.Start(16 << 20)) return;
    d = std::make_unique<TVMouseDriver>(&b.tv);
    if (d->Install()) return;
    TV_SetOptimizationLevel(b.tv, level, false);
    ready = true;
  }

  // "name: " and the document variable as disp shows it, or "undefined".
  std::string Show(int64_t id, const char* name) {
    int64_t varId = -1;
    NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)), name, -1, &varId);
    const auto* store = reinterpret_cast<TVVariableMgr*>(TVRegionStart(b.tv, TV_REGION_VARS));
    if (varId < 0 || !TVV_IsVariableDefined(store, id, 0, varId)) return std::string(name) + ": undefined\n";
    ZIAContext* e = b.engine();
    std::string text(1 << 16, '\0');
    int64_t length = 0;
    int code = ZIA_SetStringOutput(e, text.data(), int64_t(text.size()), &length);
    if (code == 0) {
      code = TVPushTVVar(b.tv, id, 0, varId);
      // A value that does not display stays on the stack.
      if (code == 0 && (code = ZIA_WriteObject(e, 6)) != 0) ZIA_RemoveObjects(e, 0, 1);
    }
    ZIA_SetStringOutput(e, nullptr, 0, nullptr);
    return std::string(name) + ": [" + std::to_string(code) + "]\n" + text.substr(0, size_t(length));
  }

  struct Outcome {
    std::string shown;
    bool loaded;
    bool clean;  // the engine's stacks, the records and the instances are as before the document
  };

  // Loads the document, runs its handler through the event of its kind, reads the variables and closes it.
  Outcome Run(const std::string& text, Kind kind) {
    ZIAContext* e = b.engine();
    const int64_t desc = e->descUsed, data = e->dataUsed, records = b.tv->libUsed;
    b.host.out.clear();
    b.host.err.clear();
    std::string log;
    const auto step = [&](const char* what, int code) {
      log += std::string(what) + " " + std::to_string(code) + "\n" + b.host.out + b.host.err;
      b.host.out.clear();
      b.host.err.clear();
      return code;
    };
    int64_t id = -1;
    const bool loaded = step("load", b.Load(text.c_str(), &id, "levels.tv")) == 0;
    if (loaded && step("reset", TV_ResetTVFile(&b.tv, id)) == 0) {
      const int drawn = step("draw", d->Start(id));
      if ((kind == kMouse || kind == kMouseUp) && drawn == 0) {
        double px = 0, py = 0;
        d->Pixel(0.5, 0.5, &px, &py);
        step("down", d->Down(px, py));
        step("up", d->Up());
      }
      if (kind == kKey) step("key", TV_Keydown(&b.tv, id, 'a'));
      if (kind == kMenu || kind == kCondition || kind == kWatch) {
        int64_t it = -1, n = 0;
        const char* title = nullptr;
        step("entry", TV_GetNextEntry(b.tv, id, TV_ENTRIES_MENU, &it, &title, &n, nullptr, nullptr));
        if (kind == kCondition) step("flags", TV_GetMenuEntryFlags(&b.tv, id, it, 1, nullptr, 0));
        step("menu", TV_ExecMenuCmd(&b.tv, id, it));
      }
      if (kind == kIdle) {
        d->Advance(100);
        step("idle", TV_Idle(&b.tv, id));
      }
      for (const char* name : {"y_", "z_", "w_", "u", "v_"}) log += Show(id, name);
    }
    if (loaded) step("close", TV_TerminateTVFile(&b.tv, id));
    e = b.engine();
    return {log, loaded,
            e->descUsed == desc && e->dataUsed == data && b.tv->libUsed == records && b.tv->instanceCount == 0};
  }
};

TEST(HandlerLevels, GeneratedHandlersDoTheSameAtLevelsZeroAndFour) {
  const int64_t count = EnvNumber("ZIA_AGREE_HANDLERS", 400);
  StatementGenerator gen(uint64_t(EnvNumber("ZIA_AGREE_SEED", 206)) + 1);
  LevelRuntime plain(0), optimised(4);
  ASSERT_TRUE(plain.ready && optimised.ready);
  ASSERT_EQ(plain.b.engine()->optimizationLevel, 0);
  ASSERT_EQ(optimised.b.engine()->optimizationLevel, 4);
  int64_t differing = 0, failing = 0, loaded = 0;
  for (int64_t i = 0; i < count && differing < 8; ++i) {
    const Kind kind = Kind(i % kKinds);
    const bool withStatement = (i / kKinds) % 2 == 0;
    const Statement st = gen.Next();
    const std::string expr = gen.Expression(1 + int(i % 2));
    const std::string doc = Document(kind, withStatement ? &st : nullptr, expr);
    const LevelRuntime::Outcome a = plain.Run(doc, kind), b = optimised.Run(doc, kind);
    loaded += a.loaded;
    if (a.shown.find(" handler (") != std::string::npos) ++failing;
    if (a.shown == b.shown && a.clean && b.clean) continue;
    ++differing;
    ADD_FAILURE() << "document " << i << " (" << kKindNames[kind] << "):\n" << doc << "--- level 0"
                  << (a.clean ? "" : " (stacks left)") << ":\n" << a.shown << "--- level 4"
                  << (b.clean ? "" : " (stacks left)") << ":\n" << b.shown;
  }
  // Both runtimes kept their levels through every load.
  EXPECT_EQ(plain.b.engine()->optimizationLevel, 0);
  EXPECT_EQ(optimised.b.engine()->optimizationLevel, 4);
  // Most documents load, and their handlers both fail and run in good number.
  if (EnvNumber("ZIA_AGREE_HANDLERS", 0) == 0) {
    EXPECT_GT(loaded, count * 4 / 5);
    EXPECT_GT(failing, count / 5);
    EXPECT_LT(failing, count * 4 / 5);
  }
}

}  // namespace
