/*
 * ValueA returns 1 through a file-local Run, a name that test_b.cpp and test_c.cpp use too.
 */
#include "shared.h"

static int Run() { return Helper(); }
int ValueA() { return Run(); }
