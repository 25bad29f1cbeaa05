// The stream built-ins against a recording device module: redirection with copies, listings, the string
// output behind fd 6, fclose, fseek/frewind, ftell, fionread, feof, fflush and clc.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "engine/zia_args.h"
#include "engine/zia_builtin_dispatch.h"
#include "engine/zia_errors.h"
#include "engine/zia_keys.h"
#include "engine/zia_stream.h"
#include "engine/zia_xf_table.h"
#include "support/engine_fixture.h"
#include "support/value_makers.h"
#include "textio/zia_display.h"
#include "textio/zia_stream_builtins.h"

namespace {

using zia_test::Maker;
using zia_test::R;
using zia_test::Str;

// One module serving a set of fds with all five hook rows. Every fd it owns is a file of `size` bytes with
// one shared position; requests, writes and closes are recorded in order.
struct Device {
  // A request for an fd outside this list is answered 302 (ZIA_ERR_NO_FD), which sends the lookup
  // on to the next registered row.
  std::vector<int64_t> fds;
  std::vector<std::pair<int64_t, std::string>> writes;  // end of line recorded as "\n"
  std::vector<std::string> log;                          // "ioc fd request value", "close fd", "burst fd flag"
  // An entry stays in force until it is changed, so later calls in the same test meet it too.
  std::map<int64_t, int> forced;                         // request -> answer given instead of doing it
  // Returned by DevClose after the close is logged, so a close that fails still shows in the log.
  int closeAnswer = 0;
  // When false, ZIA_IOC_AVAILABLE is answered "not supported", which makes fionread measure by
  // seeking instead.
  bool knowsAvailable = true;
  int64_t size = 10, pos = 0;
  // AddDevice fills the first four rows; the rest stay zeroed, and an empty row ends the table.
  ZIAXFnStruct rows[6] = {};

  bool Owns(int64_t fd) const { return std::find(fds.begin(), fds.end(), fd) != fds.end(); }
  std::vector<int64_t> WriteFds() const {
    std::vector<int64_t> r;
    for (auto& w : writes) r.push_back(w.first);
    return r;
  }
  // Joins the pieces in the order they were written, so a text sent in several write calls can be
  // compared as one string.
  std::string Text(int64_t fd) const {
    std::string t;
    for (auto& w : writes)
      if (w.first == fd) t += w.second;
    return t;
  }
};

Device* Of(void* param) { return static_cast<Device*>(param); }

int DevWrite(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void* param) {
  Device* d = Of(param);
  // Refuses before recording, so a write offered to the wrong device leaves no trace in `writes`.
  if (!d->Owns(fd)) return ZIA_ERR_NO_FD;
  d->writes.emplace_back(fd, std::string(bytes, size_t(length)));
  return ZIA_OK;
}

int DevControl(ZIAContext*, int64_t fd, int64_t request, int64_t* value, void* param) {
  Device* d = Of(param);
  if (!d->Owns(fd)) return ZIA_ERR_NO_FD;
  // Logged before anything is decided, so refused and forced requests appear too, and the number
  // shown is the value passed in, not the answer.
  d->log.push_back("ioc " + std::to_string(fd) + " " + std::to_string(request) + " " + std::to_string(*value));
  // A forced answer leaves both *value and the position untouched; only the code reaches the
  // caller.
  if (auto it = d->forced.find(request); it != d->forced.end()) return it->second;
  int64_t to = 0;
  switch (request) {
    // The end counts as reached at pos == size: with size 10, position 10 answers 1 and position 3
    // answers 0.
    case ZIA_IOC_EOF: *value = d->pos >= d->size; return ZIA_OK;
    case ZIA_IOC_SEEK_SET: to = *value; break;
    case ZIA_IOC_SEEK_CUR: to = d->pos + *value; break;
    case ZIA_IOC_SEEK_END: to = d->size + *value; break;
    case ZIA_IOC_TELL: *value = d->pos; return ZIA_OK;
    case ZIA_IOC_FLUSH:
    case ZIA_IOC_CLEAR: return ZIA_OK;
    case ZIA_IOC_AVAILABLE:
      if (!d->knowsAvailable) return ZIA_ERR_NOT_SUPPORTED;
      *value = d->size - d->pos;
      return ZIA_OK;
    default: return ZIA_ERR_ILLEGAL;
  }
  // Only a target before the start is refused, and the position then stays: from 9, SEEK_SET with
  // -5 gives 303 and pos is still 9. There is no upper bound, so a seek beyond `size` succeeds.
  if (to < 0) return ZIA_ERR_IO;
  d->pos = to;
  return ZIA_OK;
}

int DevClose(ZIAContext*, int64_t fd, void* param) {
  Device* d = Of(param);
  // -1 asks the row to close everything it holds, so it is accepted whatever `fds` contains. The
  // log keeps the -1, which lets a test tell "close all" from closing a single fd.
  if (fd != -1 && !d->Owns(fd)) return ZIA_ERR_NO_FD;
  d->log.push_back("close " + std::to_string(fd));
  return d->closeAnswer;
}

int DevBuffering(ZIAContext*, int64_t fd, uint8_t flag, void* param) {
  Device* d = Of(param);
  if (!d->Owns(fd)) return ZIA_ERR_NO_FD;
  d->log.push_back("burst " + std::to_string(fd) + " " + std::to_string(flag));
  return ZIA_OK;
}

// Registers Device rows with a test engine and runs routines directly on its stack. Run checks the
// stack depth after each call; whoever called it must then remove what is left, the results on
// success or the arguments on error.
struct StreamBuiltins : ::testing::Test {
  ZIATestEngine engine;
  ZIAContext* ctx = engine.ctx();
  // Held by pointer because the rows carry the address of their Device as parameter: growing the
  // vector must not move a device already registered.
  std::vector<std::unique_ptr<Device>> devices;

  // Registers a device at the front of the lookup order (so the last one added is asked first).
  Device& AddDevice(std::vector<int64_t> fds) {
    devices.push_back(std::make_unique<Device>());
    Device& d = *devices.back();
    d.fds = std::move(fds);
    const std::pair<const char*, ZIAXFn> hooks[] = {
        {"+write", ZIAHookFn(&DevWrite)},       {"+iocontrol", ZIAHookFn(&DevControl)},
        {"+fclose", ZIAHookFn(&DevClose)},      {"+iocbuffering", ZIAHookFn(&DevBuffering)},
    };
    for (size_t i = 0; i < std::size(hooks); ++i) {
      d.rows[i].function = hooks[i].second;
      // The hooks get the device back through this pointer; Of() undoes the conversion.
      d.rows[i].parameter = &d;
      d.rows[i].flags[0] = 1;
      std::strcpy(d.rows[i].name, hooks[i].first);
    }
    EXPECT_EQ(ZIA_AddExtensionFunctions(ctx, d.rows, true), 0);
    return d;
  }

  // Pushes the arguments and runs the routine; on success nResults values must have replaced them.
  int Run(const std::vector<Maker>& args, const std::function<int()>& routine, int64_t nResults) {
    // Depth is measured relative to this point, so values left on the stack by earlier calls do
    // not disturb the check.
    const int64_t before = ctx->descUsed;
    EXPECT_EQ(zia_test::PushAll(ctx, args), 0);
    const int code = routine();
    // A routine must either replace its arguments by its results or, on failure, leave them where
    // they were. Two arguments and one result thus mean one more value than before on success and
    // two more on error.
    if (code == 0) EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS * nResults) << "arguments not replaced";
    else EXPECT_EQ(ctx->descUsed, before + ZIA_DESC_WORDS * int64_t(args.size())) << "arguments dropped on error";
    return code;
  }
  // The real scalar on top, popped.
  double PopReal() {
    // A start value that no test expects, so a pop that stores nothing cannot pass for a real
    // result.
    double v = -999;
    EXPECT_EQ(ZIA_PopReal(ctx, &v), 0);
    return v;
  }
  int Redirect(std::vector<Maker> args, int64_t nOut) {
    const int64_t n = int64_t(args.size());
    // With nOut 1 or -1 the routine leaves one value, which is void for -1; with nOut 0 it leaves
    // nothing.
    return Run(args, [&] { return MS_redirect(ctx, n, nOut); }, nOut != 0 ? 1 : 0);
  }
  // Omits the third argument when no copy is wanted, relying on redirect to take a missing copy
  // flag as false. The ASSERT leaves only this helper on failure; the calling test goes on.
  void SetRedirection(int64_t fd, int64_t target, bool copy) {
    std::vector<Maker> args{R(double(fd)), R(double(target))};
    if (copy) args.push_back(R(1));
    ASSERT_EQ(Redirect(args, 0), 0);
  }
};

// --- Routing through redirect ---------------------------------------------------------------------------------

TEST_F(StreamBuiltins, RedirectionDecidesWhereWritesToFd1Arrive) {
  // One device owns all three fds, so `writes` also shows the order in which they were reached.
  Device& dev = AddDevice({1, 2, 5});
  struct Case {
    const char* what;
    // fd, target and copy flag, applied in this order. A plain redirection is followed through the
    // target's own one: 1 to 2, then 2 to 5 with copy, reaches 2 and 5. The target of a copy is
    // written directly: 1 to 2 with copy, then 2 to 5, reaches 1 and 2 but not 5.
    std::vector<std::tuple<int64_t, int64_t, bool>> redirects;
    std::vector<int64_t> reached;
  } cases[] = {
      {"none", {}, {1}},
      {"redirect(1, 2)", {{1, 2, false}}, {2}},
      {"redirect(1, 5)", {{1, 5, false}}, {5}},
      {"redirect(1, 5, true)", {{1, 5, true}}, {1, 5}},
      {"redirect(1, 2); redirect(2, 5, true)", {{1, 2, false}, {2, 5, true}}, {2, 5}},
      {"redirect(1, 2, true); redirect(2, 5)", {{1, 2, true}, {2, 5, false}}, {1, 2}},
      {"redirect(1, 5); redirect(1, 1)", {{1, 5, false}, {1, 1, false}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Redirections live in the context and would carry over from the previous case; pointing an fd
    // at itself undoes its redirection.
    SetRedirection(1, 1, false);
    SetRedirection(2, 2, false);
    for (auto [fd, target, copy] : c.redirects) SetRedirection(fd, target, copy);
    // Drops what the previous case wrote, so only the write below is compared.
    dev.writes.clear();
    EXPECT_EQ(ZIA_Write(ctx, 1, "hi", 2), 0);
    EXPECT_EQ(dev.WriteFds(), c.reached);
    for (auto& w : dev.writes) EXPECT_EQ(w.second, "hi");
  }
}

TEST_F(StreamBuiltins, HookAnswering302PassesTheFdOn) {
  Device& files = AddDevice({5});
  Device& console = AddDevice({1, 2});  // asked first, refuses fd 5
  // The copy makes a single write need both devices: fd 1 belongs to the console, fd 5 to the row
  // behind it.
  SetRedirection(1, 5, true);
  ASSERT_EQ(ZIA_Write(ctx, 1, "x", 1), 0);
  EXPECT_EQ(console.WriteFds(), std::vector<int64_t>{1});
  EXPECT_EQ(files.WriteFds(), std::vector<int64_t>{5});
  ASSERT_EQ(ZIA_IOControlBuffering(ctx, 1, 1), 0);
  EXPECT_EQ(console.log.back(), "burst 1 1");
  EXPECT_EQ(files.log.back(), "burst 5 1") << "bursts are routed like writes";
}

TEST_F(StreamBuiltins, RedirectLoopIsRaised) {
  // Half of the loop: 2 already goes to 1, so sending 1 to 2 would close it.
  SetRedirection(2, 1, false);
  const int code = Redirect({R(1), R(2)}, 0);
  // The error code is not a fixed number but the key the context holds for this identifier, so it
  // has to be looked up.
  EXPECT_EQ(code, ZIA_FindKey(ctx, "ZIA:redirectLoop", -1));
  EXPECT_LT(code, 0);
  char text[80];
  int64_t n = 0;
  ZIAActivateErrorMessage(ctx);  // as the interpreter does when the built-in fails
  ZIA_GetErrorMessage(ctx, code, false, text, sizeof text, &n);
  EXPECT_EQ(std::string(text, size_t(n)), "stdout <-> stderr redirection loop");
  // Index 0 stands for fd 1 and index 1 for fd 2. The refused call also left its two arguments on
  // the stack, which the relative check in Run allows for.
  EXPECT_EQ(ctx->redirectTarget[0], 1) << "nothing stored";
  // Other pairs are no loop.
  EXPECT_EQ(Redirect({R(1), R(5)}, 0), 0);
  // Undoes 2 to 1, so the pair refused above is accepted in the next line.
  EXPECT_EQ(Redirect({R(2), R(2)}, 0), 0);
  EXPECT_EQ(Redirect({R(1), R(2)}, 0), 0);
}

TEST_F(StreamBuiltins, RedirectArguments) {
  struct Case {
    const char* what;
    std::vector<Maker> args;
    int code;
  } cases[] = {
      {"fd 3", {R(3)}, ZIA_ERR_NO_FD},
      {"fd 0 with target", {R(0), R(5)}, ZIA_ERR_NO_FD},
      {"fd not integer", {R(1.5)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"fd a string", {Str("1")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"target a string", {R(1), Str("x")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"copy not a truth value", {R(1), R(5), Str("yes")}, ZIA_ERR_WRONG_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Redirect(c.args, 1), c.code);
    // A refused call keeps its arguments, so they are removed here before the next case.
    ZIA_RemoveObjects(ctx, 0, int64_t(c.args.size()));
  }
  // None of the refused calls changed the target of fd 1, not even those whose first argument was
  // valid.
  EXPECT_EQ(ctx->redirectTarget[0], 1);
  EXPECT_EQ(Redirect({R(2), R(-7), zia_test::Logical({1, 1}, {1})}, 0), 0) << "any integer is a target";
  EXPECT_EQ(ctx->redirectTarget[1], -7);
  EXPECT_EQ(ctx->redirectCopy[1], 1);
}

TEST_F(StreamBuiltins, RedirectResults) {
  SetRedirection(2, 5, true);
  ASSERT_EQ(Redirect({}, 1), 0);
  // The numbers come fd by fd, target before copy flag: 1, 0 for the untouched stdout, then 5, 1
  // for stderr.
  EXPECT_EQ(zia_test::ReadNum(ctx, 0), zia_test::PlainNum({2, 2}, {1, 0, 5, 1}));
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(Redirect({R(2)}, 1), 0);
  EXPECT_EQ(zia_test::ReadNum(ctx, 0), zia_test::PlainNum({1, 2}, {5, 1}));
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(Redirect({R(1), R(9), R(1)}, 1), 0);
  EXPECT_EQ(zia_test::ReadNum(ctx, 0), zia_test::PlainNum({1, 2}, {9, 1})) << "the state after the change";
  ZIA_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(Redirect({R(1), R(1)}, -1), 0);
  EXPECT_TRUE(ZIAObjIsVoid(ZIADescAt(ctx, 0))) << "an unused result is void";
  EXPECT_EQ(ctx->redirectTarget[0], 1);
  EXPECT_EQ(ctx->redirectCopy[0], 0) << "copy is false when not given";
}

TEST_F(StreamBuiltins, RedirectResultThatDoesNotFitChangesNothing) {
  // No free data words are left, so the result of redirect has no room.
  ASSERT_EQ(zia_test::PushWithFreeWords(ctx, {R(1), R(5)}, 0), 0);
  const ZIASnapshot snapshot = ZIATakeSnapshot(ctx, true);
  EXPECT_EQ(MS_redirect(ctx, 2, 1), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, snapshot));
  // The room has to be checked before the new target is stored; otherwise the call would report
  // error 3 and yet have redirected fd 1 to 5.
  EXPECT_EQ(ctx->redirectTarget[0], 1);
}

TEST_F(StreamBuiltins, RedirectListing) {
  Device& console = AddDevice({1, 2});
  // No device owns 1500, which does not matter here: the listing only prints the stored target.
  SetRedirection(2, 1500, true);
  ASSERT_EQ(Redirect({}, 0), 0);
  EXPECT_EQ(console.Text(1), "stdout (fd=1) -> fd=1\nstderr (fd=2) -> fd=1500 copy\n");
  // The listing is bracketed by a burst switched on before the first piece and off after the last.
  EXPECT_EQ(console.log.front(), "burst 1 1");
  EXPECT_EQ(console.log.back(), "burst 1 0") << "one burst for the listing";
  console.writes.clear();
  // An output count of -1 still prints the listing, as 0 does, but leaves a void on the stack.
  ASSERT_EQ(Redirect({R(2)}, -1), 0);
  EXPECT_TRUE(ZIAObjIsVoid(ZIADescAt(ctx, 0)));
  EXPECT_EQ(console.Text(1), "stderr (fd=2) -> fd=1500 copy\n");
  ZIA_RemoveObjects(ctx, 0, 1);

  // The listing goes where fd 1 goes.
  char buf[100];
  int64_t used = 0;
  ASSERT_EQ(ZIA_SetStringOutput(ctx, buf, sizeof buf, &used), 0);
  // Without copy, fd 1 now ends in the string buffer alone, so the console must stay empty while
  // the listing is collected.
  SetRedirection(1, 6, false);
  console.writes.clear();
  ASSERT_EQ(Redirect({R(1)}, 0), 0);
  EXPECT_EQ(std::string(buf, size_t(used)), "stdout (fd=1) -> fd=6\n");
  EXPECT_TRUE(console.writes.empty());
}

TEST_F(StreamBuiltins, ListingWriteErrorIsReturnedAfterTheBurst) {
  Device& console = AddDevice({1, 2});
  char buf[10];
  int64_t used = 0;
  ASSERT_EQ(ZIA_SetStringOutput(ctx, buf, sizeof buf, &used), 0);
  // The copy keeps fd 1 itself in use, so the console row can record the burst although the string
  // output is what fails.
  SetRedirection(1, 6, true);
  EXPECT_EQ(Redirect({}, -1), ZIA_ERR_DATA_OVERFLOW);
  // A piece that does not fit is refused whole: after the 6 bytes of "stdout" 4 are still free,
  // yet nothing more is stored.
  EXPECT_EQ(used, 6) << "stdout fits, the next piece does not";
  EXPECT_EQ(std::string(buf, 6), "stdout");
  // The burst must be ended on the error path too, or the console would be left in burst mode.
  EXPECT_EQ(console.log.back(), "burst 1 0");
  EXPECT_EQ(ctx->descUsed, 0) << "no void left behind";
}

// --- String output ----------------------------------------------------------------------------------------------

TEST_F(StreamBuiltins, Fd6CollectsDisplayText) {
  ZIA_SetDispFormat(ctx, 'g', 4, 'j', false, 0, 0);
  Device& console = AddDevice({1});
  ASSERT_EQ(zia_test::PushAll(ctx, {zia_test::Mat(1, 2, {1.5, -2})}), 0);
  ASSERT_EQ(MS_display(ctx, 1, false), 0);
  // Text shown on fd 1, taken as the reference for the same display sent to fd 6.
  const std::string shown = console.Text(1);
  ASSERT_FALSE(shown.empty());

  char buf[64];
  int64_t used = 0;
  ASSERT_EQ(ZIA_SetStringOutput(ctx, buf, sizeof buf, &used), 0);
  ASSERT_EQ(MS_display(ctx, ZIA_FD_STRING, false), 0);
  EXPECT_EQ(std::string(buf, size_t(used)), shown);

  // Too small a buffer: the display fails with 3 and never writes past the capacity.
  used = 0;
  // One byte less than the whole text needs, the tightest capacity that must still fail.
  ASSERT_EQ(ZIA_SetStringOutput(ctx, buf, int64_t(shown.size()) - 1, &used), 0);
  EXPECT_EQ(MS_display(ctx, ZIA_FD_STRING, false), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_LT(used, int64_t(shown.size()));
  ZIA_SetStringOutput(ctx, nullptr, 0, nullptr);
  // Emptied so that the last check can show the dropped text does not turn up on fd 1 instead.
  console.writes.clear();
  EXPECT_EQ(MS_display(ctx, ZIA_FD_STRING, true), 0) << "without a string output the text is dropped";
  EXPECT_TRUE(console.writes.empty());
}

// --- fclose -------------------------------------------------------------------------------------------------------

TEST_F(StreamBuiltins, FcloseOneFd) {
  Device& back = AddDevice({1500});
  Device& front = AddDevice({2500});
  // The front device is asked first and refuses 1500 without logging, so the close goes on to the
  // one behind it.
  EXPECT_EQ(Run({R(1500)}, [&] { return MS_fclose(ctx); }, 0), 0);
  EXPECT_EQ(back.log, std::vector<std::string>{"close 1500"});
  EXPECT_TRUE(front.log.empty());
  EXPECT_EQ(Run({R(3000)}, [&] { return MS_fclose(ctx); }, 0), ZIA_ERR_NO_FD);
  ZIA_RemoveObjects(ctx, 0, 1);
  back.closeAnswer = ZIA_ERR_IO;
  EXPECT_EQ(Run({R(1500)}, [&] { return MS_fclose(ctx); }, 0), ZIA_ERR_IO) << "fclose reports the row's answer";
  ZIA_RemoveObjects(ctx, 0, 1);
}

TEST_F(StreamBuiltins, FcloseArguments) {
  AddDevice({1500});
  struct Case {
    const char* what;
    Maker arg;
    int code;
  } cases[] = {
      {"ALL in capitals", Str("ALL"), ZIA_ERR_UNKNOWN_OPT},
      {"another word", Str("al"), ZIA_ERR_UNKNOWN_OPT},
      {"empty string", Str(""), ZIA_ERR_UNKNOWN_OPT},
      {"not an integer", R(1.5), ZIA_ERR_WRONG_ARG_TYPE},
      {"a row of fds", zia_test::Mat(1, 2, {1500, 1501}), ZIA_ERR_WRONG_ARG_TYPE},
      {"null", zia_test::Null(), ZIA_ERR_WRONG_ARG_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run({c.arg}, [&] { return MS_fclose(ctx); }, 0), c.code);
    ZIA_RemoveObjects(ctx, 0, 1);
  }
  EXPECT_EQ(Run({zia_test::Int(2, false, {1, 1}, {1500})}, [&] { return MS_fclose(ctx); }, 0), 0)
      << "an integer-typed fd";
}

TEST_F(StreamBuiltins, FcloseAll) {
  EXPECT_EQ(Run({Str("all")}, [&] { return MS_fclose(ctx); }, 0), ZIA_ERR_NO_FD) << "no row at all";
  ZIA_RemoveObjects(ctx, 0, 1);
  Device& a = AddDevice({1500});
  Device& b = AddDevice({2500});
  // The word and the number are the same request: both reach the rows as fd -1.
  for (const Maker& arg : {Str("all"), R(-1)}) {
    a.log.clear(), b.log.clear();
    EXPECT_EQ(Run({arg}, [&] { return MS_fclose(ctx); }, 0), 0);
    EXPECT_EQ(a.log, std::vector<std::string>{"close -1"});
    EXPECT_EQ(b.log, std::vector<std::string>{"close -1"});
  }
  // A row holding nothing may answer 302; the others' 0 decides.
  a.closeAnswer = ZIA_ERR_NO_FD;
  // One row answers 302 and the other 0, and the call as a whole succeeds.
  EXPECT_EQ(Run({R(-1)}, [&] { return MS_fclose(ctx); }, 0), 0);
  // A real error stops at once: the row asked first (b, added last) fails, a is not asked.
  b.closeAnswer = ZIA_ERR_IO;
  a.log.clear();
  EXPECT_EQ(Run({R(-1)}, [&] { return MS_fclose(ctx); }, 0), ZIA_ERR_IO);
  EXPECT_TRUE(a.log.empty());
  ZIA_RemoveObjects(ctx, 0, 1);
}

// --- fseek, frewind, ftell, fionread, feof, fflush, clc --------------------------------------------------------

TEST_F(StreamBuiltins, Fseek) {
  Device& dev = AddDevice({1500});
  struct Case {
    const char* what;
    std::vector<Maker> args;
    int code;
    // 0 after a successful seek, -1 when the row refuses it with 303; other failures come back as
    // the code and give no result.
    double result;   // with one output
    // The cases share one position, so their order matters: 4, then 3, then 3 + 2 = 5, then 10 - 1
    // = 9. The refused ones after that must leave it at 9.
    int64_t pos;     // afterwards
  } cases[] = {
      {"from the start", {R(1500), R(4)}, 0, 0, 4},
      {"b", {R(1500), R(3), Str("bof")}, 0, 0, 3},
      {"c", {R(1500), R(2), Str("cof")}, 0, 0, 5},
      {"e", {R(1500), R(-1), Str("e")}, 0, 0, 9},
      {"refused by the row", {R(1500), R(-5)}, 0, -1, 9},
      {"d", {R(1500), R(0), Str("dof")}, ZIA_ERR_UNKNOWN_OPT, 0, 9},
      {"B in capitals", {R(1500), R(0), Str("B")}, ZIA_ERR_UNKNOWN_OPT, 0, 9},
      {"empty origin", {R(1500), R(0), Str("")}, ZIA_ERR_UNKNOWN_OPT, 0, 9},
      {"numeric origin", {R(1500), R(0), R(1)}, ZIA_ERR_WRONG_TYPE, 0, 9},
      {"offset not integer", {R(1500), R(0.5)}, ZIA_ERR_NON_INT_ARG, 0, 9},
      {"nobody's fd", {R(1501), R(0)}, ZIA_ERR_NO_FD, 0, 9},
  };
  dev.pos = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t n = int64_t(c.args.size());
    ASSERT_EQ(Run(c.args, [&] { return MS_fseek(ctx, n, 1); }, 1), c.code);
    if (c.code == 0) EXPECT_EQ(PopReal(), c.result);
    else ZIA_RemoveObjects(ctx, 0, n);
    EXPECT_EQ(dev.pos, c.pos);
  }
  // Without output a refused seek is silent; an unused result is void.
  EXPECT_EQ(Run({R(1500), R(-5)}, [&] { return MS_fseek(ctx, 2, 0); }, 0), 0);
  EXPECT_EQ(Run({R(1500), R(-5)}, [&] { return MS_fseek(ctx, 2, -1); }, 1), 0);
  EXPECT_TRUE(ZIAObjIsVoid(ZIADescAt(ctx, 0)));
  ZIA_RemoveObjects(ctx, 0, 1);
  // Other answers are errors.
  dev.forced[ZIA_IOC_SEEK_SET] = 304;
  // Only 303 is turned into a -1 result. Another answer from the row is returned as an error even
  // though an output was asked for.
  EXPECT_EQ(Run({R(1500), R(1)}, [&] { return MS_fseek(ctx, 2, 1); }, 1), 304);
}

TEST_F(StreamBuiltins, FrewindIsFseekToTheStart) {
  Device& dev = AddDevice({1500});
  dev.pos = 7;
  // Fills in the routines behind the opcodes, which the call by opcode below depends on.
  ZIABindStreamRoutines();
  ASSERT_EQ(zia_test::PushAll(ctx, {R(1500)}), 0);
  ASSERT_EQ(ZIACallBuiltinRoutine(ctx, ZIA_OP_frewind, 1, 0), 0);
  EXPECT_EQ(ctx->descUsed, 0);
  EXPECT_EQ(dev.pos, 0);
  // Request 1 is ZIA_IOC_SEEK_SET, here with offset 0.
  EXPECT_EQ(dev.log.back(), "ioc 1500 1 0");
}

TEST_F(StreamBuiltins, FseekResultRoomIsCheckedBeforeSeeking) {
  Device& dev = AddDevice({1500});
  dev.pos = 2;
  // A relative seek shows the danger: from 2 an early seek by 3 would move to 5, and a repeated
  // call would then end at 8.
  ASSERT_EQ(zia_test::PushWithFreeWords(ctx, {R(1500), R(3), Str("c")}, 0), 0);
  EXPECT_EQ(MS_fseek(ctx, 3, 1), ZIA_ERR_DATA_OVERFLOW);
  EXPECT_EQ(dev.pos, 2) << "a seek from the current position must not happen before a retry";
}

TEST_F(StreamBuiltins, Ftell) {
  Device& dev = AddDevice({1500});
  dev.pos = 6;
  ASSERT_EQ(Run({R(1500)}, [&] { return MS_ftell(ctx); }, 1), 0);
  EXPECT_EQ(PopReal(), 6);
  dev.forced[ZIA_IOC_TELL] = ZIA_ERR_IO;
  ASSERT_EQ(Run({R(1500)}, [&] { return MS_ftell(ctx); }, 1), 0);
  // A 303 from the row becomes the result -1, while "not supported" and an unowned fd below are
  // errors.
  EXPECT_EQ(PopReal(), -1);
  dev.forced[ZIA_IOC_TELL] = ZIA_ERR_NOT_SUPPORTED;
  EXPECT_EQ(Run({R(1500)}, [&] { return MS_ftell(ctx); }, 1), ZIA_ERR_NOT_SUPPORTED);
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(Run({R(1501)}, [&] { return MS_ftell(ctx); }, 1), ZIA_ERR_NO_FD);
  ZIA_RemoveObjects(ctx, 0, 1);
}

TEST_F(StreamBuiltins, Fionread) {
  Device& dev = AddDevice({1500});
  // Adds the engine's own function table, in which the fionread row is looked up at the end of
  // this test.
  ASSERT_EQ(ZIA_AddExtensionFunctions(ctx, _xf, false), 0);
  auto fionread = [&] { return XF_fionread(ctx, 1, 1, nullptr); };
  dev.pos = 3;
  ASSERT_EQ(Run({R(1500)}, fionread, 1), 0);
  EXPECT_EQ(PopReal(), 7) << "the row counts";

  dev.knowsAvailable = false;
  dev.log.clear();
  ASSERT_EQ(Run({R(1500)}, fionread, 1), 0);
  EXPECT_EQ(PopReal(), 7) << "measured by seeking";
  EXPECT_EQ(dev.pos, 3) << "position restored";
  // In order: AVAILABLE is refused, TELL gives 3, SEEK_END moves to 10, TELL gives 10, SEEK_SET
  // returns to 3. The result is 10 - 3 = 7, and without the last step the reader would lose its
  // place.
  EXPECT_EQ(dev.log, (std::vector<std::string>{"ioc 1500 8 0", "ioc 1500 4 0", "ioc 1500 3 0", "ioc 1500 4 0",
                                                "ioc 1500 1 3"}));

  dev.forced[ZIA_IOC_SEEK_END] = ZIA_ERR_IO;
  ASSERT_EQ(Run({R(1500)}, fionread, 1), 0);
  EXPECT_EQ(PopReal(), -1) << "a step refused with 303";
  dev.forced[ZIA_IOC_SEEK_END] = 304;
  EXPECT_EQ(Run({R(1500)}, fionread, 1), 304);
  ZIA_RemoveObjects(ctx, 0, 1);
  // Only "not supported" starts the measuring. SEEK_END is still forced to 304 here, so a fallback
  // to seeking would show up as that code instead of -1.
  dev.forced[ZIA_IOC_AVAILABLE] = ZIA_ERR_IO;
  ASSERT_EQ(Run({R(1500)}, fionread, 1), 0);
  EXPECT_EQ(PopReal(), -1);
  EXPECT_EQ(Run({R(1501)}, fionread, 1), ZIA_ERR_NO_FD);
  ZIA_RemoveObjects(ctx, 0, 1);

  // The row of the engine's table.
  int64_t m = 0, r = -1;
  const ZIAXFnStruct* row = ZIANextRowNamed(ctx, "fionread", &m, &r);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->function, &XF_fionread);
  EXPECT_EQ(std::vector<int>(row->flags, row->flags + 4), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(StreamBuiltins, Feof) {
  Device& dev = AddDevice({1500});
  for (int64_t pos : {3, 10}) {
    dev.pos = pos;
    ASSERT_EQ(Run({R(1500)}, [&] { return MS_feof(ctx); }, 1), 0);
    EXPECT_TRUE(ZIA_IsLogicalArray(ctx, 0));
    // Neither truth value, so a pop that stores nothing fails at both positions.
    uint8_t truth = 2;
    ASSERT_EQ(ZIA_PopBoolean(ctx, &truth), 0);
    EXPECT_EQ(truth, pos == 10);
  }
  dev.forced[ZIA_IOC_EOF] = ZIA_ERR_IO;
  EXPECT_EQ(Run({R(1500)}, [&] { return MS_feof(ctx); }, 1), ZIA_ERR_IO) << "303 is an error here";
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(Run({R(1501)}, [&] { return MS_feof(ctx); }, 1), ZIA_ERR_NO_FD);
  ZIA_RemoveObjects(ctx, 0, 1);
}

TEST_F(StreamBuiltins, FflushAndClc) {
  Device& dev = AddDevice({1, 2, 1500});
  // Makes a redirected clc visible: if requests followed fd 1, the clear would be logged for 1500.
  SetRedirection(1, 1500, false);
  EXPECT_EQ(Run({R(1500)}, [&] { return MS_fflush(ctx); }, 0), 0);
  EXPECT_EQ(Run({}, [&] { return MS_clc(ctx, 0); }, 0), 0);
  EXPECT_EQ(Run({R(2)}, [&] { return MS_clc(ctx, 1); }, 0), 0);
  // Request 5 is the flush and 6 the clear. clc without an argument addresses fd 1, with one the
  // given fd.
  EXPECT_EQ(dev.log, (std::vector<std::string>{"ioc 1500 5 0", "ioc 1 6 0", "ioc 2 6 0"}))
      << "requests are not redirected";
  dev.forced[ZIA_IOC_FLUSH] = ZIA_ERR_IO;
  EXPECT_EQ(Run({R(1500)}, [&] { return MS_fflush(ctx); }, 0), ZIA_ERR_IO);
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(Run({R(4)}, [&] { return MS_fflush(ctx); }, 0), ZIA_ERR_NO_FD);
  ZIA_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(Run({R(4)}, [&] { return MS_clc(ctx, 1); }, 0), ZIA_ERR_NO_FD);
  ZIA_RemoveObjects(ctx, 0, 1);
}

TEST_F(StreamBuiltins, RoutinesAreBoundToTheirOpcodes) {
  Device& dev = AddDevice({1500});
  dev.pos = 4;
  ZIABindStreamRoutines();
  struct Case {
    int64_t opcode, nIn, nOut;
    std::vector<Maker> args;
    int64_t nResults;
  } cases[] = {
      {ZIA_OP_ftell, 1, 1, {R(1500)}, 1},   {ZIA_OP_feof, 1, 1, {R(1500)}, 1},
      {ZIA_OP_fflush, 1, 0, {R(1500)}, 0},  {ZIA_OP_fseek, 3, 1, {R(1500), R(1), Str("b")}, 1},
      {ZIA_OP_clc, 1, 0, {R(1500)}, 0},     {ZIA_OP_redirect, 0, 1, {}, 1},
      {ZIA_OP_fclose, 1, 0, {R(1500)}, 0},
  };
  // fclose has to stay the last case, because the final check expects its entry at the end of the
  // log.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(Run(c.args, [&] { return ZIACallBuiltinRoutine(ctx, c.opcode, c.nIn, c.nOut); }, c.nResults), 0);
    ZIA_RemoveObjects(ctx, 0, c.nResults);
  }
  EXPECT_EQ(dev.log.back(), "close 1500");
}

}  // namespace
