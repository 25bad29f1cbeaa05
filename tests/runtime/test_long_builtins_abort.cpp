// Long built-ins poll the engine's abort test: with an abort callback that starts answering "stop" after a
// moment, each of them ends with the halt (501) within half a second of the first "stop".
#include <chrono>
#include <string>

#include "engine/zia_errors.h"
#include "runtime/command_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StopLater {
  Clock::time_point start;
  Clock::time_point firstStop;
  double after = 0.3;  // seconds of "go on" before the first "stop"
  bool stopped = false;
};

int SayStopLater(void* data) {
  auto* s = static_cast<StopLater*>(data);
  const Clock::time_point now = Clock::now();
  if (!s->stopped && std::chrono::duration<double>(now - s->start).count() < s->after) return 0;
  if (!s->stopped) {
    s->stopped = true;
    s->firstStop = now;
  }
  return 1;
}

// A larger block than the other command tests': the solver's simplex takes most of a megabyte.
struct LongBuiltinAbortTest : CommandTest {
  void SetUp() override {
    ASSERT_EQ(b.Start(64 << 20), 0);
    ASSERT_EQ(TVNewInstance(b.tv, &id), 0);
    TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
    Reopen();
  }
};

TEST_F(LongBuiltinAbortTest, EachStopsWithinHalfASecondOfTheFirstStop) {
  const char* const cases[] = {
      // Backtracking without end (the matcher's own limit is 2 s).
      "regexp(repmat('7', 1, 5000), '\\\\d*\\\\w*\\\\d*\\\\w*\\\\d*\\\\w*!');",
      // Root locus tracing: every gain step finds the roots of a polynomial of degree 150.
      "rlocus(1, [1, zeros(1, 149), 1]);",
      // Contouring a large grid at many levels (above the data: every level scans the grid and finds nothing).
      "z = sin((1:150) / 20)' * cos((1:150) / 30); contour(z, [], linspace(2, 3, 20000));",
      // A solver calling a function of the language, and the interpreter's own endless loop.
      "fminsearch(@(x) sum((x - (1:300)) .^ 2), zeros(1, 300));",
      "k = 0; while true, k = k + 1; end",
  };
  for (const char* text : cases) {
    Reopen();
    StopLater stop;
    TV_SetAbortCallback(b.tv, &SayStopLater, &stop);
    stop.start = Clock::now();
    const int code = Run(text);
    const Clock::time_point end = Clock::now();
    TV_SetAbortCallback(b.tv, nullptr, nullptr);
    EXPECT_EQ(code, ZIA_HALTED) << text;
    ASSERT_TRUE(stop.stopped) << text << ": ended before the first stop";
    const double late = std::chrono::duration<double>(end - stop.firstStop).count();
    EXPECT_LT(late, 0.5) << text;
  }
}

}  // namespace
