// A small backtracking regular-expression engine over 16-bit code units. A pattern compiles into a flat array
// of fixed-size nodes in the caller's buffer (a node and its descendants are consecutive entries), is
// rewritten in place by the optimiser, and is matched by a matcher that keeps its backtracking state in the
// nodes. Nothing allocates. Native recursion follows the nesting of groups only (sequences and repetitions
// loop), and nesting is bounded, so hostile patterns and subjects give an error code, never a deep stack.
#pragma once
#include <cstddef>
#include <cstdint>

struct RENode {
  int32_t type;    // RENodeType
  int32_t length;  // entries of the subtree, this node included
  int32_t value;
  int32_t value2;
};
static_assert(sizeof(RENode) == 16);
static_assert(offsetof(RENode, value2) == 12);

// Node types; the value fields per type:
enum RENodeType : int32_t {
  RE_CHAR = 0,           // code unit
  RE_CHAR_NOCASE = 1,    // code unit, ASCII letters in lower case
  RE_CLASS = 2,          // class code (RE_CLASS_...)
  RE_RANGE = 3,          // lowest, highest code unit
  RE_RANGE_NOCASE = 4,   // lowest, highest
  RE_BRACKET = 5,        // children: items of types 0-4
  RE_NOT_BRACKET = 6,    // children: items
  RE_SEQUENCE = 7,       // match state, end of the first element's match; children: first element, the rest
  RE_STRING = 8,         // children: nodes of types 0-6 and 13 matched one after the other
  RE_ALTERNATION = 9,    // alternative that matched last (0 none); children: the alternatives
  RE_GREEDY = 10,        // maximum * 256 + minimum, count to try next; child: the repeated element
  RE_LAZY = 11,          // as greedy
  RE_POSSESSIVE = 12,    // as greedy
  RE_ANCHOR = 13,        // RE_ANCHOR_...
  RE_LOOKAHEAD = 14,     // child: the element
  RE_NEG_LOOKAHEAD = 15, // child: the element
  RE_GROUP = 16,         // start and length of its last match (-1 none); child: the element
  RE_BACKREF = 17,       // group number - 1, distance in entries to that group (0: no such group)
};

enum : int32_t { RE_ANCHOR_START = 0, RE_ANCHOR_END = 1, RE_ANCHOR_WORD_BOUNDARY = 2 };

// Class codes (ASCII properties; letters are A-Z and a-z only).
enum : int32_t {
  RE_CLASS_ANY = 1,
  RE_CLASS_WORD = 2,
  RE_CLASS_NOT_WORD = 3,
  RE_CLASS_SPACE = 4,
  RE_CLASS_NOT_SPACE = 5,
  RE_CLASS_BLANK = 6,
  RE_CLASS_DIGIT = 7,
  RE_CLASS_NOT_DIGIT = 8,
  RE_CLASS_XDIGIT = 9,
  RE_CLASS_ALNUM = 10,
  RE_CLASS_ALPHA = 11,
  RE_CLASS_LOWER = 12,
  RE_CLASS_UPPER = 13,
  RE_CLASS_CNTRL = 14,
  RE_CLASS_GRAPH = 15,
  RE_CLASS_PRINT = 16,
  RE_CLASS_PUNCT = 17,
};

// A repetition maximum of RE_UNBOUNDED means no limit; minima are at most RE_MAX_MIN (they fill the low 8 bits
// of the packed bounds) and finite maxima stay below RE_UNBOUNDED. Larger counts are compile errors.
constexpr int32_t RE_UNBOUNDED = 1000000;
constexpr int32_t RE_MAX_MIN = 255;
// Groups, lookaheads and non-capturing groups nest at most this deep (compile error RE_ERR_TOO_DEEP).
constexpr int32_t RE_MAX_NESTING = 64;

// Compile flags.
enum : int32_t {
  RE_FLAG_CASE_INSENSITIVE = 1,
  RE_FLAG_FREE_SPACING = 2,  // tab, LF, FF, CR and space between elements ignored; "\ " is a space
  RE_FLAG_SLASH_ENDS = 4,    // an unescaped "/" where an element may start ends the pattern
};

// Results and error codes of compilation and matching.
enum : int {
  RE_OK = 0,
  RE_ERR_BAD_NODE = 1,        // match: a node of a type the matcher does not handle
  RE_ABORTED = 2,             // match: the abort callback said yes
  RE_ERR_FULL = 3,            // compile: the node buffer is full
  RE_ERR_TOO_DEEP = 4,        // compile or match: nesting beyond the bound
  RE_ERR_TRAILING_ESCAPE = 5, // compile: "\" as the last unit
  RE_ERR_BAD_ESCAPE = 6,
  RE_ERR_BAD_CLASS_NAME = 8,
  RE_ERR_BAD_REPETITION = 9,  // compile; match: a repetition without element
  RE_ERR_BAD_ALTERNATION = 10,
  RE_ERR_UNCLOSED_GROUP = 11,
  RE_ERR_UNCLOSED_BRACKET = 12,
  RE_ERR_NO_SUCH_GROUP = 14,  // match: a back-reference to a group that does not exist
  RE_ERR_UNMATCHED_CLOSE = 15,
  RE_MATCHED_MORE = 17,       // inner protocol: matched, and another way may be asked for
  RE_NO_MATCH = 18,
};

// Compiles length units of pattern (length -1: NUL-terminated) into nodes[0 .. capacity). *outConsumed (when
// given) receives the units compiled: the whole pattern, or the units before the "/" that ended it.
int RECompile(const uint16_t* pattern, int32_t length, int32_t* outConsumed, int32_t flags, RENode* nodes,
              int32_t capacity);
// Rewrites a compiled pattern in place (it only shrinks); true when anything changed. Which texts match, and
// where the groups lie, stay the same.
bool REOptimize(RENode* root);

// True asks the matcher to stop.
using REAbortFn = bool (*)(void* arg);
// Tries to match at exactly position start of text (length -1: NUL-terminated). RE_OK with the match length,
// RE_NO_MATCH, RE_ABORTED or a matching error. The abort callback is polled at every backtracking step and
// after every few thousand units of other work.
int REMatch(RENode* root, const uint16_t* text, int32_t length, int32_t start, REAbortFn abortFn, void* arg,
            int32_t* outLength);
// The first match at a position from start to the end of the text (the end itself excluded): as REMatch at
// each position in turn, with *outStart where it matched. The memory area (4-byte aligned, or none) holds
// what one position's attempt learns for the next ones; with it, nested repetitions over long texts cost
// about as much per position as one pass over the iterations. Results are those of REMatch.
int RESearch(RENode* root, const uint16_t* text, int32_t length, int32_t start, REAbortFn abortFn, void* arg,
             void* memo, int64_t memoBytes, int32_t* outStart, int32_t* outLength);

// Number of capturing groups, and each group's start and length after a match (-1 for a group that took no
// part), groups numbered in the order of their opening parentheses.
int32_t REGetCaptureCount(const RENode* root);
void REGetCaptureSubstrings(const RENode* root, int32_t* starts, int32_t* lengths, int32_t count);

struct ZIAContext;
// Row function of regexp (parameter 'r') and regexpi ('i').
int XF_regexp(ZIAContext* ctx, int64_t nIn, int64_t nOut, void* param);
