// Generated statements of every kind, valid and failing, their value kept, shown or discarded, over variables
// of every kind that a prelude defines: the input of the tests that run them in different places and at
// different optimisation levels and compare what they do.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace zia_test {

// Values of every kind; u and the targets are names without a value until a statement gives them one.
inline constexpr const char* kPrelude =
    "x = [1 2 3]; m = [1 2; 3 4]; z = [1+2i, 3]; i8 = int8([1 2]); sg = single(2.5); b = [true false]; "
    "s = 'ab'; e = []; c = {1, 'x'}; cs = {1, 2; 3, 4}; ce = {}; L = num2list(1:3); t = struct('b', 5); "
    "ta = [t, t]; h = @sin; g = @(v) v + 1; k = 2; if k > 5, u = 1; y_ = 1; z_ = 1; end";

// The functions statements call: one output, none, an output never set, two outputs.
inline constexpr const char* kHelpers =
    "function r = one_(v)\nr = v;\nend\nfunction nout_(v)\nend\nfunction r = noset_(v)\nend\n"
    "function [r, q] = two_(v)\nr = v; q = 2;\nend\n";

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

  // One expression of the given depth (0: a variable or a literal).
  std::string Expression(int depth) { return Expr(depth); }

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

// Prints the class and value of each variable the statement may set, when it has one.
inline std::string Dump(const Statement& st) {
  std::string d;
  for (const std::string& name : {std::string("y_"), std::string("z_"), st.changed}) {
    if (name.empty()) continue;
    d += "if exist('" + name + "'), fprintf('" + name + ": %s\\n', class(" + name + ")); disp(" + name + "); end\n";
  }
  return d;
}

// The number in the environment variable, or fallback.
inline int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoll(v, nullptr, 10) : fallback;
}

}  // namespace zia_test
