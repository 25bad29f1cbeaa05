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

namespace {

// Values of every kind; u and the targets are names without a value until a statement gives them one.
constexpr const char* kPrelude =
    "x = [1 2 3]; m = [1 2; 3 4]; z = [1+2i, 3]; i8 = int8([1 2]); sg = single(2.5); b = [true false]; "
    "s = 'ab'; e = []; c = {1, 'x'}; cs = {1, 2; 3, 4}; ce = {}; L = num2list(1:3); t = struct('b', 5); "
    "ta = [t, t]; h = @sin; g = @(v) v + 1; k = 2; if k > 5, u = 1; y_ = 1; z_ = 1; end";

struct Statement {
  std::string text;     // one line
  std::string changed;  // the variable an indexed assignment changes, else empty
  bool shows = false;   // displays a value: the places may differ in what they show, not in how they end
  bool toAns = false;   // a value discarded: at the top level ans takes it, and refuses a sequence of several
};

class StatementGenerator {
 public:
  explicit StatementGenerator(uint64_t seed) : rng_(seed) {}

  Statement Next() {
    Statement st;
    const int depth = Pick(1, 2);
    switch (Pick(0, 19)) {
      case 0: case 1: case 2: st.text = Expr(depth) + ";", st.toAns = true; break;
      case 3: st.text = Expr(depth), st.shows = true; break;
      case 4: case 5: st.text = "y_ = " + Expr(depth) + ";"; break;
      case 6: st.text = "y_ = " + Expr(depth), st.shows = true; break;
      case 7:
        st.text = "[y_, z_] = " +
                  std::string(OneOf({"size(", "max(", "min(", "sort(", "find(", "deal(", "ismember(", "two_("})) +
                  Expr(depth - 1) + (Pick(0, 2) ? ")" : ", " + Expr(0) + ")") + ";";
        if (Pick(0, 3) == 0)
          st.text = "[y_, z_] = " +
                    std::string(OneOf({"c{:}", "L{:}", "cs{:, 1}", "ce{:}", "ta.b", "t.b", "c{1}", "x(1)", "h(1)"})) +
                    ";";
        break;
      case 8: case 9: {
        st.changed = OneOf({"x", "m", "c", "cs", "L", "t", "ta", "s", "i8", "e", "ce", "h", "u", "b", "z"});
        std::string target = st.changed;
        switch (Pick(0, 5)) {
          case 0: target += "(" + Index() + ")"; break;
          case 1: target += "(" + Index() + ", " + Index() + ")"; break;
          case 2: target += "{" + Index() + "}"; break;
          case 3: target += ".b"; break;
          case 4: target += "(" + Index() + ").b"; break;
          default: target += "{" + Index() + "}(" + Index() + ")"; break;
        }
        st.text = target + " = " + (Pick(0, 5) ? Expr(depth - 1) : "[]") + ";";
        break;
      }
      case 10: st.text = "if " + Expr(depth) + ", y_ = 1; else, y_ = 2; end"; break;
      case 11: st.text = "while " + Expr(depth) + ", y_ = 1; break; end"; break;
      case 12: st.text = "for y_ = " + Expr(depth) + (Pick(0, 1) ? ", z_ = y_; end" : ", end"); break;
      case 13:
        st.text = "switch " + Expr(depth) + ", case 1, y_ = 1; case {2, 'ab'}, y_ = 2; otherwise, y_ = 3; end";
        break;
      case 14:  // two statements: the first may go, the second may fail
        st.text = Expr(0) + "; " + Expr(depth) + ";", st.toAns = true;
        break;
      case 15:  // constant conditions and loops over constant ranges: levels 1 and 3 rewrite them
        st.text = std::string(OneOf({"if 0, ", "if 1, ", "while 0, ", "if false, ", "if true, "})) + Expr(depth) +
                  "; end";
        st.toAns = true;
        break;
      case 16:
        st.text = std::string(OneOf({"error(", "assert(", "disp(", "fprintf('%d\\n', ", "isempty("})) +
                  Expr(depth - 1) + ");";
        break;
      case 17:  // scalar arithmetic, calls and loops, which the interpreter runs on its fast paths
        st.text = std::string(OneOf({"y_ = k; while y_ < 5, y_ = y_ + one_(1); end; ", "y_ = one_(k) * 2 - 1; ",
                                     "for y_ = 1:3, z_ = one_(y_) / k; end; ", "y_ = k; y_ = y_ + 1; "})) +
                  "z_ = y_ " + OneOf({"+ ", "* ", "< ", "/ ", "== "}) + Expr(depth - 1) + ";";
        break;
      case 18: st.text = "y_ = " + std::string(OneOf({"k", "x(k)", "one_(k)", "k + 1"})) + "; " + Expr(depth) + ";";
        st.toAns = true;
        break;
      default:
        st.text = "for y_ = " + std::string(OneOf({"1:3", "1:0", "3:-1:1", "1:NaN", "0.5:2"})) + ", " +
                  Expr(depth) + "; end";
        st.toAns = true;
        break;
    }
    return st;
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <size_t N>
  const char* OneOf(const char* const (&items)[N]) { return items[Pick(0, int(N) - 1)]; }

  const char* Var() {
    return OneOf({"x", "m", "z", "i8", "sg", "b", "s", "e", "c", "cs", "ce", "L", "t", "ta", "h", "g", "k", "u"});
  }
  const char* Literal() {
    return OneOf({"0", "1", "2", "3", "99", "-1", "0.5", "NaN", "Inf", "'ab'", "''", "[]", "{}", "true", "[1 0]",
                  "1:3", "int8(5)", "2i", "sin(0.5)", "-(2)", "{1}", "[1; 2]", "int8(300)", "uint8(-3)", "sqrt(-1)",
                  "2*i", "-0", "abs(-3)", "sign(-2.5)", "exp(1)", "+1", "false", "pi", "eps", "i"});
  }
  std::string Index() {
    return OneOf({"1", "2", "0", "99", "end", "end+1", ":", "[1 0]", "true", "'a'", "1.5", "-1", "{1}", "k",
                  "1:2", "[]", "[true false]", "2:end", "x"});
  }
  std::string Indices() {
    switch (Pick(0, 5)) {
      case 0: return Index() + ", " + Index();
      case 1: return Index() + ", " + Index() + ", " + Index();
      default: return Index();
    }
  }
  std::string Operand() { return Pick(0, 2) ? Var() : Literal(); }

  std::string Expr(int depth) {
    if (depth <= 0) return Operand();
    const std::string v = Var();
    switch (Pick(0, 14)) {
      case 0: return std::string(OneOf({"+", "-", "~"})) + Expr(depth - 1);
      case 1: return Expr(depth - 1) + OneOf({"'", ".'"});
      case 2:
        return Expr(depth - 1) + OneOf({" + ", " - ", " * ", " .* ", " / ", " ./ ", " \\ ", " ^ ", " .^ ", " == ",
                                        " ~= ", " < ", " >= ", " & ", " | ", " && ", " || ", ":"}) +
               Expr(depth - 1);
      case 3:
        return std::string(OneOf({"exp", "sqrt", "abs", "sin", "floor", "nnz", "numel", "size", "rot90", "fliplr",
                                  "sum", "prod", "isempty", "class", "double", "int8", "char", "any", "all",
                                  "transpose", "not", "length", "ndims", "upper", "num2list", "real", "cumsum",
                                  "sort", "unique", "diag", "max", "mean", "det", "inv", "trace", "fieldnames",
                                  "struct2cell", "cell2mat", "isnumeric", "logical", "single", "uint8", "sign",
                                  "round", "isnan", "find", "squeeze", "numel", "iscell", "islist"})) +
               "(" + Expr(depth - 1) + ")";
      case 4:
        return std::string(OneOf({"max", "min", "mod", "rem", "isequal", "strcmp", "repmat", "reshape", "zeros",
                                  "ones", "horzcat", "vertcat", "getfield", "isfield", "atan2", "power", "kron",
                                  "setdiff", "ismember", "union", "cat", "plus", "times", "eq", "and"})) +
               "(" + Expr(depth - 1) + ", " + Expr(depth - 1) + ")";
      case 5: return v + "(" + Indices() + ")";
      case 6: return v + "{" + Indices() + "}";
      case 7: return v + OneOf({"(", "{"}) + Index() + ")(" + Index() + ")";
      case 8: return v + OneOf({".b", ".(s)", ".('b')", ".nofield"});
      case 9: return v + "(" + Index() + ").b";
      case 10:
        return OneOf({"[", "{"}) + Expr(depth - 1) + OneOf({", ", "; "}) + Expr(depth - 1) + (Pick(0, 1) ? "]" : "}");
      case 11: return std::string("[") + OneOf({"c", "ce", "cs", "L", "x", "ta"}) + "{:}]";
      case 12:
        return std::string(OneOf({"h(", "g(", "feval(h, ", "feval('sin', ", "one_(", "x(", "cellfun(h, "})) +
               Expr(depth - 1) + ")";
      case 13: return std::string(OneOf({"one_", "nout_", "noset_", "two_"})) + "(" + Expr(depth - 1) + ")";
      default: return Operand();
    }
  }

  std::mt19937_64 rng_;
};

// The places a statement is put: each prints "<place>: <message or ok>" and then the values it may change.
constexpr const char* kPlaces[] = {"top", "function", "loop", "branch", "uncaught", "handler", "eval", "callback"};

std::string Dump(const Statement& st) {
  std::string d;
  for (const std::string& name : {std::string("y_"), std::string("z_"), st.changed}) {
    if (name.empty()) continue;
    d += "if exist('" + name + "'), fprintf('" + name + ": %s\\n', class(" + name + ")); disp(" + name + "); end\n";
  }
  return d;
}

std::string Caught(const std::string& body) {
  return "try\n" + body + "r_ = 'ok';\ncatch e_\nr_ = e_.message;\nend\n";
}

std::string Program(const Statement& st) {
  const std::string s = st.text + "\n", dump = Dump(st), pre = std::string(kPrelude) + "\n";
  std::string quoted;
  for (char ch : st.text) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
  std::string p;
  p += "function r = one_(v)\nr = v;\nend\nfunction nout_(v)\nend\nfunction r = noset_(v)\nend\n";
  p += "function [r, q] = two_(v)\nr = v; q = 2;\nend\n";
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

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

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
