// TeX math to MathML: an operator-precedence parser over a stack of open records kept contiguous at the end of
// the record area, so that attaching the top record to the one below is a change of two sizes.
//
// Record: [size, info, font, colour, n, code point 1 .. n, children...]; size counts every word including the
// children. The single word 1 is an argument slot, a place for an argument not read yet. Info: bits 0-4 the
// kind, bits 5-13 the precedence field (0x1000 infix, 0x2000 limits under and over).
#include "markup/tex_mathml.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

using W = STPWorkspace;

// The STPWorkspace struct lies in the first 24 words of the caller's array and the size stack
// starts right behind it, so the struct must not grow beyond 96 bytes.
constexpr int32_t kHeaderWords = 24;
constexpr int32_t kMinWords = 256;
constexpr int32_t kEnd = -1;              // ReadChar / NextToken: the input has ended
constexpr int32_t kMaxWriteDepth = 1000;  // tree levels the writer descends before giving up with 7

// Word offsets in a record. The children start at kCodes plus the code count, so a record with one
// code has its first child at word 6.
enum : int32_t { kSize = 0, kInfo = 1, kFont = 2, kColour = 3, kCount = 4, kCodes = 5 };

// This bit lies inside the precedence field and adds 128 to it, which puts infix operators far
// above operands with their 17: 0x1140 gives 128 + 10 = 138.
constexpr uint32_t kInfixBit = 0x1000;
constexpr uint32_t kLimitsBit = 0x2000;

// Info words of the records the parser makes.
enum : uint32_t {
  // Precedence and kind are packed together: 0x22C is precedence 17 and kind 12. Complete operands
  // have 16 or 17, groups 0, rows 1, cells 2, a root index 3, \over 4 and parentheses 5. Reduce
  // depends on these values and their order.
  kInfoIdentifier = 0x22C,
  kInfoNumber = 0x22D,
  kInfoText = 0x22E,
  kInfoStructure = 0x233,  // none, scripts, \overset, \underset
  kInfoGroup = 0x13,
  kInfoTimes = 0x11E0,
  kInfoApply = 0x220,
  kInfoFrac = 0x200,
  kInfoRootIndex = 0x73,
  kInfoRoot = 0x213,
  kInfoAccent = 0x202,
  kInfoOver = 0x80,
  kInfoMatrix = 0x20B,
  kInfoFunction = 0x1C5,
  kInfoOperatorName = 0x225,
  kInfoLargeOp = 0x123,
  kInfoPrefix = 0x184,
  kInfoAdditive = 0x1140,
  kInfoMultiplicative = 0x11A0,
  kInfoRelation = 0x1101,
  kInfoSeparator = 0x10E0,
  kInfoSpaceOperand = 0xD0,
  kInfoSpaceBetween = 0xCF,
  kInfoParenGroup = 0xA7,
  kInfoParen = 0x228,
  kInfoLeftGroup = 0xA9,
  kInfoDelimiter = 0x22A,
  kInfoRow = 0x33,
  kInfoCell = 0x53,
  kInfoEnvironment = 0x31,
  kInfoEnvironmentDone = 0x231,  // a closed environment is an operand like any other
  kInfoParameter = 0x232,
};

// Command codes.
enum : uint32_t {
  // Control sequences become private-use codes. ReadChar refuses such characters in the input, so
  // a token in this range can come from a control sequence alone.
  kBf = 0xE001,
  kColor = 0xE004,
  kCr = 0xE005,
  kFrac = 0xE006,
  kHbox = 0xE007,
  kLeft = 0xE008,
  kMit = 0xE00A,
  kNot = 0xE00B,
  kOf = 0xE00C,
  kOperatorName = 0xE00D,
  kRight = 0xE011,
  kRm = 0xE012,
  kLimits = 0xE019,
  kNoLimits = 0xE01A,
  kLBrace = 0xE01B,
  kRBrace = 0xE01C,
  kBackslash = 0xE01D,
  kRowBreak = 0xE01E,
  kFirstFunction = 0xE01F,
  kLastFunction = 0xE040,
  kBegin = 0xE052,
  kEnd_ = 0xE053,
  kLastSpace = 0xE067,
  kPrivateFirst = 0xE000,
  kPrivateLast = 0xF8FF,
};

struct ControlSeq {
  const char* name;
  uint32_t code;
  const char* shown;  // the displayed text of a function name, when it differs from the name
  bool limits;        // a function name that takes limits in display style
};

// LookUp searches this table before mathChar. The function names 0xE01F to 0xE040 must stay
// without gaps, since Operator tests the range and then expects to find a row. \sb and \sp give
// plain characters and so behave like _ and ^.
constexpr ControlSeq controlSeq[] = {
    {"atop", 0xE000, nullptr, false},     {"bf", 0xE001, nullptr, false},
    {"bmatrix", 0xE002, nullptr, false},  {"Bmatrix", 0xE003, nullptr, false},
    {"color", 0xE004, nullptr, false},    {"cr", 0xE005, nullptr, false},
    {"frac", 0xE006, nullptr, false},     {"hbox", 0xE007, nullptr, false},
    {"left", 0xE008, nullptr, false},     {"matrix", 0xE009, nullptr, false},
    {"mit", 0xE00A, nullptr, false},      {"not", 0xE00B, nullptr, false},
    {"of", 0xE00C, nullptr, false},       {"operatorname", 0xE00D, nullptr, false},
    {"over", 0xE00E, nullptr, false},     {"overset", 0xE00F, nullptr, false},
    {"pmatrix", 0xE010, nullptr, false},  {"right", 0xE011, nullptr, false},
    {"rm", 0xE012, nullptr, false},       {"root", 0xE013, nullptr, false},
    {"underset", 0xE016, nullptr, false}, {"vmatrix", 0xE017, nullptr, false},
    {"Vmatrix", 0xE018, nullptr, false},  {"limits", 0xE019, nullptr, false},
    {"nolimits", 0xE01A, nullptr, false}, {"arccos", 0xE01F, nullptr, false},
    {"arcsin", 0xE020, nullptr, false},   {"arctan", 0xE021, nullptr, false},
    {"arg", 0xE022, nullptr, false},      {"cos", 0xE023, nullptr, false},
    {"cosh", 0xE024, nullptr, false},     {"cot", 0xE025, nullptr, false},
    {"coth", 0xE026, nullptr, false},     {"csc", 0xE027, nullptr, false},
    {"deg", 0xE028, nullptr, false},      {"det", 0xE029, nullptr, true},
    {"dim", 0xE02A, nullptr, false},      {"exp", 0xE02B, nullptr, false},
    {"gcd", 0xE02C, nullptr, true},       {"hom", 0xE02D, nullptr, false},
    {"inf", 0xE02E, nullptr, true},       {"injlim", 0xE02F, "inj lim", false},
    {"ker", 0xE030, nullptr, false},      {"lg", 0xE031, nullptr, false},
    {"lim", 0xE032, nullptr, true},       {"liminf", 0xE033, "lim inf", true},
    {"limsup", 0xE034, "lim sup", true},  {"ln", 0xE035, nullptr, false},
    {"log", 0xE036, nullptr, false},      {"max", 0xE037, nullptr, true},
    {"min", 0xE038, nullptr, true},       {"Pr", 0xE039, nullptr, true},
    {"projlim", 0xE03A, "proj lim", false}, {"sec", 0xE03B, nullptr, false},
    {"sin", 0xE03C, nullptr, false},      {"sinh", 0xE03D, nullptr, false},
    {"sup", 0xE03E, nullptr, true},       {"tan", 0xE03F, nullptr, false},
    {"tanh", 0xE040, nullptr, false},     {"acute", 0xE041, nullptr, false},
    {"bar", 0xE042, nullptr, false},      {"breve", 0xE043, nullptr, false},
    {"check", 0xE044, nullptr, false},    {"dddot", 0xE045, nullptr, false},
    {"ddot", 0xE046, nullptr, false},     {"dot", 0xE047, nullptr, false},
    {"grave", 0xE048, nullptr, false},    {"hat", 0xE049, nullptr, false},
    {"overline", 0xE04A, nullptr, false}, {"phantom", 0xE04B, nullptr, false},
    {"sqrt", 0xE04C, nullptr, false},     {"tilde", 0xE04D, nullptr, false},
    {"underline", 0xE04E, nullptr, false}, {"vec", 0xE04F, nullptr, false},
    {"widehat", 0xE050, nullptr, false},  {"widetilde", 0xE051, nullptr, false},
    {"begin", 0xE052, nullptr, false},    {"end", 0xE053, nullptr, false},
    {"sb", '_', nullptr, false},          {"sp", '^', nullptr, false},
    {"{", 0xE01B, nullptr, false},        {"}", 0xE01C, nullptr, false},
    {"backslash", 0xE01D, nullptr, false}, {"\\", 0xE01E, nullptr, false},
};
static_assert(sizeof(controlSeq) / sizeof(controlSeq[0]) == 84);

// Character classes.
enum : uint8_t {
  kOrdinary = 0,
  kLargeOp = 1,
  kMultiplicative = 2,
  kAdditive = 3,
  kSlash = 4,
  kRelation = 5,
  kOpening = 6,
  kClosing = 7,
  kSeparator = 8,
  kCapital = 9,
};

// A row does two jobs: LookUp finds the code by name, and ClassOf finds the class by code.
// Characters typed directly get their class from the same rows.
struct MathChar {
  uint32_t code;
  uint8_t cls;
  const char* name;  // null: the row only classifies a character typed directly
};

// A code can stand in several rows, as 0x2264 does for \leq and \le. ClassOf takes the first
// match, so the order of rows with the same code decides the class.
constexpr MathChar mathChar[] = {
    {'.', kOrdinary, nullptr}, {0x2135, kOrdinary, "aleph"}, {0x210F, kOrdinary, "hbar"},
    {0x0131, kOrdinary, "imath"}, {0x0237, kOrdinary, "jmath"}, {0x2113, kOrdinary, "ell"},
    {0x2118, kOrdinary, "wp"}, {0x211C, kOrdinary, "Re"}, {0x2111, kOrdinary, "Im"},
    {0x2202, kOrdinary, "partial"}, {0x221E, kOrdinary, "infty"}, {0x2032, kOrdinary, "prime"},
    {0x2205, kOrdinary, "emptyset"}, {0x2207, kOrdinary, "nabla"}, {0x221A, kOrdinary, "surd"},
    {0x22A4, kOrdinary, "top"}, {0x22A5, kOrdinary, "bot"}, {0x22A5, kOrdinary, "perp"},
    {0x2220, kOrdinary, "angle"}, {0x25B3, kOrdinary, "triangle"}, {0x2200, kOrdinary, "forall"},
    {0x2203, kOrdinary, "exists"}, {0x00AC, kOrdinary, "neg"}, {0x266D, kOrdinary, "flat"},
    {0x266E, kOrdinary, "natural"}, {0x266F, kOrdinary, "sharp"}, {0x2663, kOrdinary, "clubsuit"},
    {0x2662, kOrdinary, "diamondsuit"}, {0x2661, kOrdinary, "heartsuit"}, {0x2660, kOrdinary, "spadesuit"},
    {'%', kOrdinary, "%"}, {0x03B1, kOrdinary, "alpha"}, {0x03B2, kOrdinary, "beta"},
    {0x03B3, kOrdinary, "gamma"}, {0x03B4, kOrdinary, "delta"}, {0x03B5, kOrdinary, "varepsilon"},
    {0x03B6, kOrdinary, "zeta"}, {0x03B7, kOrdinary, "eta"}, {0x03B8, kOrdinary, "theta"},
    {0x03B9, kOrdinary, "iota"}, {0x03BA, kOrdinary, "kappa"}, {0x03BB, kOrdinary, "lambda"},
    {0x03BC, kOrdinary, "mu"}, {0x03BD, kOrdinary, "nu"}, {0x03BE, kOrdinary, "xi"},
    {0x03BF, kOrdinary, "omicron"}, {0x03C0, kOrdinary, "pi"}, {0x03C1, kOrdinary, "rho"},
    {0x03C2, kOrdinary, "varsigma"}, {0x03C3, kOrdinary, "sigma"}, {0x03C4, kOrdinary, "tau"},
    {0x03C5, kOrdinary, "upsilon"}, {0x03C6, kOrdinary, "varphi"}, {0x03C7, kOrdinary, "chi"},
    {0x03C8, kOrdinary, "psi"}, {0x03C9, kOrdinary, "omega"}, {0x03D1, kOrdinary, "vartheta"},
    {0x03D5, kOrdinary, "phi"}, {0x03F1, kOrdinary, "varrho"}, {0x03F5, kOrdinary, "epsilon"},
    {0xE062, kOrdinary, ","}, {0xE063, kOrdinary, "!"}, {0xE064, kOrdinary, ":"},
    {0xE065, kOrdinary, ";"}, {0xE066, kOrdinary, "quad"}, {0xE067, kOrdinary, "qquad"},
    {0xE01D, kOrdinary, "backslash"},
    // large operators
    {0x222B, kLargeOp, "int"}, {0x222C, kLargeOp, "iint"}, {0x222D, kLargeOp, "iiint"},
    {0x2A0C, kLargeOp, "iiiint"}, {0x222E, kLargeOp, "oint"}, {0x222F, kLargeOp, "oiint"},
    {0x2211, kLargeOp, "sum"}, {0x220F, kLargeOp, "prod"}, {0x2210, kLargeOp, "coprod"},
    {0x22C2, kLargeOp, "bigcap"}, {0x22C3, kLargeOp, "bigcup"}, {0x2A06, kLargeOp, "bigsqcup"},
    {0x22C1, kLargeOp, "bigvee"}, {0x22C0, kLargeOp, "bigwedge"}, {0x2A00, kLargeOp, "bigodot"},
    {0x2A02, kLargeOp, "bigotimes"}, {0x2A01, kLargeOp, "bigoplus"}, {0x2A04, kLargeOp, "biguplus"},
    // multiplicative operators
    {'*', kMultiplicative, nullptr}, {0x22C5, kMultiplicative, "cdot"}, {0x00D7, kMultiplicative, "times"},
    {0x2217, kMultiplicative, "ast"}, {0x22C6, kMultiplicative, "star"}, {0x22C4, kMultiplicative, "diamond"},
    {0x2218, kMultiplicative, "circ"}, {0x2219, kMultiplicative, "bullet"}, {0x00F7, kMultiplicative, "div"},
    {0x22B2, kMultiplicative, "lhd"}, {0x2229, kMultiplicative, "cap"}, {0x222A, kMultiplicative, "cup"},
    {0x2293, kMultiplicative, "sqcap"}, {0x2294, kMultiplicative, "sqcup"},
    {0x25C3, kMultiplicative, "triangleleft"}, {0x25B9, kMultiplicative, "triangleright"},
    {0x2240, kMultiplicative, "wr"}, {0x25EF, kMultiplicative, "bigcirc"},
    {0x25B3, kMultiplicative, "bigtriangleup"}, {0x25BD, kMultiplicative, "bigtriangledown"},
    {0x22B3, kMultiplicative, "rhd"}, {0x2228, kMultiplicative, "vee"}, {0x2227, kMultiplicative, "wedge"},
    {0x2297, kMultiplicative, "otimes"}, {0x2298, kMultiplicative, "oslash"}, {0x2299, kMultiplicative, "odot"},
    {0x2020, kMultiplicative, "dagger"}, {0x2021, kMultiplicative, "ddagger"}, {0x2A3F, kMultiplicative, "amalg"},
    {0x22B4, kMultiplicative, "unlhd"}, {0x22B5, kMultiplicative, "unrhd"},
    // additive operators
    {'+', kAdditive, nullptr}, {'-', kAdditive, nullptr}, {0x00B1, kAdditive, "pm"}, {0x2213, kAdditive, "mp"},
    {0x2216, kAdditive, "setminus"}, {0x228E, kAdditive, "uplus"}, {0x2295, kAdditive, "oplus"},
    {0x2296, kAdditive, "ominus"},
    // slash-like operators
    {'/', kSlash, nullptr}, {'\\', kSlash, nullptr}, {'|', kSlash, nullptr},
    // relations
    {':', kRelation, nullptr}, {'=', kRelation, nullptr}, {'<', kRelation, nullptr}, {'>', kRelation, nullptr},
    {0x2016, kRelation, "|"}, {0x2264, kRelation, "leq"}, {0x2264, kRelation, "le"},
    {0x227A, kRelation, "prec"}, {0x227C, kRelation, "preceq"}, {0x22E0, kRelation, nullptr},
    {0x226A, kRelation, "ll"}, {0x2282, kRelation, "subset"}, {0x2286, kRelation, "subseteq"},
    {0x2288, kRelation, nullptr}, {0x2291, kRelation, "sqsubseteq"}, {0x2208, kRelation, "in"},
    {0x22A2, kRelation, "vdash"}, {0x2323, kRelation, "smile"}, {0x2322, kRelation, "frown"},
    {0x228F, kRelation, "sqsubset"}, {0x2265, kRelation, "geq"}, {0x2265, kRelation, "ge"},
    {0x227B, kRelation, "succ"}, {0x227D, kRelation, "succeq"}, {0x22E1, kRelation, nullptr},
    {0x226B, kRelation, "gg"}, {0x2283, kRelation, "supset"}, {0x2287, kRelation, "supseteq"},
    {0x2289, kRelation, nullptr}, {0x2292, kRelation, "sqsupseteq"}, {0x220B, kRelation, "ni"},
    {0x220C, kRelation, nullptr}, {0x22A3, kRelation, "dashv"}, {0x2223, kRelation, "mid"},
    {0x2225, kRelation, "parallel"}, {0x2290, kRelation, "sqsupset"}, {0x2261, kRelation, "equiv"},
    {0x2262, kRelation, nullptr}, {0x223C, kRelation, "sim"}, {0x2243, kRelation, "simeq"},
    {0x2244, kRelation, nullptr}, {0x224D, kRelation, "asymp"}, {0x2248, kRelation, "approx"},
    {0x2249, kRelation, nullptr}, {0x2245, kRelation, "cong"}, {0x22C8, kRelation, "bowtie"},
    {0x221D, kRelation, "propto"}, {0x22A8, kRelation, "models"}, {0x2250, kRelation, "doteq"},
    {0x2A1D, kRelation, "Join"}, {0x2A95, kRelation, "eqslantless"}, {0x2A96, kRelation, "eqslantgtr"},
    {0x2A7D, kRelation, "leqslant"}, {0x2A7E, kRelation, "geqslant"}, {0x2260, kRelation, "neq"},
    {0x2260, kRelation, "ne"}, {0x2241, kRelation, "nsim"}, {0x2247, kRelation, "ncong"},
    {0x226E, kRelation, "nless"}, {0x226F, kRelation, "ngtr"}, {0x2270, kRelation, nullptr},
    {0x2271, kRelation, nullptr}, {0x2280, kRelation, "nprec"}, {0x2281, kRelation, "nsucc"},
    {0x2209, kRelation, "notin"}, {0x2284, kRelation, nullptr}, {0x2285, kRelation, nullptr},
    {0x2190, kRelation, "leftarrow"}, {0x2190, kRelation, "gets"}, {0x2191, kRelation, "uparrow"},
    {0x2192, kRelation, "rightarrow"}, {0x2192, kRelation, "to"}, {0x2193, kRelation, "downarrow"},
    {0x2194, kRelation, "leftrightarrow"}, {0x2195, kRelation, "updownarrow"}, {0x2196, kRelation, "nwarrow"},
    {0x2197, kRelation, "nearrow"}, {0x2198, kRelation, "searrow"}, {0x2199, kRelation, "swarrow"},
    {0x21A6, kRelation, "mapsto"}, {0x21A9, kRelation, "hookleftarrow"}, {0x21AA, kRelation, "hookrightarrow"},
    {0x27FA, kRelation, "Longleftrightarrow"}, {0x27FC, kRelation, "longmapsto"},
    {0x21D0, kRelation, "Leftarrow"}, {0x21D1, kRelation, "Uparrow"}, {0x21D2, kRelation, "Rightarrow"},
    {0x21D3, kRelation, "Downarrow"}, {0x21D4, kRelation, "Leftrightarrow"}, {0x21D5, kRelation, "Updownarrow"},
    // opening and closing parentheses
    {'(', kOpening, nullptr}, {'[', kOpening, "lbrack"}, {0xE01B, kOpening, "lbrace"}, {0xE01B, kOpening, "{"},
    {0x230A, kOpening, "lfloor"}, {0x27E8, kOpening, "langle"}, {0x2308, kOpening, "lceil"},
    {'!', kClosing, nullptr}, {')', kClosing, nullptr}, {'?', kClosing, nullptr}, {']', kClosing, "rbrack"},
    {0xE01C, kClosing, "rbrace"}, {0xE01C, kClosing, "}"}, {0x230B, kClosing, "rfloor"},
    {0x27E9, kClosing, "rangle"}, {0x2309, kClosing, "rceil"},
    // separators
    {';', kSeparator, nullptr}, {',', kSeparator, nullptr}, {0x2026, kSeparator, "ldots"},
    {0x22EE, kSeparator, "vdots"}, {0x22EF, kSeparator, "cdots"}, {0x22F1, kSeparator, "ddots"},
    // capital Greek
    {0x0391, kCapital, "Alpha"}, {0x0392, kCapital, "Beta"}, {0x0393, kCapital, "Gamma"},
    {0x0394, kCapital, "Delta"}, {0x0395, kCapital, "Epsilon"}, {0x0396, kCapital, "Zeta"},
    {0x0397, kCapital, "Eta"}, {0x0398, kCapital, "Theta"}, {0x0399, kCapital, "Iota"},
    {0x039A, kCapital, "Kappa"}, {0x039B, kCapital, "Lambda"}, {0x039C, kCapital, "Mu"},
    {0x039D, kCapital, "Nu"}, {0x039E, kCapital, "Xi"}, {0x039F, kCapital, "Omicron"},
    {0x03A0, kCapital, "Pi"}, {0x03A1, kCapital, "Rho"}, {0x03A3, kCapital, "Sigma"},
    {0x03A4, kCapital, "Tau"}, {0x03A5, kCapital, "Upsilon"}, {0x03A6, kCapital, "Phi"},
    {0x03A7, kCapital, "Chi"}, {0x03A8, kCapital, "Psi"}, {0x03A9, kCapital, "Omega"},
};

// The relations \not accepts, with their negations.
constexpr uint32_t notDict[][2] = {
    {'<', 0x226E},    {'>', 0x226F},    {'=', 0x2260},    {0x2248, 0x2249}, {0x2261, 0x2262},
    {0x2264, 0x2270}, {0x2265, 0x2271}, {0x2208, 0x2209}, {0x220B, 0x220C}, {0x223C, 0x2241},
    {0x2243, 0x2244}, {0x2282, 0x2284}, {0x2283, 0x2285}, {0x2286, 0x2288}, {0x2287, 0x2289},
    {0x2245, 0x2247}, {0x227A, 0x2280}, {0x227B, 0x2281}, {0x227C, 0x22E0}, {0x227D, 0x22E1},
};

struct ColourName {
  const char* name;
  uint32_t word;  // 0xRRGGBBAA
};
// SetColour keeps at most 15 characters of a name, so a longer name could not be selected. Black
// is 255 as a number, the colour the parser starts with.
constexpr ColourName kColours[] = {
    {"white", 0xFFFFFFFF},  {"black", 0x000000FF},     {"red", 0xFF0000FF},      {"green", 0x00FF00FF},
    {"blue", 0x0000FFFF},   {"cyan", 0x00FFFFFF},      {"magenta", 0xFF00FFFF},  {"yellow", 0xFFFF00FF},
    {"orange", 0xFF8000FF}, {"violet", 0x800080FF},    {"purple", 0xBF0040FF},   {"brown", 0xBF8040FF},
    {"darkgray", 0x404040FF}, {"gray", 0x808080FF},    {"lightgray", 0xBFBFBFFF},
};

// The position is the error code that the methods return as a bare number: 7 is "Stack overflow",
// 11 "Missing argument". Add new texts at the end, or the numbers in the code no longer fit.
constexpr const char* kErrorTexts[] = {
    "OK",
    "Initialization error",
    "End",
    "Trailing backslash",
    "Token too large",
    "Unknown control sequence",
    "Unknown environment name",
    "Stack overflow",
    "Invalid token",
    "Invalid parenthesis token",
    "Multiple \\over",
    "Missing argument",
    "Invalid argument",
    "\\root without \\of",
    "Invalid argument of \\not",
    "Invalid limit control",
    "Empty math",
    "Unclosed group",
    "Unexpected }",
    "Multiple superscripts",
    "Multiple subscripts",
    "Illegal parameter number",
    "Unexpected &",
    "Unexpected \\cr",
    "Unexpected $",
    "Unexpected \\right",
    "Unexpected \\end",
    "Mismatched \\end",
    "Unexpected \\of",
    "Unknown color",
    "Missing \\right",
    "Garbage after final $",
    "Write out-of-memory error",
    "Conversion error",
    "Internal error",
    "Not implemented",
};
static_assert(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]) == 36);

// Leaves the calling method with the first nonzero result. The do-while makes it a single
// statement, so it can follow an if without braces, and the expression is evaluated once.
#define TRY(expr)                   \
  do {                              \
    const int32_t rc_ = (expr);     \
    if (rc_ != 0) return rc_;       \
  } while (0)

uint32_t KindOf(uint32_t info) { return info & 0x1F; }
uint32_t PrecOf(uint32_t info) { return (info >> 5) & 0x1FF; }
bool IsWhite(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
bool IsLetter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool IsInternal(uint32_t c) { return c >= kPrivateFirst && c <= kPrivateLast; }

// ---- records ----

uint32_t* TopRecord(W& w) { return w.recordArea + w.recordsUsed - w.sizeStack[w.depth - 1]; }
// Records are not linked; they are found by counting sizes back from the end of the used area.
// There must be two on the stack.
uint32_t* BelowRecord(W& w) {
  return w.recordArea + w.recordsUsed - w.sizeStack[w.depth - 1] - w.sizeStack[w.depth - 2];
}
// A slot is a single word with no info behind it, so the size is tested before the other words are
// read.
bool Is(const uint32_t* r, uint32_t info, uint32_t code) {
  return r[kSize] > 1 && r[kInfo] == info && r[kCount] >= 1 && r[kCodes] == code;
}
bool IsGroup(const uint32_t* r) {
  return Is(r, kInfoGroup, STP_CODE_BRACE_GROUP) || Is(r, kInfoGroup, STP_CODE_ARG_GROUP);
}
// Relies on the script codes forming one range from superscript to both scripts. A slot must not
// be passed, since it has no info word.
bool IsScript(const uint32_t* r) {
  return r[kInfo] == kInfoStructure && r[kCount] == 1 && r[kCodes] >= STP_CODE_SUP && r[kCodes] <= STP_CODE_SUBSUP;
}
// First child, or null when the record has none.
const uint32_t* FirstChild(const uint32_t* r) {
  const uint32_t head = kCodes + r[kCount];
  return head < r[kSize] ? r + head : nullptr;
}
int32_t ChildCount(const uint32_t* r) {
  int32_t count = 0;
  // The first word of a child is its size, so adding it leads to the next child. A slot counts as
  // a child of one word.
  for (uint32_t at = kCodes + r[kCount]; at < r[kSize]; at += r[at]) ++count;
  return count;
}
bool HasSlot(const uint32_t* r) {
  for (uint32_t at = kCodes + r[kCount]; at < r[kSize]; at += r[at]) {
    if (r[at] == 1) return true;
  }
  return false;
}

// Adds a record at the end with the current font and colour. If the size stack or the record area
// is full, it returns 7 before writing anything.
int32_t Push(W& w, uint32_t info, const uint32_t* codes, int32_t n) {
  const int32_t size = kCodes + n;
  if (w.depth >= w.sizeStackCapacity || size > w.recordCapacity - w.recordsUsed) return 7;
  uint32_t* r = w.recordArea + w.recordsUsed;
  r[kSize] = uint32_t(size);
  r[kInfo] = info;
  r[kFont] = uint32_t(w.font);
  r[kColour] = w.colour;
  r[kCount] = uint32_t(n);
  for (int32_t i = 0; i < n; ++i) r[kCodes + i] = codes[i];
  w.recordsUsed += size;
  w.sizeStack[w.depth++] = uint32_t(size);
  return 0;
}
int32_t Push1(W& w, uint32_t info, uint32_t code) { return Push(w, info, &code, 1); }
int32_t PushNone(W& w) { return Push1(w, kInfoStructure, STP_CODE_NONE); }
int32_t PushSlot(W& w) {
  if (w.depth >= w.sizeStackCapacity || w.recordsUsed >= w.recordCapacity) return 7;
  w.recordArea[w.recordsUsed++] = 1;
  w.sizeStack[w.depth++] = 1;
  return 0;
}

// The top record becomes the last child of the record below.
void Attach(W& w) {
  // No words move: the two records already lie side by side, so raising the lower one's size takes
  // the upper one in. Two records of 6 words become one of 12, and the stack loses an entry.
  assert(w.depth >= 2);
  const uint32_t size = w.sizeStack[--w.depth];
  w.recordArea[w.recordsUsed - size - w.sizeStack[w.depth - 1]] += size;
  w.sizeStack[w.depth - 1] += size;
}

void SwapTop2(W& w) {
  const uint32_t top = w.sizeStack[w.depth - 1], below = w.sizeStack[w.depth - 2];
  uint32_t* base = w.recordArea + w.recordsUsed - top - below;
  // The two records can differ in length, so a rotation exchanges them in place without a second
  // buffer. Pointers taken before the swap no longer point to the same record.
  std::rotate(base, base + below, base + below + top);
  w.sizeStack[w.depth - 1] = below;
  w.sizeStack[w.depth - 2] = top;
}

// Operator record O takes the top record as its first child.
int32_t Adopt(W& w, uint32_t info, const uint32_t* codes, int32_t n) {
  // An operator is read after its left operand but must lie in front of it. For "a+" the stack
  // holds a; the plus is pushed, swapped below a, and a is attached, which leaves one record: plus
  // with the child a.
  TRY(Push(w, info, codes, n));
  SwapTop2(w);
  Attach(w);
  return 0;
}
int32_t Adopt1(W& w, uint32_t info, uint32_t code) { return Adopt(w, info, &code, 1); }

// Appends a code point to the top record, in front of its children.
int32_t AppendCode(W& w, uint32_t code) {
  if (w.recordsUsed >= w.recordCapacity) return 7;
  uint32_t* r = TopRecord(w);
  uint32_t* at = r + kCodes + r[kCount];
  // The children follow the codes directly, so they move up by one word. This works for the top
  // record alone, as nothing is stored behind it.
  std::memmove(at + 1, at, size_t(w.recordArea + w.recordsUsed - at) * 4);
  *at = code;
  ++r[kSize];
  ++r[kCount];
  ++w.sizeStack[w.depth - 1];
  ++w.recordsUsed;
  return 0;
}

// Attaches the top record to the one below and moves it into that record's first argument slot, removing the
// slot, or in front of its child number `position` when that is 0 or more; with neither it stays the last child.
void InsertArgument(W& w, int32_t position) {
  const uint32_t moved = w.sizeStack[w.depth - 1];
  Attach(w);
  uint32_t* r = TopRecord(w);
  const uint32_t size = r[kSize];
  uint32_t at = kCodes + r[kCount];
  // The walk stops before the record just attached, which lies last. It looks for a slot, or
  // counts children when a position is given.
  for (int32_t index = 0; at < size - moved; at += r[at], ++index) {
    if (position < 0 ? r[at] == 1 : index == position) break;
  }
  if (at >= size - moved) return;
  // The rotation brings the moved record to the place found and shifts the children from there on
  // back: base, subscript, superscript with position 1 becomes base, superscript, subscript.
  std::rotate(r + at, r + size - moved, r + size);
  if (position >= 0) return;
  // The slot now lies directly behind the moved record. Its one word is closed up, and the three
  // size counts follow.
  uint32_t* slot = r + at + moved;
  std::memmove(slot, slot + 1, size_t(r + size - slot - 1) * 4);
  --r[kSize];
  --w.sizeStack[w.depth - 1];
  --w.recordsUsed;
}

// The group on top gives way to its only child, or to a none record when it is empty.
int32_t UnwrapGroup(W& w) {
  uint32_t* g = TopRecord(w);
  const uint32_t size = g[kSize], head = kCodes + g[kCount];
  // An empty group has the same six words as a none record, so it is rewritten in place. The
  // callers have already set font and colour back to those outside the group.
  if (size == head) {
    g[kInfo] = kInfoStructure;
    g[kFont] = uint32_t(w.font);
    g[kColour] = w.colour;
    g[kCodes] = STP_CODE_NONE;
    return 0;
  }
  if (g[head] != size - head) return 34;
  std::memmove(g, g + head, size_t(size - head) * 4);
  w.recordsUsed -= int32_t(head);
  w.sizeStack[w.depth - 1] -= head;
  return 0;
}

// The group on top is dissolved into the record below: its children become that record's last children.
void DissolveGroup(W& w) {
  uint32_t* g = TopRecord(w);
  const uint32_t size = g[kSize], head = kCodes + g[kCount];
  // The block of children loses the group's header and the stack entry is cut to match, which is
  // the size Attach works with. An empty group just leaves the stack.
  std::memmove(g, g + head, size_t(size - head) * 4);
  w.recordsUsed -= int32_t(head);
  w.sizeStack[w.depth - 1] -= head;
  if (size == head) {
    --w.depth;
    return;
  }
  Attach(w);
}

// ---- input ----

// 0 with a character, kEnd at the end, or 8 for malformed input or a character a formula may not hold (the
// converter's own private-use codes, controls other than white space, non-characters).
int32_t ReadChar(W& w, uint32_t* c) {
  const int32_t before = w.position;
  // The reader returns false both at the end and for malformed input. A position that has moved
  // marks the second case, so a reader must advance over bad input.
  if (!w.reader(w.source, w.sourceLength, &w.position, c)) return w.position != before ? 8 : kEnd;
  const uint32_t v = *c;
  if (IsInternal(v) || v > 0x10FFFF || (v < 0x20 && !IsWhite(v)) || v == 0xFFFE || v == 0xFFFF) return 8;
  return 0;
}

int32_t LookUp(const char* name, uint32_t* token) {
  for (const ControlSeq& cs : controlSeq) {
    if (std::strcmp(cs.name, name) == 0) {
      *token = cs.code;
      return 0;
    }
  }
  for (const MathChar& mc : mathChar) {
    if (mc.name && std::strcmp(mc.name, name) == 0) {
      *token = mc.code;
      return 0;
    }
  }
  return 5;
}

// The next token after white space: a character, or the code of a control sequence. 0, kEnd or an error.
int32_t NextToken(W& w, uint32_t* token) {
  uint32_t c = 0;
  int32_t rc;
  do {
    rc = ReadChar(w, &c);
    if (rc != 0) return rc;
  } while (IsWhite(c));
  if (c != '\\') {
    *token = c;
    return 0;
  }
  rc = ReadChar(w, &c);
  if (rc == kEnd) return 3;
  if (rc != 0) return rc;
  char name[31];
  int32_t length = 0;
  // A name that does not start with a letter has a single character, as in \{ or \; and what
  // follows belongs to the next token.
  if (!IsLetter(c)) {
    if (c >= 0x80) return 5;
    name[length++] = char(c);
  } else {
    name[length++] = char(c);
    for (;;) {
      const int32_t before = w.position;
      rc = ReadChar(w, &c);
      if (rc == kEnd) break;
      if (rc != 0) return rc;
      if (!IsLetter(c)) {
        // The character after the name is put back by resetting the position, so "\alpha2" gives
        // alpha and then 2.
        w.position = before;
        break;
      }
      if (length == 30) return 4;
      name[length++] = char(c);
    }
  }
  name[length] = 0;
  return LookUp(name, token);
}

// A token that must be "{": 0, or `atEnd` at the end of the input, or 11.
int32_t ExpectOpenBrace(W& w, int32_t atEnd) {
  uint32_t token = 0;
  const int32_t rc = NextToken(w, &token);
  if (rc == kEnd) return atEnd;
  if (rc != 0) return rc;
  return token == '{' ? 0 : 11;
}

// A character not in the table, such as a letter, gives -1 and ends up as an identifier in
// Character.
int32_t ClassOf(uint32_t c) {
  for (const MathChar& mc : mathChar) {
    if (mc.code == c) return mc.cls;
  }
  return -1;
}

// ---- primitive operations ----

int32_t Complete(W& w) {
  // Fills a missing operand with a none record: "a+" at the end of the formula becomes a plus with
  // the children a and none. An empty stack stays empty, which lets Finish report 16.
  if (w.expectOperand == 1 && w.depth > 0) {
    TRY(PushNone(w));
    Attach(w);
    w.expectOperand = 0;
  }
  return 0;
}

// Attaches finished records to their parents down to precedence p.
int32_t Reduce(W& w, uint32_t p) {
  // In "a*b+c" the plus calls with p = 138; the product below b has 141, so b is attached to it.
  // In "a+b*c" p is 141 and the plus below b has 138, so b stays free and the product takes it.
  TRY(Complete(w));
  while (w.depth >= 2) {
    const uint32_t top = PrecOf(TopRecord(w)[kInfo]), below = PrecOf(BelowRecord(w)[kInfo]);
    // An open group and a root index still waiting for \of are not finished and must not be
    // attached to their parents.
    if (top == 0 || top == 3) break;
    if (below < p) break;
    // When a closing parenthesis reduces, the work stops once the parenthesis group itself is on
    // top.
    if (p == 5 && top < 6) break;
    // Two \over in one group are ambiguous and give 10. With braces between them the group record,
    // whose precedence is 0, stops the loop before this test.
    if (p == 4 && below == 4) return 10;
    if (p <= 2 && below == 3) return 13;
    Attach(w);
  }
  return 0;
}

// An operand arrives: after a completed operand, an invisible times or a function application joins them.
int32_t ImplicitOperator(W& w) {
  if (w.expectOperand == 1 || w.depth == 0) {
    w.expectOperand = 1;
    return 0;
  }
  // 143 is the precedence of the invisible times, above the written product with 141. For "2xy"
  // the y finds times(2, x) on top and becomes its third child instead of nesting a second
  // product.
  TRY(Reduce(w, 143));
  uint32_t* t = TopRecord(w);
  // In \log_2 x or \sum_i x the operator has become the base of a script record, so the next
  // operand is joined by function application. Without a script the operator is still open and
  // takes the operand directly.
  const uint32_t* base = IsScript(t) ? FirstChild(t) : nullptr;
  if (base && base[kSize] > 1 &&
      (KindOf(base[kInfo]) == STP_KIND_FUNCTION || KindOf(base[kInfo]) == STP_KIND_LARGE_OP)) {
    uint32_t* b = t + kCodes + t[kCount];
    if (KindOf(b[kInfo]) == STP_KIND_FUNCTION) b[kInfo] = (b[kInfo] & ~0x1Fu) | STP_KIND_FUNCTION_BASE;
    TRY(Adopt1(w, kInfoApply, STP_CODE_APPLY));
  } else if (!Is(t, kInfoTimes, STP_CODE_INVISIBLE_TIMES) && !Is(t, kInfoApply, STP_CODE_APPLY)) {
    TRY(Adopt1(w, kInfoTimes, STP_CODE_INVISIBLE_TIMES));
  }
  w.expectOperand = 1;
  return 0;
}

// Reads one argument: a group (nothing pushed; *group set) or a one-token record, pushed.
int32_t ReadArg(W& w, bool* group) {
  uint32_t token = 0;
  *group = false;
  const int32_t rc = NextToken(w, &token);
  if (rc == kEnd) return 11;
  if (rc != 0) return rc;
  if (token == '}') return 11;
  if (token == '$') return (w.flags & STP_DOLLAR) ? 11 : 24;
  if (token == '{') {
    *group = true;
    // For a group the caller must push the group record, because it may first have to place slots
    // below it.
    w.expectOperand = 1;
    return 0;
  }
  if (token >= STP_CODE_THIN_SPACE && token <= kLastSpace) {
    TRY(Push1(w, kInfoSpaceOperand, token));
  } else if (IsInternal(token)) {
    // A command needs braces to be an argument: "\frac\sqrt2 3" gives 12. Named characters such as
    // \alpha pass, since their codes are ordinary ones.
    return 12;
  } else {
    // An argument without braces is one token, so \frac12 reads 1 and then 2. An operator
    // character becomes an identifier here.
    TRY(Push1(w, IsDigit(token) || token == '.' ? kInfoNumber : kInfoIdentifier, token));
  }
  w.expectOperand = 0;
  return 0;
}

// Reads `count` arguments of the record on top: one-token arguments are attached at once; at the first group
// the remaining places are reserved with slots and an argument group is opened.
int32_t ReadArgs(W& w, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    bool group = false;
    TRY(ReadArg(w, &group));
    if (!group) {
      Attach(w);
      continue;
    }
    // In \frac{a}b the first argument is a group whose content comes through the main loop, so two
    // slots hold the places. CloseGroup puts a in the first and goes on to read b for the second.
    for (int32_t k = i; k < count; ++k) {
      TRY(PushSlot(w));
      Attach(w);
    }
    return Push1(w, kInfoGroup, STP_CODE_ARG_GROUP);
  }
  return 0;
}

// ---- tokens of the main loop ----

int32_t Prime(W& w, bool pending) {
  int32_t count = 1;
  for (;;) {
    const int32_t before = w.position;
    uint32_t c = 0;
    const int32_t rc = ReadChar(w, &c);
    if (rc == kEnd) break;
    if (rc != 0) return rc;
    if (c != '\'') {
      w.position = before;
      break;
    }
    ++count;
  }
  // A prime with nothing before it gets a none record as its base. An operator on top with
  // precedence 6 or more, such as \sum, carries the prime itself although its operand is still
  // missing.
  if (w.depth == 0 || (w.expectOperand == 1 && PrecOf(TopRecord(w)[kInfo]) < 6)) TRY(PushNone(w));
  uint32_t* t = TopRecord(w);
  bool insertBeforeSub = false;
  if (pending && IsScript(t)) {
    // Primes count as a superscript: x_1' gets both scripts, but x^2' gives 19.
    if (t[kCodes] != STP_CODE_SUB) return 19;
    t[kCodes] = STP_CODE_SUBSUP;
    insertBeforeSub = true;
  } else {
    TRY(Adopt1(w, kInfoStructure, STP_CODE_SUP));
  }
  static constexpr uint32_t kPrimes[] = {0x2032, 0x2033, 0x2034, 0x2057};
  if (count <= 4) {
    TRY(Push1(w, kInfoIdentifier, kPrimes[count - 1]));
  } else {
    TRY(Push(w, kInfoIdentifier, nullptr, 0));
    for (int32_t i = 0; i < count; ++i) TRY(AppendCode(w, 0x2032));
  }
  if (insertBeforeSub) {
    InsertArgument(w, 1);
  } else {
    Attach(w);
  }
  w.expectOperand = 0;
  // In x'^2 the 2 is therefore set on the primed x as a new superscript and not refused with 19.
  w.scriptPending = 0;
  return 0;
}

int32_t Script(W& w, bool superscript, bool pending) {
  if (w.depth == 0 || (w.expectOperand == 1 && PrecOf(TopRecord(w)[kInfo]) < 6)) TRY(PushNone(w));
  w.expectOperand = 0;
  uint32_t* t = TopRecord(w);
  bool group = false;
  if (pending && IsScript(t)) {
    const uint32_t code = t[kCodes];
    // A second script of the same sort is refused, and so is a third script: x^a^b gives 19 and
    // x_a_b gives 20.
    if (superscript && code != STP_CODE_SUB) return 19;
    if (!superscript && code != STP_CODE_SUP) return 20;
    t[kCodes] = STP_CODE_SUBSUP;
    TRY(ReadArg(w, &group));
    if (superscript) {
      // The superscript goes in front of the subscript: base, superscript, subscript.
      if (group) TRY(PushSlot(w));
      // For a group it is the slot that moves in front of the subscript. The content is read
      // later, and CloseGroup puts it in that place.
      InsertArgument(w, 1);
      if (group) return Push1(w, kInfoGroup, STP_CODE_ARG_GROUP);
    } else {
      if (group) return Push1(w, kInfoGroup, STP_CODE_ARG_GROUP);
      Attach(w);
    }
  } else {
    TRY(Adopt1(w, kInfoStructure, superscript ? STP_CODE_SUP : STP_CODE_SUB));
    TRY(ReadArg(w, &group));
    if (group) return Push1(w, kInfoGroup, STP_CODE_ARG_GROUP);
    Attach(w);
  }
  w.scriptPending = 1;
  return 0;
}

// Closes a brace group to a single operand, or hands the content of an argument group to the
// record that asked for it and continues with that record's remaining arguments.
int32_t CloseGroup(W& w) {
  TRY(Reduce(w, 0));
  w.expectOperand = 0;
  if (w.depth == 0 || !IsGroup(TopRecord(w))) return 18;
  const uint32_t* g = TopRecord(w);
  // The group record holds the font and colour from the moment it was opened, so the effect of \bf
  // or \color inside it ends here.
  w.font = int32_t(g[kFont]);
  w.colour = g[kColour];
  if (g[kCodes] == STP_CODE_BRACE_GROUP) {
    // Only \right closes the content of \left.
    if (w.depth >= 2 && BelowRecord(w)[kInfo] == kInfoLeftGroup && ChildCount(BelowRecord(w)) == 1) return 18;
    return UnwrapGroup(w);
  }
  if (w.depth < 2) return 34;
  const uint32_t* owner = BelowRecord(w);
  if (owner[kInfo] == kInfoMatrix) {
    DissolveGroup(w);
    return 0;
  }
  if (owner[kInfo] == kInfoEnvironment) return 18;  // only \end closes an environment
  TRY(UnwrapGroup(w));
  InsertArgument(w, -1);
  if (IsScript(TopRecord(w))) w.scriptPending = 1;
  // The record may still wait for arguments: after \frac{a} the second slot is left. A one-token
  // argument is put in at once; a new group goes back to the main loop.
  while (HasSlot(TopRecord(w))) {
    bool group = false;
    TRY(ReadArg(w, &group));
    if (group) return Push1(w, kInfoGroup, STP_CODE_ARG_GROUP);
    InsertArgument(w, -1);
  }
  return 0;
}

int32_t SetColour(W& w) {
  TRY(ExpectOpenBrace(w, 2));
  uint32_t name[16];
  int32_t length = 0;
  for (;;) {
    uint32_t c = 0;
    const int32_t rc = ReadChar(w, &c);
    if (rc == kEnd) return 17;
    if (rc != 0) return rc;
    if (c == '}') break;
    if (length == 15) return 29;
    name[length++] = c;
  }
  for (const ColourName& cn : kColours) {
    int32_t i = 0;
    while (i < length && cn.name[i] != 0 && uint32_t(uint8_t(cn.name[i])) == name[i]) ++i;
    // Both strings must end together, so "gr" does not select "green", and an empty name gives 29.
    if (i == length && cn.name[i] == 0) {
      w.colour = cn.word;
      return 0;
    }
  }
  return 29;
}

// \hbox and \operatorname: the raw characters up to the first "}".
int32_t RawText(W& w, uint32_t info) {
  TRY(ExpectOpenBrace(w, 2));
  TRY(ImplicitOperator(w));
  TRY(Push(w, info, nullptr, 0));
  for (;;) {
    uint32_t c = 0;
    const int32_t rc = ReadChar(w, &c);
    if (rc == kEnd) return 17;
    if (rc != 0) return rc;
    if (c == '}') break;
    TRY(AppendCode(w, c));
  }
  // Text is a complete operand, whereas an operator name waits for the operand it applies to.
  w.expectOperand = info == kInfoText ? 0 : 1;
  return 0;
}

// The delimiter after \left or \right; *code is 0 for ".".
int32_t ReadDelimiter(W& w, uint32_t* code) {
  uint32_t token = 0;
  const int32_t rc = NextToken(w, &token);
  if (rc == kEnd) return 11;
  if (rc != 0) return rc;
  switch (token) {
    case '.':
      *code = 0;
      return 0;
    case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '|':
    case 0x2016: case 0x2308: case 0x2309: case 0x230A: case 0x230B: case 0x27E8: case 0x27E9:
      *code = token;
      return 0;
    case kLBrace:
      *code = '{';
      return 0;
    case kRBrace:
      *code = '}';
      return 0;
    case kBackslash:
      *code = '\\';
      return 0;
    default:
      return 9;
  }
}

// A "." is stored as a none record, so a finished \left group has the children opening, content
// and closing whichever delimiters are used.
int32_t PushDelimiter(W& w, uint32_t code) {
  TRY(code == 0 ? PushNone(w) : Push1(w, kInfoDelimiter, code));
  Attach(w);
  return 0;
}

// After a completed operand, an opening parenthesis or \left applies a function or multiplies.
int32_t JoinBeforeOpening(W& w) {
  // f(x) becomes an application and 2(x) a product, decided by the kind of the operand just
  // before. There is no Reduce here, so in "af(x)" the f alone joins the parenthesis and a stays
  // outside.
  if (w.expectOperand == 0 && w.depth > 0) {
    const bool identifier = KindOf(TopRecord(w)[kInfo]) == STP_KIND_IDENTIFIER;
    TRY(identifier ? Adopt1(w, kInfoApply, STP_CODE_APPLY) : Adopt1(w, kInfoTimes, STP_CODE_INVISIBLE_TIMES));
  }
  w.expectOperand = 1;
  return 0;
}

int32_t Left(W& w) {
  uint32_t code = 0;
  TRY(ReadDelimiter(w, &code));
  TRY(JoinBeforeOpening(w));
  // The delimiter is attached at once and a brace group stays open above it. Until \right the
  // \left group thus has one child, by which Right and CloseGroup recognise it.
  TRY(Push(w, kInfoLeftGroup, nullptr, 0));
  TRY(PushDelimiter(w, code));
  return Push1(w, kInfoGroup, STP_CODE_BRACE_GROUP);
}

int32_t Right(W& w) {
  uint32_t code = 0;
  TRY(ReadDelimiter(w, &code));
  TRY(Reduce(w, 0));
  // The content must sit in a brace group directly above a \left group with one child, so a "{"
  // left open in between is caught with 25.
  if (w.depth < 2 || !Is(TopRecord(w), kInfoGroup, STP_CODE_BRACE_GROUP) ||
      BelowRecord(w)[kInfo] != kInfoLeftGroup || ChildCount(BelowRecord(w)) != 1) {
    return 25;
  }
  w.font = int32_t(TopRecord(w)[kFont]);
  w.colour = TopRecord(w)[kColour];
  TRY(UnwrapGroup(w));
  Attach(w);
  TRY(PushDelimiter(w, code));
  w.expectOperand = 0;
  return 0;
}

// Parentheses open no group record, so a font change inside them lasts beyond the closing one.
// They may also stay unclosed: Finish attaches what is left.
int32_t OpenParen(W& w, uint32_t ch) {
  TRY(JoinBeforeOpening(w));
  TRY(Push(w, kInfoParenGroup, nullptr, 0));
  TRY(Push1(w, kInfoParen, ch));
  Attach(w);
  return 0;
}

// A parenthesis group still waiting for its closing character.
bool IsOpenParenGroup(const uint32_t* r) {
  if (r[kInfo] != kInfoParenGroup) return false;
  const uint32_t* last = nullptr;
  int32_t children = 0;
  for (uint32_t at = kCodes + r[kCount]; at < r[kSize]; at += r[at], ++children) last = r + at;
  // A single child is the opening character, which has the same info as a closing one, so the
  // count is tested first. The size test comes before the info because a slot has none.
  return children < 2 || last[kSize] == 1 || last[kInfo] != kInfoParen;
}

int32_t CloseParen(W& w, uint32_t ch) {
  bool found = false;
  int32_t start = w.recordsUsed;
  // Looks down the stack without changing it. Records up to precedence 4, such as a group, a cell
  // or \over, bar the way, so a ")" cannot close a "(" outside its braces.
  for (int32_t i = w.depth - 1; i >= 0; --i) {
    start -= int32_t(w.sizeStack[i]);
    const uint32_t* r = w.recordArea + start;
    const uint32_t prec = PrecOf(r[kInfo]);
    if (prec <= 4) break;
    if (prec == 5) {
      found = IsOpenParenGroup(r);
      break;
    }
  }
  if (found) {
    TRY(Reduce(w, 5));
    assert(IsOpenParenGroup(TopRecord(w)));
    TRY(Push1(w, kInfoParen, ch));
    Attach(w);
    // f(x) is finished as soon as the parenthesis closes. Attached here, the application is the
    // record on top, and the 2 of f(x)^2 applies to all of it.
    if (w.depth >= 2 && Is(BelowRecord(w), kInfoApply, STP_CODE_APPLY)) Attach(w);
  } else {
    // No open group: a none record stands for the opening parenthesis.
    const bool operand = w.expectOperand == 0 && w.depth > 0;
    TRY(Push(w, kInfoParenGroup, nullptr, 0));
    TRY(PushNone(w));
    Attach(w);
    // In "a)" the operand already lies on the stack and is swapped above the new group to become
    // its middle child. The result has three children, like a regular pair.
    if (operand) {
      SwapTop2(w);
    } else {
      TRY(PushNone(w));
    }
    Attach(w);
    TRY(Push1(w, kInfoParen, ch));
    Attach(w);
  }
  w.expectOperand = 0;
  return 0;
}

bool IsMatrixCommand(uint32_t c) {
  return c == STP_CODE_MATRIX || c == STP_CODE_PMATRIX || c == STP_CODE_BMATRIX || c == STP_CODE_BBMATRIX ||
         c == STP_CODE_VMATRIX || c == STP_CODE_VVMATRIX;
}
bool IsOneArgCommand(uint32_t c) { return c >= STP_CODE_ACUTE && c <= STP_CODE_WIDETILDE; }

int32_t Matrix(W& w, uint32_t code) {
  TRY(Push1(w, kInfoMatrix, code));
  bool group = false;
  TRY(ReadArg(w, &group));
  if (group) {
    TRY(Push1(w, kInfoGroup, STP_CODE_ARG_GROUP));
    TRY(Push1(w, kInfoRow, STP_CODE_ROW));
    TRY(Push1(w, kInfoCell, STP_CODE_CELL));
    w.expectOperand = 1;
    return 0;
  }
  // One token: one cell of one row.
  TRY(Push1(w, kInfoRow, STP_CODE_ROW));
  // For one token x the stack goes from matrix, x to matrix, row, x and then to matrix, row, cell,
  // x. The three Attach calls nest them from the inside out.
  SwapTop2(w);
  TRY(Push1(w, kInfoCell, STP_CODE_CELL));
  SwapTop2(w);
  Attach(w);
  Attach(w);
  Attach(w);
  w.expectOperand = 0;
  return 0;
}

// Operators: classes 1 to 5 and 8, function names, one-argument commands, \over, \atop, matrix commands.
int32_t Operator(W& w, uint32_t token, uint32_t ch, int32_t cls) {
  uint32_t info = 0;
  uint32_t codes[16] = {ch};
  int32_t n = 1;
  if (token >= kFirstFunction && token <= kLastFunction) {
    const ControlSeq* cs = nullptr;
    for (const ControlSeq& row : controlSeq) {
      if (row.code == token) cs = &row;
    }
    const char* shown = cs->shown ? cs->shown : cs->name;
    for (n = 0; shown[n]; ++n) codes[n] = uint32_t(uint8_t(shown[n]));
    // With STP_INLINE the limits bit stays off, so the scripts of \lim are written beside the name
    // and not under it.
    info = cs->limits && !(w.flags & STP_INLINE) ? (kInfoFunction | kLimitsBit) : kInfoFunction;
  } else if (IsOneArgCommand(token)) {
    info = kInfoAccent;
  } else if (token == STP_CODE_OVER || token == STP_CODE_ATOP) {
    info = kInfoOver;
  } else if (IsMatrixCommand(token)) {
    info = kInfoMatrix;
  } else if (cls == kMultiplicative || cls == kSlash) {
    info = w.expectOperand == 0 ? kInfoMultiplicative : kInfoPrefix;
  } else if (cls == kAdditive) {
    // After a complete operand a sign is infix, otherwise prefix: the first minus of "-a-b" is a
    // prefix, the second is infix.
    info = w.expectOperand == 0 ? kInfoAdditive : kInfoPrefix;
  } else if (cls == kRelation) {
    info = kInfoRelation;
  } else if (cls == kSeparator) {
    info = kInfoSeparator;
  } else {
    // Sums, products and the like take limits under and over; integrals keep their scripts at the
    // side until \limits sets the bit.
    const bool limits = ch == 0x220F || ch == 0x2210 || ch == 0x2211 || (ch >= 0x22C0 && ch <= 0x22C3) ||
                        ch == 0x2A00 || ch == 0x2A01 || ch == 0x2A02 || ch == 0x2A04 || ch == 0x2A06;
    info = limits ? (kInfoLargeOp | kLimitsBit) : kInfoLargeOp;
  }
  const uint32_t kind = KindOf(info);
  const bool infix = kind == STP_KIND_INFIX || kind == STP_KIND_RELATION;
  if (w.expectOperand == 1 && w.depth > 0 && kind == STP_KIND_RELATION &&
      KindOf(TopRecord(w)[kInfo]) == STP_KIND_RELATION) {
    return AppendCode(w, ch);  // ":" then "=" is one operator
  }
  if (infix) {
    if (w.expectOperand == 1) {
      TRY(PushNone(w));
      w.expectOperand = 0;
    }
    TRY(Reduce(w, PrecOf(info)));
    const uint32_t* t = TopRecord(w);
    // The same operator again goes on collecting children, so a+b+c is one record with three. In
    // a+b-c the codes differ and the sum becomes the first child of the minus. \over has no infix
    // bit and does not merge.
    const bool same = (info & kInfixBit) && t[kInfo] == info && t[kCount] == uint32_t(n) &&
                      std::equal(codes, codes + n, t + kCodes);
    if (!same) TRY(Adopt(w, info, codes, n));
    w.expectOperand = 1;
    return 0;
  }
  if (w.expectOperand == 0) TRY(ImplicitOperator(w));
  if (info == kInfoMatrix) return Matrix(w, token);
  if (info == kInfoAccent) {
    TRY(Push1(w, info, token));
    return ReadArgs(w, 1);
  }
  // The record stays open for what follows. A prefix sign has precedence 12, below the infix
  // operators, so in "-a+b" the sum forms above the minus and is attached to it as a whole.
  TRY(Push(w, info, codes, n));
  w.expectOperand = 1;
  return 0;
}

int32_t Character(W& w, uint32_t token) {
  uint32_t ch = token;
  int32_t cls;
  if (token == kLBrace) {
    // The braces are not in mathChar under their own characters, so the class is given here. The
    // record then holds the character to show, not the command code.
    ch = '{';
    cls = kOpening;
  } else if (token == kRBrace) {
    ch = '}';
    cls = kClosing;
  } else if (token == kBackslash) {
    ch = '\\';
    cls = kSlash;
  } else {
    cls = ClassOf(token);
  }
  if (IsDigit(ch) || ch == '.') {
    // Digits and points join a number still on top, so "12.5" is one record with four codes. White
    // space is skipped before this, so "1 2" joins as well.
    if (w.expectOperand == 0 && w.depth > 0 && TopRecord(w)[kInfo] == kInfoNumber) {
      TRY(AppendCode(w, ch));
    } else {
      TRY(ImplicitOperator(w));
      TRY(Push1(w, kInfoNumber, ch));
    }
    w.expectOperand = 0;
    return 0;
  }
  if (cls == kOpening) return OpenParen(w, ch);
  // These two have the closing class in the table but match no opening character. They become
  // identifiers: n! is n, an invisible times and "!".
  if (cls == kClosing && ch != '!' && ch != '?') return CloseParen(w, ch);
  const bool command = (token >= kFirstFunction && token <= kLastFunction) || IsOneArgCommand(token) ||
                       token == STP_CODE_OVER || token == STP_CODE_ATOP || IsMatrixCommand(token);
  if (command || cls == kLargeOp || cls == kMultiplicative || cls == kAdditive || cls == kSlash ||
      cls == kRelation || cls == kSeparator) {
    return Operator(w, token, ch, cls);
  }
  if (IsInternal(ch)) return 8;
  TRY(ImplicitOperator(w));
  TRY(Push1(w, kInfoIdentifier, ch));
  w.expectOperand = 0;
  return 0;
}

// The name in braces after \begin or \end; it must be "array".
int32_t EnvironmentName(W& w) {
  TRY(ExpectOpenBrace(w, 2));
  static constexpr char kArray[] = "array";
  int32_t length = 0;
  bool array = true;
  for (;;) {
    uint32_t token = 0;
    const int32_t rc = NextToken(w, &token);
    if (rc == kEnd) return 11;
    if (rc != 0) return rc;
    if (token == '}') break;
    if (token & 0x80) return 12;
    if (length == 31) return 6;
    array = array && length < 5 && uint32_t(kArray[length]) == token;
    ++length;
  }
  return array && length == 5 ? 0 : 6;
}

int32_t Begin(W& w) {
  TRY(EnvironmentName(w));
  TRY(ImplicitOperator(w));
  TRY(ExpectOpenBrace(w, 11));
  // The first word stands for the environment, 0 for array, and End checks it. The others are bit
  // sets of the left and right columns: "lcr" gives 1 and 4, and the c column is in neither.
  uint32_t env[3] = {0, 0, 0};
  for (int32_t column = 0;; ++column) {
    uint32_t token = 0;
    const int32_t rc = NextToken(w, &token);
    if (rc == kEnd) return 11;
    if (rc != 0) return rc;
    if (token == '}') break;
    if (column == 31) return 12;
    if (token == 'l') env[1] |= 1u << column;
    if (token == 'r') env[2] |= 1u << column;
  }
  TRY(Push(w, kInfoEnvironment, env, 3));
  TRY(Push1(w, kInfoGroup, STP_CODE_ARG_GROUP));
  TRY(Push1(w, kInfoRow, STP_CODE_ROW));
  TRY(Push1(w, kInfoCell, STP_CODE_CELL));
  w.expectOperand = 1;
  return 0;
}

int32_t End(W& w) {
  TRY(EnvironmentName(w));
  TRY(Reduce(w, 0));
  if (w.depth < 2 || !Is(TopRecord(w), kInfoGroup, STP_CODE_ARG_GROUP)) return 26;
  const uint32_t* env = BelowRecord(w);
  if (env[kSize] <= 1 || env[kInfo] != kInfoEnvironment) return 26;
  if (env[kCodes] != 0) return 27;
  w.font = int32_t(TopRecord(w)[kFont]);
  w.colour = TopRecord(w)[kColour];
  DissolveGroup(w);
  TopRecord(w)[kInfo] = kInfoEnvironmentDone;
  w.expectOperand = 0;
  return 0;
}

int32_t Token(W& w, uint32_t token, bool pending) {
  switch (token) {
    case '\'':
      return Prime(w, pending);
    case '^':
    case '_':
      return Script(w, token == '^', pending);
    case '#': {
      uint32_t c = 0;
      const int32_t rc = ReadChar(w, &c);
      // Real errors are passed on. The end of the input and a non-digit both give 21; the digit
      // must follow directly, as ReadChar skips no white space.
      if (rc > 0) return rc;
      if (rc == kEnd || !IsDigit(c)) return 21;
      TRY(ImplicitOperator(w));
      TRY(Push1(w, kInfoParameter, c));
      w.expectOperand = 0;
      return 0;
    }
    case '&':
      // With p = 2 the content goes into its cell and the loop stops there, as the row has 1. The
      // finished cell then joins the row and a new one opens.
      TRY(Reduce(w, 2));
      if (w.depth < 2 || !Is(TopRecord(w), kInfoCell, STP_CODE_CELL)) return 22;
      Attach(w);
      TRY(Push1(w, kInfoCell, STP_CODE_CELL));
      w.expectOperand = 1;
      return 0;
    case kCr:
    case kRowBreak:
      TRY(Reduce(w, 1));
      if (w.depth < 2 || !Is(TopRecord(w), kInfoRow, STP_CODE_ROW)) return 23;
      Attach(w);
      TRY(Push1(w, kInfoRow, STP_CODE_ROW));
      TRY(Push1(w, kInfoCell, STP_CODE_CELL));
      w.expectOperand = 1;
      return 0;
    case '{':
      TRY(ImplicitOperator(w));
      return Push1(w, kInfoGroup, STP_CODE_BRACE_GROUP);
    case '}':
      return CloseGroup(w);
    case kBf:
      w.font = 2;
      return 0;
    case kRm:
      w.font = 1;
      return 0;
    case kMit:
      w.font = 3;
      return 0;
    case kColor:
      return SetColour(w);
    case kHbox:
      return RawText(w, kInfoText);
    case kOperatorName:
      return RawText(w, kInfoOperatorName);
    case kFrac:
      TRY(ImplicitOperator(w));
      // \frac uses the same code as \over but has precedence 16 instead of 4, so it is an operand
      // in its surroundings and does not split them.
      TRY(Push1(w, kInfoFrac, STP_CODE_OVER));
      return ReadArgs(w, 2);
    case STP_CODE_OVERSET:
    case STP_CODE_UNDERSET:
      TRY(ImplicitOperator(w));
      TRY(Push1(w, kInfoStructure, token));
      return ReadArgs(w, 2);
    case STP_CODE_ROOT:
      TRY(ImplicitOperator(w));
      return Push1(w, kInfoRootIndex, STP_CODE_ROOT);
    case kOf:
      TRY(Reduce(w, 3));
      if (w.depth == 0 || !Is(TopRecord(w), kInfoRootIndex, STP_CODE_ROOT)) return 28;
      // The index is a child by now. The new info raises the precedence from 3 to 16, which makes
      // the root an operand, and its base is read as a further child.
      TopRecord(w)[kInfo] = kInfoRoot;
      return ReadArgs(w, 1);
    case kLeft:
      return Left(w);
    case kRight:
      return Right(w);
    case kNot: {
      uint32_t next = 0;
      const int32_t rc = NextToken(w, &next);
      if (rc == kEnd) return 11;
      if (rc != 0) return rc;
      // \not works on the token after it: "\not=" goes on as the relation 0x2260, as if that had
      // been typed.
      for (const auto& row : notDict) {
        if (row[0] == next) return Character(w, row[1]);
      }
      return 14;
    }
    case kLimits:
    case kNoLimits: {
      if (w.depth == 0) return 15;
      // The operator must still be on top, so \limits has to come before the scripts: after
      // "\sum_i" the top is a script record and gives 15.
      uint32_t* t = TopRecord(w);
      const uint32_t kind = KindOf(t[kInfo]);
      if (kind != STP_KIND_LARGE_OP && kind != STP_KIND_FUNCTION) return 15;
      t[kInfo] = token == kLimits ? (t[kInfo] | kLimitsBit) : (t[kInfo] & ~kLimitsBit);
      return 0;
    }
    case kBegin:
      return Begin(w);
    case kEnd_:
      return End(w);
    default:
      break;
  }
  if (token >= STP_CODE_THIN_SPACE && token <= kLastSpace) {
    if (w.expectOperand == 1) return Push1(w, kInfoSpaceOperand, token);
    // With p = 17 sums and products close first, so in "a+b\,c" the space stands between the whole
    // sum and c.
    TRY(Reduce(w, 17));
    TRY(Adopt1(w, kInfoSpaceBetween, token));
    w.expectOperand = 1;
    return 0;
  }
  return Character(w, token);
}

// ---- writing ----

int32_t Event(W& w, int32_t kind, int32_t phase, int32_t childCount, int32_t childIndex, const uint32_t* codes,
              int32_t n, int32_t font, bool sameColour, uint32_t colour) {
  int32_t written = 0;
  // The output is collected behind the records in the same area, so a large tree leaves less room
  // for it. The writer gets the free part and reports how many words it used.
  const int32_t used = w.recordsUsed + w.outputCount;
  const int32_t rc = w.writer(kind, phase, childCount, childIndex, codes, n, font, sameColour, colour,
                              w.recordArea + used, w.recordCapacity - used, &written, w.userData);
  w.outputCount += written;
  return rc;
}

int32_t WriteExpr(W& w, const uint32_t* r, uint32_t parentColour, int32_t level) {
  // The method calls itself once per tree level, so the limit bounds the use of the call stack for
  // deeply nested input.
  if (level > kMaxWriteDepth) return 7;
  if (r[kSize] == 1) return Event(w, STP_KIND_STRUCTURE, 5, 0, -1, nullptr, 0, 0, true, 0);
  const int32_t kind = int32_t(KindOf(r[kInfo]));
  const int32_t font = int32_t(r[kFont]);
  const uint32_t colour = r[kColour];
  const bool same = colour == parentColour;
  const uint32_t* codes = r + kCodes;
  const int32_t n = int32_t(r[kCount]);
  const int32_t c = ChildCount(r);
  // A local copy, so that it can be replaced below while the stored record stays as it is; codes
  // then points to the copy. It is 0 unless the record has exactly one code.
  uint32_t code = n == 1 ? codes[0] : 0;
  // Writing order of the children, when it differs from the stored one.
  int32_t order[3] = {0, 1, 2};
  bool permuted = false;
  if (IsScript(r)) {
    const uint32_t* base = FirstChild(r);
    // The limits bit of the base decides where the scripts go: \sum_i^n is written as under and
    // over, \int_0^1 as subscript and superscript.
    if (base && base[kSize] > 1 && (base[kInfo] & kLimitsBit)) {
      code = code == STP_CODE_SUP ? STP_CODE_OVER_SCRIPT
                                  : code == STP_CODE_SUB ? STP_CODE_UNDER_SCRIPT : STP_CODE_UNDEROVER;
      codes = &code;
    }
  } else if (r[kInfo] == kInfoStructure && (code == STP_CODE_OVERSET || code == STP_CODE_UNDERSET) && c == 2) {
    code = code == STP_CODE_OVERSET ? STP_CODE_OVER_SCRIPT : STP_CODE_UNDER_SCRIPT;
    codes = &code;
    // \overset{a}{b} stores a first, as read, but the writer gets the base b first.
    order[0] = 1;
    order[1] = 0;
    permuted = true;
  }
  if (r[kInfo] == kInfoRoot && c == 2 && (w.flags & STP_ROOT_BASE_FIRST)) {
    order[0] = 1;
    order[1] = 0;
    permuted = true;
  }
  if ((code == STP_CODE_SUBSUP || code == STP_CODE_UNDEROVER) && c == 3 && (w.flags & STP_SUB_BEFORE_SUP)) {
    order[1] = 2;
    order[2] = 1;
    permuted = true;
  }
  TRY(Event(w, kind, 0, c, -1, codes, n, font, same, colour));
  // Children differ in size, so their addresses must be collected before they can be visited out
  // of order. Permuted records have two or three children.
  const uint32_t* children[3] = {nullptr, nullptr, nullptr};
  if (permuted) {
    int32_t k = 0;
    for (uint32_t at = kCodes + r[kCount]; at < r[kSize] && k < 3; at += r[at]) children[k++] = r + at;
  }
  uint32_t at = kCodes + r[kCount];
  for (int32_t j = 0; j < c; ++j) {
    const uint32_t* child = permuted ? children[order[j]] : r + at;
    if (!permuted) at += r[at];
    // A child is enclosed by phases 1 and 2, the whole record by 0 and 3. For a+b the writer sees
    // 0, 1, the events of a, 2, 1, the events of b, 2, 3.
    TRY(Event(w, kind, 1, c, j, codes, n, font, same, colour));
    TRY(WriteExpr(w, child, colour, level + 1));
    TRY(Event(w, kind, 2, c, j, codes, n, font, same, colour));
  }
  return Event(w, kind, 3, c, -1, codes, n, font, same, colour);
}

int32_t Finish(W& w) {
  TRY(Reduce(w, 0));
  if (w.depth == 0) return 16;
  const uint32_t* top = TopRecord(w);
  // A group still open at the end is an error. A missing closing parenthesis is not, since its
  // group has been reduced like an operand.
  if (IsGroup(top)) return 17;
  if (PrecOf(top[kInfo]) == 3) return 13;
  if (w.depth != 1) return 34;
  w.outputCount = 0;
  // Without a writer the call just checks the syntax. 255 is the starting colour of the parse, so
  // a formula without \color reports the same colour throughout.
  return w.writer ? WriteExpr(w, top, 255, 0) : 0;
}

// After the closing "$": one more "$" may follow, then only white space.
int32_t AfterClosingDollar(W& w) {
  bool first = true;
  for (;;) {
    uint32_t c = 0;
    const int32_t rc = ReadChar(w, &c);
    if (rc == kEnd) return 0;
    if (rc != 0) return rc;
    // The second "$" must follow the first directly: after a blank, first is false and the sign
    // gives 31.
    if (!(first && c == '$') && !IsWhite(c)) return 31;
    first = false;
  }
}

W* Workspace(uint32_t* workspace) { return reinterpret_cast<W*>(workspace); }

}  // namespace

// Parses the whole formula and then hands the finished tree to the writer, so a formula with a
// syntax error sends no events. The result is 0, an index into kErrorTexts or the nonzero value a
// writer returned.
int32_t STPParse(const void* source, int32_t length, STPReaderFn reader, STPWriterFn writer, void* userData,
                 uint32_t flags, uint32_t* workspace, int32_t words) {
  if (words < kMinWords || !workspace || !reader || reinterpret_cast<uintptr_t>(workspace) % alignof(W) != 0) {
    return 1;
  }
  W& w = *Workspace(workspace);
  w.source = source;
  w.sourceLength = length;
  w.position = 0;
  w.reader = reader;
  w.writer = writer;
  w.userData = userData;
  w.outputCount = 0;
  w.flags = flags;
  w.sizeStack = workspace + kHeaderWords;
  w.sizeStackCapacity = (words - kHeaderWords) / 8;
  w.depth = 0;
  // The capacity makes the record area start right behind the size stack. With 1000 words the
  // stack has 122 entries from word 24 to 145, and the area has 1000 - 125 - 21 = 854 words from
  // 146 on.
  w.recordCapacity = words - words / 8 - 21;
  w.recordArea = workspace + (words - w.recordCapacity);
  w.recordsUsed = 0;
  w.expectOperand = 1;
  w.scriptPending = 0;
  w.font = 0;
  w.colour = 255;
  for (;;) {
    uint32_t token = 0;
    const int32_t rc = NextToken(w, &token);
    if (rc == kEnd) return Finish(w);
    if (rc != 0) return rc;
    // A further script joins only the operand just completed; font and colour changes do not complete one.
    const bool pending = w.scriptPending != 0;
    if (token != kBf && token != kRm && token != kMit && token != kColor) w.scriptPending = 0;
    if (token == '$') {
      if (!(flags & STP_DOLLAR)) return 24;
      // Signs before the first record are skipped, so "$" and "$$" open a formula alike. Once a
      // record exists, the next "$" closes it.
      if (w.depth == 0) continue;  // an opening delimiter
      TRY(AfterClosingDollar(w));
      return Finish(w);
    }
    TRY(Token(w, token, pending));
  }
}

// Returns false in two ways that ReadChar tells apart: at the end the position stays, at a
// malformed byte it moves on by one. A negative length means that the text ends with a zero byte.
bool STPGetSourceCharUtf8(const void* text, int32_t length, int32_t* position, uint32_t* codePoint) {
  const uint8_t* s = static_cast<const uint8_t*>(text);
  const int32_t p = *position;
  if (p < 0 || (length >= 0 ? p >= length : s[p] == 0)) return false;
  const uint8_t lead = s[p];
  if (lead < 0x80) {
    *codePoint = lead;
    *position = p + 1;
    return true;
  }
  int32_t more;
  uint32_t v;
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    v = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    v = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    v = lead & 0x07;
  } else {
    *position = p + 1;
    return false;
  }
  for (int32_t k = 1; k <= more; ++k) {
    // A zero byte is no continuation byte, so a zero-terminated text is never read past its end.
    if ((length >= 0 && p + k >= length) || (s[p + k] & 0xC0) != 0x80) {
      *position = p + 1;
      return false;
    }
    // A continuation byte adds six bits: C3 A9 gives 3 and then 3 * 64 + 41 = 233.
    v = (v << 6) | (s[p + k] & 0x3F);
  }
  if (v > 0x10FFFF) {
    *position = p + 1;
    return false;
  }
  *codePoint = v;
  *position = p + 1 + more;
  return true;
}

// A high surrogate combines with the low one after it: D835 DC00 gives 0x10000 + 0xD400 + 0 =
// 0x1D400. Without a partner it is read as 0xFFFD and one unit is consumed. A negative count means
// that the text ends with a zero unit.
bool STPGetSourceCharUTF16(const void* units, int32_t count, int32_t* position, uint32_t* codePoint) {
  const uint16_t* u = static_cast<const uint16_t*>(units);
  const int32_t p = *position;
  if (p < 0 || (count >= 0 ? p >= count : u[p] == 0)) return false;
  const uint32_t c = u[p];
  if (c >= 0xD800 && c <= 0xDBFF) {
    // In a zero-ended text the unit after a nonzero one can be read, as it is at worst the
    // terminator.
    const bool more = count >= 0 ? p + 1 < count : true;
    const uint32_t next = more ? u[p + 1] : 0;
    if (next >= 0xDC00 && next <= 0xDFFF) {
      *codePoint = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      *position = p + 2;
      return true;
    }
    *codePoint = 0xFFFD;
    *position = p + 1;
    return true;
  }
  *codePoint = c;
  *position = p + 1;
  return true;
}

// The text is written into the workspace behind the output units, so it is valid only until that
// workspace is used again. The units and their count stay as they are, and the call can be
// repeated.
int32_t STPGetUtf8(uint32_t* workspace, const char** text, int32_t* length) {
  W& w = *Workspace(workspace);
  const uint32_t* units = w.recordArea + w.recordsUsed;
  const int32_t n = w.outputCount;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(w.recordArea + w.recordsUsed + n);
  const int64_t room = int64_t(w.recordCapacity - w.recordsUsed - n) * 4;
  int64_t out = 0;
  if (room <= 0) return 7;
  for (int32_t i = 0; i < n; ++i) {
    // The longest sequence has four bytes and the closing zero needs one more, so a unit is
    // converted only while more than four bytes are left.
    if (room <= out + 4) return 7;
    uint32_t v = units[i];
    // A surrogate pair (from a writer that appends 16-bit units) is one code point; anything else that is no
    // code point becomes the replacement character.
    if (v >= 0xD800 && v <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      v = 0x10000 + ((v - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
      v = 0xFFFD;
    }
    if (v < 0x80) {
      bytes[out++] = uint8_t(v);
    } else if (v < 0x800) {
      bytes[out++] = uint8_t(0xC0 | (v >> 6));
      bytes[out++] = uint8_t(0x80 | (v & 0x3F));
    } else if (v & 0xFF0000) {
      bytes[out++] = uint8_t(0xF0 | (v >> 18));
      bytes[out++] = uint8_t(0x80 | ((v >> 12) & 0x3F));
      bytes[out++] = uint8_t(0x80 | ((v >> 6) & 0x3F));
      bytes[out++] = uint8_t(0x80 | (v & 0x3F));
    } else {
      bytes[out++] = uint8_t(0xE0 | (v >> 12));
      bytes[out++] = uint8_t(0x80 | ((v >> 6) & 0x3F));
      bytes[out++] = uint8_t(0x80 | (v & 0x3F));
    }
  }
  bytes[out] = 0;
  *text = reinterpret_cast<const char*>(bytes);
  *length = int32_t(out);
  return 0;
}

const char* STPErrorMsg(int32_t code) {
  // A code outside the table, kEnd or another negative one included, gives a fixed text and is not
  // used as an index.
  if (code < 0 || code >= int32_t(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]))) return "???";
  return kErrorTexts[code];
}
