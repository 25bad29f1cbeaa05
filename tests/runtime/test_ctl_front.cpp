// The control-plot front end: the model decoder driven through a probe row whose producer records what it is
// handed, the response options, the chart grids, plotroots and movezero, and the rows' entries.
#include <cmath>
#include <string>
#include <vector>

#include "control/tv_ctl_fetch.h"
#include "engine/zia_registry.h"
#include "engine/zia_value.h"
#include "figures/tv_elements.h"
#include "figures/tv_plotblocks.h"
#include "figures/tv_styles.h"
#include "runtime/command_fixture.h"
#include "runtime/tv_instance.h"

namespace {

using V = std::vector<double>;

// What a producer call was handed.
struct ProducerCall {
  // -1 marks a record that no model has filled in.
  int64_t kind = -1;
  // Filled for a transfer function and left empty for a state-space model, highest power first.
  V num, den;
  // The sizes and matrices are filled for a state-space model and stay zero and empty for a
  // transfer function.
  int64_t n = 0, ni = 0, no = 0;
  V a, b, c, d;
  double T = 0, id = 0, nb = 0;
  bool discrete = false;
  // A call without options hands over -1, so the initial value has to be a different one.
  int64_t optDepth = -2;
  V vector;
  // Copies, so that a test can look at them after the command has returned.
  std::vector<TVStyle_struct> styles;
  double delay = 0, range[2] = {0, 0};
  // What GetOptions returned, kept in the record so that a test can tell a refused option from a
  // refusal by the decoder.
  int optionsCode = 0;
  bool hadList = false;
};

// The decoder's flags for the probe rows.
struct ProbeFlags {
  // The element kind written for each model form; -1 makes the decoder refuse that form.
  // Properness 0 checks nothing, 1 refuses a numerator longer than the denominator, and 2 also
  // refuses equal lengths and a D that is not zero.
  int64_t tfKind = TV_EL_TF_MAG, ssKind = TV_EL_SS_MAG, properness = 0;
  bool singleInput = true, discrete = false, hasPeriod = false, hasVector = true, hasOptions = true;
  // Returned by the producer after its normal work, to play a failure that comes once the model
  // element has been written.
  int producerCode = 0;
};

// The probe's entries and its producer are plain functions with no access to the fixture, so
// settings go in and records come out through these globals. They outlive a test, which is why
// SetUp() resets them.
ProbeFlags probeFlags;
std::vector<ProducerCall> calls;
TV_struct* probeRuntime = nullptr;

// Copies everything it is handed into a record, reads the response options as a real producer
// would, and pushes one recognisable number per requested output.
int RecordingProducer(ZIAContext* ctx, int64_t nOut, const TVCommandTarget* target, const TVCtlRow& row) {
  const double* list = target->list;
  const TVSystem_struct* sys = row.sys;
  const double T = row.T, id = row.id, nb = row.nb;
  const bool discrete = row.discrete;
  const int64_t optDepth = row.optDepth;
  const double* vector = row.vector;
  const int64_t vectorLength = row.vectorLength;
  const TVStyle_struct* styles = row.styles;
  ProducerCall c;
  c.kind = sys->kind;
  int64_t styleCount = 1;
  if (sys->kind == TV_SYSTEM_TF) {
    // dn and dd are degrees, so each polynomial has one coefficient more.
    c.num.assign(sys->tf.num, sys->tf.num + sys->tf.dn + 1);
    c.den.assign(sys->tf.den, sys->tf.den + sys->tf.dd + 1);
  } else {
    c.n = sys->ss.n, c.ni = sys->ss.ni, c.no = sys->ss.no;
    c.a.assign(sys->ss.a, sys->ss.a + c.n * c.n);
    c.b.assign(sys->ss.b, sys->ss.b + c.n * c.ni);
    c.c.assign(sys->ss.c, sys->ss.c + c.no * c.n);
    c.d.assign(sys->ss.d, sys->ss.d + c.no * c.ni);
    // The style pointer comes without a length, so the count has to follow the decoder's rule: one
    // style for a transfer function, one per output for a single-input command, one per input
    // otherwise. A larger count would read past the array.
    styleCount = probeFlags.singleInput ? c.no : c.ni;
  }
  c.T = T, c.id = id, c.nb = nb, c.discrete = discrete, c.optDepth = optDepth;
  if (vector) c.vector.assign(vector, vector + vectorLength);
  c.styles.assign(styles, styles + styleCount);
  // The null pointers stand for options this probe does not ask for.
  c.optionsCode = GetOptions(ctx, optDepth, discrete, &c.delay, nullptr, nullptr, nullptr, c.range);
  c.hadList = list != nullptr;
  // The record is stored before the options code is returned, so a call refused for its options
  // can still be inspected.
  calls.push_back(c);
  if (c.optionsCode) return c.optionsCode;
  // Two outputs push 40 and then 41. The last value pushed becomes the first output, so [a, b]
  // receives 41 and 40.
  for (int64_t k = 0; k < nOut; ++k)
    if (int code = ZIA_PushReal(ctx, 40 + double(k))) return code;
  return probeFlags.producerCode;
}

// Without a list the target has a null scale, list and length and no capacity, but the instance is
// still used for its styles, so one must be open in both cases.
int Probe(ZIAContext* ctx, int64_t nIn, int64_t nOut, bool withList) {
  TVPlotTarget* t = &probeRuntime->plotTarget;
  TVInstance* inst = TVGetInstance(probeRuntime, t->plotInstance);
  TVScale* scale = withList ? &TVGetSubplot(inst, t->plotSubplot)->scale : nullptr;
  double* list = withList ? TVPlotTargetList(TVPlotArea(probeRuntime), t) : nullptr;
  const ProbeFlags& f = probeFlags;
  // The length goes in as a pointer, since the command has to move the end of the list when it
  // adds elements and put it back on failure.
  const TVCommandTarget target{scale, list, withList ? t->plotCapacity : 0, withList ? &t->plotLength : nullptr,
                               &inst->styles};
  // Built anew at each call, so a flag changed between two Run() calls takes effect at once.
  const TVCtlCommand command{f.tfKind,   f.ssKind,    RecordingProducer, f.properness, f.singleInput,
                             f.discrete, f.hasPeriod, f.hasVector,       f.hasOptions};
  return TVXF_FetchTFOrSS(ctx, nIn, nOut, &target, command);
}
int XF_Probe(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return Probe(ctx, nIn, nOut, true); }
int XF_ProbeOut(ZIAContext* ctx, int64_t nIn, int64_t nOut, void*) { return Probe(ctx, nIn, nOut, false); }

// Both names lead to the same decoder call, one with the current subplot's list and one without.
// The row with a null function closes the table.
const ZIAXFnStruct kProbeRows[] = {
    {&XF_Probe, nullptr, 0, "probe", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 3}, {}},
    {&XF_ProbeOut, nullptr, 0, "probeout", {0, ZIA_XF_ANY_INPUTS_NAMED, 0, 3}, {}},
    {nullptr, nullptr, 0, "", {}, {}},
};

constexpr uint32_t kRed = TVColorWord(255, 0, 0);
constexpr uint32_t kBlue = TVColorWord(0, 0, 255);

struct CtlFrontTest : CommandTest {
  void SetUp() override {
    CommandTest::SetUp();
    // The base SetUp() has to come first, since the probe rows are registered with the engine it
    // leaves ready.
    ASSERT_EQ(ZIA_AddExtensionFunctions(b.engine(), kProbeRows, false), 0);
    probeRuntime = b.tv;
    probeFlags = {};
    calls.clear();
  }
  // Gives the printed text on success and "#" with the code on failure, so a table needs one
  // expected string for either result: "1 6 8 " or "#22".
  std::string Out(const std::string& text) {
    b.host.out.clear();
    const int code = Run(text);
    return code ? "#" + std::to_string(code) : b.host.out;
  }
};

// --- The decoder ---------------------------------------------------------------------------------------------

TEST_F(CtlFrontTest, TransferFunctionRowsWriteModelElementsAndCallTheProducerPerRow) {
  ASSERT_EQ(Run("r = plotset('Color', 'red');"), 0);
  ASSERT_EQ(Run("b = plotset('Color', 'blue');"), 0);
  ASSERT_EQ(Run("s = {r, b};"), 0);
  // Row k of the numerators, row k of the denominators and style k belong together, and the
  // producer is called once for each row.
  ASSERT_EQ(Run("probe([0 0 1 2; 0 0 0 0], [1 3 2; 0 1 5], s)"), 0);
  const auto els = RawElements();
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[0].kind, TV_EL_TF_MAG);
  EXPECT_EQ(els[0].id, -1);
  EXPECT_EQ(els[0].nb, 1);
  EXPECT_EQ(els[0].p, (V{1, 2, 1, 2, 1, 3, 2}));   // leading zeros dropped: 1, 2 over 1, 3, 2
  EXPECT_EQ(els[1].nb, 2);
  EXPECT_EQ(els[1].p, (V{0, 1, 0, 1, 5}));         // a zero numerator keeps one zero
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].num, (V{1, 2}));
  EXPECT_EQ(calls[0].den, (V{1, 3, 2}));
  EXPECT_EQ(calls[1].num, (V{0}));
  EXPECT_EQ(calls[0].nb, 1);
  EXPECT_EQ(calls[1].nb, 2);
  // Without a period argument the producer is handed 1.
  EXPECT_EQ(calls[0].T, 1);
  EXPECT_EQ(calls[0].optDepth, 0);
  EXPECT_EQ(calls[0].styles[0].lineColor, kRed);
  EXPECT_EQ(calls[1].styles[0].lineColor, kBlue);
  EXPECT_TRUE(calls[0].vector.empty());
}

TEST_F(CtlFrontTest, ArgumentsAfterTheModelAreVectorIdStyleAndOptions) {
  // One command line and what the producer should be handed for it; for a refused line the fields
  // after the code are not looked at.
  struct Case {
    const char* text;
    int code;
    V vector;
    double id;
    // -1 when neither a style nor options were given, otherwise how deep the structure lies, 0 or
    // 1 in this table.
    int64_t optDepth;
    uint32_t color;  // 0: the default
  };
  const Case cases[] = {
      {"probe(1, [1 1], [1 2 3])", 0, {1, 2, 3}, -1, -1, 0},
      {"probe(1, [1 1], [1 2 3], 'r', 7)", 0, {1, 2, 3}, 7, 0, kRed},
      {"probe(1, [1 1], id=7)", 0, {}, 7, -1, 0},
      {"probe(1, [1 1], 'r', Delay=0.1)", 0, {}, -1, 0, kRed},
      {"probe(1, [1 1], Delay=0.1, LineWidth=2)", 0, {}, -1, 1, 0},
      {"probe(1, [1 1], responseset('Delay', 0.5), 'b')", 0, {}, -1, 0, kBlue},
      {"probe(1, [1 1], 'r', 'b')", ZIA_ERR_BAD_ARG, {}, 0, 0, 0},
      {"probe(1, [1 1], 'r', LineWidth=2)", ZIA_ERR_BAD_ARG, {}, 0, 0, 0},
      {"probe(1, [1 1], Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG, {}, 0, 0, 0},
      {"probe(1, [1 1], [1 2], 7)", ZIA_ERR_INCOMP_SIZE, {}, 0, 0, 0},  // four matrices: a state space
      {"probe(1, [1 1], {1})", ZIA_ERR_BAD_ARG, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Records would pile up from case to case, and calls[0] has to belong to this one.
    calls.clear();
    Reopen();
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    if (c.code != 0) {
      // A refusal must leave no model element behind.
      EXPECT_EQ(Length(), 0) << c.text;
      continue;
    }
    ASSERT_EQ(calls.size(), 1u) << c.text;
    EXPECT_EQ(calls[0].vector, c.vector) << c.text;
    EXPECT_EQ(calls[0].id, c.id) << c.text;
    EXPECT_EQ(RawElements()[0].id, int64_t(c.id)) << c.text;
    EXPECT_EQ(calls[0].optDepth, c.optDepth) << c.text;
    if (c.color) {
      EXPECT_EQ(calls[0].styles[0].lineColor, c.color) << c.text;
    }
  }
  Reopen();
  calls.clear();
  ASSERT_EQ(Run("probe(1, [1 1], Delay=0.1, LineWidth=2)"), 0);
  EXPECT_EQ(calls[0].delay, 0.1);
  // Widths are stored as integers in millionths: 2 becomes 2000000.
  EXPECT_EQ(calls[0].styles[0].lineWidth, 2000000);
}

TEST_F(CtlFrontTest, AnIdAfterAModelWithoutVectorAndThePeriod) {
  // With a period a state-space model needs a fifth argument, so these four are read as numerator,
  // denominator, period and id. In the table above, where the command takes no period, four
  // numeric arguments are tried as a state space.
  probeFlags.hasVector = false;
  probeFlags.hasPeriod = true;
  probeFlags.discrete = true;
  probeFlags.tfKind = TV_EL_DTF_MAG;
  ASSERT_EQ(Run("probe(1, [1 -0.5], 0.1, 7)"), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].T, 0.1);
  EXPECT_EQ(calls[0].id, 7);
  EXPECT_TRUE(calls[0].discrete);
  const auto els = RawElements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_DTF_MAG);
  EXPECT_EQ(els[0].p, (V{0.1, 0, 1, 1, 1, -0.5}));
  // The period element reads back through the catalogue's transfer-function view.
  TVElementRef ref;
  // Reading the element back through the shared view shows that the writer here and the readers
  // elsewhere agree on where the period stands.
  ASSERT_TRUE(TVElementAt(List(), Length(), els[0].index, &ref));
  TVTransferView view;
  ASSERT_TRUE(TVReadTransfer(ref, &view));
  EXPECT_EQ(view.period, 0.1);
  EXPECT_EQ(view.den[1], -0.5);
}

TEST_F(CtlFrontTest, StateSpaceModelsAndTheirChecks) {
  ASSERT_EQ(Run("r = plotset('Color', 'red');"), 0);
  ASSERT_EQ(Run("b = plotset('Color', 'blue');"), 0);
  ASSERT_EQ(Run("s = {r, b};"), 0);
  // Two states, one input and three outputs, with two styles to share out among the outputs.
  ASSERT_EQ(Run("probe([-1 0; 0 -2], [1; 1], [1 0; 0 1; 1 1], [0; 0; 1], s)"), 0);
  auto els = RawElements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_SS_MAG);
  // Counts 2 and 3, then A, B, C and D row by row. The input count is missing because a
  // single-input command has no need to store it.
  EXPECT_EQ(els[0].p, (V{2, 3, -1, 0, 0, -2, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, TV_SYSTEM_SS);
  EXPECT_EQ(calls[0].n, 2);
  EXPECT_EQ(calls[0].no, 3);
  EXPECT_EQ(calls[0].ni, 1);
  ASSERT_EQ(calls[0].styles.size(), 3u);  // one per output, styles repeating
  EXPECT_EQ(calls[0].styles[0].lineColor, kRed);
  EXPECT_EQ(calls[0].styles[1].lineColor, kBlue);
  EXPECT_EQ(calls[0].styles[2].lineColor, kRed);

  // Several inputs: refused by a single-input command, one style per input otherwise, ni stored.
  Reopen();
  // B has two columns, hence two inputs, while the default flags allow one.
  EXPECT_EQ(Run("probe(-1, [1 0], 1, [0 0])"), 49);
  probeFlags.singleInput = false;
  // No element kind for transfer functions: the command takes state-space models alone, as the
  // call after Reopen() confirms.
  probeFlags.tfKind = -1;
  probeFlags.ssKind = TV_EL_SS_SIGMA;
  calls.clear();
  ASSERT_EQ(Run("probe(-1, [1 2], 3, [0 0])"), 0);
  els = RawElements();
  ASSERT_EQ(els.size(), 1u);
  EXPECT_EQ(els[0].kind, TV_EL_SS_SIGMA);
  // States 1, outputs 1, inputs 2, then the matrices. The third count is there because several
  // inputs are allowed now.
  EXPECT_EQ(els[0].p, (V{1, 1, 2, -1, 1, 2, 3, 0, 0}));
  EXPECT_EQ(calls[0].styles.size(), 2u);
  Reopen();
  EXPECT_EQ(Run("probe(1, [1 1])"), ZIA_ERR_BAD_ARG) << "transfer function refused";
  EXPECT_EQ(Length(), 0);

  probeFlags = {};
  // The reverse case: transfer functions keep their default kind and state-space models are
  // refused.
  probeFlags.ssKind = -1;
  EXPECT_EQ(Run("probe(-1, 1, 1, 0)"), ZIA_ERR_BAD_ARG) << "state space refused";
  probeFlags = {};
  // Each line breaks one size rule. In the last, A, B and C fit together, but C has one row and D
  // has two.
  const char* misfits[] = {
      "probe([1 2], 1, 1, 0)",          // A not square
      "probe(-1, [1; 1], 1, 0)",        // B rows
      "probe(-1, 1, [1; 1], 0)",        // C rows against D
      "probe(-eye(2), [1; 1], [1 1], [0; 0])",
  };
  for (const char* text : misfits) EXPECT_EQ(Run(text), ZIA_ERR_INCOMP_SIZE) << text;
  // With no states the matrices may be empty and the model is just its gain D, which is valid.
  EXPECT_EQ(Run("probe([], zeros(0, 1), zeros(1, 0), 0)"), 0) << "no states";
}

TEST_F(CtlFrontTest, Properness) {
  struct Case {
    int64_t properness;
    const char* text;
    int code;
  };
  // The comparison counts columns as given, before leading zeros are dropped: at level 2, [0 1]
  // over [1 2] is refused with two columns against two, although its degree is lower, while 1 over
  // [1 2] passes. For state-space models level 2 asks for a zero D, and NaN does not count as
  // zero.
  const Case cases[] = {
      {1, "probe([1 2 3], [1 2])", ZIA_ERR_INCOMP_SIZE}, {1, "probe([1 2], [1 2])", 0},
      {2, "probe([1 2], [1 2])", ZIA_ERR_INCOMP_SIZE},   {2, "probe([0 1], [1 2])", ZIA_ERR_INCOMP_SIZE},
      {2, "probe(1, [1 2])", 0},                         {2, "probe(-1, 1, 1, 1)", ZIA_ERR_BAD_ARG},
      {2, "probe(-1, 1, 1, NaN)", ZIA_ERR_BAD_ARG},      {2, "probe(-1, 1, 1, 0)", 0},
      {1, "probe(-1, 1, 1, 1)", 0},
  };
  for (const Case& c : cases) {
    probeFlags.properness = c.properness;
    Reopen();
    EXPECT_EQ(Run(c.text), c.code) << c.text;
  }
}

TEST_F(CtlFrontTest, OutputsAndStatements) {
  // With outputs nothing is written and only the producer's results are left.
  EXPECT_EQ(Out("[a, b] = probe(1, [1 1], [1 2]); fprintf('%g %g', a, b)"), "41 40");
  EXPECT_EQ(Length(), 0);
  // Outputs hold the response of a single model, so a system with two rows is refused.
  EXPECT_EQ(Run("[a, b] = probe([1; 1], [1 1; 1 2])"), ZIA_ERR_BAD_SIZE);
  // Without a list (no current subplot) the producer works in a scratch list.
  calls.clear();
  EXPECT_EQ(Out("a = probeout(1, [1 1]); fprintf('%g', a)"), "40");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].hadList);
  // A statement leaves no value behind and an empty model calls no producer.
  calls.clear();
  EXPECT_EQ(Out("probe([], []); fprintf('%d', 1)"), "1");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Run("x = probe(zeros(1, 0), [])"), ZIA_ERR_BAD_SIZE) << "no row is no single row";
}

TEST_F(CtlFrontTest, ResponseOptions) {
  ASSERT_EQ(Run("probe(1, [1 1], Range=[1 10], Delay=2)"), 0);
  EXPECT_EQ(calls.back().range[0], 1);
  EXPECT_EQ(calls.back().range[1], 10);
  EXPECT_EQ(calls.back().delay, 2);
  // Integer classes are accepted for the range and arrive as doubles.
  EXPECT_EQ(Run("probe(1, [1 1], Range=int8([2 3]))"), 0);
  EXPECT_EQ(calls.back().range[1], 3);
  EXPECT_EQ(Run("probe(1, [1 1], Range=[1 2 3])"), ZIA_ERR_BAD_SIZE);
  // The size error is found in GetOptions, called by the producer, not in the decoder; the record
  // stored before the return proves that.
  EXPECT_EQ(calls.back().optionsCode, ZIA_ERR_BAD_SIZE);

  // Discrete responses warn about a delay and still read it.
  probeFlags.discrete = true;
  b.host.err.clear();
  ASSERT_EQ(Run("probe(1, [1 -0.5], Delay=1)"), 0);
  EXPECT_EQ(b.host.err, "Delay option is ignored for discrete-time responses.\n");
  EXPECT_EQ(calls.back().delay, 1);
  b.host.err.clear();
  // A delay of 0 changes nothing, so no warning is due even for a discrete response.
  ASSERT_EQ(Run("probe(1, [1 -0.5], Delay=0)"), 0);
  EXPECT_EQ(b.host.err, "");

  // No options structure: every output cleared.
  double delay = 5, offset = 5, range[2] = {5, 5};
  uint8_t neg = 1, tOnly = 1;
  // A depth of -1 means there is no structure to read. The outputs start at 5 and 1, so a value
  // left untouched would show up below.
  EXPECT_EQ(GetOptions(b.engine(), -1, false, &delay, &offset, &neg, &tOnly, range), 0);
  EXPECT_EQ(delay, 0);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(neg, 0);
  EXPECT_EQ(tOnly, 0);
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[1], 0);
}

TEST_F(CtlFrontTest, ModelElementsThatDoNotFitLeaveTheList) {
  // Something is drawn first so that a list put back to its former length can be told from one
  // that was emptied.
  ASSERT_EQ(Run("plot([1 2], [3 4])"), 0);
  const int64_t before = Length();
  int code = 0;
  ASSERT_NO_FATAL_FAILURE(RunInRoom("probe([1; 2], [1 1; 1 2])", 12, &code));
  EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Length(), before);
  ASSERT_NO_FATAL_FAILURE(RunInRoom("probe(-1, 1, 1, 0)", 6, &code));
  EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW);
  EXPECT_EQ(Length(), before);
  // An arbitrary code, easy to recognise, that must come back from the command unchanged.
  probeFlags.producerCode = 77;
  EXPECT_EQ(Run("probe(1, [1 1])"), 77);
  EXPECT_EQ(Length(), before) << "a producer's failure takes the model element back";
}

// --- Grids ---------------------------------------------------------------------------------------------------

TEST_F(CtlFrontTest, Grids) {
  // Expected element kinds in list order, and the parameters of those elements that carry one.
  struct Case {
    const char* text;
    int code;
    std::vector<int64_t> kinds;
    V values;
  };
  // Frequency lines come before damping lines although the damping argument is the first:
  // zgrid([0.2 0.4], [1 2 3]) lists 1, 2, 3 and then 0.2, 0.4. Each number makes an element of its
  // own, no argument gives one element for the whole chart, and an empty argument gives none.
  const Case cases[] = {
      {"zgrid", 0, {TV_EL_ZGRID}, {}},
      {"zgrid(0.5)", 0, {TV_EL_ZGRID_DAMP}, {0.5}},
      {"zgrid([0.2 0.4], [1 2 3])", 0,
       {TV_EL_ZGRID_FREQ, TV_EL_ZGRID_FREQ, TV_EL_ZGRID_FREQ, TV_EL_ZGRID_DAMP, TV_EL_ZGRID_DAMP},
       {1, 2, 3, 0.2, 0.4}},
      {"sgrid([0.1; 0.7], 2)", 0, {TV_EL_SGRID_FREQ, TV_EL_SGRID_DAMP, TV_EL_SGRID_DAMP}, {2, 0.1, 0.7}},
      {"sgrid", 0, {TV_EL_SGRID}, {}},
      {"hgrid", 0, {TV_EL_HGRID}, {}},
      {"ngrid", 0, {TV_EL_NGRID}, {}},
      {"ngrid([1.5 2])", 0, {TV_EL_NGRID_MAG, TV_EL_NGRID_MAG}, {1.5, 2}},
      {"zgrid([])", 0, {}, {}},
      {"zgrid(1, 2, 3)", ZIA_ERR_TOO_MANY_INPUTS, {}, {}},
      {"hgrid(1)", ZIA_ERR_TOO_MANY_INPUTS, {}, {}},
      {"ngrid(1, 2)", ZIA_ERR_TOO_MANY_INPUTS, {}, {}},
      {"zgrid(Foo=1)", ZIA_ERR_UNKNOWN_NAMED_ARG, {}, {}},
  };
  for (const Case& c : cases) {
    Reopen();
    // Cleared so that a redraw bit found afterwards was set by this command.
    Flags() = 0;
    EXPECT_EQ(Run(c.text), c.code) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(Flags() & TV_UPDATE_REDRAW, 0) << c.text;
      continue;
    }
    // A redraw is also expected after zgrid([]), which succeeds without adding an element.
    EXPECT_NE(Flags() & TV_UPDATE_REDRAW, 0) << c.text;
    std::vector<int64_t> kinds;
    V values;
    for (const CommandElement& e : Elements()) {
      kinds.push_back(e.kind);
      EXPECT_EQ(e.id, -1);
      EXPECT_EQ(e.nb, -1);
      // A single grid line has a fifth double, its damping, frequency or magnitude; an element for
      // a whole chart stops after four.
      if (e.p.size() == 5) {
        values.push_back(e.p[4]);
      } else {
        EXPECT_EQ(e.p.size(), 4u) << c.text;
      }
    }
    EXPECT_EQ(kinds, c.kinds) << c.text;
    EXPECT_EQ(values, c.values) << c.text;
  }
}

TEST_F(CtlFrontTest, GridStyleLimitsAndGridLevel) {
  ASSERT_EQ(Run("zgrid('r')"), 0);
  auto els = Elements();
  ASSERT_EQ(els.size(), 1u);
  TVStyle_struct style;
  // The flag is true for grid elements, where the polylines further down are read with false.
  TVGetStyleFromPlotData(List(), els[0].index, true, nullptr, &style);
  EXPECT_EQ(style.lineColor, kRed);
  // The chart covers the unit circle with a margin of 0.1 on each side.
  EXPECT_EQ(Scale()->lower[0], -1.1);
  EXPECT_EQ(Scale()->upper[1], 1.1);
  EXPECT_EQ(Scale()->offeredOptions, 0x70000);

  // The instance's grid style is the default.
  Reopen();
  // Marks the present limits as not valid, so that the ones checked below are those ngrid sets by
  // itself.
  Scale()->valid = 0;
  ASSERT_EQ(Run("ngrid"), 0);
  els = Elements();
  TVGetStyleFromPlotData(List(), els[0].index, true, nullptr, &style);
  EXPECT_EQ(style.lineColor, Inst()->styles.styles[TV_STYLE_GRID].lineColor);
  EXPECT_NEAR(Scale()->lower[0], -2 * M_PI, 1e-15);
  EXPECT_EQ(Scale()->upper[0], 0);
  EXPECT_EQ(Scale()->lower[1], 0.1);
  EXPECT_EQ(Scale()->upper[1], 2);

  int code = 0;
  Reopen();
  ASSERT_NO_FATAL_FAILURE(RunInRoom("zgrid([1 2 3])", 5 + 26, &code));
  EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW);
}

// --- Root plots ----------------------------------------------------------------------------------------------

TEST_F(CtlFrontTest, PlotRoots) {
  // s^2 + 3s + 2 has the roots -1 and -2. Each polynomial gives two elements: its coefficients,
  // and a polyline that marks the roots.
  ASSERT_EQ(Run("plotroots([1 3 2])"), 0);
  EXPECT_NE(Flags() & TV_UPDATE_REDRAW, 0);
  auto els = RawElements();
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[0].kind, TV_EL_POLY_REAL);
  EXPECT_EQ(els[0].nb, 1);
  // Degree 2, then the three coefficients.
  EXPECT_EQ(els[0].p, (V{2, 1, 3, 2}));
  EXPECT_EQ(els[1].kind, TV_EL_POLYLINE);
  EXPECT_EQ(els[1].nb, 1);
  V pts = els[1].After(TV_LONG_STYLE_DOUBLES);
  // Behind the style stand the root count, the real parts and the imaginary parts: 1 + 2 + 2 = 5
  // doubles.
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts[0], 2);
  // The order in which the roots are found is not fixed, so the smaller and the larger are
  // compared.
  EXPECT_NEAR(std::min(pts[1], pts[2]), -2, 1e-12);
  EXPECT_NEAR(std::max(pts[1], pts[2]), -1, 1e-12);
  EXPECT_EQ(pts[3], 0);
  EXPECT_EQ(pts[4], 0);
  TVStyle_struct style;
  TVGetStyleFromPlotData(List(), els[1].index, false, nullptr, &style);
  // No line joins the roots; they appear as markers, a cross unless a style says otherwise.
  EXPECT_EQ(style.lineStyle, 0);
  EXPECT_EQ(style.marker, 'x');

  Reopen();
  ASSERT_EQ(Run("plotroots([0 0 1 2], 'o', 5)"), 0);
  els = RawElements();
  ASSERT_EQ(els.size(), 2u);
  // The two leading zeros are dropped, leaving s + 2 of degree 1 with its root at -2.
  EXPECT_EQ(els[0].p, (V{1, 1, 2}));
  EXPECT_EQ(els[1].id, 5);
  EXPECT_NEAR(els[1].p[TV_LONG_STYLE_DOUBLES + 1], -2, 1e-12);
  TVGetStyleFromPlotData(List(), els[1].index, false, nullptr, &style);
  EXPECT_EQ(style.marker, 'o');

  // Two rows with alternating styles; a complex polynomial.
  Reopen();
  ASSERT_EQ(Run("r = plotset('Color', 'red');"), 0);
  ASSERT_EQ(Run("b = plotset('Color', 'blue');"), 0);
  ASSERT_EQ(Run("s = {r, b};"), 0);
  ASSERT_EQ(Run("plotroots([1 2 1; 1 0 1], s, id=3)"), 0);
  els = RawElements();
  // Two elements per row, so indices 2 and 3 belong to s^2 + 1, drawn in the second style.
  ASSERT_EQ(els.size(), 4u);
  EXPECT_EQ(els[2].nb, 2);
  EXPECT_EQ(els[3].id, 3);
  TVGetStyleFromPlotData(List(), els[3].index, false, nullptr, &style);
  EXPECT_EQ(style.markerColor, kBlue);
  // Skips the count and the two real parts to reach the imaginary parts. The roots are +j and -j
  // in either order, so size and sum are checked.
  V ims = els[3].After(TV_LONG_STYLE_DOUBLES + 3);
  EXPECT_NEAR(std::fabs(ims[0]), 1, 1e-12);
  EXPECT_NEAR(ims[0] + ims[1], 0, 1e-12);
  Reopen();
  ASSERT_EQ(Run("plotroots([1 -1j])"), 0);
  els = RawElements();
  ASSERT_EQ(els.size(), 2u);
  EXPECT_EQ(els[0].kind, TV_EL_POLY_COMPLEX);
  // Degree 1, then each coefficient as a real and an imaginary part: 1 + 0j and 0 - 1j. The one
  // root is j, stored as 0 and then 1.
  EXPECT_EQ(els[0].p, (V{1, 1, 0, 0, -1}));
  EXPECT_NEAR(els[1].p[TV_LONG_STYLE_DOUBLES + 1], 0, 1e-12);
  EXPECT_NEAR(els[1].p[TV_LONG_STYLE_DOUBLES + 2], 1, 1e-12);

  // Nothing to plot; refusals.
  for (const char* text : {"plotroots([5])", "plotroots([])"}) {
    Reopen();
    EXPECT_EQ(Run(text), 0) << text;
    EXPECT_EQ(Length(), 0) << text;
  }
  EXPECT_EQ(Run("plotroots([1 2], 'r', 1, 2)"), ZIA_ERR_TOO_MANY_INPUTS);
  EXPECT_EQ(Run("plotroots([1 2], Foo=2)"), ZIA_ERR_UNKNOWN_NAMED_ARG);
  Reopen();
  int code = 0;
  ASSERT_NO_FATAL_FAILURE(RunInRoom("plotroots([1 2 3 4; 1 2 3 4])", 60, &code));
  EXPECT_EQ(code, TV_ERR_PLOT_OVERFLOW);
  // The whole command is taken back, not just the element that found no room.
  EXPECT_EQ(Length(), 0);
}

TEST_F(CtlFrontTest, MoveZero) {
  struct Case {
    const char* text;
    const char* out;
  };
  // (s + 1)(s + 2) with -1 moved to -4 is (s + 4)(s + 2) = s^2 + 6s + 8. Moving a real root off
  // the axis takes another real root along as its conjugate: -1.5 + 1j gives (s + 1.5)^2 + 1 = s^2
  // + 3s + 3.25. A complex root dragged across the axis stops on it: from -1 + 2j towards -1 - 1j
  // the pair ends as a double root, 1 2 1, and r reports -1. The leading coefficient and a column
  // shape are kept, and a tiny imaginary part is ignored where a real one of that kind is refused.
  const Case cases[] = {
      {"fprintf('%g ', movezero([1 3 2], -1, -4))", "1 6 8 "},
      {"[p, r] = movezero([1 3 2], -1, -4); fprintf('%g', r)", "-4"},
      {"fprintf('%g ', movezero([1 3 2], -1, -1.5 + 1j))", "1 3 3.25 "},
      {"[p, r] = movezero([1 2 5], -1 + 2j, -1 - 1j); fprintf('%g ', [p r])", "1 2 1 -1 "},
      {"fprintf('%g ', movezero([1 2 5], -1 + 2j, -3 + 4j))", "1 6 25 "},
      {"[p, r] = movezero([1 2 5]', -1 + 2j, -3 + 4j); fprintf('%d ', size(p), p)", "3 1 1 6 25 "},
      {"fprintf('%g ', movezero([2 -2], 1, 3))", "2 -6 "},
      {"fprintf('%g ', movezero([1 -1], 1, 2 + 1j))", "1 -2 "},  // no partner: along the real axis
      {"fprintf('%d ', size(movezero([], 1, 2)))", "0 0 "},
      {"fprintf('%g ', movezero([1 3 2 + 1e-12j], -1, -4))", "1 6 8 "},
      {"movezero([1 2; 3 4], 1, 2)", "#22"},
      {"movezero([1 1j], 1, 2)", "#46"},
      {"movezero([1 2], [1 2], 2)", "#108"},
      {"movezero([1 2], 1, [])", "#108"},
  };
  for (const Case& c : cases) EXPECT_EQ(Out(c.text), c.out) << c.text;
}

// --- Entries -------------------------------------------------------------------------------------------------

TEST_F(CtlFrontTest, EntriesWithoutASubplot) {
  TVClosePlotInstance(b.tv);
  b.tv->currentInstance = id;
  // Grids and root plots exist to be drawn, so without a subplot both commands end with the
  // context error.
  EXPECT_EQ(Run("zgrid"), ZIA_ERR_BAD_CONTEXT);
  EXPECT_EQ(Run("plotroots([1 2])"), ZIA_ERR_BAD_CONTEXT);
}

}  // namespace
