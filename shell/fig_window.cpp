/*
 * Builds and runs the main window around one figure view: toolbar, menus, status bar and document
 * information, all tied to one runtime instance. The mode buttons and their menu twins send a tool
 * to the runtime, then read the tool back and show it in every registered window, so the checks
 * follow the runtime rather than the click. Sizes are requested for the view and converted to
 * window sizes, which are locked unless resizing is allowed. Closing detaches the window from the
 * runtime, discards the view and quits the application.
 */
#include "shell/fig_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <memory>

#include "runtime/tv_errors.h"
#include "runtime/tv_guicmd.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_runtime.h"
#include "shell/base_settings.h"
#include "shell/fig_forward.h"
#include "shell/fig_info.h"

namespace {

// One manipulation mode. The position in kModes gives the tag (index 0 is tag 1), while the
// command is a separate number used to ask whether the document removed that mode.
struct ModeTag {
  const char* text;
  const char* toolTip;
  int64_t command;  // GUI command of the mode
};
// Tags 1 to 5 in order.
constexpr ModeTag kModes[TVFigWinObjC::kModeCount] = {
    {"Manipulate", "Manipulate the figure", 2},
    {"Zoom", "Zoom in and out", 3},
    {"Zoom X", "Zoom along x", 5},
    {"Drag", "Drag the scales", 7},
    {"Select", "Select and arrange subplots", 9},
};

// The list is allocated once and never deleted, so a window destroyed late in program exit can
// still remove itself from it.
QList<TVFigWinObjC*>& Windows() {
  static auto* windows = new QList<TVFigWinObjC*>;
  return *windows;
}

QSettings* gStore = nullptr;

// An installed store takes precedence; otherwise the user's settings are opened on first use and
// kept for the rest of the run.
QSettings& Store() {
  if (gStore) return *gStore;
  static std::unique_ptr<QSettings> user = TVOpenUserSettings();
  return *user;
}

// The information icon: an "i" in a circle.
QIcon InfoIcon() {
  // The ring is drawn before a brush is set, so it stays hollow; the dot and stem are then filled
  // without a pen.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 90, 200), 2.5));
  p.drawEllipse(QRectF(3, 3, 26, 26));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 90, 200));
  p.drawEllipse(QRectF(14, 8, 4, 4));
  p.drawRoundedRect(QRectF(14, 14, 4, 11), 1, 1);
  return QIcon(pixmap);
}

}  // namespace

const char* const TVFigWinObjC::kTitleSuffix = " - Tarvolin";
const char* const TVFigWinObjC::kToolbarShownKey = "FigToolbarShown";

// The store is not owned and must outlive its use here; passing null returns to the user's
// settings.
void TVFigWinObjC::setSettingsStore(QSettings* store) { gStore = store; }

const QList<TVFigWinObjC*>& TVFigWinObjC::arrayOfWindows() { return Windows(); }

int64_t TVFigWinObjC::commandForToolbarItemTag(int64_t tag) {
  // Tag 3 reads kModes[2] and gives command 5; tags outside 1 to 5, such as 0 or 6, give 0.
  return tag >= 1 && tag <= kModeCount ? kModes[tag - 1].command : 0;
}

void TVFigWinObjC::updateAllActionStates(int64_t tool) {
  for (TVFigWinObjC* window : Windows()) window->updateActionState(tool);
}

// The order matters: the toolbar step also creates the Edit menu that the document menus are
// handed, and the instance is set only once the view, the menus and the sheet's title handler
// exist. A non-null selfPtr receives the window's address and must stay valid until the window is
// closed or destroyed.
TVFigWinObjC::TVFigWinObjC(TVObjC* tv, int64_t instanceId, TVFigWinObjC** selfPtr)
    : tv_(tv), instanceId_(instanceId), selfPtr_(selfPtr) {
  Windows().append(this);
  if (selfPtr_) *selfPtr_ = this;
  figView_ = new TVFigViewObjC(this);
  setCentralWidget(figView_);
  message_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  // An empty range makes Qt show an indeterminate busy bar.
  progress_->setRange(0, 0);
  progress_->setMaximumWidth(120);
  progress_->setVisible(false);
  statusBar()->addWidget(message_, 1);
  statusBar()->addPermanentWidget(progress_);
  figView_->setMessageField(message_);
  figView_->setProgressBar(progress_);
  figView_->setActionStateHandler([](int64_t tool) { updateAllActionStates(tool); });
  buildToolbar();
  docMenus_ = new TVDocMenus(tv_, instanceId_, menuBar(), this);
  docMenus_->setEditMenu(editMenu_);
  docMenus_->setRefusalHandler([this](int code) {
    if (tv_) message_->setText(tv_->getErrorMsg(code));
  });
  // The information sheet only shows the document's texts here.
  figView_->setInfoSheetRO();
  figView_->infoSheet()->setTitleHandler(
      [this](const QString& title) { setWindowTitle(title + QString::fromUtf8(kTitleSuffix)); });
  setInstanceElements();
  if (tv_ && instanceId_ >= 0) TV_SetFigureData(*tv_->getTVPtr(), instanceId_, this);
}

TVFigWinObjC::~TVFigWinObjC() {
  Windows().removeAll(this);
  // The caller's pointer is cleared only while it still names this window, so a newer window
  // stored there is left alone.
  if (selfPtr_ && *selfPtr_ == this) *selfPtr_ = nullptr;
  if (figView_) figView_->prepareDiscard();
}

// The bridge goes in before the instance, and the title is read after both because the view gets
// it from the runtime.
void TVFigWinObjC::setInstanceElements() {
  figView_->setTv(tv_);
  figView_->setInstanceId(instanceId_);
  setWindowTitle(figView_->title() + QString::fromUtf8(kTitleSuffix));
  if (docMenus_) {
    docMenus_->setInstance(tv_, instanceId_);
    (void)docMenus_->rebuild();
  }
}

// Makes two actions per mode, one for the toolbar and one for the menu, each set in its own
// exclusive group. They are separate because updateActionState leaves the toolbar's set untouched
// while the toolbar is hidden.
void TVFigWinObjC::buildToolbar() {
  toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
  toolbar_->setObjectName(QStringLiteral("figToolbar"));
  toolbar_->setToolTip(QStringLiteral("Interactive manipulation mode"));
  modeGroup_ = new QActionGroup(this);
  modeGroup_->setExclusive(true);
  modeMenu_ = new QMenu(QStringLiteral("Manipulation Mode"), this);
  modeMenuGroup_ = new QActionGroup(this);
  modeMenuGroup_->setExclusive(true);
  for (int64_t tag = 1; tag <= kModeCount; ++tag) {
    const ModeTag& mode = kModes[tag - 1];
    for (bool menuForm : {false, true}) {
      auto* action = new QAction(QString::fromUtf8(mode.text), this);
      action->setCheckable(true);
      action->setData(QVariant::fromValue<qlonglong>(tag));
      action->setToolTip(QString::fromUtf8(mode.toolTip));
      // The triggered signal comes from user activation and not from setChecked, so updating the
      // checks does not send the tool back to the runtime.
      QObject::connect(action, &QAction::triggered, this, [this, tag] { toolbarModeAction(tag); });
      if (menuForm) {
        modeMenuGroup_->addAction(action);
        modeMenu_->addAction(action);
        modeMenuItems_[tag - 1] = action;
      } else {
        modeGroup_->addAction(action);
        toolbar_->addAction(action);
        modeActions_[tag - 1] = action;
      }
    }
  }
  // The expanding spacer pushes the information button to the far end of the toolbar.
  auto* spacer = new QWidget(toolbar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(spacer);
  info_ = toolbar_->addAction(InfoIcon(), QStringLiteral("Info"));
  info_->setToolTip(QStringLiteral("Show copyright and help panel"));
  QObject::connect(info_, &QAction::triggered, this, [this] { info(); });
  addToolBar(Qt::TopToolBarArea, toolbar_);

  // Printing and copying of the figure.
  QMenu* file = fileMenu_ = menuBar()->addMenu(QStringLiteral("File"));
  print_ = file->addAction(QStringLiteral("Print..."));
  print_->setShortcut(QKeySequence::Print);
  QObject::connect(print_, &QAction::triggered, this, [this] { (void)figView_->print(); });
  editMenu_ = menuBar()->addMenu(QStringLiteral("Edit"));
  copy_ = editMenu_->addAction(QStringLiteral("Copy"));
  copy_->setShortcut(QKeySequence::Copy);
  QObject::connect(copy_, &QAction::triggered, this, [this] { (void)figView_->copy(); });

  QMenu* view = viewMenu_ = menuBar()->addMenu(QStringLiteral("View"));
  view->addMenu(modeMenu_);
  QAction* toggle = toolbar_->toggleViewAction();
  toggle->setText(QStringLiteral("Show Toolbar"));
  view->addAction(toggle);
  // Only the user's choice is kept: the toolbar also hides and shows with its window.
  QObject::connect(toggle, &QAction::triggered, this, [](bool shown) {
    Store().setValue(QString::fromUtf8(kToolbarShownKey), shown);
  });
  // The toolbar's actions are not updated while it is hidden, so the current tool is fetched again
  // when it appears.
  QObject::connect(toolbar_, &QToolBar::visibilityChanged, this, [this](bool shown) {
    int64_t tool = 0;
    if (shown && tv_ && TVFig::getAction(*tv_, &tool) == 0) updateActionState(tool);
  });
  toolbar_->setVisible(Store().value(QString::fromUtf8(kToolbarShownKey), true).toBool());

  int64_t tool = 0;
  if (tv_ && TVFig::getAction(*tv_, &tool) == 0) updateActionState(tool);
  validateToolbarItems();
}

void TVFigWinObjC::setToolbarShown(bool shown) {
  toolbar_->setVisible(shown);
  // Setting the visibility does not trigger the menu action that stores the choice, so it is
  // stored here.
  Store().setValue(QString::fromUtf8(kToolbarShownKey), shown);
}

QAction* TVFigWinObjC::modeAction(int64_t tag) const {
  return tag >= 1 && tag <= kModeCount ? modeActions_[tag - 1] : nullptr;
}

QAction* TVFigWinObjC::modeMenuItem(int64_t tag) const {
  return tag >= 1 && tag <= kModeCount ? modeMenuItems_[tag - 1] : nullptr;
}

// The runtime is asked by command number, not by tag; without a bridge no mode counts as removed.
bool TVFigWinObjC::isRemoved(int64_t tag) const {
  return tv_ && TV_IsGUICommandRemoved(*tv_->getTVPtr(), instanceId_, commandForToolbarItemTag(tag));
}

// Checks the mode whose tag equals the tool and hides the removed ones. A tool outside 1 to 5
// leaves every updated mode unchecked, which is why the groups must stop being exclusive for the
// loop.
void TVFigWinObjC::updateActionState(int64_t tool) {
  // A checked action of an exclusive group cannot be unchecked directly: the group lets go first.
  for (QActionGroup* group : {modeGroup_, modeMenuGroup_})
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
  for (int64_t tag = 1; tag <= kModeCount; ++tag) {
    const bool removed = isRemoved(tag);
    // isHidden is false for a toolbar whose window is merely not shown yet, so the first update
    // during construction still reaches these actions.
    if (!toolbar_->isHidden()) {
      modeActions_[tag - 1]->setVisible(!removed);
      modeActions_[tag - 1]->setChecked(tag == tool);
    }
    modeMenuItems_[tag - 1]->setVisible(!removed);
    modeMenuItems_[tag - 1]->setChecked(tag == tool);
  }
  for (QActionGroup* group : {modeGroup_, modeMenuGroup_})
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

// True when there is something for the information sheet to show: a title that is not empty, or a
// version or help text the runtime returns without error. The calls stop at the first success.
bool TVFigWinObjC::hasTVFileInfo() const {
  if (!tv_ || instanceId_ < 0 || tv_->runtimeBusy()) return false;
  TV_struct* ctx = *tv_->getTVPtr();
  const char* text = nullptr;
  int64_t length = 0;
  if (TV_GetTVTitle(ctx, instanceId_, &text, &length) == 0 && length > 0) return true;
  if (TV_GetTVVersion(ctx, instanceId_, 'n', 12, &text, &length) == 0) return true;
  return TV_GetTVHelp(ctx, instanceId_, 'n', 12, &text, &length) == 0;
}

void TVFigWinObjC::validateToolbarItems() {
  // While the runtime is busy hasTVFileInfo answers false, so returning here keeps the button's
  // last state instead of disabling it.
  if (tv_ && tv_->runtimeBusy()) return;
  info_->setEnabled(hasTVFileInfo());
}

void TVFigWinObjC::toolbarModeAction(int64_t tag) {
  if (!tv_) return;
  const int code = TVFig::setAction(*tv_, tag);
  int64_t tool = 0;
  // The runtime's own answer wins, which also takes back the check a refused click left on the
  // action. If it cannot be read, an accepted tag 3 is shown as 3, while a refused one gives 0 and
  // no window is updated.
  if (TVFig::getAction(*tv_, &tool) != 0) tool = code == 0 ? tag : 0;
  if (code != 0) message_->setText(tv_->getErrorMsg(code));
  if (tool != 0) updateAllActionStates(tool);
}

int TVFigWinObjC::info() {
  if (!tv_ || instanceId_ < 0) return TV_ERR_NONEXISTENT_INSTANCE;
  // Part 0 opens the sheet on its current part.
  figView_->showTVFileInfo(0);
  return 0;
}

int TVFigWinObjC::ViewExtent(double requested, int least) {
  // NaN would pass through the clamp and has no valid conversion to int, so it becomes the least
  // extent. Infinities are clamped, and fractions are cut: 640.9 becomes 640 when within the
  // limits.
  if (std::isnan(requested)) return least;
  return static_cast<int>(std::clamp(requested, static_cast<double>(least), static_cast<double>(kMaxExtent)));
}

// The request is for the view, so the space taken by menus, bars and margins is added. With a 420
// by 380 window around a 400 by 300 view that is 20 by 80, and a 500 by 350 view needs a 520 by
// 430 window. The layout is activated first so that this difference is current.
void TVFigWinObjC::setWidth(double requestedWidth, double requestedHeight) {
  const int width = ViewExtent(requestedWidth, kMinWidth);
  const int height = ViewExtent(requestedHeight, 1);
  if (layout()) layout()->activate();
  const QPoint topLeft = pos();
  const QSize chrome = size() - figView_->size();
  const QSize target(width + chrome.width(), height + chrome.height());
  if (!resize_) {
    // A fixed size would limit the resize, so it is lifted here and set again at the new size
    // below.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  resize(target);
  move(topLeft);
  if (!resize_) setFixedSize(target);
  // The view must have its new size before its bounds are handed over as the drawing area.
  if (layout()) layout()->activate();
  figView_->setDrawingAreaToBounds();
  figView_->setNeedsDisplay();
}

// Turning resizing off locks the window at its present size; setWidth can still change it.
void TVFigWinObjC::setResize(bool on) {
  resize_ = on;
  statusBar()->setSizeGripEnabled(on);
  if (on) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    setFixedSize(size());
  }
  // Changing the flags of a shown window hides it.
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowMaximizeButtonHint, on);
  if (shown) show();
}

void TVFigWinObjC::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    validateToolbarItems();
  } else if (event->type() == QEvent::WindowStateChange && !resize_ &&
             (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    // A window of fixed size is taken out of the maximized or full-screen state at once. The
    // change event this causes finds both bits cleared, so it does not repeat.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
  }
}

// The runtime's reference to this window is cleared before prepareDiscard closes the instance.
// Forgetting selfPtr_ keeps the destructor from touching the caller's pointer, which may be gone
// by then.
void TVFigWinObjC::closeEvent(QCloseEvent* event) {
  event->accept();
  if (selfPtr_ && *selfPtr_ == this) *selfPtr_ = nullptr;
  selfPtr_ = nullptr;
  if (tv_ && instanceId_ >= 0) TV_SetFigureData(*tv_->getTVPtr(), instanceId_, nullptr);
  figView_->prepareDiscard();
  // Closing the figure window ends the application.
  QCoreApplication::quit();
}
