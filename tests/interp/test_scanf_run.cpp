// Line reads through the interpreter: an instruction whose read waits for input (502) runs again and
// resumes where it stopped, inside a loop and with other statements around it.
#include <cstring>
#include <string>
#include "engine/zia_stream.h"
#include "interp/full_engine.h"

namespace {

// fd 7: one byte per call, every other call nothing yet.
struct Drip {
  std::string input;
  size_t pos = 0;
  bool starve = false;
  int waits = 0;
};

int DripRead(ZIAContext*, int64_t fd, char* buffer, int64_t, int64_t* count, void* param) {
  auto* d = static_cast<Drip*>(param);
  if (fd != 7) return ZIA_ERR_NO_FD;
  if (d->pos >= d->input.size()) return ZIA_ERR_EOF;
  d->starve = !d->starve;
  if (d->starve) {
    ++d->waits;
    *count = 0;
    return ZIA_OK;
  }
  buffer[0] = d->input[d->pos++];
  *count = 1;
  return ZIA_OK;
}

struct ScanRun : ZIAFullEngine {
  Drip drip;
  ZIAXFnStruct rows[2] = {};
  void SetUp() override {
    ZIAFullEngine::SetUp();
    rows[0].function = ZIAHookFn(&DripRead);
    rows[0].parameter = &drip;
    std::strcpy(rows[0].name, "+read");
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, rows, true), 0);
  }
};

TEST_F(ScanRun, ReadsResumeAfterWaits) {
  drip.input = "alpha\r\n3 4 5\nlast";
  ASSERT_EQ(
      Command("a = fgetl(7); b = fgets(7); [v, n] = fscanf(7, '%d'); "
              "c = {}; while true, t = fgetl(7); if isempty(t), break; end, c{end + 1} = t; end; "
              "fprintf('%s|%d|%s|%d|%d\\n', a, double(b), sprintf('%d ', v), n, numel(c)); fprintf('%s\\n', c{1})"),
      0)
      << host.err;
  EXPECT_EQ(host.out, "alpha|10|3 4 5 |3|1\nlast\n");
  EXPECT_GT(drip.waits, 10);
  EXPECT_EQ(host.err, "");
}

}  // namespace
