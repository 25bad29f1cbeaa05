/*
 * ValueC returns 2, since its Helper comes from other.h and not from shared.h.
 */
#include "other.h"

static int Run() { return Helper(); }
int ValueC() { return Run(); }
