/*
 * Fills a figure window's menu bar from one static table and keeps its items in step with the
 * runtime. A table row gives a menu path, a command and a tag; the constructor turns rows into
 * actions, and the row index ties each item to its entry, in actions_ and in the action's own
 * data. A triggered item goes through run, which passes application commands to the handler and
 * runs figure commands on the window's instance. Validation happens after a figure command, when a
 * menu opens, when the window becomes active and, through a shared registry, for all windows at
 * once.
 */
#include "shell/app_menus.h"

#include <QEvent>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>

#include "runtime/tv_menus.h"
#include "runtime/tv_mouse_press.h"
#include "shell/fig_forward.h"
#include "shell/fig_window.h"

namespace {

using C = TVAppCommand;
using F = TVFigCommand;

// Top-level menus and the interface feature each needs (the window's own View menu has none).
struct TopMenu {
  const char* title;
  int64_t feature;
};
// The order here is the order in the menu bar. File and Edit exist already when the constructor
// walks this list, but they need their rows so that applyFeatures can hide them too.
constexpr TopMenu kTopMenus[] = {{"File", 1}, {"Edit", 2}, {"Figure", 3}, {"Layout", 4}, {"Window", 5}, {"Help", 6}};

QList<TVAppMenuItem> BuildTable() {
  const auto fig = [](const char* menu, const char* title, F command, int64_t tag = 0, const char* key = nullptr,
                      int64_t feature = 0) {
    return TVAppMenuItem{menu, title, C::None, command, tag, key, feature};
  };
  // The figure command of an application row serves validation alone. SetAction is a filler that
  // validateAction does not look at for these rows; Reload and Reset replace it with the command
  // whose state they follow.
  const auto app = [](const char* menu, const char* title, C command, const char* key = nullptr,
                      F validation = F::SetAction) {
    return TVAppMenuItem{menu, title, command, validation, 0, key, 0};
  };
  const auto separator = [](const char* menu) {
    return TVAppMenuItem{menu, nullptr, C::None, F::SetAction, 0, nullptr, 0};
  };
  // Row order is menu order, and a submenu appears where its first row stands: Figure/Options is
  // made before the separator and Idle Processing, so it comes above them. The tag of a grid
  // layout is ten times its first number plus its second, so "2 x 3" has tag 23, while 100 and 101
  // stand for the fixed and free layouts.
  QList<TVAppMenuItem> t = {
      app("File", "Open State...", C::OpenState, "Ctrl+O"),
      app("File", "Open Bundle...", C::OpenBundle, "Ctrl+Shift+O"),
      app("File", "Reload", C::Reload, "Ctrl+R", F::Reload),
      app("File", "Reset", C::Reset, nullptr, F::ResetTVFile),
      separator("File"),
      app("File", "Page Setup...", C::PageSetup),
      // The window's own "Print..." stands here.
      separator("File"),
      app("File", "Save Command Window As...", C::SaveCommandWindow),
      app("File", "Print Command Window...", C::PrintCommandWindow),
      separator("File"),
      app("File", "Quit", C::Quit, "Ctrl+Q"),

      fig("Edit", "Undo", F::Undo, 0, "Ctrl+Z"),
      fig("Edit", "Redo", F::Redo, 0, "Ctrl+Shift+Z"),
      separator("Edit"),
      // The window's own "Copy" stands here.
      fig("Edit", "Select All", F::SelectAll, 0, "Ctrl+A", 10),
      separator("Edit"),
      app("Edit", "Preferences...", C::Preferences, "Ctrl+,"),

      fig("Figure/Options/Figure", "Frame", F::FigureOptions, 1),
      fig("Figure/Options/Figure", "Labels", F::FigureOptions, 2),
      fig("Figure/Options/Figure", "Legend", F::FigureOptions, 3),
      fig("Figure/Options/Figure", "Margin", F::FigureOptions, 4),
      separator("Figure/Options/Figure"),
      fig("Figure/Options/Figure", "Centered Labels", F::CenteredLabels),
      fig("Figure/Options/Scale", "Locked Scale", F::LockedScale),
      separator("Figure/Options/Scale"),
      fig("Figure/Options/Scale", "Logarithmic X", F::ScaleOptions, 1),
      fig("Figure/Options/Scale", "Logarithmic Y", F::ScaleOptions, 2),
      fig("Figure/Options/Scale", "Decibels Y", F::ScaleOptions, 5),
      fig("Figure/Options/Grid", "No Grid", F::FigureGrid, 1),
      fig("Figure/Options/Grid", "Basic Grid", F::FigureGrid, 2),
      fig("Figure/Options/Grid", "Full Grid", F::FigureGrid, 3),
      separator("Figure/Options/Grid"),
      fig("Figure/Options/Grid", "X Grid", F::FigureGrid, 4),
      fig("Figure/Options/Grid", "Y Grid", F::FigureGrid, 5),
      fig("Figure/Options/Grid", "Z Grid", F::FigureGrid, 6),
      fig("Figure/Options/Scale Sync", "Not Synchronized", F::ScaleSync, 1),
      fig("Figure/Options/Scale Sync", "Synchronize X", F::ScaleSync, 2),
      fig("Figure/Options/Scale Sync", "Synchronize Y", F::ScaleSync, 3),
      fig("Figure/Options/Scale Sync", "Synchronize X and Y", F::ScaleSync, 4),
      separator("Figure/Options/Scale Sync"),
      fig("Figure/Options/Scale Sync", "Select Synchronized", F::SelectScaleSyncGroup),
      fig("Figure/Options/3-D View", "Perspective", F::View3d, 1),
      fig("Figure/Options/3-D View", "Automatic Target", F::View3d, 2),
      fig("Figure/Options/3-D View", "Automatic View Point", F::View3d, 3),
      fig("Figure/Options/3-D View", "Automatic Up Vector", F::View3d, 4),
      separator("Figure"),
      fig("Figure", "Idle Processing", F::IdleProcessing),

      fig("Layout", "1 x 1", F::FigureLayout, 11),
      fig("Layout", "1 x 2", F::FigureLayout, 12),
      fig("Layout", "2 x 1", F::FigureLayout, 21),
      fig("Layout", "2 x 2", F::FigureLayout, 22),
      fig("Layout", "2 x 3", F::FigureLayout, 23),
      fig("Layout", "2 x 4", F::FigureLayout, 24),
      fig("Layout", "3 x 2", F::FigureLayout, 32),
      fig("Layout", "3 x 3", F::FigureLayout, 33),
      fig("Layout", "3 x 4", F::FigureLayout, 34),
      fig("Layout", "4 x 4", F::FigureLayout, 44),
      separator("Layout"),
      fig("Layout", "Free Layout", F::FigureLayout, 101),
      fig("Layout", "Fixed Layout", F::FigureLayout, 100),

      app("Window", "Command Window", C::CommandWindow),
      app("Window", "Figure Window", C::FigureWindow),

      app("Help", "About Tarvolin", C::About),
  };
  return t;
}

QList<TVAppMenus*>& Registry() {
  // The list is allocated once and not deleted, so a window destroyed late in the process can
  // still take its menus out of it.
  static auto* menus = new QList<TVAppMenus*>;
  return *menus;
}

// The mixed state: a dash in place of the check mark.
QIcon MixedIcon() {
  // The dash covers x 3 to 13 and y 7 to 9 of the 16 x 16 image, which leaves equal margins on
  // opposite sides: 3 left and right, 7 above and below.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.fillRect(QRectF(3, 7, 10, 2), QColor(60, 60, 60));
  return QIcon(pixmap);
}

// The menu-bar action after `menu`'s, or null at the end.
QAction* ActionAfter(QMenuBar* bar, QMenu* menu) {
  const QList<QAction*> actions = bar->actions();
  const qsizetype at = actions.indexOf(menu->menuAction());
  // A menu that is not in the bar has index -1 and also gives null, which insertMenu takes as
  // "append at the end".
  return at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
}

}  // namespace

const char* const TVAppMenus::kMixedProperty = "tvMixed";

const QList<TVAppMenuItem>& TVAppMenus::table() {
  // Built on first use and constant from then on, so a row number means the same item in every
  // window.
  static const QList<TVAppMenuItem> rows = BuildTable();
  return rows;
}

const QList<TVAppMenus*>& TVAppMenus::all() { return Registry(); }

void TVAppMenus::validateEverywhere() {
  // The loop walks the live registry, so nothing that validate reaches may create or destroy a
  // TVAppMenus.
  for (TVAppMenus* menus : Registry()) menus->validate();
}

// Construction has a fixed order: the window's File and Edit are recorded first, then missing
// top-level menus are made, then the rows are placed, and the opening signals are connected once
// all submenus exist. The window is the QObject parent and so owns this object.
TVAppMenus::TVAppMenus(TVFigWinObjC* window, std::function<void(TVAppCommand, TVFigWinObjC*)> appHandler)
    : QObject(window), window_(window), appHandler_(std::move(appHandler)) {
  Registry().append(this);
  menus_.append({QStringLiteral("File"), window->fileMenu()});
  menus_.append({QStringLiteral("Edit"), window->editMenu()});
  QMenuBar* bar = window->menuBar();
  // The new top-level menus follow the window's View menu, before the document's own.
  QAction* before = ActionAfter(bar, window->viewMenu());
  for (const TopMenu& top : kTopMenus) {
    const QString title = QString::fromUtf8(top.title);
    // File and Edit were recorded just above, so they are extended by the table and not made a
    // second time.
    if (menu(title)) continue;
    auto* made = new QMenu(title, window);
    // Each menu goes before the same action, which keeps the table's order: Figure, Layout,
    // Window, Help.
    bar->insertMenu(before, made);
    ownMenus_.append(made);
    menus_.append({title, made});
  }
  // Items go before the window's own Print... and Copy where the table says, else at the end of their menu.
  QAction* print = window->printAction();
  QAction* copy = window->copyAction();
  const QList<TVAppMenuItem>& rows = table();
  for (int row = 0; row < rows.size(); ++row) {
    const TVAppMenuItem& item = rows[row];
    QMenu* into = menuFor(QString::fromUtf8(item.menu));
    QAction* action = nullptr;
    if (!item.title) {
      action = new QAction(into);
      action->setSeparator(true);
    } else {
      action = new QAction(QString::fromUtf8(item.title), into);
      if (item.shortcut) action->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut)));
      if (item.app == C::None && TVFigCommandIsToggle(item.fig)) action->setCheckable(true);
      // validateAction finds the table row again through this number.
      action->setData(row);
      QObject::connect(action, &QAction::triggered, this, [this, row] { run(row); });
    }
    // Undo, Redo and their separator stand before Copy; Print... comes after Page Setup....
    if (into == window->editMenu() && copy && (item.fig == F::Undo || item.fig == F::Redo ||
                                               (!item.title && row > 0 && rows[row - 1].fig == F::Redo)))
      into->insertAction(copy, action);
    else
      into->addAction(action);
    if (into == window->fileMenu() && item.app == C::PageSetup && print) {
      // Removing and adding the same action moves it to the current end of the menu, right after
      // Page Setup; the separator of the next row then falls below it.
      into->removeAction(print);
      into->addAction(print);
    }
    // Separators add a null entry so that actions_ keeps the same indexes as the table.
    actions_.append(item.title ? action : nullptr);
  }
  // The language menu the document adds to Edit goes to the end again when its menus are rebuilt.
  for (const auto& entry : menus_)
    if (entry.second)
      QObject::connect(entry.second, &QMenu::aboutToShow, this, [this, m = entry.second] { validate(m); });
  // The right-click menu of the view.
  TVFigViewObjC* view = window->figView();
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
    // popup returns at once while the menu is still showing, so the menu has to outlive this call;
    // context_ keeps it until the next one is built.
    if (QMenu* m = contextMenuAt(QPointF(at))) m->popup(view->mapToGlobal(at));
  });
  window->installEventFilter(this);
  applyFeatures();
  validate();
}

bool TVAppMenus::eventFilter(QObject* watched, QEvent* event) {
  // ActivationChange is sent on losing activation too, hence the second test. The event is not
  // consumed.
  if (watched == window_ && event->type() == QEvent::ActivationChange && window_->isActiveWindow()) validate();
  return QObject::eventFilter(watched, event);
}

TVAppMenus::~TVAppMenus() {
  Registry().removeAll(this);
  // The menu is a child of the view, which may be destroyed earlier; the QPointer is then null and
  // the delete does nothing.
  delete context_;
}

QMenu* TVAppMenus::menu(const QString& path) const {
  for (const auto& entry : menus_)
    if (entry.first == path) return entry.second;
  return nullptr;
}

// Finds the menu of a path or makes it with its missing parents. For "Figure/Options/Grid" it
// recurses to "Figure/Options", then to "Figure", which exists, and adds Options and Grid on the
// way back. Each new menu is recorded under its full path, so the next row finds it.
QMenu* TVAppMenus::menuFor(const QString& path) {
  if (QMenu* found = menu(path)) return found;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  QMenu* parent = slash < 0 ? nullptr : menuFor(path.left(slash));
  auto* made = parent ? parent->addMenu(path.mid(slash + 1)) : new QMenu(path, window_);
  menus_.append({path, made});
  return made;
}

QAction* TVAppMenus::action(TVAppCommand command) const {
  const QList<TVAppMenuItem>& rows = table();
  for (int row = 0; row < rows.size(); ++row)
    if (rows[row].title && rows[row].app == command && command != C::None) return actions_[row];
  return nullptr;
}

QAction* TVAppMenus::action(TVFigCommand command, int64_t tag) const {
  const QList<TVAppMenuItem>& rows = table();
  for (int row = 0; row < rows.size(); ++row)
    if (rows[row].title && rows[row].app == C::None && rows[row].fig == command && rows[row].tag == tag)
      return actions_[row];
  return nullptr;
}

// Does nothing until the window has a runtime and an instance. Menus are shown or hidden according
// to the feature at each call, while the toolbar and resizing are only taken away, not given back.
void TVAppMenus::applyFeatures() {
  TVObjC* tv = window_->tv();
  const int64_t id = window_->instanceId();
  if (!tv || id < 0) return;
  TV_struct* ctx = *tv->getTVPtr();
  for (const TopMenu& top : kTopMenus)
    if (QMenu* m = menu(QString::fromUtf8(top.title)))
      m->menuAction()->setVisible(TV_HasUIFeature(ctx, id, top.feature));
  if (QMenu* options = menu(QStringLiteral("Figure/Options")))
    options->menuAction()->setVisible(TV_HasUIFeature(ctx, id, kFeatureFigureOptions));
  if (!TV_HasUIFeature(ctx, id, kFeatureToolbar)) {
    QToolBar* toolbar = window_->toolbar();
    window_->removeToolBar(toolbar);
    // The toggle action is hidden as well, so that a menu holding it does not offer to bring the
    // toolbar back.
    toolbar->toggleViewAction()->setVisible(false);
    toolbar->hide();
  }
  if (!TV_HasUIFeature(ctx, id, kFeatureResize)) window_->setResize(false);
}

// With a menu given, its direct items alone are refreshed: opening Figure updates Idle Processing
// but not the Grid items, which wait until their submenu opens. Without one, all items and the
// toolbar are refreshed.
void TVAppMenus::validate(QMenu* only) {
  for (QAction* action : actions_) {
    // Null for a separator, or for an action that has been deleted since.
    if (!action) continue;
    if (only && !only->actions().contains(action)) continue;
    validateAction(action);
  }
  if (!only) {
    // The toolbar follows: the information item and the mode the runtime's tool shows.
    window_->validateToolbarItems();
    int64_t tool = 0;
    // The tool is not asked for while the runtime is busy; the toolbar then keeps the mode it
    // shows.
    if (window_->tv() && !window_->tv()->runtimeBusy() && TVFig::getAction(*window_->tv(), &tool) == 0)
      window_->updateActionState(tool);
  }
}

void TVAppMenus::validateAction(QAction* action) {
  const TVAppMenuItem& item = table()[action->data().toInt()];
  TVObjC* tv = window_->tv();
  const int64_t id = window_->instanceId();
  const TVAppMenuItem* row = &item;
  // The feature test comes first because a missing feature hides the item whatever the state of
  // its command.
  if (row->feature && tv && id >= 0 && !TV_HasUIFeature(*tv->getTVPtr(), id, row->feature)) {
    action->setVisible(false);
    return;
  }
  switch (row->app) {
    case C::None:
    case C::Reload:
    case C::Reset: {
      if (!tv || id < 0) {
        action->setEnabled(false);
        return;
      }
      // Visibility is set on each pass, so an item hidden earlier reappears once its command is no
      // longer removed.
      action->setVisible(!TVFigIsCommandRemoved(*tv, id, row->fig, row->tag));
      const TVFigCommandState state = TVFigStateOf(*tv, id, row->fig, row->tag);
      action->setEnabled(state.enabled);
      if (action->isCheckable()) {
        action->setChecked(state.checked);
        action->setProperty(kMixedProperty, state.mixed);
        // Made at first need, since a QPixmap requires a running GUI application; the windows
        // share it afterwards.
        static const QIcon mixed = MixedIcon();
        action->setIcon(state.mixed ? mixed : QIcon());
      }
      return;
    }
    case C::FigureWindow: {
      // Stays null while the runtime is busy, which leaves the item disabled.
      void* figure = nullptr;
      // The current instance's window (the only one in single-instance mode, whatever the current id says).
      if (tv && !tv->runtimeBusy()) TV_GetFigure(*tv->getTVPtr(), -1, &figure);
      action->setEnabled(figure != nullptr);
      return;
    }
    default: action->setEnabled(true); return;
  }
}

// Figure commands report a failure in the window's message area, except kTVFigNothingDue, which
// stays silent. The items are validated even after a failure.
void TVAppMenus::run(int row) {
  const TVAppMenuItem& item = table()[row];
  if (item.app != C::None) {
    // Nothing of this object is used after the handler returns: a command such as OpenState can
    // close this very window.
    if (appHandler_) appHandler_(item.app, window_);
    return;
  }
  TVObjC* tv = window_->tv();
  const int64_t id = window_->instanceId();
  if (!tv || id < 0) return;
  bool post = false;
  const int code = TVFigRunCommand(*tv, id, item.fig, item.tag, &post);
  if (code != 0 && code != kTVFigNothingDue && window_->message()) window_->message()->setText(tv->getErrorMsg(code));
  if (post) TVFigViewObjC::postProcessCommand();
  validate();
}

// Selection, post-processing, rebuilding the document's menus and building the popup must follow
// in this order, because the plot choice depends on the subplot just selected.
QMenu* TVAppMenus::contextMenuAt(const QPointF& position) {
  TVObjC* tv = window_->tv();
  const int64_t id = window_->instanceId();
  if (!tv || id < 0 || tv->runtimeBusy()) return nullptr;
  TV_struct* ctx = *tv->getTVPtr();
  if (!TV_HasUIFeature(ctx, id, kFeatureContextMenu)) return nullptr;
  // The subplot under the pointer becomes the selection (y up in the runtime).
  int code = 0;
  {
    TVObjC::Busy busy(*tv);
    // Widget y grows downwards, so it is flipped: in a view 400 high, a click at y 100 is passed
    // as 300. The guard's scope closes before the post-processing starts.
    code = TV_MouseSelect(tv->getTVPtr(), id, position.x(), window_->figView()->height() - position.y());
  }
  if (code == 0) TVFigViewObjC::postProcessCommand();
  // The document's menus are rebuilt from the new selection's figure list.
  TVDocMenus* doc = window_->docMenus();
  (void)doc->rebuild();
  // Deleted before the early return below, so contextMenu() answers null when there is nothing to
  // offer. Actions added from other menus are not owned by this one and survive.
  delete context_;
  context_ = nullptr;
  // Fetched after the rebuild, so that the pointer belongs to the current menus.
  QMenu* plots = doc->figureMenu();
  const bool options = TV_HasUIFeature(ctx, id, kFeatureFigureOptions);
  if (!plots && !options) return nullptr;
  context_ = new QMenu(window_->figView());
  if (plots) {
    doc->validate(plots);
    if (!options) {
      // Without figure options the plot choices are the whole menu and stand at its top level;
      // otherwise they go into a submenu above the options.
      context_->addActions(plots->actions());
    } else {
      context_->addMenu(plots);
      context_->addSeparator();
    }
  }
  if (options)
    if (QMenu* all = menu(QStringLiteral("Figure/Options"))) context_->addActions(all->actions());
  validate();
  QObject::connect(context_, &QMenu::aboutToShow, this, [this] { validate(); });
  return context_;
}
