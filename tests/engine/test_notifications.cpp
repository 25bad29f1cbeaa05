// Notifications posted by native code: the queue, the reference and its get-context callback, the buffer
// of a language-function notification and its delivery through feval called by name. feval itself lives
// above the engine; a recording routine bound in its place stands in for it here.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "engine/zia_heap.h"
#include "engine/zia_services.h"
#include "engine/zia_string.h"
#include "engine/zia_thread.h"
#include "engine/zia_value.h"
#include "support/engine_fixture.h"

namespace {

std::vector<int64_t> gCalls;  // arguments of the native notifications, in call order
int Record(ZIAContext*, int64_t argument) {
  gCalls.push_back(argument);
  return argument == 99 ? ZIA_ERR_BAD_ARG : ZIA_OK;
}

// Stand-in for the call by name: records what feval would receive, removes its inputs, answers `answer`.
struct FevalCall {
  std::string name;
  int64_t nIn = -1, nOut = -1;
  std::vector<ZIAObjectWords> inputs;
};
std::vector<FevalCall> gFeval;
int gFevalAnswer = 0;
int StandInCallByName(ZIAContext* ctx, const char* name, int64_t, int64_t nIn, int64_t nOut) {
  gFeval.push_back({name, nIn, nOut, ZIAStackObjects(ctx, nIn)});
  if (gFevalAnswer) return gFevalAnswer;
  return ZIA_RemoveObjects(ctx, 0, nIn);
}

struct Notifications : ::testing::Test {
  ZIATestEngine e{1 << 20};
  ZIAContext* ctx = e.ctx();
  ZIANotificationRef ref{};
  decltype(ZIAServicesBound.callByName) savedCallByName = ZIAServicesBound.callByName;

  void SetUp() override {
    gCalls.clear();
    gFeval.clear();
    gFevalAnswer = 0;
    ZIAServicesBound.callByName = &StandInCallByName;
    ZIA_GetNotificationRef(ctx, &ref);
  }
  void TearDown() override { ZIAServicesBound.callByName = savedCallByName; }

  // Pushes the function value "f" and the arguments 7 and 9, builds the buffer, removes the three values.
  std::vector<int64_t> BuildFunNotification(ZIAObjectWords* fnWords = nullptr, int64_t* fnPayload = nullptr) {
    EXPECT_EQ(ZIA_PushString(ctx, 1, "f"), 0);
    EXPECT_EQ(ZIA_PushReal(ctx, 7.0), 0);
    EXPECT_EQ(ZIA_PushReal(ctx, 9.0), 0);
    if (fnWords) *fnWords = ZIAStackObjects(ctx, 3)[0];
    if (fnPayload) *fnPayload = ZIAObjPayloadWords(ZIADescAt(ctx, 2));
    int64_t nBytes = 0;
    EXPECT_EQ(ZIA_GetNotificationSize(ctx, 2, 2, &nBytes), 0);
    std::vector<int64_t> buffer(size_t(nBytes / 8), -1);
    ZIANotificationRef built{};
    EXPECT_EQ(ZIA_GetNotificationFun(ctx, 2, 2, &built, buffer.data()), 0);
    EXPECT_EQ(built.data, ref.data);
    EXPECT_EQ(ZIA_RemoveObjects(ctx, 0, 3), 0);
    return buffer;
  }
};

TEST_F(Notifications, QueueTakesSixteenAndRunsThemInPostingOrder) {
  for (int64_t i = 1; i <= 16; ++i) EXPECT_EQ(ref.post(&Record, i, ref), 1) << i;
  EXPECT_EQ(ref.post(&Record, 17, ref), 0) << "the seventeenth is refused";
  EXPECT_EQ(ZIAPostNotification(nullptr, 18, ref), 0) << "a native notification needs a function";
  EXPECT_EQ(ctx->notifyCount, 16);
  for (int64_t i = 1; i <= 16; ++i) {
    EXPECT_EQ(ProcessNotifications(ctx, nullptr), 0);
    EXPECT_EQ(gCalls.size(), size_t(i)) << "one per call";
  }
  EXPECT_EQ(ProcessNotifications(ctx, nullptr), 0) << "empty queue";
  std::vector<int64_t> expected;
  for (int64_t i = 1; i <= 16; ++i) expected.push_back(i);
  EXPECT_EQ(gCalls, expected);
  // Room again once the queue has drained; a native function's code is the result.
  EXPECT_EQ(ref.post(&Record, 99, ref), 1);
  EXPECT_EQ(ProcessNotifications(ctx, nullptr), ZIA_ERR_BAD_ARG);
}

TEST_F(Notifications, ReferenceFindsTheContextThroughTheCallback) {
  EXPECT_EQ(ref.getContext, nullptr);
  EXPECT_EQ(ref.data, ctx) << "without a callback the data word is the context";
  EXPECT_EQ(ref.post, &ZIAPostNotification);
  EXPECT_EQ(ref.postFunction, &ZIAPostZIAFunNotification);

  // The host keeps the context's current address in a holder; the callback reads it.
  ZIATestEngine other{1 << 20};
  struct Holder {
    ZIAContext* current;
  } holder{ctx};
  auto find = [](void* userData) { return static_cast<Holder*>(userData)->current; };
  ZIA_SetGetZIAPtrCB(ctx, find, &holder);
  ZIA_GetNotificationRef(ctx, &ref);
  EXPECT_EQ(ref.data, &holder);
  EXPECT_EQ(ref.post(&Record, 1, ref), 1);
  EXPECT_EQ(ctx->notifyCount, 1);
  holder.current = other.ctx();  // the engine the reference serves is now elsewhere
  EXPECT_EQ(ref.post(&Record, 2, ref), 1);
  EXPECT_EQ(ctx->notifyCount, 1);
  EXPECT_EQ(other.ctx()->notifyCount, 1);
}

TEST_F(Notifications, FunctionBufferHoldsTheCountTheFunctionAndTheArgumentsInOrder) {
  ZIAObjectWords fn;
  int64_t fnPayload = 0;
  const std::vector<int64_t> buffer = BuildFunNotification(&fn, &fnPayload);
  // Count word, then three serialized values (4-word element header and payload each).
  ASSERT_EQ(buffer.size(), size_t(1 + (4 + fnPayload) + (4 + 1) + (4 + 1)));
  EXPECT_EQ(buffer[0], 2);
  const int64_t* f = buffer.data() + 1;
  EXPECT_EQ(f[ZIA_OBJ_SIZE], fnPayload);
  EXPECT_TRUE(std::equal(fn.begin() + ZIA_DESC_WORDS, fn.end(), f + 4)) << "the function value's payload";
  const int64_t* first = f + 4 + fnPayload;
  EXPECT_EQ(ZIALoadDouble(first + 4), 7.0);
  EXPECT_EQ(ZIALoadDouble(first + 4 + 1 + 4), 9.0);

  // Bad depths or counts.
  ASSERT_EQ(ZIA_PushReal(ctx, 1.0), 0);
  int64_t nBytes = -5;
  EXPECT_EQ(ZIA_GetNotificationSize(ctx, 1, 0, &nBytes), ZIA_ERR_TOO_FEW_INPUTS);
  EXPECT_EQ(ZIA_GetNotificationSize(ctx, 0, 2, &nBytes), ZIA_ERR_TOO_FEW_INPUTS);
  EXPECT_EQ(ZIA_GetNotificationSize(ctx, -1, 0, &nBytes), ZIA_ERR_TOO_FEW_INPUTS);
  EXPECT_EQ(nBytes, -5);
  EXPECT_EQ(ZIA_GetNotificationSize(ctx, 0, 0, &nBytes), 0);
  EXPECT_EQ(nBytes, 8 * (1 + 4 + 1));
}

TEST_F(Notifications, FunctionNotificationCallsFevalWithTheFunctionAndItsArguments) {
  ZIAObjectWords fn;
  std::vector<int64_t> buffer = BuildFunNotification(&fn);
  const int64_t varUsed = ZIAVarDataUsed(ctx);
  ASSERT_EQ(ref.postFunction(buffer.data(), ref), 1);
  EXPECT_GT(ZIAVarDataUsed(ctx), varUsed) << "copied into the variable memory";
  std::fill(buffer.begin(), buffer.end(), -7);  // the caller's buffer is free again at once
  const ZIASnapshot before = ZIATakeSnapshot(ctx);

  EXPECT_EQ(ProcessNotifications(ctx, nullptr), 0);
  ASSERT_EQ(gFeval.size(), 1u);
  const FevalCall& call = gFeval[0];
  EXPECT_EQ(call.name, "feval");
  EXPECT_EQ(call.nIn, 3);
  EXPECT_EQ(call.nOut, 0);
  ASSERT_EQ(call.inputs.size(), 3u);
  EXPECT_EQ(call.inputs[0], fn) << "the function value deepest";
  EXPECT_EQ(ZIALoadDouble(&call.inputs[1][3]), 7.0);
  EXPECT_EQ(ZIALoadDouble(&call.inputs[2][3]), 9.0);
  EXPECT_EQ(ZIAVarDataUsed(ctx), varUsed) << "the copy is freed";
  EXPECT_EQ(ZIATakeSnapshot(ctx).desc, before.desc);
}

TEST_F(Notifications, FailedFunctionNotificationLeavesTheStackAtItsMark) {
  ASSERT_EQ(ZIA_PushReal(ctx, 1.0), 0);
  std::vector<int64_t> buffer = BuildFunNotification();
  ASSERT_EQ(ref.postFunction(buffer.data(), ref), 1);
  const int64_t descUsed = ctx->descUsed, dataUsed = ctx->dataUsed, varUsed = ZIAVarDataUsed(ctx);
  gFevalAnswer = ZIA_ERR_BAD_ARG;
  EXPECT_EQ(ProcessNotifications(ctx, nullptr), ZIA_ERR_BAD_ARG);
  EXPECT_EQ(ctx->descUsed, descUsed);
  EXPECT_EQ(ctx->dataUsed, dataUsed);
  EXPECT_LT(ZIAVarDataUsed(ctx), varUsed) << "the copy is freed";

  // Room for the function value and the first argument only: the capacity code, nothing left pushed, and
  // the notification waits first in the queue for the retry after the block has grown.
  gFevalAnswer = 0;
  ASSERT_EQ(ref.postFunction(buffer.data(), ref), 1);
  ASSERT_EQ(ref.post(&Record, 5, ref), 1);
  const int64_t capacity = ctx->descCapacity;
  ctx->descCapacity = ctx->descUsed + 2 * ZIA_DESC_WORDS;
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ProcessNotifications(ctx, nullptr), ZIA_ERR_STACK_OVERFLOW);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  EXPECT_EQ(gFeval.size(), 1u) << "feval is not called";
  ctx->descCapacity = capacity;
  EXPECT_EQ(ProcessNotifications(ctx, nullptr), 0);
  ASSERT_EQ(gFeval.size(), 2u);
  EXPECT_EQ(ZIALoadDouble(&gFeval[1].inputs[2][3]), 9.0);
  EXPECT_EQ(ProcessNotifications(ctx, nullptr), 0);
  EXPECT_EQ(gCalls, (std::vector<int64_t>{5}));
  EXPECT_EQ(ctx->descUsed, descUsed);
  EXPECT_EQ(ctx->dataUsed, dataUsed);

  // Without a call-by-name service: undefined function.
  ASSERT_EQ(ref.postFunction(buffer.data(), ref), 1);
  ZIAServicesBound.callByName = ZIAUnboundServices.callByName;
  EXPECT_EQ(ProcessNotifications(ctx, nullptr), ZIA_ERR_UNDEF_FUN);
  EXPECT_EQ(ctx->descUsed, descUsed);
}

TEST_F(Notifications, PostingRefusesWhenTheCopyFindsNoRoom) {
  std::vector<int64_t> buffer = BuildFunNotification();
  int64_t hog = 0;
  ASSERT_EQ(ZIAAllocVarData(ctx, ZIAVarLargestFreeBlock(ctx, nullptr), false, &hog), 0);
  const ZIASnapshot before = ZIATakeSnapshot(ctx);
  EXPECT_EQ(ref.postFunction(buffer.data(), ref), 0);
  EXPECT_EQ(ctx->notifyCount, 0);
  EXPECT_TRUE(ZIAUnchangedSince(ctx, before));
  ZIAFreeVarData(ctx, hog);
  // A full queue refuses before copying.
  for (int i = 0; i < ZIA_NOTIFY_QUEUE_LEN; ++i) ASSERT_EQ(ref.post(&Record, i, ref), 1);
  const int64_t varUsed = ZIAVarDataUsed(ctx);
  EXPECT_EQ(ref.postFunction(buffer.data(), ref), 0);
  EXPECT_EQ(ZIAVarDataUsed(ctx), varUsed);
}

TEST_F(Notifications, ClearsKeepNativeNotificationsAndFunctionOnesWhileTheirBuffersLive) {
  std::vector<int64_t> buffer = BuildFunNotification();
  ASSERT_EQ(ref.post(&Record, 1, ref), 1);
  ASSERT_EQ(ref.postFunction(buffer.data(), ref), 1);
  ASSERT_EQ(ref.post(&Record, 2, ref), 1);

  // ZIA_ClearStack frees the heap but keeps the buffer: all three still run.
  ZIA_ClearStack(ctx);
  ASSERT_EQ(ctx->notifyCount, 3);
  int64_t used = 0;  // a new block must not land on the kept buffer
  ASSERT_EQ(ZIAAllocVarData(ctx, 64, false, &used), 0);
  std::memset(ZIAVarMem(ctx) + used, 0x33, 64 * 8);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ProcessNotifications(ctx, nullptr), 0);
  EXPECT_EQ(gCalls, (std::vector<int64_t>{1, 2}));
  ASSERT_EQ(gFeval.size(), 1u);
  EXPECT_EQ(ZIALoadDouble(&gFeval[0].inputs[2][3]), 9.0);

  // ZIA_ClearAll empties the variable memory: the function notification goes, the native ones stay in order.
  ASSERT_EQ(ref.post(&Record, 3, ref), 1);
  ASSERT_EQ(ref.postFunction(buffer.data(), ref), 1);
  ASSERT_EQ(ref.post(&Record, 4, ref), 1);
  ZIA_ClearAll(ctx, false);
  ASSERT_EQ(ctx->notifyCount, 2);
  while (ctx->notifyCount) ProcessNotifications(ctx, nullptr);
  EXPECT_EQ(gCalls, (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(gFeval.size(), 1u);
}

}  // namespace
