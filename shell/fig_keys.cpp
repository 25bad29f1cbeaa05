/*
 * Turns a key into one 16-bit code by trying the function-key range, then the table, then the
 * event's text, and tells shortcut keys by their modifiers.
 */
#include "shell/fig_keys.h"

namespace {

struct KeyCode {
  int key;
  uint16_t code;
};

constexpr KeyCode kKeys[] = {
    {Qt::Key_Up, 0xF700},       {Qt::Key_Down, 0xF701},      {Qt::Key_Left, 0xF702},
    {Qt::Key_Right, 0xF703},    {Qt::Key_Insert, 0xF727},    {Qt::Key_Delete, 0xF728},
    {Qt::Key_Home, 0xF729},     {Qt::Key_End, 0xF72B},       {Qt::Key_PageUp, 0xF72C},
    {Qt::Key_PageDown, 0xF72D}, {Qt::Key_Print, 0xF72E},     {Qt::Key_ScrollLock, 0xF72F},
    {Qt::Key_Pause, 0xF730},    {Qt::Key_SysReq, 0xF731},    {Qt::Key_Menu, 0xF735},
    {Qt::Key_Clear, 0xF739},    {Qt::Key_Select, 0xF741},    {Qt::Key_Execute, 0xF742},
    {Qt::Key_Undo, 0xF743},     {Qt::Key_Redo, 0xF744},      {Qt::Key_Find, 0xF745},
    {Qt::Key_Help, 0xF746},     {Qt::Key_Backspace, 127},    {Qt::Key_Enter, 3},
    {Qt::Key_Return, 13},       {Qt::Key_Tab, 9},            {Qt::Key_Backtab, 25},
    {Qt::Key_Escape, 27},
};

constexpr uint16_t kFirstFunctionKey = 0xF704;  // F1; F2 .. F35 follow

}  // namespace

uint16_t TVFigKeyCode(int key, const QString& text) {
  // Qt numbers F1 to F35 without gaps, so F5 gives 0xF704 + 4 = 0xF708 and F35 gives 0xF726, just
  // below Insert.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return static_cast<uint16_t>(kFirstFunctionKey + (key - Qt::Key_F1));
  for (const KeyCode& k : kKeys)
    if (k.key == key) return k.code;
  // Reached only for keys outside the table, so a listed key keeps its code whatever text its
  // event carries.
  return text.isEmpty() ? 0 : text.at(0).unicode();
}

bool TVFigIsCommandKey(Qt::KeyboardModifiers modifiers) {
  return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}
