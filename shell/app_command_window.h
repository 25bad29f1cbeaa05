// The command window: the runtime's text output (errors in red), the banner, and the commands run from "help:"
// links. Text the user types is never executed, and output already written cannot be edited: changes are taken
// only at or after cliCommandStart, the end of the last output.
#pragma once
#include <QColor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QTextEdit>
#include <cstdint>
#include <functional>

class TVCommandTextView : public QTextEdit {
 public:
  explicit TVCommandTextView(QWidget* parent = nullptr);
  // Where the editable command line starts.
  int32_t cliCommandStart() const { return cliCommandStart_; }
  void setCliCommandStart(int32_t at) { cliCommandStart_ = at; }
  // Whether an edit of [from, to) may happen: only at or after cliCommandStart.
  bool mayChange(int from, int to) const;
  // A click on a link: the handler answers true when it took the link.
  void setLinkHandler(std::function<bool(const QString& href)> handler) { linkHandler_ = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int32_t cliCommandStart_ = 0;
  std::function<bool(const QString& href)> linkHandler_;
};

class TVCommandWindow : public QMainWindow {
 public:
  // The default file name offered when the text is saved, and the texts of the save-error alert.
  static const char* const kDefaultFileName;
  static const char* const kSaveErrorTitle;

  explicit TVCommandWindow(QWidget* parent = nullptr);
  TVCommandTextView* textView() const { return view_; }
  int32_t cliCommandStart() const { return view_->cliCommandStart(); }

  // Appends text in the colour (invalid: the text view's own), scrolls it into view and repaints at once.
  void write(const QString& text, const QColor& color = QColor());
  // Appends rendered rich text (HTML: the text view's rich format) the same way.
  void writeRichText(const QString& html);
  void clc();
  // The banner: the application's version, the engine's name and version, the copyright, in the markup
  // language rendered at the text view's font size.
  void startCommandWindow(const QString& version, const QString& copyright);

  // The command of a "help:" link: the topic with its percent escapes replaced, "oror" as "||", a plain name
  // (letters, digits, '_', '.', ':', starting with a letter or digit) unquoted, any other topic as a string
  // literal with its quotes doubled, "__" as "::". Null for other links and for topics with characters other
  // than those and the language's operator characters.
  static bool isHelpLink(const QString& href);
  static QString helpCommandForLink(const QString& href);
  // Runs commands of help links: the command is echoed in gray, run, then the prompt is shown.
  void setCommandRunner(std::function<void(const QString& command)> run) { run_ = std::move(run); }
  // A click on a link: true when it was a "help:" link, whose command ran (or, when refused, a beep).
  bool followLink(const QString& href);

  // The whole text as UTF-8, written atomically; false on failure.
  bool saveTo(const QString& path) const;
  // saveDocumentAs: a save panel on the window, then saveTo; a failure is reported in an alert.
  void saveDocumentAs();

 private:
  static constexpr qint64 kRepaintMs = 50;
  void afterInsert(const QTextCursor& end);

  TVCommandTextView* view_;
  std::function<void(const QString& command)> run_;
  QElapsedTimer sinceRepaint_;
};
