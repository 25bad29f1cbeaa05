// The control-design rows under every shortage of memory (each must leave the stacks as they were), and
// their argument errors, which must leave the inputs in place. Results are checked in tests/lang/control_*.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/zia_discretise.h"
#include "control/zia_lti.h"
#include "control/zia_margins.h"
#include "support/engine_fixture.h"
#include "support/row_calls.h"
#include "support/value_makers.h"

namespace {

using namespace zia_test;

// Calls the control-design row functions directly on an engine's object stack, with arguments
// built by makers. One test runs valid calls through a helper that makes memory reservations fail;
// the other makes calls that must be refused and compares the stack with a snapshot taken just
// before. Both finish by checking that no descriptor words remain in use.
Maker Str(const std::string& s) { return Chars({1, int64_t(s.size())}, s); }

// kA to kD form one consistent model with two states, one input and one output. The error rows
// swap a single matrix for one of the wrong size, so the mismatch has one possible source. kA is
// triangular, which puts its poles at -1 and -3.
const Maker kA = Mat(2, 2, {-1, 2, 0, -3});
const Maker kB = Mat(2, 1, {1, 1});
const Maker kC = Mat(1, 2, {1, 0});
const Maker kD = Mat(1, 1, {0.5});

TEST(ControlRows, ShortagesChangeNothing) {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  // The two margin rows have the denominator (s + 1)^3, whose closed loop is stable for gains
  // below 8: gain 2 lies inside that bound and gain 10 outside, so both outcomes are exercised.
  ExpectEveryReservationFailureChangesNothing(
      ctx, {
               {"tf2ss", XF_Tf2Ss, nullptr, {Mat(2, 2, {1, 3, 2, 1}), Mat(1, 3, {1, 3, 2})}, 4},
               {"tf2ss empty", XF_Tf2Ss, nullptr, {Empty(), Mat(1, 2, {1, 2})}, 3},
               {"ss2tf", XF_Ss2Tf, nullptr, {kA, kB, kC, kD}, 2},
               {"ss2tf, zero D narrowed", XF_Ss2Tf, nullptr, {kA, kB, kC, R(0)}, 2},
               {"ss2tf with index", XF_Ss2Tf, nullptr, {kA, Mat(2, 2, {1, 0, 0, 1}), kC, Mat(1, 2, {0, 0}), R(2)}, 2},
               {"zp2ss", XF_Zp2Ss, nullptr, {R(-3), Mat(1, 3, {-1, -5, -1}, {2, 0, -2}), R(2)}, 2},
               {"c2dm zoh", XF_C2dm, nullptr, {R(1), Mat(1, 3, {1, 3, 2}), R(0.1)}, 2},
               {"c2dm foh", XF_C2dm, nullptr, {Mat(1, 3, {1, 3, 2}), Mat(1, 3, {1, 3, 2}), R(0.1), Str("f")}, 2},
               {"c2dm matched", XF_C2dm, nullptr, {R(1), Mat(1, 3, {1, 3, 2}), R(0.1), Str("m")}, 2},
               {"c2dm ss tustin", XF_C2dm, nullptr, {kA, kB, kC, kD, R(0.1), Str("t")}, 4},
               {"c2dm ss foh", XF_C2dm, nullptr, {kA, kB, kC, kD, R(0.1), Str("f")}, 3},
               {"d2cm", XF_D2cm, nullptr, {Mat(1, 2, {1, 1}), Mat(1, 2, {1, -0.5}), R(0.1)}, 2},
               {"d2cm ss", XF_D2cm, nullptr, {kA, kB, kC, kD, R(0.1)}, 4},
               {"margin", XF_Margin, nullptr, {R(2), Mat(1, 4, {1, 3, 3, 1})}, 4},
               {"margin unstable", XF_Margin, nullptr, {R(10), Mat(1, 4, {1, 3, 3, 1})}, 4},
               {"dmargin", XF_DMargin, nullptr, {Mat(1, 2, {0.5, 0.2}), Mat(1, 3, {1, -1.1, 0.3}), R(1)}, 4},
           });
  EXPECT_EQ(ctx->descUsed, 0);
}

TEST(ControlRows, ArgumentErrorsLeaveTheInputs) {
  struct Case {
    const char* what;
    ZIAXFn fn;
    std::vector<Maker> args;
    int64_t nOut;
    int code;
  };
  // Several rows differ from a valid call only in context. Three outputs are refused for a
  // transfer function, and the matched method "m" for a state-space model though the table above
  // uses it with a transfer function. An index of 0, 3 or NaN gives 29, but a vector index gives
  // 105.
  const Case cases[] = {
      {"tf2ss: two-row denominator", XF_Tf2Ss, {R(1), Mat(2, 2, {1, 1, 1, 2})}, 1, 24},
      {"tf2ss: string", XF_Tf2Ss, {Str("a"), Mat(1, 2, {1, 1})}, 1, 46},
      {"ss2tf: A not square", XF_Ss2Tf, {Mat(1, 2, {1, 2}), kB, kC, kD}, 1, 20},
      {"ss2tf: B rows", XF_Ss2Tf, {kA, R(1), kC, kD}, 1, 20},
      {"ss2tf: D columns", XF_Ss2Tf, {kA, kB, kC, Mat(1, 2, {1, 1})}, 1, 20},
      {"ss2tf: two inputs, no index", XF_Ss2Tf, {kA, Mat(2, 2, {1, 0, 0, 1}), kC, Mat(1, 2, {0, 0})}, 1, 125},
      {"ss2tf: index 3", XF_Ss2Tf, {kA, Mat(2, 2, {1, 0, 0, 1}), kC, Mat(1, 2, {0, 0}), R(3)}, 1, 29},
      {"ss2tf: index 0", XF_Ss2Tf, {kA, kB, kC, kD, R(0)}, 1, 29},
      {"ss2tf: index NaN", XF_Ss2Tf, {kA, kB, kC, kD, R(NAN)}, 1, 29},
      {"ss2tf: vector index", XF_Ss2Tf, {kA, kB, kC, kD, Mat(1, 2, {1, 1})}, 1, 105},
      {"zp2ss: string gain", XF_Zp2Ss, {Empty(), R(-1), Str("k")}, 1, 47},
      {"zp2ss: complex gain", XF_Zp2Ss, {Empty(), R(-1), C(1, 1)}, 1, 47},
      {"c2dm: unknown method", XF_C2dm, {R(1), Mat(1, 2, {1, 1}), R(1), Str("x")}, 1, 109},
      {"c2dm: method not a string", XF_C2dm, {R(1), Mat(1, 2, {1, 1}), R(1), R(2)}, 1, 46},
      {"c2dm: vector T", XF_C2dm, {R(1), Mat(1, 2, {1, 1}), Mat(1, 2, {1, 1})}, 1, 105},
      {"c2dm: three outputs", XF_C2dm, {R(1), Mat(1, 2, {1, 1}), R(1)}, 3, 126},
      {"c2dm: rows differ", XF_C2dm, {Mat(2, 1, {1, 1}), Mat(1, 2, {1, 1}), R(1)}, 1, 20},
      {"c2dm: matched state space", XF_C2dm, {kA, kB, kC, kD, R(1), Str("m")}, 1, 1000},
      {"c2dm: C columns", XF_C2dm, {kA, kB, R(1), kD, R(1)}, 1, 20},
      {"d2cm: zero-order hold", XF_D2cm, {R(1), Mat(1, 2, {1, 1}), R(1), Str("zoh")}, 1, 109},
      {"margin: third input", XF_Margin, {R(1), Mat(1, 2, {1, 1}), R(1)}, 1, 12},
      {"dmargin: fourth input", XF_DMargin, {R(1), Mat(1, 2, {1, 1}), R(1), R(1)}, 1, 12},
      {"margin: two-row numerator", XF_Margin, {Mat(2, 1, {1, 1}), Mat(1, 2, {1, 1})}, 1, 24},
      {"margin: numerator too long", XF_Margin, {Mat(1, 3, {1, 1, 1}), Mat(1, 2, {1, 1})}, 1, 20},
      {"dmargin: string T", XF_DMargin, {R(1), Mat(1, 2, {1, 1}), Str("T")}, 1, 46},
  };
  // One engine serves all rows, so anything left behind by one would disturb the next.
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  for (const Case& c : cases) {
    ASSERT_EQ(PushAll(ctx, c.args), 0) << c.what;
    const int64_t nIn = int64_t(c.args.size());
    // The snapshot is taken after the push, so the comparison covers the arguments themselves: a
    // row that fails must neither consume nor convert them.
    const ZIASnapshot before = ZIATakeSnapshot(ctx);
    EXPECT_EQ(c.fn(ctx, nIn, c.nOut, nullptr), c.code) << c.what;
    EXPECT_TRUE(ZIAUnchangedSince(ctx, before)) << c.what;
    // Since a refused call leaves its inputs, the test removes them itself. Only then must the
    // descriptor stack be empty, which also exposes extra objects left by the row.
    ZIA_RemoveObjects(ctx, 0, nIn);
    EXPECT_EQ(ctx->descUsed, 0) << c.what;
  }
}

}  // namespace
