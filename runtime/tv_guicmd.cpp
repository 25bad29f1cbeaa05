#include "runtime/tv_guicmd.h"

#include "engine/ziu.h"
#include "runtime/tv_instance.h"

namespace {

struct Named {
  int64_t number;
  const char* name;
};

const Named kCommands[] = {
    {1, "file/reset"},
    {2, "action/manipulate"},
    {3, "action/zoom"},
    {5, "action/zoom-x"},
    {7, "action/drag"},
    {9, "action/select"},
    {10, "edit/select-all"},
    {11, "edit/unselect-all"},
    {12, "scale/locked"},
    {13, "scale/overview-locked"},
    {14, "scale/zoom-in"},
    {15, "scale/zoom-out"},
    {16, "scale/zoom-x-in"},
    {17, "scale/zoom-x-out"},
    {18, "scale/log-x"},
    {19, "scale/log-y"},
    {20, "scale/db-y"},
    {21, "scale-sync/no"},
    {22, "scale-sync/x"},
    {23, "scale-sync/y"},
    {24, "scale-sync/xy"},
    {25, "scale-sync/select"},
    {26, "3d/perspective"},
    {27, "3d/auto-target"},
    {28, "3d/auto-view-point"},
    {29, "3d/auto-up-vector"},
    {30, "figure/frame"},
    {31, "figure/margin"},
    {32, "figure/label"},
    {33, "figure/legend"},
    {34, "grid/no"},
    {35, "grid/basic"},
    {36, "grid/full"},
    {37, "grid/x"},
    {38, "grid/y"},
    {39, "grid/z"},
    {40, "figure-style/centered-labels"},
    {41, "tv/idle-processing"},
    {42, "tv/sandbox"},
    {69, "layout/free"},
    {70, "layout/fixed"},
};

constexpr char kLayoutPrefix[] = "layout/";
constexpr int64_t kLayoutPrefixLength = 7;
constexpr int64_t kLayoutNameLength = 10;  // "layout/" R "x" K
constexpr int64_t kFirstLayoutCommand = 43;

bool IsGridDigit(char c) { return c >= '1' && c <= '4'; }

}  // namespace

int64_t TV_GUITextToCommand(const char* name, int64_t length) {
  if (length < 0) length = ZIUStringLength(name);
  for (const Named& c : kCommands)
    if (ZIUAreStringsEqual(name, length, c.name, -1, true)) return c.number;
  if (length == kLayoutNameLength && ZIUAreStringsEqual(name, kLayoutPrefixLength, kLayoutPrefix, -1, true) &&
      IsGridDigit(name[7]) && name[8] == 'x' && IsGridDigit(name[9])) {
    return kFirstLayoutCommand + 5 * (name[7] - '0') + (name[9] - '0');
  }
  return 0;
}

bool TV_IsGUICommandRemoved(TV_struct* ctx, int64_t id, int64_t command) {
  const TVInstance* inst = TVGetInstance(ctx, id);
  if (!inst || command < 0 || command >= TV_GUI_COMMAND_COUNT) return false;
  return (inst->removedCommands[command / 32] >> (command % 32)) & 1;
}
