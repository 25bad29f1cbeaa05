// Time, timers and the environment rows of the standard table, against a controllable clock and time zone.
#include <gtest/gtest.h>
#include "interp/full_engine.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "runtime/zia_stdruntime.h"
#include "runtime/zia_timeenv.h"

namespace {

int64_t gSeconds = 0, gMicro = 0;
void FixedTime(int64_t* s, int64_t* us) {
  *s = gSeconds;
  *us = gMicro;
}

// The time zone of the process for the length of a test.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

struct TimeEnv : ZIAFullEngine {
  void SetUp() override {
    ZIAFullEngine::SetUp();
    ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xfStdRuntime, true), 0);
  }
  void TearDown() override { ZIASetTimeSource(nullptr); }
  std::string Out(const std::string& text) {
    host.out.clear();
    host.err.clear();
    EXPECT_EQ(Command(text), 0) << text << ": " << host.err;
    return host.out;
  }
  int Fails(const std::string& text) {
    host.err.clear();
    return Command(text);
  }
};

TEST_F(TimeEnv, ClockFollowsTheCalendar) {
  ZIASetTimeSource(&FixedTime);
  TimeZone utc("UTC0");
  struct Row {
    int64_t seconds, micro;
    const char* tz;
    const char* out;
  } rows[] = {
      {1709209815, 250000, "UTC0", "2024 2 29 12 30 15.25"},
      // The last second of a month, then the first of the next: the day starts again at 1.
      {1706745599, 750000, "UTC0", "2024 1 31 23 59 59.75"},
      {1706745600, 0, "UTC0", "2024 2 1 0 0 0"},
      // A daylight-saving change: 01:59:59 standard time, then 03:00:00 summer time.
      {1711846799, 0, "CET-1CEST,M3.5.0,M10.5.0/3", "2024 3 31 1 59 59"},
      {1711846800, 500000, "CET-1CEST,M3.5.0,M10.5.0/3", "2024 3 31 3 0 0.5"},
      // A zone west of Greenwich on the same instant: the day before.
      {1706745600, 0, "EST5", "2024 1 31 19 0 0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.out);
    TimeZone zone(r.tz);
    gSeconds = r.seconds;
    gMicro = r.micro;
    EXPECT_EQ(Out("fprintf('%g ', clock()); fprintf('\\n')"), std::string(r.out) + " \n");
    EXPECT_EQ(Out("fprintf('%d\\n', posixtime())"), std::to_string(r.seconds) + "\n");
  }
}

TEST_F(TimeEnv, ClockAndPosixTimeOnTheRealClock) {
  // Two readings within a minute agree but for the seconds, which do not decrease and carry a fraction.
  ASSERT_EQ(Command("c1 = clock(); p = posixtime(); c2 = clock();"), 0) << host.err;
  const std::string check =
      "disp([all(c1(1:5) == c2(1:5)) || c2(5) ~= c1(5), c2(6) >= c1(6) || c2(5) ~= c1(5), "
      "abs(p - time0) < 5, c1(2) >= 1 && c1(2) <= 12, c1(3) >= 1 && c1(3) <= 31, c1(6) < 60])";
  ASSERT_EQ(Command("time0 = " + std::to_string(int64_t(std::time(nullptr))) + ";"), 0);
  EXPECT_EQ(Out(check), " T T T T T T\n");
}

TEST_F(TimeEnv, TicAndTocCountFromTheLastReset) {
  struct Step {
    double now;
    const char* command;
    const char* out;
  } steps[] = {
      {10, "tic", ""},
      {12.5, "t = tic; disp(t)", "       2.5\n"},
      {15, "disp(toc)", "         5\n"},
      {16, "disp(toc(t))", "       3.5\n"},
      {20, "tic;", ""},  // a reset lowers toc(t) by the time between the two resets
      {21, "disp(toc(t))", "      -1.5\n"},
      {22, "disp(toc(CPUTime=false))", "         2\n"},
      // Each clock keeps its own stamp: a CPU-time reset leaves the wall-clock timer running, and back.
      // The CPU clock reads a hundredth of the wall clock here.
      {23, "tic(CPUTime=true); disp(toc)", "         3\n"},
      {25, "disp(toc(CPUTime=true))", "      2e-2\n"},
      {26, "tic; disp(toc(CPUTime=true))", "      3e-2\n"},
      {27, "disp([toc, toc(CPUTime=true)])", "         1      4e-2\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    host.now = s.now;
    host.cpuNow = s.now / 100;
    EXPECT_EQ(Out(s.command), s.out);
  }
  struct Bad {
    const char* command;
    int code;
  } bad[] = {
      {"tic(1)", ZIA_ERR_TOO_MANY_INPUTS},
      {"t = tic(CPUTime=true, 2)", ZIA_ERR_TOO_MANY_INPUTS},
      {"toc(1, 2)", ZIA_ERR_TOO_MANY_INPUTS},
      {"tic(Wall=true)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"toc(1, Wall=true)", ZIA_ERR_UNKNOWN_NAMED_ARG},
      {"toc('a', 'b')", ZIA_ERR_TOO_MANY_INPUTS},
      {"toc([1 2])", 105},
  };
  for (const Bad& b : bad) EXPECT_EQ(Fails(b.command), b.code) << b.command;
  // Without a clock function neither can run.
  ZIA_InstallChronoFunction(ctx, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(Fails("tic"), ZIA_ERR_ILLEGAL);
  EXPECT_EQ(Fails("x = toc"), ZIA_ERR_ILLEGAL);
}

// The host's time source: wall slots on the monotonic clock, CPU slots on the process's CPU time.
double gMonotonicNow = 0, gCpuNow = 0;
double FakeMonotonic() { return gMonotonicNow; }
double FakeCpu() { return gCpuNow; }

TEST(ChronoTimeSource, SlotsCountFromTheirLastResetOnTheirOwnClock) {
  ZIASetChronoClocks(&FakeMonotonic, &FakeCpu);
  double wall = 0, cpu = 0;
  struct Step {
    double monotonic, cpuTime;
    bool cpuSlot, reset;
    double answer;
  };
  const Step steps[] = {
      {100, 7, false, true, 100},  // a fresh slot counts from 0
      {100.25, 7.5, true, true, 7.5},
      {103, 8, false, false, 3},   // the time between the two resets, not changing the slot
      {104.5, 8, false, true, 4.5},
      {104.5, 9.25, true, false, 1.75},
      {110, 9.5, false, false, 5.5},
  };
  for (const Step& s : steps) {
    gMonotonicNow = s.monotonic;
    gCpuNow = s.cpuTime;
    EXPECT_DOUBLE_EQ(ZIAChronoGetTime(s.cpuSlot ? &cpu : &wall, s.cpuSlot, s.reset, nullptr), s.answer)
        << s.monotonic;
  }
  ZIASetChronoClocks(nullptr, nullptr);
}

TEST(ChronoTimeSource, RealClocksAdvance) {
  double wall = 0, cpu = 0;
  ZIAChronoGetTime(&wall, 0, 1, nullptr);
  ZIAChronoGetTime(&cpu, 1, 1, nullptr);
  const timespec pause{0, 60 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  const double slept = ZIAChronoGetTime(&wall, 0, 0, nullptr);
  const double used = ZIAChronoGetTime(&cpu, 1, 0, nullptr);
  EXPECT_GE(slept, 0.055);
  EXPECT_LT(slept, 5.0);
  EXPECT_GE(used, 0.0);
  // Processor time grows with work.
  volatile double sink = 0;
  for (int i = 0; i < 20000000; ++i) sink = sink + 1e-9 * i;
  EXPECT_GT(ZIAChronoGetTime(&cpu, 1, 0, nullptr), used);
}

TEST_F(TimeEnv, EnvironmentRoundTrip) {
  unsetenv("ZIA_TEST_ENV_VAR");
  EXPECT_EQ(Out("v = getenv('ZIA_TEST_ENV_VAR'); disp([ischar(v), isempty(v)])"), " T T\n");
  EXPECT_EQ(Out("setenv('ZIA_TEST_ENV_VAR', 'a b=c'); disp(getenv('ZIA_TEST_ENV_VAR'))"), "a b=c\n");
  EXPECT_STREQ(std::getenv("ZIA_TEST_ENV_VAR"), "a b=c");  // the process environment itself
  EXPECT_EQ(Out("setenv('ZIA_TEST_ENV_VAR', ''); disp(size(getenv('ZIA_TEST_ENV_VAR')))"), "         0         0\n");
  EXPECT_EQ(
      Out("unsetenv('ZIA_TEST_ENV_VAR'); unsetenv('ZIA_TEST_ENV_VAR'); disp(isempty(getenv('ZIA_TEST_ENV_VAR')))"),
      "true\n");
  EXPECT_EQ(std::getenv("ZIA_TEST_ENV_VAR"), nullptr);
  EXPECT_EQ(Out("disp(isempty(getenv('')))"), "true\n");
  struct Bad {
    const char* command;
    int code;
  } bad[] = {
      {"setenv('', 'x')", ZIA_ERR_OS},
      {"setenv('A=B', 'x')", ZIA_ERR_OS},
      {"getenv(3)", ZIA_ERR_WRONG_TYPE},
      {"setenv('ZIA_TEST_ENV_VAR', 3)", ZIA_ERR_WRONG_TYPE},
      {"unsetenv({})", ZIA_ERR_WRONG_TYPE},
  };
  for (const Bad& b : bad) EXPECT_EQ(Fails(b.command), b.code) << b.command;
  EXPECT_EQ(std::getenv("ZIA_TEST_ENV_VAR"), nullptr);
}

TEST_F(TimeEnv, SandboxedCodeCannotCallThem) {
  for (const char* call : {"clock()", "posixtime()", "tic", "toc", "getenv(char(72))", "setenv(char(88), char(89))",
                           "unsetenv(char(88))", "fullfile(char(97), char(98))", "fileparts(char(97))", "filesep"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Fails(std::string("sandbox('") + call + "')"), ZIA_ERR_SANDBOX) << host.err;
  }
}

}  // namespace
