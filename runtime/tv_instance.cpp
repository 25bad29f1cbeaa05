#include "runtime/tv_instance.h"

#include <cstring>

TVInstance* TVGetInstance(TV_struct* c, int64_t id) {
  for (int64_t k = 0; k < c->instanceCount; ++k)
    if (TVInstanceSlot(c, k)->id == id) return TVInstanceSlot(c, k);
  return nullptr;
}

void TVMoveInstanceArray(char* oldEnd, char* newEnd, int64_t count) {
  const int64_t bytes = count * TV_INSTANCE_BYTES;
  std::memmove(newEnd - bytes, oldEnd - bytes, size_t(bytes));
}
