// The special outputs as functions of handler code (_msg, _cursor) with the effects of the handler outputs of
// the same names, and the inputs firstrun, _width, _height and _auto.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/zia_args.h"
#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_dispatch.h"
#include "runtime/tv_docformat.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_loader.h"
#include "runtime/tv_names.h"
#include "runtime/tv_varstore.h"

namespace {

const char* kDoc =
    "variable got\n"
    "functions {@\n"
    "define first = _auto\n"
    "define second = _auto\n"
    "function r = numbers()\n  r = [first, second, first];\nend\n"
    "@}\n"
    "init _msg(['left', char(13), 'right'])\n"  // 0
    "init _cursor(false)\n"                      // 1
    "init _msg(3)\n"                             // 2
    "init _cursor({true})\n"                     // 3
    "init got = [_width, _height]\n"             // 4
    "init got = double(firstrun)\n"              // 5
    "init got = numbers()\n"                     // 6
    "init got = _auto\n"                         // 7
    "figure \"F\"\n"
    "mousedown _msg = ['left', char(10), 'right']\n"
    "mouseup _cursor = true\n";

struct SpecialOutputTest : ::testing::Test {
  TVTestBlock b;
  int64_t id = -1;
  std::string message;
  int messages = 0;

  static void Message(TV_struct*, int64_t, const char* utf8, void* data) {
    auto* self = static_cast<SpecialOutputTest*>(data);
    self->message = utf8;
    ++self->messages;
  }
  void SetUp() override {
    ASSERT_EQ(b.Start(4 << 20), 0);
    ASSERT_EQ(b.Load(kDoc, &id), 0) << b.host.err << b.host.out;
    TV_SetStatusMessageCallback(b.tv, &Message, this);
  }
  TVInstance* inst() { return TVGetInstance(b.tv, id); }
  // Calls the handler of the k-th record of the kind.
  int Call(int64_t kind, int k) {
    TVCallArgs a;
    a.instance = id;
    a.eventKind = kind;
    a.name = "init";
    a.handler = TVTestHandler(b.tv, id, kind, k);
    b.host.err.clear();
    return TVCallFunction(&b.tv, a);
  }
  int Init(int k) { return Call(TV_REC_INIT, k); }
  // The elements of got.
  std::vector<double> Got() {
    int64_t varId = -1;
    NMgr_GetNameID(reinterpret_cast<TVNameMgr*>(TVRegionStart(b.tv, TV_REGION_NAMES)), "got", -1, &varId);
    EXPECT_EQ(TVPushTVVar(b.tv, id, 0, varId), 0);
    int64_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    std::vector<double> v;
    if (ZIA_PopMatrix(b.engine(), &rows, &cols, &re, &im) == 0) v.assign(re, re + rows * cols);
    return v;
  }
};

TEST_F(SpecialOutputTest, FunctionsAndHandlerOutputsHaveOneEffect) {
  // _msg as a function of an init handler and as a mouse handler's output.
  for (int64_t kind : {TV_REC_INIT, TV_REC_MOUSEDOWN}) {
    message.clear();
    inst()->messageShown = 0;
    ASSERT_EQ(Call(kind, 0), 0) << kind << b.host.err;
    EXPECT_EQ(message, "left") << kind;
    EXPECT_EQ(inst()->messageShown, 1) << kind;
  }
  EXPECT_EQ(messages, 2);
  b.tv->cursorShown = 1;
  ASSERT_EQ(Init(1), 0) << b.host.err;
  EXPECT_EQ(b.tv->cursorShown, 0);
  ASSERT_EQ(Call(TV_REC_MOUSEUP, 0), 0) << b.host.err;
  EXPECT_EQ(b.tv->cursorShown, 1);
  // A value of another kind: 47, and nothing shown.
  EXPECT_EQ(Init(2), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(messages, 2);
  EXPECT_NE(b.host.err.find("in init handler"), std::string::npos);
  EXPECT_EQ(Init(3), ZIA_ERR_WRONG_ARG_TYPE);
  EXPECT_EQ(b.engine()->descUsed % ZIA_DESC_WORDS, 0);
}

TEST_F(SpecialOutputTest, DrawingAreaSizeUsesTheSizeScales) {
  inst()->areaX0 = 10, inst()->areaX1 = 110, inst()->areaY0 = 250, inst()->areaY1 = 50;
  ASSERT_EQ(Init(4), 0) << b.host.err;
  EXPECT_EQ(Got(), (std::vector<double>{100, 200}));  // the null callbacks scale by 1
  TVPlotCallbacks scaled = nullPlotCB;
  scaled.sizeScaleX = 0.5;
  scaled.sizeScaleY = 2;
  TV_SetPlotCallbacks(b.tv, &scaled);
  ASSERT_EQ(Init(4), 0) << b.host.err;
  EXPECT_EQ(Got(), (std::vector<double>{50, 400}));
  TV_SetPlotCallbacks(b.tv, nullptr);
}

TEST_F(SpecialOutputTest, FirstRunAndAutomaticNumbers) {
  inst()->firstRun = 1;
  ASSERT_EQ(Init(5), 0) << b.host.err;
  EXPECT_EQ(Got(), std::vector<double>{1});
  inst()->firstRun = 0;
  ASSERT_EQ(Init(5), 0) << b.host.err;
  EXPECT_EQ(Got(), std::vector<double>{0});
  // Each definition gets its own function-table index, the same at every use.
  ASSERT_EQ(Init(6), 0) << b.host.err;
  const std::vector<double> numbers = Got();
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_GT(numbers[0], 0);
  EXPECT_GT(numbers[1], 0);
  EXPECT_NE(numbers[0], numbers[1]);
  EXPECT_EQ(numbers[0], numbers[2]);
  // Outside a definition: 400.
  EXPECT_EQ(Init(7), ZIA_ERR_BAD_CONTEXT);
}

TEST_F(SpecialOutputTest, WithoutAnInstance) {
  TVInitFnUserData(&b.tv->fnUserData, -1, b.tv, false);
  b.host.out.clear();
  EXPECT_EQ(b.Command("disp([double(firstrun), _width, _height, isempty(_auto)])"), 0) << b.host.err;
  EXPECT_EQ(b.host.out, "         0         0         0         1\n");
  // The outputs still act on the context: the status line and the cursor.
  b.tv->cursorShown = 0;
  EXPECT_EQ(b.Command("_msg('status'); _cursor(true)"), 0) << b.host.err;
  EXPECT_EQ(message, "status");
  EXPECT_EQ(b.tv->cursorShown, 1);
}

}  // namespace
