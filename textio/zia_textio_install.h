// Installs the text, display and file I/O library: binds its routines to the built-in opcodes and the
// display services the interpreter calls.
#pragma once

void ZIA_InstallTextIO();
