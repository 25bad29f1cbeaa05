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
// Ids of document variables start here.
constexpr int64_t TV_FIRST_DOCUMENT_VAR_ID = 109;
