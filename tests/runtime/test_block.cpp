// The runtime block: the split, start-up, growth through the host, relocation and the start-up order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/zia_errors.h"
#include "engine/zia_extmodule.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_figtable.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_names.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"
#include "runtime/zia_stdruntime.h"
#include "textio/zia_stdio.h"

namespace {

// An instance record in the next slot, the plot-block area giving up its room as a new instance takes it
// (the instance functions come later).
TVInstance* AddInstanceRecord(TV_struct* tv, int64_t id) {
  const int64_t words = (tv->plotAreaSize - (tv->instanceCount + 1) * TV_INSTANCE_BYTES) / 8;
  if (TVResizePlotBlocks(TVPlotArea(tv), words)) return nullptr;
  TVInstance* inst = TVInstanceSlot(tv, tv->instanceCount++);
  std::memset(static_cast<void*>(inst), 0, sizeof *inst);
  inst->id = id;
  return inst;
}

TVNameMgr* Names(TV_struct* tv) { return reinterpret_cast<TVNameMgr*>(TVRegionStart(tv, TV_REGION_NAMES)); }
TVVariableMgr* Vars(TV_struct* tv) { return reinterpret_cast<TVVariableMgr*>(TVRegionStart(tv, TV_REGION_VARS)); }

TEST(RuntimeBlock, RefusesBlocksBelowItsMinimumAndEnginesBelowTheirs) {
  std::vector<uint64_t> block(2048);
  TV_struct* tv = reinterpret_cast<TV_struct*>(1);
  EXPECT_EQ(TV_InitTV(&tv, block.data(), 8191, false, false, 0, 1), 10004);
  EXPECT_EQ(tv, nullptr);
  tv = reinterpret_cast<TV_struct*>(1);
  // 8,192 bytes pass the first check; the engine then gets 2,304 bytes and refuses them.
  EXPECT_EQ(TV_InitTV(&tv, block.data(), 8192, false, false, 0, 1), ZIA_ERR_INIT);
  EXPECT_EQ(tv, nullptr);
}

TEST(RuntimeBlock, SplitsAnEightMebibyteBlock) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(8388608), 0);
  EXPECT_EQ(b.tv->engineSize, 3144960);
  EXPECT_EQ(b.tv->plotAreaSize, 3144960);
  EXPECT_EQ(b.tv->libAreaSize, 262080);
  EXPECT_EQ(b.tv->nameAreaSize, 262080);
  EXPECT_EQ(b.tv->varAreaSize, 1572480);
  EXPECT_EQ(TVCurrentSize(b.tv), 1584 + 8386560);
  EXPECT_EQ(reinterpret_cast<char*>(b.engine()), reinterpret_cast<char*>(b.tv) + 1584);
  EXPECT_EQ(TVRegionStart(b.tv, TV_REGION_VARS), reinterpret_cast<char*>(b.tv) + 1584 + 8386560 - 1572480);
}

TEST(RuntimeBlock, StartsWithItsDefaults) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  TV_struct* tv = b.tv;
  EXPECT_EQ(tv->plotCB, &nullPlotCB);
  EXPECT_EQ(nullPlotCB.sizeScaleX, 1.0);
  EXPECT_EQ(nullPlotCB.gridX, 8.0);
  EXPECT_EQ(nullPlotCB.clickMaxDist, 20.0);
  EXPECT_EQ(tv->expandMemCB, &TVTestBlock::Grow);  // set by the fixture; every other callback is null
  EXPECT_EQ(tv->abortCB, nullptr);
  EXPECT_EQ(tv->chronoFn, nullptr);
  EXPECT_EQ(tv->eolMode, 1);
  EXPECT_EQ(tv->mouseTool, 1);
  EXPECT_EQ(tv->highlightInteractive, 1);
  EXPECT_EQ(tv->cursorShown, 1);
  EXPECT_EQ(tv->defaultSandbox, 0);
  EXPECT_EQ(tv->minIdlePeriod, 0.001);
  EXPECT_EQ(tv->moveTimeRate, 0.0);
  EXPECT_GE(tv->fdBase, 1024);
  EXPECT_EQ(tv->currentInstance, -1);
  EXPECT_EQ(tv->instanceCount, 0);
  EXPECT_EQ(tv->nextInstanceId, 0);
  EXPECT_EQ(tv->libUsed, 0);
  EXPECT_EQ(std::memcmp(&tv->styles, &defStyles, sizeof defStyles), 0);
  EXPECT_EQ(tv->plotTarget.plotInstance, -1);
  EXPECT_EQ(tv->plotTarget.plotSubplot, -1);
  EXPECT_EQ(tv->fnUserData.context, tv);
  EXPECT_EQ(tv->fnUserData.instance, -1);
  EXPECT_EQ(b.engine()->defaultClientData, &tv->fnUserData);
  EXPECT_EQ(b.engine()->optimizationLevel, 4);
  EXPECT_EQ(getZIAPtrCB(&b.tv), b.engine());
  // The name table holds the standard names under their ids; the first document name gets 109.
  EXPECT_EQ(Names(tv)->count, TV_STD_PARAM_ROWS);
  int64_t id = 0;
  EXPECT_EQ(NMgr_GetNameID(Names(tv), "_xdatatype", 0, &id), 0);
  EXPECT_EQ(id, 40);
  EXPECT_EQ(NMgr_GetNameID(Names(tv), "_tvdpath", 0, &id), 0);
  EXPECT_EQ(id, 108);
  EXPECT_EQ(NMgr_AddName(Names(tv), "speed", 0, &id), 0);
  EXPECT_EQ(id, TV_FIRST_DOCUMENT_VAR_ID);
  EXPECT_EQ(Vars(tv)->groupCount, 0);
}

// Module order after the start-up sequence, front first: figure table, file I/O, standard runtime table,
// write-to-file table, the engine's own table; the "Tarvolin" groups are trusted.
TEST(RuntimeBlock, RegistersTheTablesInTheOneStartUpOrder) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 21), 0);
  ZIAContext* engine = b.engine();
  ASSERT_EQ(engine->moduleCount, 5);
  const ZIAXFnStruct* expected[] = {xfFig, _xfStdFileIORuntime, _xfStdRuntime, b.host.rows, _xf};
  int64_t firstRow = 0;
  for (int64_t m = 0; m < 5; ++m) {
    EXPECT_EQ(ZIA_GetExtensionFunctionInd(engine, firstRow)->function, expected[m][0].function) << m;
    EXPECT_STREQ(ZIA_GetExtensionFunctionInd(engine, firstRow)->name, expected[m][0].name) << m;
    firstRow += ZIAModules(engine)[m].rowCount;
  }
  EXPECT_EQ(ZIAModules(engine)[0].trusted, 1) << "the figure table carries the Tarvolin marker";
  EXPECT_EQ(ZIAModules(engine)[2].trusted, 1) << "so does the standard runtime table";
  EXPECT_EQ(ZIAModules(engine)[1].trusted, 0);

  // Without the optional tables the order of the others stays.
  TVTestBlock lean;
  ASSERT_EQ(lean.Start(1 << 21, {nullptr, false, true, false}), 0);
  ASSERT_EQ(lean.engine()->moduleCount, 3);
  EXPECT_STREQ(ZIA_GetExtensionFunctionInd(lean.engine(), 0)->name, _xfStdFileIORuntime[0].name);
}

TEST(RuntimeBlock, GrowsThroughTheHostKeepingNamesRecordsAndValues) {
  for (int code : {10001, 10006, 10009, 3, 10003}) {
    SCOPED_TRACE(code);
    TVTestBlock b;
    ASSERT_EQ(b.Start(1 << 20), 0);
    TV_struct* tv = b.tv;
    int64_t id = 0;
    ASSERT_EQ(NMgr_AddName(Names(tv), "alpha", 0, &id), 0);
    ASSERT_EQ(TVV_CreateNewGroup(Vars(tv), 7), 0);
    ASSERT_EQ(TVV_AddVariable(Vars(tv), 7, id, false), 0);
    ASSERT_EQ(TVV_ClearVariables(Vars(tv), 7), 0);
    int64_t* payload = nullptr;
    ASSERT_EQ(TVV_SetVariable(Vars(tv), 7, 0, id, 3, &payload), 0);
    payload[0] = 11, payload[1] = 22, payload[2] = 33;
    auto* lib = reinterpret_cast<int64_t*>(TVRegionStart(tv, TV_REGION_LIB));
    for (int64_t i = 0; i < 40; ++i) lib[i] = 1000 + i;
    tv->libUsed = 40;
    ASSERT_EQ(b.Command("keep = 42;"), 0);

    int64_t old[TV_REGION_COUNT];
    std::memcpy(old, &tv->engineSize, sizeof old);
    ASSERT_TRUE(TVExpandMem(&b.tv, code));
    tv = b.tv;
    const int growing = code == 10001 ? 1 : code == 10006 ? 2 : code == 10009 ? 4 : code == 3 ? 0 : -1;
    for (int r = 0; r < TV_REGION_COUNT; ++r) {
      if (growing < 0 || r == growing) {
        EXPECT_GT(TVRegionSize(tv, r), old[r]) << r;
      } else {
        EXPECT_EQ(TVRegionSize(tv, r), old[r]) << r;
      }
    }
    int64_t found = -1;
    EXPECT_EQ(NMgr_GetNameID(Names(tv), "alpha", 0, &found), 0);
    EXPECT_EQ(found, id);
    EXPECT_EQ(NMgr_GetNameID(Names(tv), "_msg", 0, &found), 0);
    EXPECT_EQ(found, 41);
    int64_t words = 0;
    ASSERT_EQ(TVV_GetVariable(Vars(tv), 7, 0, id, &words, &payload), 0);
    ASSERT_EQ(words, 3);
    EXPECT_EQ(payload[0] + payload[1] + payload[2], 66);
    lib = reinterpret_cast<int64_t*>(TVRegionStart(tv, TV_REGION_LIB));
    for (int64_t i = 0; i < 40; ++i) ASSERT_EQ(lib[i], 1000 + i);
    // The store uses its new room: a value as large as the old heap fits now when region 4 grew.
    if (code == 10009) {
      EXPECT_EQ(TVV_SetVariable(Vars(tv), 7, 0, id, Vars(tv)->heapWords / 2, &payload), 0);
    }
    // The engine moved regions of its own and still runs code with the old variables.
    EXPECT_EQ(b.Command("fprintf('%d\\n', keep + 1)"), 0);
    EXPECT_EQ(b.host.out, "43\n");
    EXPECT_EQ(tv->fnUserData.context, tv);
    EXPECT_EQ(b.engine()->defaultClientData, &tv->fnUserData);
  }
}

// The plot-block area covers region 1 after start-up; growth for 10001 moves and enlarges it, and a list
// open for appending keeps its elements and gains the room.
TEST(RuntimeBlock, GrowthEnlargesThePlotBlocksAndAnOpenList) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(b.tv)), b.tv->plotAreaSize / 8 - 5);
  // Region 0 grows first, so that region 1 moves.
  ASSERT_TRUE(TVExpandMem(&b.tv, 3));
  TVOpenPlotTarget(TVPlotArea(b.tv), &b.tv->plotTarget, 4, true);
  TVPlotTarget& t = b.tv->plotTarget;
  ASSERT_EQ(t.plotInstance, 4);
  const int64_t capacity = t.plotCapacity;
  ASSERT_TRUE(TVNewPlot(TVPlotTargetList(TVPlotArea(b.tv), &t), t.plotCapacity, &t.plotLength, 2));
  ASSERT_TRUE(TVExpandMem(&b.tv, 10001));
  EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(b.tv)), b.tv->plotAreaSize / 8 - 5);
  EXPECT_TRUE(TVCheckPlotBlocks(TVPlotArea(b.tv)));
  TVPlotTarget& grown = b.tv->plotTarget;
  EXPECT_GT(grown.plotCapacity, capacity);
  EXPECT_EQ(grown.plotLength, 5);
  EXPECT_EQ(TVPlotTargetList(TVPlotArea(b.tv), &grown)[4], 2.0) << "the subplot-start element kept";
  TVClosePlotTarget(TVPlotArea(b.tv), &grown);
  double* list = nullptr;
  int64_t length = 0;
  ASSERT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), 4, &list, &length));
  EXPECT_EQ(length, 5);
  EXPECT_EQ(list[0], 82.0);
}

// Instance records move to the new end of region 1 whichever region takes the growth.
TEST(RuntimeBlock, GrowthKeepsTheInstanceArray) {
  for (int code : {10001, 3, 10009, 0}) {
    SCOPED_TRACE(code);
    TVTestBlock b;
    ASSERT_EQ(b.Start(1 << 20), 0);
    int host[2] = {};
    for (int64_t id : {0, 1}) {
      TVInstance* inst = AddInstanceRecord(b.tv, id);
      ASSERT_NE(inst, nullptr);
      inst->springs[29][5] = 100.0 + double(id);
      TV_SetFigureData(b.tv, id, &host[id]);
    }
    TVOpenPlotTarget(TVPlotArea(b.tv), &b.tv->plotTarget, 1, true);
    TVPlotTarget& t = b.tv->plotTarget;
    ASSERT_TRUE(TVNewPlot(TVPlotTargetList(TVPlotArea(b.tv), &t), t.plotCapacity, &t.plotLength, 0));
    TVClosePlotTarget(TVPlotArea(b.tv), &t);
    ASSERT_TRUE(TVExpandMem(&b.tv, code));
    ASSERT_EQ(b.tv->instanceCount, 2);
    for (int64_t id : {0, 1}) {
      TVInstance* inst = TVGetInstance(b.tv, id);
      ASSERT_NE(inst, nullptr);
      EXPECT_EQ(inst, TVInstanceSlot(b.tv, id));
      EXPECT_EQ(inst->springs[29][5], 100.0 + double(id));
      EXPECT_EQ(inst->hostFigure, &host[id]);
    }
    EXPECT_EQ(TVPlotSequenceLength(TVPlotArea(b.tv)), (b.tv->plotAreaSize - 2 * TV_INSTANCE_BYTES) / 8 - 5);
    EXPECT_TRUE(TVCheckPlotBlocks(TVPlotArea(b.tv)));
    EXPECT_TRUE(TVGetPlotBlock(TVPlotArea(b.tv), 1, nullptr, nullptr));
  }
}

TEST(RuntimeBlock, FiguresAndSandboxModesOfInstances) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  int figures[2] = {};
  for (int64_t id : {4, 5}) {
    ASSERT_NE(AddInstanceRecord(b.tv, id), nullptr);
    TV_SetFigureData(b.tv, id, &figures[id - 4]);
  }
  TV_SetFigureData(b.tv, 9, &figures[0]);  // no such instance: nothing happens
  b.tv->currentInstance = 5;
  void* figure = nullptr;
  EXPECT_EQ(TV_GetFigure(b.tv, -1, &figure), 5);
  EXPECT_EQ(figure, &figures[1]);
  EXPECT_EQ(TV_GetFigure(b.tv, 4, &figure), 5) << "the current instance is what the call returns";
  EXPECT_EQ(figure, &figures[0]);
  EXPECT_EQ(TV_GetFigure(b.tv, 9, &figure), -1);
  EXPECT_EQ(figure, nullptr);
  EXPECT_EQ(TV_GetFigure(b.tv, 4, nullptr), 5);

  TVInstance* inst = TVGetInstance(b.tv, 4);
  EXPECT_FALSE(TV_GetInstanceSandboxMode(b.tv, 4));
  TV_SetInstanceSandboxMode(b.tv, 4, true);
  EXPECT_TRUE(TV_GetInstanceSandboxMode(b.tv, 4));
  EXPECT_EQ(inst->updateFlags, 8);
  inst->updateFlags = 0;
  TV_SetInstanceSandboxMode(b.tv, 4, true);
  EXPECT_EQ(inst->updateFlags, 0) << "unchanged mode, no flag";
  EXPECT_FALSE(TV_GetInstanceSandboxMode(b.tv, 9));

  // Single-instance mode with exactly one instance: any id reaches it.
  TVTestBlock single;
  ASSERT_EQ(single.Start(1 << 20), 0);
  single.tv->singleInstance = 1;
  ASSERT_NE(AddInstanceRecord(single.tv, 7), nullptr);
  single.tv->currentInstance = 7;
  TV_SetFigureData(single.tv, 7, &figures[0]);
  EXPECT_EQ(TV_GetFigure(single.tv, 123, &figure), 7);
  EXPECT_EQ(figure, &figures[0]);
}

TEST(RuntimeBlock, CallbacksAndTheClock) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  const int modules = int(b.engine()->moduleCount);
  TV_SetFigWindowCallback(b.tv, nullptr, nullptr, &b);
  TV_SetFigWindowCallback(b.tv, nullptr, nullptr, &b);
  EXPECT_EQ(b.engine()->moduleCount, modules) << "the figure table came with the start-up sequence";
  EXPECT_EQ(b.tv->figWindowData, &b);
  TV_SetPlotCallbacks(b.tv, nullptr);
  EXPECT_EQ(b.tv->plotCB, &nullPlotCB);
  auto abort = [](void*) { return 1; };
  TV_SetAbortCallback(b.tv, +abort, &b);
  EXPECT_EQ(b.engine()->abortFn, +abort);
  EXPECT_EQ(b.engine()->abortUserData, &b);

  struct Clock {
    std::vector<const void*> resets;
    static double Read(void* slot, int, int reset, void* data) {
      if (reset) static_cast<Clock*>(data)->resets.push_back(slot);
      return 0.0;
    }
  } clock;
  double storage[8] = {};
  TV_InstallChronoFunction(b.tv, &Clock::Read, storage, 8, &clock);
  EXPECT_EQ(b.tv->timerSlots, reinterpret_cast<char*>(storage + 4));
  const std::vector<const void*> expected = {storage + 4, storage + 6, storage + 7};
  EXPECT_EQ(clock.resets, expected);
  EXPECT_EQ(b.engine()->chrono, &Clock::Read);
}

// Growth itself is silent; the message, said when a memory failure reaches the user, gives the size.
TEST(RuntimeBlock, ReportsGrowthInKilobytesAndMegabytes) {
  struct Case { int64_t start; const char* message; };
  // Counted size s = 1,584 + the split of the block; the host grows to s + s / 2.
  const Case cases[] = {
      {81920, "TV memory expanded to 119 KB\n"},    // s = 81,456 -> 122,184 bytes
      {1048576, "TV memory expanded to 1.5 MB\n"},  // s = 1,048,112 -> 1,572,168 bytes (1.4993 MB)
  };
  for (const Case& c : cases) {
    TVTestBlock b;
    ASSERT_EQ(b.Start(c.start), 0);
    ASSERT_TRUE(TVExpandMem(&b.tv, 10001));
    EXPECT_EQ(b.host.err, "");
    TVWriteExpandedMessage(b.tv, b.hostBytes);
    EXPECT_EQ(b.host.err, c.message);
  }
}

TEST(RuntimeBlock, RefusedOrStalledGrowthLeavesTheLayout) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  int64_t old[TV_REGION_COUNT];
  std::memcpy(old, &b.tv->engineSize, sizeof old);
  const int64_t need[TV_REGION_COUNT] = {0, 3 << 20, 0, 0, 0};
  b.refuse = true;
  EXPECT_FALSE(TVExpandMem(&b.tv, 10001));
  EXPECT_EQ(TVExpandMemTo(&b.tv, 4 << 20), 10000);
  EXPECT_EQ(TVExpandMemToRegions(&b.tv, 0, need), 10000);
  b.refuse = false;
  b.stall = true;
  EXPECT_FALSE(TVExpandMem(&b.tv, 10001));
  EXPECT_EQ(TVExpandMemTo(&b.tv, 4 << 20), 10000) << "a callback that never grows is not asked for ever";
  EXPECT_EQ(TVExpandMemToRegions(&b.tv, 0, need), 10000);
  EXPECT_EQ(std::memcmp(old, &b.tv->engineSize, sizeof old), 0);
  EXPECT_EQ(b.host.err, "");
  EXPECT_EQ(b.Command("fprintf('%d\\n', 7)"), 0);
  EXPECT_EQ(b.host.out, "7\n");
  TV_SetExpandMemCallback(b.tv, nullptr, nullptr);
  EXPECT_FALSE(TVExpandMem(&b.tv, 10001));
  EXPECT_EQ(TVExpandMemTo(&b.tv, 4 << 20), 10000);
  EXPECT_EQ(TVExpandMemTo(&b.tv, 1000), 0) << "already large enough";
}

TEST(RuntimeBlock, ExpandsToARequestedSize) {
  TVTestBlock b;
  ASSERT_EQ(b.Start(1 << 20), 0);
  ASSERT_EQ(TVExpandMemTo(&b.tv, 5 << 20), 0);
  // The host's block reaches the size; the regions take its split, in the start-up proportions.
  EXPECT_GE(b.hostBytes, int64_t(5) << 20);
  const int64_t t = TVSplitBytes(b.hostBytes);
  EXPECT_EQ(TVCurrentSize(b.tv), 1584 + t);
  EXPECT_EQ(b.tv->engineSize, 3 * (t / 8));
  EXPECT_EQ(b.tv->libAreaSize, t / 32);
  EXPECT_EQ(b.Command("disp(1)"), 0);
}

// One growth to what each region needs: the regions asked for reach their need, the others keep their size,
// the engine takes the rest of the block (at least the size asked for), and the block still works.
TEST(RuntimeBlock, ExpandsOnceToTheRegionsNeeds) {
  struct Case {
    int64_t sizeBytes;
    int64_t need[TV_REGION_COUNT];
  } cases[] = {
      {0, {0, 3 << 20, 0, 0, 2 << 20}},
      {6 << 20, {0, 0, 1 << 20, 0, 0}},
      {0, {4 << 20, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TVTestBlock b;
    ASSERT_EQ(b.Start(1 << 20), 0);
    int64_t old[TV_REGION_COUNT];
    std::memcpy(old, &b.tv->engineSize, sizeof old);
    const int growths = b.growCalls;
    ASSERT_EQ(TVExpandMemToRegions(&b.tv, c.sizeBytes, c.need), 0);
    EXPECT_EQ(b.growCalls, growths + 1) << "one growth";
    EXPECT_GE(b.hostBytes, c.sizeBytes);
    for (int r = 1; r < TV_REGION_COUNT; ++r)
      EXPECT_EQ(TVRegionSize(b.tv, r), std::max(old[r], (c.need[r] + 7) / 8 * 8)) << r;
    EXPECT_GE(b.tv->engineSize, std::max(old[0], c.need[0]));
    EXPECT_EQ(TVCurrentSize(b.tv), 1584 + TVSplitBytes(b.hostBytes));
    EXPECT_EQ(b.Command("fprintf('%d', 3)"), 0);
    EXPECT_EQ(b.host.out, "3");
  }
}

// The host moves the block between flatten and unflatten; the old place is poisoned so that anything still
// pointing there shows.
TEST(RuntimeBlock, RunsCodeAfterTheBlockMoved) {
  TVTestBlock b;
  constexpr int64_t kBytes = 1 << 20;
  ASSERT_EQ(b.Start(kBytes), 0);
  ASSERT_EQ(b.Command("function y = twice(x)\n y = 2 * x;\nend\nv = [1 2 3];"), 0);
  TV_Flatten(b.tv);
  ZIAHostBlock moved;
  ASSERT_TRUE(ZIAHostBlockOpen(&moved, kBytes, kBytes));
  std::memcpy(moved.base, b.mem.base, kBytes);
  std::memset(b.mem.base, 0xCD, kBytes);
  ZIAHostBlockClose(&b.mem);
  b.mem = moved;
  b.tv = static_cast<TV_struct*>(moved.base);
  EXPECT_FALSE(TV_Unflatten(b.tv, 0, 0));
  EXPECT_EQ(b.tv->fnUserData.context, b.tv);
  EXPECT_EQ(b.engine()->defaultClientData, &b.tv->fnUserData);
  EXPECT_EQ(getZIAPtrCB(&b.tv), b.engine());
  EXPECT_EQ(b.Command("fprintf('%d ', twice(v))"), 0);
  EXPECT_EQ(b.host.out, "2 4 6 ");
}

}  // namespace
