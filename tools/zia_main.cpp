// zia: the language host. Until the compiler lands it reports the engine's version.
#include <cstdio>
#include "engine/zia_context.h"

int main(int argc, char** argv) {
  std::printf("%s\n", ZIA_GetVersionString());
  return 0;
}
