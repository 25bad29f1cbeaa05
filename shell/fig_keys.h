// Key events as the runtime takes them: one table from the toolkit's keys to 16-bit codes (the arrows
// 0xF700-0xF703, the function and editing keys 0xF704 upwards, backspace 127, keypad enter 3, return 13),
// otherwise the first UTF-16 unit of the event's text.
#pragma once
#include <Qt>
#include <QString>
#include <cstdint>

// The runtime's code of a key, or 0 when there is none (no table entry and no text: modifier keys alone).
uint16_t TVFigKeyCode(int key, const QString& text);
// Control and Meta mark shortcut keys: such key events are not the document's.
bool TVFigIsCommandKey(Qt::KeyboardModifiers modifiers);
