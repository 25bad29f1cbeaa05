// Optimisation changes how a program runs, never what it does: generated statements of every kind, valid and
// failing, their value kept, shown or discarded, run at the top level, in a function, in a loop, in branches,
// uncaught, in a catch block, through eval and as a callback, at levels 0 and 4 (every other program with line
// markers, as documents run). The output, the message each place catches, the values the statement leaves, the
// last error, the report of the error that ends the run and both stacks after the run must agree. Within one
// level, a statement that shows nothing fails or runs alike wherever it stands, with one message.
// ZIA_AGREE_PROGRAMS=N runs N programs instead of the fixed count, ZIA_AGREE_SEED=S starts from another seed.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/zia_errors.h"
#include "engine/zia_frame.h"
#include "interp/full_engine.h"
#include "interp/generated_statements.h"

namespace {

using zia_test::Dump;
using zia_test::EnvNumber;
using zia_test::kHelpers;
using zia_test::kPrelude;
using zia_test::Statement;
using zia_test::StatementGenerator;

// The places a statement is put: each prints "<place>: <message or ok>" and then the values it may change.
constexpr const char* kPlaces[] = {"top", "function", "loop", "branch", "uncaught", "handler", "eval", "callback"};

std::string Caught(const std::string& body) {
  return "try\n" + body + "r_ = 'ok';\ncatch e_\nr_ = e_.message;\nend\n";
}

std::string Program(const Statement& st) {
  const std::string s = st.text + "\n", dump = Dump(st), pre = std::string(kPrelude) + "\n";
  std::string quoted;
  for (char ch : st.text) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
  std::string p;
  p += kHelpers;
  p += "function r_ = fa_()\n" + pre + Caught(s) + dump + "end\n";
  p += "function r_ = fl_()\n" + pre + Caught("for k_ = 1:1\n" + s + "end\n") + dump + "end\n";
  p += "function r_ = fb_()\n" + pre +
       Caught("if k > 0\nswitch k\ncase 1\nr_ = 1;\ncase 2\n" + s + "end\nelse\nr_ = 2;\nend\n") + dump + "end\n";
  p += "function fu_()\n" + pre + s + dump + "end\n";
  p += "function r_ = fh_()\n" + pre + "try\nerror('agree:first', 'first');\ncatch e0_\n" + Caught(s) + "end\n" +
       dump + "end\n";
  p += "function r_ = fe_()\n" + pre + Caught("eval('" + quoted + "');\n") + dump + "end\n";
  p += pre + Caught(s) + "fprintf('top: %s\\n', r_);\n" + dump + "if exist('ans'), disp(ans); end\n";
  p += "fprintf('function: %s\\n', fa_());\nfprintf('loop: %s\\n', fl_());\nfprintf('branch: %s\\n', fb_());\n";
  p += Caught("fu_();\n") + "fprintf('uncaught: %s\\n', r_);\n";
  p += "fprintf('handler: %s\\n', fh_());\nfprintf('eval: %s\\n', fe_());\n";
  p += "q_ = map(@(v) fa_(), {1});\nfprintf('callback: %s\\n', q_{1});\ndisp(lasterr());\n";
  // Last, the statement uncaught at the top level: the run ends with its error, its place and traceback.
  p += "fu_();\n";
  return p;
}

// One engine per level, kept from program to program: each program starts in a fresh base workspace.
struct LevelEngine {
  ZIATestEngine e{1 << 22};
  ZIAContext* ctx = e.ctx();
  ZIATestHost host;
  bool ready = false;

  explicit LevelEngine(int64_t level) {
    ZIAInstallLibraries();
    if (ZIA_AddExtensionFunctions(ctx, _xf, true) || host.Install(ctx)) return;
    ZIA_CreateBaseWorkspace(ctx);
    ZIA_SetOptimizationLevel(ctx, level, false);
    ready = true;
  }

  struct Outcome {
    std::string shown;
    bool clean;  // the stacks hold what they held before the program, and its variables
  };

  Outcome Run(const std::string& text, bool lineMarkers) {
    ZIA_CleanStack(ctx, 0);
    ZIA_CreateBaseWorkspace(ctx);
    ZIA_DebuggingInfo(ctx, lineMarkers);
    const int64_t base = ctx->currentFrame;
    host.out.clear();
    host.err.clear();
    const int64_t dataBefore = ctx->dataUsed;
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
    if (code != ZIA_OK) {
      host.out += "[" + std::to_string(code) + "]\n";
      ZIA_DisplayErrorMessageWithContext(ctx, code);
      ZIA_CleanStack(ctx, 0);  // as a host does after an uncaught error
    }
    // Nothing but the base workspace's frame and its slots stays on the stacks.
    const int64_t frame = ctx->currentFrame;
    const bool clean = frame == base && ctx->descUsed == frame + ZIAFrameFixedWords(ZIAFrameAt(ctx, frame)) &&
                       ctx->dataUsed == dataBefore;
    return {host.out + host.err, clean};
  }
};

// The message each place reports, from the lines "<place>: <message>".
std::vector<std::string> PlaceMessages(const std::string& shown) {
  std::vector<std::string> messages;
  for (const char* place : kPlaces) {
    const std::string tag = "\n" + std::string(place) + ": ";
    const size_t at = ("\n" + shown).find(tag);
    if (at == std::string::npos) return {};
    const size_t from = at + tag.size() - 1, end = shown.find('\n', from);
    messages.push_back(shown.substr(from, end - from));
  }
  return messages;
}

// Inside a function the interpreter names any variable without a value an input argument.
bool SameFault(const Statement& st, const std::string& inPlace, const std::string& atTop) {
  if (st.toAns && atTop == "Invalid assignment of multiple values") return true;
  const std::string input = "Undefined input argument ", variable = "Undefined variable ";
  if (inPlace.rfind(input, 0) == 0 && atTop.rfind(variable, 0) == 0)
    return inPlace.substr(input.size()) == atTop.substr(variable.size());
  return inPlace == atTop;
}

TEST(LevelsAgree, GeneratedStatementsDoTheSameAtLevelsZeroAndFourAndInEveryPlace) {
  const int64_t count = EnvNumber("ZIA_AGREE_PROGRAMS", 2000);
  StatementGenerator gen(uint64_t(EnvNumber("ZIA_AGREE_SEED", 206)));
  LevelEngine plain(0), optimised(4);
  ASSERT_TRUE(plain.ready && optimised.ready);
  int64_t differing = 0, failing = 0, running = 0, misplaced = 0;
  for (int64_t i = 0; i < count && differing + misplaced < 8; ++i) {
    const Statement st = gen.Next();
    const std::string program = Program(st);
    const LevelEngine::Outcome a = plain.Run(program, i % 2 == 0), b = optimised.Run(program, i % 2 == 0);
    if (a.shown != b.shown || !a.clean || !b.clean) {
      ++differing;
      ADD_FAILURE() << "statement " << i << ": " << st.text << "\n--- level 0" << (a.clean ? "" : " (stacks left)")
                    << ":\n" << a.shown << "--- level 4" << (b.clean ? "" : " (stacks left)") << ":\n" << b.shown;
      continue;
    }
    const std::vector<std::string> messages = PlaceMessages(a.shown);
    if (messages.empty()) continue;  // refused by the compiler, at both levels alike
    (messages[0] == "ok" ? running : failing) += 1;
    if (st.shows) continue;
    for (size_t p = 1; p < messages.size(); ++p) {
      if (SameFault(st, messages[p], messages[0])) continue;
      ++misplaced;
      ADD_FAILURE() << "statement " << i << ": " << st.text << "\n" << kPlaces[0] << ": " << messages[0] << "\n"
                    << kPlaces[p] << ": " << messages[p];
      break;
    }
  }
  // The corpus holds both outcomes in good number.
  if (EnvNumber("ZIA_AGREE_PROGRAMS", 0) == 0) {
    EXPECT_GT(failing, count / 5);
    EXPECT_GT(running, count / 5);
  }
}

}  // namespace
