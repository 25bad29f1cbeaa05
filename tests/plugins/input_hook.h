// Standard input for tests of functions that wait for a line: "nothing yet" until `line` is set, then the
// line at once. Installed as a "+read" row that reads whole buffers.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/zia_registry.h"
#include "engine/zia_stream.h"

struct InputHook {
  std::string line;
  int64_t reads = 0;

  static int Read(ZIAContext*, int64_t fd, char* buffer, int64_t capacity, int64_t* count, void* param) {
    auto* input = static_cast<InputHook*>(param);
    if (fd != 0) return ZIA_ERR_NO_FD;
    ++input->reads;
    if (input->line.empty()) return ZIA_RETRY;
    const int64_t n = std::min<int64_t>(capacity, int64_t(input->line.size()));
    std::memcpy(buffer, input->line.data(), size_t(n));
    *count = n;
    input->line.clear();
    return ZIA_OK;
  }
  // rows: two rows of the caller's, which must outlive the registration.
  int Install(ZIAContext* ctx, ZIAXFnStruct rows[2]) {
    rows[0] = ZIAXFnStruct{};
    rows[1] = ZIAXFnStruct{};
    rows[0].function = ZIAHookFn(&Read);
    rows[0].parameter = this;
    std::strcpy(rows[0].name, "+read");
    rows[0].flags[0] = 1;
    return ZIA_AddExtensionFunctions(ctx, rows, true);
  }
};
