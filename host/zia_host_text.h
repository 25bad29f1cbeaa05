// Document texts as every host hands them to the runtime: the application, tv_writestate and tv_render_png
// read a document file's bytes through this one routine, so a text opens alike in each of them.
#pragma once
#include <string>
#include <string_view>

// The text of a document file: a UTF-8 byte-order mark dropped, a character set declared on one of the first
// two lines ("charset=", engine/zia_charset.h) converted to UTF-8, and bytes that are then not UTF-8 read as
// ISO Latin-1. An unknown declared set leaves the bytes to the Latin-1 test.
std::string ZIAHostDocumentText(std::string_view bytes);

// True when the bytes are well-formed UTF-8: no overlong form, surrogate, code point above U+10FFFF or
// sequence cut short.
bool ZIAHostIsUtf8(std::string_view bytes);
