// Random programs of small functions with real scalar inputs, called from a loop, run with the fast calls
// (calls and returns inside scalar runs, in virtual frames) and with them switched off (ZIAFastCallsOff, the
// general path): the same output and error, the same abort-poll stop, the same slices, and for some programs
// the same ends of every injected failure. Fixed seeds; ZIA_CALL_FUZZ_PROGRAMS=N runs N programs,
// ZIA_CALL_FUZZ_WALKS=W walks the failures of W programs and ZIA_CALL_FUZZ_SEED=S starts from another seed,
// for longer runs on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/zia.h"
#include "engine/zia_base.h"
#include "engine/zia_interp_internal.h"
#include "engine/zia_restore_check.h"
#include "support/engine_fixture.h"
#include "support/test_host.h"

namespace {

// The build's own checks make the sanitizer build several times slower: it runs fewer programs.
#ifdef NDEBUG
constexpr int64_t kPrograms = 400;
constexpr int64_t kFaultWalks = 10;
#else
constexpr int64_t kPrograms = 200;
constexpr int64_t kFaultWalks = 6;
#endif

// A generated program: its functions (one command line), the driver that calls them in a loop of `loops`
// passes, on the command line or in the function drive(n) with its variables global, and the command that
// prints the driver's variables afterwards.
struct CallProgram {
  std::string functions, driverHead, driverBody, check;
  int64_t level = 1;      // the compiler's optimisation level
  bool lines = false;     // with line markers
  bool inDrive = false;   // the loop runs in drive(n)
  std::string Driver(int64_t loops) const {
    if (inDrive) return "global G s1 s2 s3 q\ndrive(" + std::to_string(loops) + ")\n";
    return driverHead + "for i = 1:" + std::to_string(loops) + "\n" + driverBody + "end\n";
  }
};

// Functions f1 .. fn. A function whose first input is named has a depth counter d there: every call of it
// from a function passes d - 1 under `if d > 0`, and only the driver passes a small constant. A function
// without one calls only later functions without one. So every chain of calls ends.
class CallProgramGenerator {
 public:
  explicit CallProgramGenerator(uint64_t seed) : rng_(seed) {}

  CallProgram Next() {
    fns_.assign(size_t(Pick(2, 5)), Fn{});
    for (Fn& f : fns_) {
      f.nIn = Pick(0, 3);
      f.nOut = Pick(0, 2);
      for (int k = 0; k < f.nIn; ++k) f.ignored[k] = Pick(0, 4) == 0;
      f.minIn = Pick(0, 1) ? f.nIn : f.HasDepth() ? 1 : 0;
    }
    CallProgram p;
    p.level = Pick(0, 4);
    p.lines = Pick(0, 1);
    for (size_t i = 0; i < fns_.size(); ++i) p.functions += Function(int(i));
    p.inDrive = Pick(0, 2) == 0;
    p.driverHead = std::string(p.inDrive ? "global G s1 s2 s3 q\n" : "global G\n") +
                   "G = 1; s1 = 1; s2 = 2; s3 = 0; q = zeros(1, 4);\n";
    const int n = Pick(1, 4);
    for (int k = 0; k < n; ++k) p.driverBody += DriverStatement();
    if (Pick(0, 2) == 0) Deep(&p);
    if (p.inDrive)
      p.functions += "function drive(n)\n" + p.driverHead + "for i = 1:n\n" + p.driverBody + "end\n";
    // The last pass's i, where the loop ran on the command line.
    p.check = std::string("global G s1 s2 s3 q\nfprintf('%.17g %.17g %.17g %.17g |', s1, s2, s3, G);\n") +
              (p.inDrive ? "" : "fprintf(' %d', i);\n") + "fprintf(' %.17g', q); disp('')";
    return p;
  }

 private:
  struct Fn {
    int nIn = 0, nOut = 0;
    int minIn = 0;  // inputs a call passes at least: the others take defaults under nargin
    bool ignored[3] = {};
    bool HasDepth() const { return nIn >= 1 && !ignored[0]; }
  };
  // What the body being written may read and write.
  struct Scope {
    int fn = -1;  // -1: the driver
    std::vector<std::string> read, write;
    int calls = 0, loops = 0;           // call sites and loops written so far
    int nesting = 0, loopCalls = 0;     // loops around the statement; call sites inside loops
    bool vector = false;                // q holds four reals
    bool computingIndex = false;        // an index of q is being written
    std::vector<std::string> counters;  // loop variables in scope, each 1 to 3
  };

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <size_t N>
  const char* OneOf(const char* const (&items)[N]) { return items[Pick(0, int(N) - 1)]; }
  template <typename T>
  const T& OneOf(const std::vector<T>& items) { return items[size_t(Pick(0, int(items.size()) - 1))]; }

  std::string Constant() { return OneOf({"0", "1", "2", "3", "5", "7", "0.5", "-1", "-2.5", "10"}); }

  // Functions the scope may call in an expression (a value: at least one output) or as a statement.
  std::vector<int> Callees(const Scope& s, bool needValue, bool depth) {
    std::vector<int> out;
    for (int j = 0; j < int(fns_.size()); ++j) {
      const Fn& f = fns_[size_t(j)];
      if (needValue && f.nOut == 0) continue;
      if (s.fn < 0) {
        out.push_back(j);
      } else if (depth ? f.HasDepth() : !f.HasDepth() && j > s.fn) {
        out.push_back(j);
      }
    }
    return out;
  }

  // At most three call sites a body, one of them inside loops: the calls a driver pass makes stay few.
  static bool CallAllowed(const Scope& s) { return s.calls < 3 && (s.nesting == 0 || s.loopCalls == 0); }

  std::string Call(Scope& s, int j, int level) {
    const Fn& f = fns_[size_t(j)];
    ++s.calls;
    s.loopCalls += s.nesting > 0;
    std::string text = "f" + std::to_string(j + 1) + "(";
    const int nIn = Pick(f.minIn, f.nIn);
    for (int k = 0; k < nIn; ++k) {
      if (k) text += ", ";
      if (k == 0 && f.HasDepth())
        text += s.fn < 0 ? OneOf({"0", "1", "2", "3"}) : "d - 1";
      else
        text += Argument(s, level - 1);
    }
    return text + ")";
  }

  // Mostly a real scalar; at times a value of another class or shape, which the fast call leaves to the general
  // one.
  std::string Argument(Scope& s, int level) {
    if (Pick(0, 14)) return Expr(s, level);
    switch (Pick(0, 3)) {
      case 0: return "int8(" + Expr(s, level) + ")";
      case 1: return "(" + Expr(s, level) + " > 2)";
      case 2: return Expr(s, level) + " + 1i";
      default: return "[" + Expr(s, level) + ", 1]";
    }
  }

  // An index of q: a loop variable (read and stored inside scalar runs), a constant or, below a statement's
  // top level, a computed one (whose own indices are not: the nesting stays bounded).
  std::string Index(Scope& s, bool computed) {
    if (!s.counters.empty() && Pick(0, 2)) return OneOf(s.counters);
    if (!computed || Pick(0, 1)) return OneOf({"1", "2", "3", "4"});
    s.computingIndex = true;
    const std::string index = "mod(floor(abs(" + Expr(s, 1) + ")), 4) + 1";
    s.computingIndex = false;
    return index;
  }

  std::string Leaf(Scope& s) {
    switch (Pick(0, 5)) {
      case 0: return Constant();
      case 1:
        if (s.fn >= 0) return OneOf({"nargin", "nargout"});
        return Constant();
      case 2:
        if (s.vector) return "q(" + Index(s, !s.computingIndex) + ")";
        [[fallthrough]];
      default: return OneOf(s.read);
    }
  }

  std::string Expr(Scope& s, int level) {
    if (level <= 0) return Leaf(s);
    switch (Pick(0, 9)) {
      case 0:
      case 1:
      case 2: return Expr(s, level - 1) + OneOf({" + ", " - ", " * ", " + "}) + Expr(s, level - 1);
      case 3: return "abs(" + Expr(s, level - 1) + ")";
      case 4: return "mod(" + Expr(s, level - 1) + ", " + OneOf({"2", "3", "7", "97"}) + ")";
      case 5: return "floor(" + Expr(s, level - 1) + " / 2)";
      case 6: return "(" + Expr(s, level - 1) + ")";
      case 7:
        if (CallAllowed(s)) {
          const std::vector<int> callees = Callees(s, true, false);
          if (!callees.empty()) return Call(s, OneOf(callees), level);
        }
        [[fallthrough]];
      default: return Leaf(s);
    }
  }

  // A stored value, mostly kept small.
  std::string Assign(const std::string& target, const std::string& value) {
    switch (Pick(0, 3)) {
      case 0: return target + " = " + value + ";\n";
      case 1: return target + " = floor(" + value + " / 3);\n";
      default: return target + " = mod(" + value + ", 97);\n";
    }
  }

  std::string Condition(Scope& s) {
    return Expr(s, 1) + OneOf({" < ", " <= ", " > ", " >= ", " == ", " ~= "}) + Expr(s, 1);
  }

  std::string Block(Scope& s, int level) {
    std::string text;
    const int n = Pick(1, 3);
    for (int k = 0; k < n; ++k) text += Statement(s, level);
    return text;
  }

  // A call whose outputs are assigned, dropped or used in an expression; empty where none may be made.
  std::string CallStatement(Scope& s) {
    const Fn* f = s.fn >= 0 ? &fns_[size_t(s.fn)] : nullptr;
    if (!CallAllowed(s)) return {};
    const bool depth = f && f->HasDepth() && Pick(0, 1);
    const std::vector<int> callees = Callees(s, false, depth);
    if (callees.empty()) return {};
    const int j = OneOf(callees);
    const Fn& g = fns_[size_t(j)];
    std::string text;
    if (g.nOut == 2 && Pick(0, 1)) {
      const std::string a = OneOf(s.write), b = OneOf(s.write);
      text = (a == b ? "[" + a + ", ~]" : "[" + a + ", " + b + "]") + " = " + Call(s, j, 1) + ";\n";
    } else if (g.nOut >= 1 && Pick(0, 2)) {
      text = Pick(0, 1) ? OneOf(s.write) + " = " + Call(s, j, 1) + ";\n"
                        : Assign(OneOf(s.write), OneOf(s.read) + " + " + Call(s, j, 1));
    } else if (g.nOut == 0 && Pick(0, 40) == 0) {
      text = OneOf(s.write) + " = " + Call(s, j, 1) + ";\n";  // fails: no output to assign
    } else {
      text = Call(s, j, 1) + ";\n";
    }
    return depth ? "if d > 0\n" + text + "end\n" : text;
  }

  // A loop's statements, its counter readable (1 to 3) and no other write of it.
  std::string LoopBody(Scope& s, const std::string& counter, int level) {
    s.read.push_back(counter);
    s.counters.push_back(counter);
    ++s.nesting;
    const std::string body = Block(s, level - 1);
    --s.nesting;
    s.counters.pop_back();
    s.read.pop_back();
    return body;
  }

  std::string Statement(Scope& s, int level) {
    const Fn* f = s.fn >= 0 ? &fns_[size_t(s.fn)] : nullptr;
    switch (Pick(0, 17)) {
      case 0:
        if (level > 0)
          return "if " + Condition(s) + "\n" + Block(s, level - 1) + "else\n" + Block(s, level - 1) + "end\n";
        break;
      case 1:
        if (level > 0) return "if " + Condition(s) + "\n" + Block(s, level - 1) + "end\n";
        break;
      case 2:
        if (level > 0 && s.loops < 2) {
          const std::string k = "k" + std::to_string(++s.loops);
          const std::string bound =
              Pick(0, 2) ? OneOf({"0", "1", "2", "3"}) : "mod(floor(abs(" + Expr(s, 1) + ")), 4)";
          return "for " + k + " = 1:" + bound + "\n" + LoopBody(s, k, level) + "end\n";
        }
        break;
      case 3:
        if (level > 0 && s.loops < 2) {
          const std::string w = "w" + std::to_string(++s.loops);
          return w + " = 0;\nwhile " + w + " < " + OneOf({"1", "2", "3"}) + "\n" + w + " = " + w + " + 1;\n" +
                 LoopBody(s, w, level) + "end\n";
        }
        break;
      case 4:
      case 5:
      case 11:
      case 12: {
        std::string call = CallStatement(s);
        if (!call.empty()) return call;
        break;
      }
      case 6:
        if (f && Pick(0, 3) == 0) return "fprintf('%g\\n', " + Expr(s, 1) + ");\n";
        break;
      case 7:
        if (std::count(s.read.begin(), s.read.end(), "G") && Pick(0, 2) == 0)
          return "G = mod(G + " + Expr(s, 1) + ", 1000);\n";
        break;
      case 8:
        if (Pick(0, 3) == 0) {
          const std::string t = OneOf(s.write);
          switch (Pick(0, 2)) {
            case 0:  // nv is a variable, and set only where t is large
              return "try\nif " + t + " > 50\nnv = 1;\nend\n" + t + " = nv + 1;\ncatch\n" + t + " = " + t +
                     " + 1;\nend\n";
            case 1: return "try\nerror('bad %g', " + t + ");\ncatch err\nfprintf('%s\\n', err.message);\nend\n";
            default: return "try\n" + Statement(s, level) + "catch\nend\n";
          }
        }
        break;
      case 9:
        if (Pick(0, 3) == 0)
          return "if " + OneOf(s.read) + " > " + OneOf({"3", "6", "20"}) + "\nerror('over %g', " + OneOf(s.read) +
                 ");\nend\n";
        break;
      case 10:
        if (f && Pick(0, 5) == 0) return "if " + Condition(s) + "\nreturn\nend\n";
        break;
      case 13:
        if (s.vector) return "q(" + Index(s, true) + ") = " + Expr(s, 2) + ";\n";
        break;
      case 14:
        if (f && Pick(0, 2) == 0) return "clear u\nu = " + Constant() + ";\n";
        break;
      default: break;
    }
    return Assign(OneOf(s.write), Expr(s, 2));
  }

  // A linear recursion as deep as the driver asks, past the fast calls' frame and slot limits, its frames with
  // or without extra locals; each level may call one of the other functions as well.
  void Deep(CallProgram* p) {
    Scope s;
    s.fn = int(fns_.size());  // calls none with a depth counter
    s.read = {"d", "a"};
    std::string text = "function y = deep(d, a)\n";
    static const int pads[] = {0, 0, 8, 20, 70};
    const int pad = pads[Pick(0, 4)];
    for (int k = 1; k <= pad; ++k) text += "v" + std::to_string(k) + " = a + " + std::to_string(k) + ";\n";
    std::string step = "1";
    std::vector<int> callees;
    for (int j = 0; j < int(fns_.size()); ++j)
      if (!fns_[size_t(j)].HasDepth() && fns_[size_t(j)].nOut > 0) callees.push_back(j);
    if (!callees.empty() && Pick(0, 1)) step = Call(s, OneOf(callees), 1);
    text += "if d > 0\ny = deep(d - 1, a + 1) + " + step + ";\nelse\ny = a" +
            (pad ? " + v" + std::to_string(pad) : "") + ";\nend\n";
    p->functions += text;
    // Deep frames of many slots make the heap's search for free blocks slow: those stay shallow.
    const std::string depth = pad > 20 ? OneOf({"2", "10"}) : OneOf({"5", "63", "64", "65", "70", "130"});
    p->driverBody += "s2 = mod(s2 + deep(" + depth + ", s1), 1000);\n";
  }

  std::string Function(int i) {
    const Fn& f = fns_[size_t(i)];
    static const char* const inputs[] = {"d", "a", "b"};
    static const char* const outputs[] = {"y", "z"};
    Scope s;
    s.fn = i;
    std::string head = "function ";
    if (f.nOut == 1) head += "y = ";
    if (f.nOut == 2) head += "[y, z] = ";
    head += "f" + std::to_string(i + 1) + "(";
    for (int k = 0; k < f.nIn; ++k) {
      if (k) head += ", ";
      head += f.ignored[k] ? "~" : inputs[k];
      if (!f.ignored[k]) s.read.push_back(inputs[k]);
      if (!f.ignored[k] && k > 0) s.write.push_back(inputs[k]);
    }
    head += ")\n";
    std::string body;
    for (int k = f.minIn; k < f.nIn; ++k)
      if (!f.ignored[k])
        body += "if nargin < " + std::to_string(k + 1) + "\n" + inputs[k] + " = " + Constant() + ";\nend\n";
    // Outputs and locals first stored in some order, the global declared among them; an output at times only
    // under a condition (its caller then fails where it is not set).
    std::vector<std::string> first = {"t", "u"};
    for (int k = 0; k < f.nOut; ++k) first.push_back(outputs[k]);
    const bool global = Pick(0, 2) == 0;
    if (global) first.push_back("global G");
    if (Pick(0, 2) == 0) first.push_back("q");
    std::shuffle(first.begin(), first.end(), rng_);
    for (const std::string& v : first) {
      if (v == "global G") {
        body += "global G\nG = G + 1;\n";  // the calls made so far
        s.read.push_back("G");
        s.write.push_back("G");
        continue;
      }
      if (v == "q") {
        body += "q = zeros(1, 4);\n";
        s.vector = true;
        continue;
      }
      const std::string store = v + " = " + (s.read.empty() || Pick(0, 2) == 0 ? Constant() : Expr(s, 1)) + ";\n";
      s.write.push_back(v);
      if ((v == "y" || v == "z") && !s.read.empty() && Pick(0, 19) == 0) {
        body += "if " + Condition(s) + "\n" + store + "end\n";
        continue;
      }
      body += store;
      s.read.push_back(v);
    }
    const int n = Pick(1, 4);
    for (int k = 0; k < n; ++k) body += Statement(s, 2);
    return head + body;
  }

  std::string DriverStatement() {
    Scope s;
    s.read = {"s1", "s2", "s3", "i", "G"};
    s.write = {"s1", "s2", "s3", "G"};
    s.vector = true;
    const std::string call = Pick(0, 3) ? CallStatement(s) : "";
    return call.empty() ? Statement(s, 1) : call;
  }

  std::mt19937_64 rng_;
  std::vector<Fn> fns_;
};

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

// How a run of a program went: in a fresh engine, the functions defined, the driver run to its end (or its
// halt, or its uncaught error), then the driver's variables printed.
struct Outcome {
  int code = ZIA_OK;
  int slices = 0, polls = 0;
  bool sound = false;          // share counts and stacks hold at the run's end (the frames of a stop kept)
  bool countdownLeft = false;  // the countdown still ran: no failure was injected
  int64_t reservations = 0;    // the countdown's steps taken
  std::string out, err, vars;
  int64_t descUsed = 0, dataUsed = 0;  // at the run's end, before the stack is cleaned
  auto Key() const { return std::tie(code, slices, out, err, vars, descUsed, dataUsed); }
};

enum class Mode { kPlain, kSlices, kFailure };

// failAt: the reservation that fails (kFailure), or the polls the abort test lets pass (kPlain, -1 none).
Outcome RunProgram(const CallProgram& p, int64_t loops, bool fastOff, Mode mode, int64_t failAt = -1) {
  static bool installed = (ZIA_Install(), true);
  (void)installed;
  ZIATestEngine e{1 << 21};
  ZIAContext* ctx = e.ctx();
  ZIATestHost host;
  Outcome o;
  auto command = [&](const std::string& text) {
    int code = ZIA_EvalCmdLineCommand(ctx, text.data(), int64_t(text.size()), true);
    while (code == ZIA_COME_BACK) code = ZIA_Execute(ctx, 0);
    return code;
  };
  if (ZIA_AddExtensionFunctions(ctx, _xf, true) || host.Install(ctx)) {
    o.code = -1;
    return o;
  }
  ZIA_CreateBaseWorkspace(ctx);
  ZIA_SetOptimizationLevel(ctx, p.level, false);
  ZIA_DebuggingInfo(ctx, p.lines);
  if (command(p.functions) != ZIA_OK) {
    o.code = -1;
    o.err = "functions: " + host.err;
    return o;
  }
  const std::string driver = p.Driver(loops);
  ZIAFastCallsOff = fastOff;
  if (mode == Mode::kPlain) host.abortAfterPolls = int(failAt);
  o.code = ZIA_EvalCmdLineCommand(ctx, driver.data(), int64_t(driver.size()), true);
  if (mode == Mode::kFailure) ZIAFailCountdown = failAt;
  while (o.code == ZIA_COME_BACK && o.slices < 1000000) {
    o.code = ZIA_Execute(ctx, mode == Mode::kSlices ? 1 : 0);
    ++o.slices;
  }
  if (mode != Mode::kSlices) o.slices = 0;
  if (mode == Mode::kFailure) {
    o.countdownLeft = ZIAFailCountdown > 0;
    o.reservations = failAt - ZIAFailCountdown;
    ZIAFailCountdown = 0;
  }
  o.sound = ZIARestoredStateHolds(ctx, ctx->varSize);
  ZIAFastCallsOff = false;
  host.abortAfterPolls = -1;
  if (mode == Mode::kPlain) o.polls = host.abortPolls;
  o.out = host.out;
  o.err = host.err;
  o.descUsed = ctx->descUsed;
  o.dataUsed = ctx->dataUsed;
  ZIA_CleanStack(ctx, 0);
  host.out.clear();
  host.err.clear();
  command(p.check);
  o.vars = host.out + host.err;
  return o;
}

std::string Shown(const CallProgram& p, int64_t loops) {
  return "level " + std::to_string(p.level) + (p.lines ? ", line markers\n" : "\n") + p.functions + "----\n" +
         p.Driver(loops);
}

struct Counts {
  int64_t programs = 0, errors = 0, halted = 0, sliced = 0, walks = 0, injected = 0, fastWalks = 0;
};

// Each program run plainly, stopped by the abort poll after a few polls and in slice mode: the fast calls on
// and off end the same. The driver loops a few times for the plain and slice runs, and long for the polls.
void CompareOnAndOff(const CallProgram& p, std::mt19937_64& rng, Counts* n) {
  const int64_t loops = std::uniform_int_distribution<int>(2, 6)(rng);
  SCOPED_TRACE(Shown(p, loops));
  const Outcome plain[2] = {RunProgram(p, loops, false, Mode::kPlain), RunProgram(p, loops, true, Mode::kPlain)};
  ASSERT_NE(plain[1].code, -1) << plain[1].err;
  EXPECT_EQ(plain[0].Key(), plain[1].Key()) << "fast:\n" << plain[0].out << plain[0].err << "\ngeneral:\n"
                                            << plain[1].out << plain[1].err;
  n->errors += plain[1].code != ZIA_OK;
  static const int kPolls[] = {1, 2, 3, 5, 9, 40};
  const int polls = kPolls[std::uniform_int_distribution<int>(0, 5)(rng)];
  const Outcome halt[2] = {RunProgram(p, 100000, false, Mode::kPlain, polls),
                           RunProgram(p, 100000, true, Mode::kPlain, polls)};
  EXPECT_EQ(halt[0].Key(), halt[1].Key()) << polls << " polls";
  EXPECT_EQ(halt[0].polls, halt[1].polls) << polls << " polls";
  if (halt[1].code == ZIA_HALTED) {
    ++n->halted;
    EXPECT_EQ(halt[1].polls, polls + 1);
  }
  const Outcome sliced[2] = {RunProgram(p, loops, false, Mode::kSlices), RunProgram(p, loops, true, Mode::kSlices)};
  EXPECT_EQ(sliced[0].Key(), sliced[1].Key()) << "slices " << sliced[0].slices << " and " << sliced[1].slices;
  EXPECT_EQ(sliced[1].out, plain[1].out);
  const Outcome* runs[] = {&plain[0], &plain[1], &halt[0], &halt[1], &sliced[0], &sliced[1]};
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(runs[k]->sound) << "share counts or stacks unsound after run " << k;
  n->sliced += sliced[1].slices;
}

// The countdown walked (the Nth reservation failing, N = 1, 2, ... until a run meets no failure) with the fast
// calls on and off: every failure is reported (or caught, where the program has a try), leaves a sound state
// and ends as some run on the general path does.
void WalkFailures(const CallProgram& p, Counts* n) {
  SCOPED_TRACE(Shown(p, 2));
  const bool catches = (p.functions + p.driverBody).find("try\n") != std::string::npos;
  std::vector<Outcome> walks[2];
  for (const bool off : {false, true}) {
    std::vector<Outcome>& walk = walks[off];
    for (int64_t k = 1; k <= 3000; ++k) {
      walk.push_back(RunProgram(p, 2, off, Mode::kFailure, k));
      const Outcome& o = walk.back();
      EXPECT_TRUE(o.sound) << "try " << k << " fast " << !off;
      if (o.countdownLeft) break;
      EXPECT_TRUE(ZIAIsMemoryError(o.code) || catches)
          << "try " << k << " fast " << !off << ": " << o.code << " " << o.err;
    }
    ASSERT_TRUE(walk.back().countdownLeft) << "fast " << !off << ": the walk did not end";
  }
  EXPECT_EQ(walks[0].back().Key(), walks[1].back().Key());
  for (size_t k = 0; k + 1 < walks[0].size(); ++k) {
    const Outcome& f = walks[0][k];
    const bool found =
        std::any_of(walks[1].begin(), walks[1].end(), [&](const Outcome& g) { return g.Key() == f.Key(); });
    EXPECT_TRUE(found) << "try " << k + 1 << " (code " << f.code << ", " << f.err << ") ends as no general run does";
  }
  ++n->walks;
  n->fastWalks += walks[0].size() < walks[1].size();  // the fast paths made fewer reservations
  n->injected += int64_t(walks[0].size() + walks[1].size() - 2);
}

TEST(CallsFuzz, FastCallsEndAsTheGeneralPath) {
  const int64_t count = EnvNumber("ZIA_CALL_FUZZ_PROGRAMS", kPrograms);
  CallProgramGenerator gen(uint64_t(EnvNumber("ZIA_CALL_FUZZ_SEED", 17)));
  std::mt19937_64 rng(5);
  Counts n;
  for (int64_t i = 0; i < count && !HasFatalFailure(); ++i) {
    const CallProgram p = gen.Next();
    CompareOnAndOff(p, rng, &n);
    ++n.programs;
  }
  std::printf("%lld programs, %lld with uncaught errors, %lld halted by the poll, %lld slices\n",
              (long long)n.programs, (long long)n.errors, (long long)n.halted, (long long)n.sliced);
  EXPECT_GT(n.halted, n.programs / 4);
  EXPECT_LT(n.errors, n.programs / 2);
}

TEST(CallsFuzz, InjectedFailuresEndAsOnTheGeneralPath) {
  CallProgramGenerator gen(uint64_t(EnvNumber("ZIA_CALL_FUZZ_SEED", 17)) + 1000);
  const int64_t walks = EnvNumber("ZIA_CALL_FUZZ_WALKS", kFaultWalks);
  Counts n;
  // Programs whose general run makes few reservations (the walk runs each program that often).
  for (int64_t tries = 0; n.walks < walks && tries < 20 * walks && !HasFatalFailure(); ++tries) {
    const CallProgram p = gen.Next();
    const Outcome count = RunProgram(p, 2, true, Mode::kFailure, int64_t(1) << 40);
    if (count.code == ZIA_OK && count.reservations <= 300) WalkFailures(p, &n);
  }
  EXPECT_EQ(n.walks, walks);
  std::printf("%lld walks (%lld shorter with the fast calls), %lld injected failures\n", (long long)n.walks,
              (long long)n.fastWalks, (long long)n.injected);
  EXPECT_GT(n.fastWalks, 0);
}

// A comparison whose result is stored (no branch follows) replaces its two real scalar operands with a logical
// scalar, which takes more room than they left: its push fails as any reservation may, and the failure ends the
// run as a memory error with the state sound. The walk above met it in an argument `(x > 2)`.
TEST(CallsFuzzRegressions, StoredComparisonFailsCleanlyAtEveryReservation) {
  for (const char* op : {"<", "<=", ">", ">=", "==", "~="}) {
    SCOPED_TRACE(op);
    CallProgram p;
    p.driverHead = "a = 3;\n";
    p.driverBody = std::string("b = a ") + op + " 2;\n";
    p.check = "fprintf('%d\\n', b)";
    Counts n;
    WalkFailures(p, &n);
    EXPECT_EQ(n.walks, 1);
  }
}

// Statements whose instructions the interpreter fuses into one step on a large variable (here 100 elements):
// they count the passes of every instruction they stand for, so that the abort poll stops a loop of them where
// it stops the same loop with the fast paths switched off. The programs above met it in v = [v k] of a vector
// argument grown that large; the call with a large input (the last case) counts its passes already.
TEST(CallsFuzzRegressions, AbortPollFallsAtTheSameInstructionWithFusedStepsOnLargeVariables) {
  for (const char* statement : {"v = [v, i];", "y = x;", "y = x + 1;", "y = x .* x;", "y = sum(x);", "y = abs(x);",
                                "n = numel(x);", "n = size(x, 2);", "y = f(x);"}) {
    CallProgram p;
    p.functions = "function y = f(a)\n  y = a(1);\n";
    p.driverHead = "x = zeros(1, 100); v = zeros(1, 100);\n";
    p.driverBody = std::string(statement) + "\n";
    p.check = "fprintf('%d %d\\n', i, numel(v))";
    for (const int polls : {1, 2, 3, 7}) {
      const Outcome fast = RunProgram(p, 100000, false, Mode::kPlain, polls);
      const Outcome general = RunProgram(p, 100000, true, Mode::kPlain, polls);
      EXPECT_EQ(general.code, ZIA_HALTED) << statement;
      EXPECT_EQ(fast.vars, general.vars) << statement << ", " << polls << " polls";
      EXPECT_EQ(std::tie(fast.code, fast.err, fast.descUsed, fast.dataUsed),
                std::tie(general.code, general.err, general.descUsed, general.dataUsed))
          << statement << ", " << polls << " polls";
    }
  }
}

// A store followed by the next line's marker, the abort poll falling on the store's pass: the halt names the
// store's line, as the general path does (the marker not yet passed). Seed 12 of the programs above met it as
// a halt message one line on.
TEST(CallsFuzzRegressions, AHaltAfterAStoreNamesTheStoresLine) {
  CallProgram p;
  p.functions = "function y = f1()\nu = 0.5;\nt = 5;\ny = t * nargin;\nu = floor(mod(t * y, 97) / 3);\n"
                "y = (nargout + t);\n";
  p.driverBody = "f1();\n";
  p.check = "fprintf('%d\\n', i)";
  p.lines = true;
  for (int polls = 1; polls <= 40; ++polls) {
    const Outcome fast = RunProgram(p, 100000, false, Mode::kPlain, polls);
    const Outcome general = RunProgram(p, 100000, true, Mode::kPlain, polls);
    EXPECT_EQ(general.code, ZIA_HALTED);
    EXPECT_EQ(fast.Key(), general.Key()) << polls << " polls: " << fast.err << " / " << general.err;
  }
}

// f2's value returned into an assignment in f1, both called inside a scalar run: on the general path the store
// makes no reservation of its own, so no injected failure may fall on it in the fast path either; each one ends
// as on the general path. The walk above met it in the second pass of the loop.
TEST(CallsFuzzRegressions, ReturnIntoAnAssignmentOfACalledFunctionFailsAsOnTheGeneralPath) {
  CallProgram p;
  p.functions = "function y = f1()\n  y = f2();\nfunction y = f2()\n  y = 10;\n";
  p.driverBody = "f1();\n";
  p.check = "fprintf('%d\\n', i)";
  Counts n;
  WalkFailures(p, &n);
  EXPECT_EQ(n.walks, 1);
}
}  // namespace
