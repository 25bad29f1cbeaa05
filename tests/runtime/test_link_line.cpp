// Reading the link line of an imported text: decimal digit runs as the export writes them, the literal
// pattern required, a text that ends early.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/tv_dispatch.h"

namespace {

TEST(LinkLine, ReadsDigitRunsAfterTheFirstLine) {
  struct Case {
    const char* text;
    bool store;
    int64_t instance, link;
  };
  const Case cases[] = {
      {"%TV xdata \"t\"\n%TV link 03 07\n[1 2]", true, 3, 7},
      {"%TV xdata \"t\"\r\n\r\n%TV link 00 123\n'abc'\n", true, 0, 123},  // CR and LF runs skipped
      {"head\n%TV link 1234 5", true, 1234, 5},
      {"1 2 3", true, -1, -1},                                            // no second line
      {"head\n%TV li", true, -1, -1},                                     // ended inside the pattern
      {"head\n%TV link 12", true, 12, -1},
      {"head\n%TV link 12 ", true, 12, -1},
      {"head\n%TV lynx 03 07", false, -1, -1},
      {"head\n%TV link 0x 07", false, -1, -1},                            // a digit run ends at the blank only
      {"head\n%TV link  3 07", false, -1, -1},
      {"head\n%TV link a3 07", false, -1, -1},
      {"head\n%TV link 03-07", false, -1, -1},
      {"head\n%TV link 03 ", true, 3, -1},
      {"head\n%TV link 03 x", false, -1, -1},
      {"head\n%TV link 9999999999999999999 1", false, -1, -1},          // too many digits
      {"head\nx%TV link 03 07", false, -1, -1},
  };
  for (const Case& c : cases) {
    int64_t instance = 99, link = 99;
    EXPECT_EQ(TVReadLinkLine(c.text, int64_t(std::strlen(c.text)), &instance, &link), c.store) << c.text;
    if (c.store) {
      EXPECT_EQ(instance, c.instance) << c.text;
      EXPECT_EQ(link, c.link) << c.text;
    }
  }
}

}  // namespace
