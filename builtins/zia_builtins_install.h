// Installs the array and operator library into every engine of the process: binds its routines to the
// built-in opcodes and the services the interpreter calls.
#pragma once

void ZIA_InstallBuiltins();
