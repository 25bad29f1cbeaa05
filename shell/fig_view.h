// The figure view: one document instance shown in a widget. It paints through the renderer's Qt callbacks
// (the record it owns is installed before every paint and every forwarded event, since the runtime holds one
// record for all views), hands its size to the runtime as the drawing area, forwards pointer, wheel, pinch
// and key events, drives the instance's idle handler and mouse-over on a 0.02 s timer and shows the cursor
// the runtime asks for. Every runtime call goes through the bridge; the entries the runtime does not offer yet
// go through the forwarder table (fig_forward.h). Views register themselves process-wide.
#pragma once
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "render/tv_plot_callbacks.h"
#include "shell/bridge.h"
#include "shell/qt_paint.h"

class QClipboard;
class QPainter;
class QPrinter;
class TVFigInfoSheet;
class TVFigViewObjC;

// The runtime's undo frames of the view's instance.
class TVFigViewUndoManager {
 public:
  explicit TVFigViewUndoManager(TVFigViewObjC* view) : view_(view) {}
  int undo();
  int redo();
  bool canUndo() const;
  bool canRedo() const;

 private:
  TVFigViewObjC* view_;  // not owned
};

// The printer every print and the page setup share (its settings kept from one use to the next).
QPrinter& TVFigSharedPrinter();

class TVFigViewObjC : public QWidget {
 public:
  explicit TVFigViewObjC(QWidget* parent = nullptr);
  ~TVFigViewObjC() override;
  TVFigViewObjC(const TVFigViewObjC&) = delete;
  TVFigViewObjC& operator=(const TVFigViewObjC&) = delete;

  // The registry: every view from its creation to prepareDiscard, in creation order.
  static const QList<TVFigViewObjC*>& arrayOfViews();
  static TVFigViewObjC* getViewByInstanceId(int64_t id);
  // What follows every runtime call made from a view: the application's step when set, else the views whose
  // figure the runtime marked for redrawing are marked for display.
  static void setPostProcessCommand(std::function<void()> step);
  static void postProcessCommand();
  // The status texts of the runtime go to the message field of the view that last took a press or a
  // mouse-over (the application routes the bridge's status messages here).
  static void displayMessage(const QString& text);

  // Setting the bridge also installs the drawing callbacks.
  void setTv(TVObjC* tv);
  TVObjC* tv() const { return tv_; }
  int64_t instanceId() const { return instanceId_; }
  // The instance shown; a visible view hands its bounds over as the drawing area at once.
  void setInstanceId(int64_t id);
  int32_t figId() const { return figId_; }
  // The paths of the document file and of its data file (empty when none); a reload reads them again.
  const QString& TVPath() const { return tvPath_; }
  void setTVPath(const QString& path) { tvPath_ = path; }
  const QString& TVDPath() const { return tvdPath_; }
  void setTVDPath(const QString& path) { tvdPath_ = path; }
  void setMessageField(QLabel* message) { message_ = message; }
  void setProgressBar(QProgressBar* progress) { progress_ = progress; }
  QProgressBar* progressBar() const { return progress_; }
  // The progress display: hidden (show false), else determinate at fraction (0 to 1) or, for a negative
  // fraction, indeterminate. Steps of a determinate bar:
  void animateProgress(bool show, double fraction);
  static constexpr int kProgressSteps = 1000;
  bool suspendMakeSubPlots() const { return suspendMakeSubPlots_; }
  void setSuspendMakeSubPlots(bool on) { suspendMakeSubPlots_ = on; }
  bool suspendMouseMove() const { return suspendMouseMove_; }
  // Called with the runtime's tool after a key event (the window keeps its mode control in step).
  void setActionStateHandler(std::function<void(int64_t tool)> handler) { actionState_ = std::move(handler); }
  TVFigViewUndoManager* undoManager() { return &undoManager_; }

  // Drawing: the record and user data installed in the runtime, the drawing state the callbacks share.
  void setDefaultDrawCallbacks();
  const TVPlotCallbacks& plotCallbacks() const { return plotCB_; }
  TVQtDrawState& drawState() { return drawState_; }
  void setThickLines(bool on);
  bool thickLines() const { return drawState_.thickLines; }
  double lineWidth() const { return drawState_.lineWidth; }
  // Makes the font current and the default, and lets the runtime measure its character size again.
  void setDefaultFont(const QFont& font);
  const QFont& defaultFont() const { return drawState_.defaultFont; }
  void resetFont();
  bool printing() const { return drawState_.printing; }
  bool isHiDPI() const { return devicePixelRatioF() >= 2.0; }
  // Hands the view's bounds to the runtime as the drawing area (without the update a resize schedules).
  void setDrawingAreaToBounds();
  // The drawing area last handed to the runtime on a resize, a show or when the instance was set (empty before).
  const QRectF& previousBounds() const { return previousBounds_; }

  // Marks the view for painting; needsDisplay holds until the next paint.
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  // Remakes the display list when the runtime asks for it, then post-processes.
  void redrawIfNeeded();

  // One tick of the idle timer: mouse-over at the tracked pointer unless a button is down or the window is
  // not active, then the idle handler. Returns at once while the runtime is busy.
  void fireIdle();
  // Mouse-over at (x, y) in view units (y up) with the Shift state of the last modifier change, then the
  // cursor the runtime asks for.
  void handleMouseOver(double x, double y);
  int shiftKey0() const { return shiftKey0_; }
  // The instance title from the runtime (the file name when it has none; empty without an instance).
  QString title() const;
  // The document information sheet (made on first use), its read-only form, filling it from the instance and
  // showing it with a part (1 About, 2 Help, else the current one). Showing fills it first.
  TVFigInfoSheet* infoSheet();
  void setInfoSheetRO();
  void setTVFileInfo();
  void showTVFileInfo(int tag);

  // Printing and copying. The figure drawn at the view's size onto a painter (with `printing`, no selection
  // rectangles); printed onto a printer's page, scaled to fit it and centred; as PDF; put on a clipboard as PDF
  // and as an image. print() asks for the printer first (the settings are kept for the next print). Each
  // answers 0, or kTVFigNothingDue when there is nothing to draw or the runtime is busy.
  int renderFigure(QPainter& painter, bool printing);
  int printTo(QPrinter& printer);
  int print();
  int pdfOfFigure(QByteArray* pdf);
  int writeFigToPasteboard(QClipboard* clipboard);
  int copy();

  // Closes the instance once.
  void terminate();
  // The instance is open again (a runtime put back as it was before terminate ran).
  void undoTerminate() { terminated_ = false; }
  // Before the view goes: leaves the registry, stops the timer, closes the instance and takes its drawing
  // callbacks out of the runtime.
  void prepareDiscard();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  // Tab and Backtab are keys of the document, not focus moves.
  bool focusNextPrevChild(bool next) override;

 private:
  bool ready() const;
  double flipY(double y) const { return height() - y; }
  void setMessageTextField();
  // A user action the runtime cannot take yet (an entry not bound) says so in the message field.
  void reportRefusal(int code);
  void press(QMouseEvent* event, bool doubleClick);
  void setDrawingArea(const QRectF& bounds);
  // A changed size goes to the runtime as the drawing area and the figures are updated on the next loop turn;
  // while the runtime is busy or a press is handled, it is tried again a little later.
  void handOverArea();
  void scheduleUpdateAllFigures();
  void runUpdateAllFigures();

  TVObjC* tv_ = nullptr;
  int64_t instanceId_ = -1;
  int32_t figId_ = 0;
  QString tvPath_;
  QString tvdPath_;
  bool terminated_ = false;
  bool discarded_ = false;
  TVPlotCallbacks plotCB_{};
  TVQtDrawState drawState_;
  QRectF previousBounds_;
  bool suspendMakeSubPlots_ = false;
  bool suspendMouseMove_ = false;
  bool pressed_ = false;  // a press was forwarded and its release not yet
  int shiftKey0_ = 0;
  bool needsDisplay_ = false;
  bool updatePending_ = false;
  bool areaRetryPending_ = false;
  // The pointer as the last pointer event left it, in widget coordinates; outside the view after a leave.
  QPointF pointer_{-1, -1};
  bool pointerKnown_ = false;
  QTimer timer_;
  QPointer<QLabel> message_;
  QPointer<QProgressBar> progress_;
  std::function<void(int64_t)> actionState_;
  TVFigViewUndoManager undoManager_{this};
  TVFigInfoSheet* infoSheet_ = nullptr;  // a child of the view
};
