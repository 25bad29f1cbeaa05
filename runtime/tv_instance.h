// The instance record and the instance array at the end of region 1: instance k occupies the k-th slot of
// TV_INSTANCE_BYTES counted down from the region's end; the plot-block area covers the rest of the region.
// The record is stored raw in saved states, so its offsets are a format.
#pragma once
#include "figures/tv_scale.h"
#include "runtime/tv_context.h"

constexpr int64_t TV_INSTANCE_BYTES = 41088;
constexpr int64_t TV_MAX_SUBPLOTS = 30;
constexpr int64_t TV_SUBPLOT_BYTES = 1280;
constexpr int64_t TV_SUBPLOT_HANDLERS = 11;

// Handler slots of a subplot, in record order of their kinds.
enum TVSubplotHandler : int {
  TV_SP_DRAW,
  TV_SP_MOUSEDOWN,
  TV_SP_MOUSEDRAG,
  TV_SP_MOUSEDRAGCONT,
  TV_SP_MOUSEUP,
  TV_SP_MOUSEDOUBLECLICK,
  TV_SP_MOUSEOVER,
  TV_SP_MOUSEOUT,
  TV_SP_MOUSESCROLL,
  TV_SP_DRAGIN,
  TV_SP_DRAGOUT,
};

// Figure offsets of a subplot that name no figure record.
constexpr int64_t TV_FIGURE_NONE = -3;
constexpr int64_t TV_FIGURE_NOT_FOUND = -2;
constexpr int64_t TV_FIGURE_EMPTIED = -1;
constexpr int64_t TV_NO_HANDLER = -2;

// The subplot's synchronisation kind when it follows no group.
constexpr int64_t TV_SYNC_NONE = 1;
// Group ids lie within +-TV_MAX_SYNC_GROUP: documents give them as doubles, which hold them exactly, and the
// search for a free id stays below it.
constexpr int64_t TV_MAX_SYNC_GROUP = 1'000'000'000'000'000;

// Userinterface option bits (TVInstance::uiOptions), named by the option that sets them: "noplotchoice" sets
// the first three, "noappmenus" the layout-commands bit and TV_UI_NO_APP_MENUS.
enum TVUIOption : int64_t {
  TV_UI_NO_FIGURE_CHOICE = 0x1,
  TV_UI_NO_LAYOUT_COMMANDS = 0x2,
  TV_UI_NO_SUBPLOT_MOVES = 0x4,  // subplots stay where the document put them
  TV_UI_NO_PLOT_CHOICE = TV_UI_NO_FIGURE_CHOICE | TV_UI_NO_LAYOUT_COMMANDS | TV_UI_NO_SUBPLOT_MOVES,
  TV_UI_NO_SELECT_ALL = 0x8,
  TV_UI_NO_FIG_OPTIONS = 0x10,
  TV_UI_NO_APP_MENUS = 0x20,
  TV_UI_NO_TOOLBAR = 0x40,
  TV_UI_NO_RESIZE = 0x80,
};

// What an instance's text is (TVInstance::kind).
enum TVInstanceKind : int64_t { TV_INSTANCE_OTHER = 0, TV_INSTANCE_DOCUMENT = 1, TV_INSTANCE_SCRIPT = 2 };

// A subplot: its scale, then its own fields. Offsets (figure, handlers) count words from the instance's
// file-header record; handler offsets name the handler item of their record.
struct TVSubplot {
  TVScale scale;
  int64_t syncGroup;
  int64_t syncKind;  // TV_SYNC_NONE: not synchronised
  int64_t figure;    // TV_FIGURE_* or the offset of the kind-31 record
  int64_t handlers[TV_SUBPLOT_HANDLERS];
};
static_assert(sizeof(TVSubplot) == TV_SUBPLOT_BYTES);
static_assert(offsetof(TVSubplot, syncGroup) == 1168 && offsetof(TVSubplot, figure) == 1184);
static_assert(offsetof(TVSubplot, handlers) == 1192);

struct TVInstance {
  int64_t id;
  int64_t kind;  // TVInstanceKind
  uint8_t initialised;
  uint8_t figureHandlerBusy;
  uint8_t ignoreNextWindowSize;
  uint8_t pad0[5];
  int64_t* dependenceList;  // the handler under compilation (host address, meaningless after a restore)
  uint8_t readPreviousFrame;
  uint8_t madeByFigure;
  uint8_t sandboxed;
  uint8_t pad1[5];
  int64_t idleState;
  uint8_t idleEnabled;
  uint8_t pad2[7];
  int64_t idleMode;
  double idleValue;
  double lastIdleTime;
  int64_t uiOptions;  // TVUIOption bits
  int64_t removedCommands[4];
  uint8_t centredLabels;
  uint8_t pad3[7];
  TVStyleTable styles;
  int64_t maxSubplots, rows, cols, selection;
  uint8_t freeLayout;
  uint8_t pad4[7];
  double areaX0, areaX1, areaY0, areaY1;
  double preferredWidth, preferredHeight;
  uint8_t messageShown;
  uint8_t pad5[7];
  int64_t mouseOverElement;
  int64_t editingField;
  int64_t editingState[3];
  double progress;
  TVSubplot subplots[TV_MAX_SUBPLOTS];
  double springs[TV_MAX_SUBPLOTS][6];
  int32_t updateFlags;
  uint8_t initFailed;
  uint8_t pad6[3];
  uint8_t menuEntryCache[200];
  int64_t language;
  void* hostFigure;  // host address, meaningless after a restore
  uint8_t firstRun;
  uint8_t scriptRunning;
  uint8_t dragPending;
  uint8_t pad7[5];
};
static_assert(sizeof(TVInstance) == TV_INSTANCE_BYTES);
static_assert(offsetof(TVInstance, sandboxed) == 34 && offsetof(TVInstance, uiOptions) == 80);
static_assert(offsetof(TVInstance, styles) == 128 && offsetof(TVInstance, maxSubplots) == 872);
static_assert(offsetof(TVInstance, areaX0) == 912 && offsetof(TVInstance, messageShown) == 960);
static_assert(offsetof(TVInstance, progress) == 1008 && offsetof(TVInstance, subplots) == 1016);
static_assert(offsetof(TVInstance, springs) == 39416 && offsetof(TVInstance, updateFlags) == 40856);
static_assert(offsetof(TVInstance, menuEntryCache) == 40864 && offsetof(TVInstance, language) == 41064);
static_assert(offsetof(TVInstance, hostFigure) == 41072 && offsetof(TVInstance, firstRun) == 41080);

// Update flags.
enum : int32_t {
  TV_UPDATE_REDRAW = 0x1,
  TV_UPDATE_REBUILD = 0x2,
  TV_UPDATE_RESIZE = 0x4,
  TV_UPDATE_MENU_STATES = 0x8,  // the menu-entry state cache is stale
  TV_UPDATE_RESET = 0x10,
  TV_UPDATE_RECOMPILE = 0x20,
  TV_UPDATE_LANGUAGE = 0x40,
  TV_UPDATE_HOST_MENUS = 0x80,
  TV_UPDATE_FIGURE_CHANGED = 0x100,
  TV_UPDATE_INIT_RUNNING = 0x200,
};
constexpr int64_t TV_NO_LANGUAGE = -2;

// Slot k of the instance array (k < instanceCount).
inline TVInstance* TVInstanceSlot(TV_struct* c, int64_t k) {
  char* regionEnd = TVRegionStart(c, TV_REGION_PLOT) + c->plotAreaSize;
  return reinterpret_cast<TVInstance*>(regionEnd - (k + 1) * TV_INSTANCE_BYTES);
}
// The instance with that id, or null.
TVInstance* TVGetInstance(TV_struct* c, int64_t id);
// Copies `count` records ending at oldEnd so that they end at newEnd, keeping their order (the two ranges may
// overlap).
void TVMoveInstanceArray(char* oldEnd, char* newEnd, int64_t count);
// Clears the host addresses kept in every instance (host figure, handler under compilation): a restored or
// moved-in array never carries them.
void TVForgetHostPointers(TV_struct* ctx);

// --- Creation and deletion --------------------------------------------------------------------------------
// A new instance with the next id (ids are never reused), its variable group with the hidden variables and a
// fresh 1 x 1 grid. 10000 when the plot-block area cannot give up a slot, 10008 when the variable store is
// full: nothing of the instance remains then.
int TVNewInstance(TV_struct* ctx, int64_t* outId);
// Deletes the instance's variables and display list, closes the gap in the array and gives the slot back to
// the plot blocks. Nothing when it does not exist.
void TVDeleteInstance(TV_struct* ctx, int64_t id);
int64_t TV_GetNumberOfInstances(TV_struct* ctx);
// Ids in array (creation) order; the array holds TV_GetNumberOfInstances entries.
void TV_GetInstanceIDs(TV_struct* ctx, int64_t* ids);
// The instance has a file-header record: a loaded document.
bool TV_IsInteractive(TV_struct* ctx, int64_t id);
// First instance, in array order, that is interactive; -1.
int64_t TV_GetMainInteractiveFigureId(TV_struct* ctx);
// First instance whose file-header name is `name`, or `name` followed by "." and more; -1.
int64_t TVGetInstanceIdByName(TV_struct* ctx, const char* name);
void TV_GetSubPlotArray(TV_struct* ctx, int64_t id, int64_t* rows, int64_t* cols);
int TV_IgnoreNextSetWindowSize(TV_struct* ctx, int64_t id, bool flag);
// Back to a 1 x 1 grid with a fresh subplot 0 (the drawing area back to 0, 1, 0, 1 with resetArea).
int TVInitSubPlots(TV_struct* ctx, int64_t id, bool resetArea);

// --- Update flags -----------------------------------------------------------------------------------------
int32_t TVAllUpdatePlotFlags(TV_struct* ctx);
// In every instance: flags = (mask & value) | (~mask & flags).
void TVSetAllUpdatePlotFlags(TV_struct* ctx, int32_t mask, int32_t value);
int32_t* TVUpdatePlotFlagsPtr(TV_struct* ctx, int64_t id);

// --- The plot target ----------------------------------------------------------------------------------------
// Opens the instance's display list for appending (fresh: released and started empty in the largest free
// block); no subplot attached.
void TVOpenPlotInstance(TV_struct* ctx, int64_t id, bool fresh);
void TVAttachSubplotToPlotInstance(TV_struct* ctx, int64_t subplot);
// Commits what was written as the instance's display list; a target closed with nothing written leaves the
// previous list as it was.
void TVClosePlotInstance(TV_struct* ctx);

// --- Library records of an instance ---------------------------------------------------------------------------
// Word index of the instance's file-header record; 10043 when it has none.
int TVGetLibOffset(TV_struct* ctx, int64_t id, int64_t* outIndex);
// The engine library of the instance's document: word 3 of its file header; 0 for -1 or without a header.
int64_t TVGetTVFileLibrary(TV_struct* ctx, int64_t id);
// Kind searched for init handlers visible in the selected language: those inside its section or after the end
// of a section.
constexpr int64_t TV_SEARCH_LANGUAGE_INIT = 56;
// The next record of `kind` visible under the instance's language (position: offset from the file header,
// negative to start). 0 found, 10042 no more, 10043 no such instance.
int TVGetNextLibElement(TV_struct* ctx, int64_t id, int64_t* position, int64_t kind);
// The text of the instance's first visible record of `kind` before its first menu or figure: the common part
// before the first language section or the selected section. 10042 none, 10043 no records.
int GetTextElement(TV_struct* ctx, int64_t id, int64_t kind, const char** outText, int64_t* outLength);

// --- Instance texts -----------------------------------------------------------------------------------------
// Selectors: 't' title, 'v' version, 'h' help, 's' document path, 'd' data path.
// Pushes the selector's text: its hidden variable when set (a character array), else its record (10042 for a
// required text that is not set; an empty string when the document has no such record). 12 for other
// selectors.
int TVPushInstanceString(TV_struct* ctx, int64_t id, char selector, bool required);
// Stores the text (an empty array for null) as the selector's hidden variable in the current frame.
int TVSetInstanceString(TV_struct* ctx, int64_t id, const char* utf8, int64_t length, char selector);
// The text as bytes: format 'n' raw, 'r' RTF, 'h' HTML, other letters plain text rendered from markup (raw
// when no renderer is bound or rendering fails). Valid until the next engine operation. 10042 when empty.
int GetTVInstString(TV_struct* ctx, int64_t id, char format, int64_t width, const char** outText,
                    int64_t* outLength, char selector);
int TV_GetTVTitle(TV_struct* ctx, int64_t id, const char** outText, int64_t* outLength);
int TV_GetTVVersion(TV_struct* ctx, int64_t id, char format, int64_t width, const char** outText,
                    int64_t* outLength);
int TV_GetTVHelp(TV_struct* ctx, int64_t id, char format, int64_t width, const char** outText, int64_t* outLength);
int TV_SetTVTitle(TV_struct* ctx, int64_t id, const char* utf8, int64_t length);
int TV_SetTVVersion(TV_struct* ctx, int64_t id, const char* utf8, int64_t length);
int TV_SetTVHelp(TV_struct* ctx, int64_t id, const char* utf8, int64_t length);

// Renders a markup text into `out` (capacity bytes) as 'r' RTF, 'h' HTML or plain text (compact unless
// `full`), lines ended by `eol`; 0 and the length, or a code. Bound by the markup library when it is linked.
using TVMarkupRenderFn = int (*)(const char* text, int64_t length, char format, bool full, int64_t width,
                                 const char* eol, char* out, int64_t capacity, int64_t* outLength);
// Null unbinds.
void TVBindMarkupRenderer(TVMarkupRenderFn fn);

// --- Subplot parameters ----------------------------------------------------------------------------------------
// Pushes the subplot's entry of the parameter list (of the frame before the current one with previous), or an
// empty array.
int TVPushSubplotParam(TV_struct* ctx, int64_t id, int64_t subplot, bool previous);
// Pops the stack top into the subplot's entry of the parameter list, growing the list with empty arrays; a
// negative subplot just pops.
int TVSetSubplotParam(TV_struct* ctx, int64_t id, int64_t subplot);

// --- Document variables as engine values ---------------------------------------------------------------------
// Stores the value at that depth of the engine stack (it stays there) as the variable in the frame counted back
// (negative: the current one) and marks the instance's menu states stale.
int TVSetTVVar(TV_struct* ctx, int64_t id, int64_t framesBack, int64_t varId, int64_t depth);
// Pushes the variable's value in that frame, an empty array when it has none.
int TVPushTVVar(TV_struct* ctx, int64_t id, int64_t framesBack, int64_t varId);
// Pushes the value when the variable has one in that frame (*outFound true); nothing otherwise.
int TVPushTVVarIfDefined(TV_struct* ctx, int64_t id, int64_t framesBack, int64_t varId, bool* outFound);

// --- Subplots and figures (least form until the layout) -------------------------------------------------------
inline TVSubplot* TVGetSubplot(TVInstance* inst, int64_t i) { return &inst->subplots[i]; }
// A fresh subplot: initialised scale, no figure, no handler, synchronisation group 0, kind 1.
void TVInitSubplot(TVSubplot* sp);
// Recomputes every subplot window from the grid (or each free-layout rectangle).
void TVRecalcSubplotDrawingArea(TVInstance* inst);
// The handler offsets of the figure record at `figure` for element id `element` (every output may be null).
// 0, or 10043 when the instance has no file header.
int TVGetFigEntries(TV_struct* ctx, int64_t id, int64_t figure, int64_t element, int64_t handlers[11],
                    bool* mouseoverSpecific, bool* fighandlerOutputs);
// Assigns a figure (offset, or TV_FIGURE_*) to subplot row * cols + col, or with a negative row or column to
// the selection (subplot 0 of a 1 x 1 grid); not forced, a subplot that shows the figure already is skipped.
int TVSetSubPlot(TV_struct* ctx, int64_t id, int64_t row, int64_t col, int64_t figure, bool forced);
