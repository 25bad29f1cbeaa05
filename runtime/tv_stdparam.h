// The standard names: event inputs, special outputs and the hidden variables of every instance, entered into
// the name table under fixed ids whenever it is cleared.
#pragma once
#include <cstdint>

struct TVStdParamRow {
  int64_t id;  // -1 ends the table
  char name[16];
};
static_assert(sizeof(TVStdParamRow) == 24);

constexpr int64_t TV_STD_PARAM_ROWS = 51;
extern const TVStdParamRow stdParam[TV_STD_PARAM_ROWS + 1];

// Special outputs: standard names a handler assigns to talk to the host. Those from TV_VAR_XDATA to
// TV_LAST_HOST_OUTPUT only talk to the host; a handler with no other output changes nothing in the document.
enum TVSpecialOutput : int64_t {
  TV_VAR_PARAM = 33,
  TV_VAR_XDATATYPE = 40,
  TV_VAR_MSG = 41,
  TV_VAR_CURSOR = 42,
  TV_VAR_IDLERATE = 43,
  TV_VAR_IDLEAMOUNT = 44,
  TV_LAST_HOST_OUTPUT = 45,
};

// Hidden variables of every instance.
enum TVHiddenVariable : int64_t {
  TV_VAR_XDATA = 39,
  TV_VAR_PL = 100,
  TV_VAR_PPL = 101,
  TV_VAR_SSYNC = 102,
  TV_VAR_3D = 103,
  TV_VAR_TITLE = 104,
  TV_VAR_VERSION = 105,
  TV_VAR_HELP = 106,
  TV_VAR_TVPATH = 107,
  TV_VAR_TVDPATH = 108,
};
// An output that only talks to the host (ids 39 to 45).
constexpr bool TVIsHostOutput(int64_t varId) { return varId >= TV_VAR_XDATA && varId <= TV_LAST_HOST_OUTPUT; }

// Ids of document variables start here.
constexpr int64_t TV_FIRST_DOCUMENT_VAR_ID = 109;
