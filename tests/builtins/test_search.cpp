// find, nnz, cov, trace, cross, dot, diff and the generated arrays: the codes that the language folds
// together (46 and 47 share an identifier, and the interpreter retries a 47 on doubles) or cannot reach
// (the grid counts are capped by the call check), and failures for lack of room at every point.
#include <gtest/gtest.h>
#include <functional>
#include "builtins/elementwise_run.h"
#include "builtins/zia_grids.h"
#include "builtins/zia_search.h"
#include "builtins/zia_transpose.h"

using namespace zia_test;

namespace {

using Op = std::function<int(ZIAContext*)>;

TEST(Search, CodesOfTheRoutines) {
  struct Case {
    const char* name;
    Op op;
    std::vector<Maker> args;
    int code;
  };
  auto find = [](int64_t nIn, int64_t nOut) { return [=](ZIAContext* c) { return MS_find(c, nIn, nOut); }; };
  auto withIn = [](int (*fn)(ZIAContext*, int64_t), int64_t nIn) { return [=](ZIAContext* c) { return fn(c, nIn); }; };
  auto grid = [](int64_t nIn, int64_t nOut, int sel) {
    return [=](ZIAContext* c) { return MS_ndgrid(c, nIn, nOut, sel); };
  };
  const std::vector<Maker> seventeen(17, R(1));
  const Case cases[] = {
      {"find: a direction that is not text", find(3, 1), {Row({1}), R(1), R(1)}, ZIA_ERR_WRONG_TYPE},
      {"find: a structure", find(1, 1), {Coll(ZIA_COLL_STRUCT)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"find: int8 is accepted", find(1, 1), {I8(3)}, 0},
      {"nnz: a list", [](ZIAContext* c) { return MS_nnz(c); }, {Coll(ZIA_COLL_LIST)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"cov: int8", withIn(MS_cov, 1), {I8(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"cov: pages", withIn(MS_cov, 1), {DoubleND({1, 1, 2}, {1, 2})}, ZIA_ERR_WRONG_ARG_TYPE},
      {"trace: logical", [](ZIAContext* c) { return MS_trace(c); }, {True()}, ZIA_ERR_WRONG_ARG_TYPE},
      {"cross: int8", withIn(MS_cross, 2), {I8(1), R(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"cross: pages of doubles", withIn(MS_cross, 2), {DoubleND({1, 1, 3}, {1, 0, 0}), Row({0, 1, 0})}, 0},
      {"dot: single", withIn(MS_dot, 2), {S(1), R(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"diff: char", withIn(MS_diff, 1), {Str("ab")}, ZIA_ERR_WRONG_ARG_TYPE},
      {"diff: an int8 order", withIn(MS_diff, 2), {Row({1, 2}), I8(1)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"magic: int8", [](ZIAContext* c) { return MS_magic(c); }, {I8(3)}, ZIA_ERR_WRONG_ARG_TYPE},
      {"linspace: an int8 count", [](ZIAContext* c) { return MS_linspace(c, 3, 0); }, {R(0), R(1), I8(3)},
       ZIA_ERR_WRONG_ARG_TYPE},
      {"inthist: doubles", [](ZIAContext* c) { return XF_inthist(c, 2, 1, nullptr); }, {Row({0, 1}), R(2)},
       ZIA_ERR_WRONG_TYPE},
      {"inthist: a structure is no integer array", [](ZIAContext* c) { return XF_inthist(c, 2, 1, nullptr); },
       {Coll(ZIA_COLL_STRUCT), R(2)}, ZIA_ERR_WRONG_TYPE},
      {"ndgrid: 17 inputs", grid(17, 1, 0), seventeen, ZIA_ERR_OUT_OF_RANGE_ARG},
      {"ndgrid: 17 outputs", grid(1, 17, 0), {R(1)}, ZIA_ERR_OUT_OF_RANGE_ARG},
      {"ndgrid: 16 outputs of one input", grid(1, 16, 0), {R(1)}, 0},
      {"ndgrid: 2 inputs, 3 outputs", grid(2, 3, 0), {R(1), R(2)}, ZIA_ERR_TOO_MANY_OUTPUTS},
      {"ndgrid: a structure's size", grid(1, 1, 0), {Coll(ZIA_COLL_STRUCT)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RunOp(c.args, c.op).code, c.code) << c.name;
}

// Every amount of free room from none upwards: each failure is a memory code and leaves the used stacks
// exactly as they were (results pushed before the one that did not fit are taken back), until the
// operation fits.
TEST(Search, EveryShortageChangesNothing) {
  struct Case {
    const char* name;
    Op op;
    std::vector<Maker> args;
  };
  ZIABindRearrangementRoutines();  // ndgrid tiles through repmat
  const Case cases[] = {
      {"find with three outputs", [](ZIAContext* c) { return MS_find(c, 1, 3); },
       {Int(1, false, {2, 2}, {0, -5, 7, 0})}},
      {"find of complex with three outputs", [](ZIAContext* c) { return MS_find(c, 2, 3); },
       {Mat(1, 3, {0, 1, 2}, {1, 0, 0}), R(2)}},
      {"nnz", [](ZIAContext* c) { return MS_nnz(c); }, {Row({1, 0})}},
      {"cov of complex", [](ZIAContext* c) { return MS_cov(c, 1); },
       {Mat(3, 2, {1, 2, 3, 4, 5, 6}, {1, 0, 1, 0, 1, 0})}},
      {"cross", [](ZIAContext* c) { return MS_cross(c, 2); }, {Row({1, 0, 0}), Row({0, 1, 0})}},
      {"dot of pages", [](ZIAContext* c) { return MS_dot(c, 2); },
       {DoubleND({1, 2, 2}, {1, 2, 3, 4}), DoubleND({1, 2, 2}, {1, 2, 3, 4})}},
      {"diff of order 2 along 2", [](ZIAContext* c) { return MS_diff(c, 3); },
       {Mat(2, 4, {1, 2, 4, 8, 1, 3, 9, 27}), R(2), R(2)}},
      {"magic 6", [](ZIAContext* c) { return MS_magic(c); }, {R(6)}},
      {"ndgrid of three with three outputs", [](ZIAContext* c) { return MS_ndgrid(c, 3, 3, 0); },
       {Row({1, 2}), Row({1, 2, 3}), Int(2, true, {1, 2}, {4, 5})}},
      {"meshgrid", [](ZIAContext* c) { return MS_ndgrid(c, 2, 2, 1); }, {Row({1, 2}), Row({1, 2, 3})}},
      {"logspace complex", [](ZIAContext* c) { return MS_linspace(c, 3, 1); }, {C(0, 1), R(1), R(7)}},
      {"inthist", [](ZIAContext* c) { return XF_inthist(c, 2, 1, nullptr); }, {U8(3), R(5)}},
  };
  for (const Case& c : cases) ExpectEveryShortageChangesNothing(c.name, c.args, c.op);
}

}  // namespace
