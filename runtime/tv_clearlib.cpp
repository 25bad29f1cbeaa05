// The standard names and the clearing of the runtime's document side.
#include "compiler/zia_library.h"
#include "runtime/tv_names.h"
#include "runtime/tv_runtime.h"
#include "runtime/tv_stdparam.h"
#include "runtime/tv_varstore.h"

// TV_ClearLibMgr registers these rows in table order and stops at the first negative id, so the
// closing row must stay last and a real row needs an id of 0 or more. The ids are explicit and
// need not ascend: 28 and 29 follow 32.
const TVStdParamRow stdParam[TV_STD_PARAM_ROWS + 1] = {
    {2, "_z"},        {3, "_z0"},         {4, "_z1"},      {5, "_x"},       {6, "_x0"},
    {7, "_x1"},       {8, "_y"},          {9, "_y0"},      {10, "_y1"},     {11, "_theta"},
    {12, "_theta0"},  {13, "_theta1"},    {14, "_rho"},    {15, "_rho0"},   {16, "_rho1"},
    {17, "_p0"},      {18, "_p1"},        {19, "_kx"},     {20, "_ky"},     {21, "_kz"},
    {22, "_dx"},      {23, "_dy"},        {24, "_dz"},     {25, "_q"},      {26, "_v"},
    {30, "_id"},      {31, "_nb"},        {32, "_ix"},     {28, "_m"},      {29, "_event"},
    {33, "_param"},   {34, "_key"},       {35, "_fd"},     {36, "_path"},   {37, "_width"},
    {38, "_height"},  {39, "_xdata"},     {40, "_xdatatype"}, {41, "_msg"}, {42, "_cursor"},
    {43, "_idlerate"}, {44, "_idleamount"}, {100, "_pl"},  {102, "_ssync"}, {101, "_ppl"},
    {103, "_3d"},     {104, "_title"},    {105, "_version"}, {106, "_help"}, {107, "_tvpath"},
    {108, "_tvdpath"}, {-1, ""},
};

// The region sizes in the header must be set before the call, as the region starts are computed
// from them. On an error the function returns before the plot area, instance counters and gesture
// state are touched.
int TV_ClearLibMgr(TV_struct* c, bool clearFunctions) {
  TVNameMgr* names = nullptr;
  const int nameCode = NMgr_InitNameMgr(&names, TVRegionStart(c, TV_REGION_NAMES), c->nameAreaSize);
  // Both managers are set up before either code is tested; if both fail, the name manager's code
  // is returned.
  const int varCode = TVV_InitVariableMgr(nullptr, TVRegionStart(c, TV_REGION_VARS), c->varAreaSize);
  if (nameCode) return nameCode;
  if (varCode) return varCode;
  for (const TVStdParamRow* row = stdParam; row->id >= 0; ++row)
    if (int code = NMgr_AddNameWithID(names, row->id, row->name, 0)) return code;
  TVInitPlotBlocks(TVPlotArea(c), c->plotAreaSize / 8);
  c->currentInstance = -1;
  c->instanceCount = 0;
  c->nextInstanceId = 0;
  c->libUsed = 0;
  // No display list can be open any more.
  c->plotTarget = TVPlotTarget{-1, 0, 0, 0, -1};
  if (clearFunctions) ZIA_ClearUserFunctions(TVEngine(c));
  c->handlerBusy = 0;
  c->partialCancel = 0;
  c->cursorShown = 1;
  c->gesture = TVGestureState{};
  // Value-initialisation leaves 0 in these fields, where none is -1, so they are set after it.
  c->gesture.gestureSubplot = -1;
  c->gesture.pressedSubplot = -1;
  c->gesture.drawnPressedSubplot = -1;
  c->gesture.cursorSubplot = -1;
  return 0;
}
