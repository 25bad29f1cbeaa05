// The constant tables of the MathML engine: entities, colour names, element names, operator classes and the
// shape kinds of one-character operators.
#include <cstring>

#include "markup/mml_engine.h"
#include "markup/mml_internal.h"

// MathML entities and their UTF-8 replacements. The three private-use code points stand for the invisible
// comma, the invisible times and function application. ne, le and ge occur twice with the same replacement.
const XMLSAXEntity MMLEntityTable[154] = {
    {"&InvisibleComma;", "\xEE\xA2\x9C"},
    {"&ic;", "\xEE\xA2\x9C"},
    {"&InvisibleTimes;", "\xEE\xA2\x9E"},
    {"&it;", "\xEE\xA2\x9E"},
    {"&ApplyFunction;", "\xEE\xA2\xA0"},
    {"&af;", "\xEE\xA2\xA0"},
    {"&ImaginaryI;", "i"},
    {"&plus;", "+"},
    {"&minus;", "\xE2\x88\x92"},
    {"&PlusMinus;", "\xC2\xB1"},
    {"&plusmn;", "\xC2\xB1"},
    {"&CenterDot;", "\xC2\xB7"},
    {"&ne;", "\xE2\x89\xA0"},
    {"&equiv;", "\xE2\x89\xA1"},
    {"&nequiv;", "\xE2\x89\xA2"},
    {"&le;", "\xE2\x89\xA4"},
    {"&ge;", "\xE2\x89\xA5"},
    {"&ll;", "\xE2\x89\xAA"},
    {"&Gg;", "\xE2\x89\xAB"},
    {"&pi;", "\xCF\x80"},
    {"&ExponentialE;", "e"},
    {"&ee;", "e"},
    {"&infin;", "\xE2\x88\x9E"},
    {"&infty;", "\xE2\x88\x9E"},
    {"&NotANumber;", "NaN"},
    {"&nan;", "NaN"},
    {"&part;", "\xE2\x88\x82"},
    {"&PartialD;", "\xE2\x88\x82"},
    {"&prime;", "\xE2\x80\xB2"},
    {"&Prime;", "\xE2\x80\xB3"},
    {"&tprime;", "\xE2\x80\xB4"},
    {"&qprime;", "\xE2\x81\x97"},
    {"&Product;", "\xE2\x88\x8F"},
    {"&hellip;", "\xE2\x80\xA6"},
    {"&vellip;", "\xE2\x8B\xAE"},
    {"&true;", "true"},
    {"&false;", "false"},
    {"&prod;", "\xE2\x88\x8F"},
    {"&coprod;", "\xE2\x88\x90"},
    {"&amalg;", "\xE2\xA8\xBF"},
    {"&sum;", "\xE2\x88\x91"},
    {"&Sum;", "\xE2\x88\x91"},
    {"&int;", "\xE2\x88\xAB"},
    {"&Integral;", "\xE2\x88\xAB"},
    {"&Int;", "\xE2\x88\xAC"},
    {"&iiint;", "\xE2\x88\xAD"},
    {"&iiiint;", "\xE2\xA8\x8C"},
    {"&oint;", "\xE2\x88\xAE"},
    {"&conint;", "\xE2\x88\xAE"},
    {"&ContourIntegral;", "\xE2\x88\xAE"},
    {"&Conint;", "\xE2\x88\xAF"},
    {"&DoubleContourIntegral;", "\xE2\x88\xAF"},
    {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
    {"&bigwedge;", "\xE2\x8B\x80"},
    {"&bigvee;", "\xE2\x8B\x81"},
    {"&bigcap;", "\xE2\x8B\x82"},
    {"&Intersection;", "\xE2\x8B\x82"},
    {"&bigcup;", "\xE2\x8B\x83"},
    {"&Union;", "\xE2\x8B\x83"},
    {"&bigodot;", "\xE2\xA8\x80"},
    {"&bigoplus;", "\xE2\xA8\x81"},
    {"&bigotimes;", "\xE2\xA8\x82"},
    {"&biguplus;", "\xE2\xA8\x84"},
    {"&bigsqcup;", "\xE2\xA8\x86"},
    {"&times;", "\xC3\x97"},
    {"&divide;", "\xC3\xB7"},
    {"&ensp;", "\xE2\x80\x82"},
    {"&emsp;", "\xE2\x80\x83"},
    {"&thinsp;", "\xE2\x80\x89"},
    {"&ndash;", "\xE2\x80\x93"},
    {"&mdash;", "\xE2\x80\x94"},
    {"&Vert;", "\xE2\x80\x96"},
    {"&ne;", "\xE2\x89\xA0"},
    {"&le;", "\xE2\x89\xA4"},
    {"&leq;", "\xE2\x89\xA4"},
    {"&ge;", "\xE2\x89\xA5"},
    {"&geq;", "\xE2\x89\xA5"},
    {"&lfloor;", "\xE2\x8C\x8A"},
    {"&lceil;", "\xE2\x8C\x88"},
    {"&rfloor;", "\xE2\x8C\x8B"},
    {"&rceil;", "\xE2\x8C\x89"},
    {"&lang;", "\xE2\x9F\xA8"},
    {"&rang;", "\xE2\x9F\xA9"},
    {"&OverBar;", "\xE2\x80\xBE"},
    {"&OverBrace;", "\xE2\x8F\x9E"},
    {"&OverBracket;", "\xE2\x8E\xB4"},
    {"&OverParenthesis;", "\xE2\x8F\x9C"},
    {"&hat;", "^"},
    {"&caron;", "\xCB\x87"},
    {"&breve;", "\xCB\x98"},
    {"&dot;", "\xCB\x99"},
    {"&DoubleDot;", "\xC2\xA8"},
    {"&TripleDot;", "\xE2\x83\x9B"},
    {"&DotDot;", "\xE2\x83\x9C"},
    {"&LeftArrow;", "\xE2\x86\x90"},
    {"&RightArrow;", "\xE2\x86\x92"},
    {"&LeftRightArrow;", "\xE2\x86\x94"},
    {"&UnderBar;", "_"},
    {"&UnderBrace;", "\xE2\x8F\x9F"},
    {"&UnderBracket;", "\xE2\x8E\xB5"},
    {"&UnderParenthesis;", "\xE2\x8F\x9D"},
    {"&alpha;", "\xCE\xB1"},
    {"&beta;", "\xCE\xB2"},
    {"&gamma;", "\xCE\xB3"},
    {"&delta;", "\xCE\xB4"},
    {"&epsilon;", "\xCE\xB5"},
    {"&zeta;", "\xCE\xB6"},
    {"&eta;", "\xCE\xB7"},
    {"&theta;", "\xCE\xB8"},
    {"&iota;", "\xCE\xB9"},
    {"&kappa;", "\xCE\xBA"},
    {"&lambda;", "\xCE\xBB"},
    {"&mu;", "\xCE\xBC"},
    {"&nu;", "\xCE\xBD"},
    {"&xi;", "\xCE\xBE"},
    {"&omicron;", "\xCE\xBF"},
    {"&rho;", "\xCF\x81"},
    {"&sigmav;", "\xCF\x82"},
    {"&sigma;", "\xCF\x83"},
    {"&tau;", "\xCF\x84"},
    {"&upsilon;", "\xCF\x85"},
    {"&phi;", "\xCF\x86"},
    {"&chi;", "\xCF\x87"},
    {"&psi;", "\xCF\x88"},
    {"&omega;", "\xCF\x89"},
    {"&thetav;", "\xCF\x91"},
    {"&vartheta;", "\xCF\x91"},
    {"&phiv;", "\xCF\x95"},
    {"&varphi;", "\xCF\x95"},
    {"&Alpha;", "\xCE\x91"},
    {"&Beta;", "\xCE\x92"},
    {"&Gamma;", "\xCE\x93"},
    {"&Delta;", "\xCE\x94"},
    {"&Epsilon;", "\xCE\x95"},
    {"&Zeta;", "\xCE\x96"},
    {"&Eta;", "\xCE\x97"},
    {"&Theta;", "\xCE\x98"},
    {"&Iota;", "\xCE\x99"},
    {"&Kappa;", "\xCE\x9A"},
    {"&Lambda;", "\xCE\x9B"},
    {"&Mu;", "\xCE\x9C"},
    {"&Nu;", "\xCE\x9D"},
    {"&Xi;", "\xCE\x9E"},
    {"&Omicron;", "\xCE\x9F"},
    {"&Pi;", "\xCE\xA0"},
    {"&Rho;", "\xCE\xA1"},
    {"&Sigma;", "\xCE\xA3"},
    {"&Tau;", "\xCE\xA4"},
    {"&Upsilon;", "\xCF\x92"},
    {"&Phi;", "\xCE\xA6"},
    {"&Chi;", "\xCE\xA7"},
    {"&Psi;", "\xCE\xA8"},
    {"&Omega;", "\xCE\xA9"},
    {nullptr, nullptr},
};

// Components run from 0 to 255 in the order red, green, blue. These are the sixteen basic HTML
// colours, so green is the dark 0, 128, 0 and lime the full 0, 255, 0.
const MMLColourName MMLColorDict[16] = {
    {"black", 0, 0, 0},       {"silver", 192, 192, 192}, {"gray", 128, 128, 128}, {"white", 255, 255, 255},
    {"maroon", 128, 0, 0},    {"red", 255, 0, 0},        {"purple", 128, 0, 128}, {"fuchsia", 255, 0, 255},
    {"green", 0, 128, 0},     {"lime", 0, 255, 0},       {"olive", 128, 128, 0},  {"yellow", 255, 255, 0},
    {"navy", 0, 0, 128},      {"blue", 0, 0, 255},       {"teal", 0, 128, 128},   {"aqua", 0, 255, 255},
};

namespace {

// MMLElementType returns the position in this list as the element type, so the order must follow
// the MML_ element constants. A name left out would leave a null entry at the end, which strlen
// there cannot take.
constexpr const char* kElementNames[MML_ELEMENT_COUNT] = {
    "math",  "merror", "mfenced", "mfrac", "mi",      "mn",     "mo",   "mover",  "mpadded", "mphantom", "mroot",
    "mrow",  "ms",     "mspace",  "msqrt", "msub",    "msubsup", "msup", "mtable", "mtd",     "mtext",    "mtr",
    "munder", "munderover",
};

// The relations that are listed one by one. MMLOperatorClass tests two further blocks, 0x2280 to
// 0x2289 and 0x228F to 0x2292, by range, so codes in those need not be added here.
constexpr uint16_t kRelations[] = {
    '<',    '=',    '>',    0x2208, 0x2209, 0x220B, 0x220C, 0x221D, 0x2225, 0x223C, 0x2241, 0x2243, 0x2244,
    0x2245, 0x2247, 0x2248, 0x2249, 0x224D, 0x2250, 0x2260, 0x2261, 0x2262, 0x2264, 0x2265, 0x226A, 0x226B,
    0x226E, 0x226F, 0x2270, 0x2271, 0x227A, 0x227B, 0x227C, 0x227D, 0x22E0, 0x22E1, 0x2A7D, 0x2A7E, 0x2A95,
    0x2A96,
};

// Members get MML_LARGE_OP from MMLShapeKind. MMLDrawLargeOperator has outlines for fifteen of
// them; 0x2232, 0x2233 and the six circled operators fall to its text branch.
constexpr uint16_t kLargeOperators[] = {
    0x220F, 0x2210, 0x2211, 0x222B, 0x222C, 0x222D, 0x222E, 0x222F, 0x2232, 0x2233, 0x2295, 0x2296,
    0x2297, 0x22C0, 0x22C1, 0x22C2, 0x22C3, 0x2A00, 0x2A01, 0x2A02, 0x2A04, 0x2A0C, 0x2A3F,
};

// These count as fences whatever the stretchy value. The slashes and '<' and '>' are not listed
// because they need a stretchy value of 2, which MMLShapeKind tests itself.
constexpr uint16_t kFences[] = {'(', ')', '[', ']', '{', '|', '}', 0x2016, 0x2308, 0x2309, 0x230A, 0x230B,
                                0x27E8, 0x27E9};

// MMLShapeKind gives these a half height of 0.15, the same factor as k in MMLDrawAccent, so the
// two must change together.
constexpr uint16_t kWideAccents[] = {'^',    '~',    0x02C7, 0x02D8, 0x203E, 0x2190, 0x2192, 0x2194,
                                     0x23B4, 0x23B5, 0x23DC, 0x23DD, 0x23DE, 0x23DF};
// The underscore and the dots are drawn at a single height, so they get the smaller half height of
// 0.05.
constexpr uint16_t kFlatAccents[] = {'_', 0x00A8, 0x02D9, 0x20DB, 0x20DC};

// N comes from the list passed in, so a list can grow without a count to maintain.
template <size_t N>
bool In(const uint16_t (&list)[N], uint16_t c) {
  for (uint16_t x : list) {
    if (x == c) return true;
  }
  return false;
}

}  // namespace

// The name holds 16-bit units and need not end in zero. The match is exact, upper and lower case
// included, and an empty or unknown name gives MML_UNKNOWN.
int32_t MMLElementType(const uint16_t* name, int32_t length) {
  for (int32_t t = 0; t < MML_ELEMENT_COUNT; ++t) {
    const char* s = kElementNames[t];
    const int32_t n = int32_t(std::strlen(s));
    // Without this test "msub" would be compared with all of "msubsup" and the name read past its
    // end.
    if (n != length) continue;
    int32_t i = 0;
    while (i < n && name[i] == uint16_t(uint8_t(s[i]))) ++i;
    if (i == n) return t;
  }
  return MML_UNKNOWN;
}

// Besides plus and minus these are the two combined signs, 0x00B1 and 0x2213. The minus is 0x2212;
// the ASCII hyphen does not count as a sign here.
bool MMLIsSign(uint16_t c) { return c == '+' || c == 0x00B1 || c == 0x2212 || c == 0x2213; }

// firstChild matters for signs alone: the minus of "-a" is a sign, that of "a - b" a binary
// operator. A character that fits none of the tests is ordinary.
int32_t MMLOperatorClass(uint16_t c, bool firstChild) {
  if (c == 0x2032 || c == 0x2033 || c == 0x2034 || c == 0x2057) return MML_OP_PRIME;
  if (c == ',') return MML_OP_COMMA;
  if (In(kRelations, c) || (c >= 0x2280 && c <= 0x2289) || (c >= 0x228F && c <= 0x2292)) return MML_OP_RELATION;
  if (MMLIsSign(c)) return firstChild ? MML_OP_SIGN : MML_OP_BINARY;
  // The private-use codes 0xE89C, 0xE89E and 0xE8A0 are what the entities for the invisible comma,
  // the invisible times and function application expand to, so a change in the entity table must
  // be repeated here.
  if (c == 0xE89C) return MML_OP_INVISIBLE_COMMA;
  if (c == 0xE89E) return MML_OP_INVISIBLE_TIMES;
  if (c == 0x00B7 || c == 0x22C5) return MML_OP_DOT;
  if (c == 0xE8A0) return MML_OP_APPLY;
  return MML_OP_ORDINARY;
}

// Returns 0 for a character that has no outline shape. The half height is written for accents
// only, so the caller must give it a value beforehand.
uint32_t MMLShapeKind(uint16_t c, int32_t stretchy, double* accentHalfHeight) {
  if (In(kLargeOperators, c)) return MML_LARGE_OP;
  if (In(kFences, c)) return MML_VFENCE;
  // With another stretchy value these four fall through to 0, so a plain '<' in "a < b" does not
  // get the shape of a fence.
  if ((c == '/' || c == '<' || c == '>' || c == '\\') && stretchy == 2) return MML_VFENCE;
  if (In(kWideAccents, c)) {
    *accentHalfHeight = 0.15;
    return MML_HACCENT;
  }
  if (In(kFlatAccents, c)) {
    *accentHalfHeight = 0.05;
    return MML_HACCENT;
  }
  return 0;
}

// The operators fall into three groups: the single integral with or without a circle, the other
// integral signs, and everything else. c is not checked, so a character that is no large operator
// gets the last row too.
MMLLargeOpProxy MMLLargeOperatorProxy(uint16_t c) {
  if (c == 0x222B || c == 0x222E) return {'I', 1.2, 1.8, -0.32};
  if (c == 0x222C || c == 0x222D || c == 0x222F || c == 0x2232 || c == 0x2233 || c == 0x2A0C) {
    return {'I', 1.2, 2.4, -0.24};
  }
  return {'S', 0.8, 1.2, 0};
}
