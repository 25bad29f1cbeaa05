// A figure window resized: a 3x3 grid of subplots made large and then small again is drawn as the same grid
// opened at the small size, pixel for pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <string>

#include "fig_fixture.h"
#include "shell/fig_forward.h"
#include "shell/fig_view.h"
#include "shell/fig_window.h"

namespace {

// Nine subplots of values from 0.01 to 1e8, each with a title and axis titles.
std::string GridDocument() {
  const char* const offsets[9] = {"0", "5", "250", "1e4", "3.3e5", "1e6", "2.5e7", "-1e8", "123456.789"};
  std::string source = "title \"Grid\"\ninit subplots([['S1' char(9) 'S2' char(9) 'S3'] char(10) "
                       "['S4' char(9) 'S5' char(9) 'S6'] char(10) ['S7' char(9) 'S8' char(9) 'S9']])\n";
  for (int i = 1; i <= 9; ++i) source += "figure \"S" + std::to_string(i) + "\"\ndraw g(" + std::to_string(i) + ")\n";
  source += "functions {@\nfunction g(n)\n  offsets = [";
  for (const char* o : offsets) source += std::string(o) + " ";
  source += "];\n  t = 0:0.1:12; plot(t, offsets(n) + (abs(offsets(n)) + 1) * 0.01 * cos(t + n), 'b');\n"
            "  label('Time (s)', 'Reading of the channel'); title('Channel raw reading, 100 Hz');\nend\n@}\n";
  return source;
}

// The view of a figure window showing the document, resized to each of the sizes in turn; a grab of the last.
QImage DrawnAfter(const std::vector<QSize>& sizes) {
  FigDocument doc;
  const std::string source = GridDocument();
  EXPECT_EQ(doc.load(QByteArray(source.data(), int(source.size())), "grid.tv", sizes[0].width(),
                     sizes[0].height()),
            0)
      << doc.output.toStdString();
  TVFigBindForwarders(TVFigRuntimeForwarders());
  TVFigWinObjC window(doc.bridge.get(), doc.id);
  TVFigViewObjC* view = window.figView();
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  for (const QSize& size : sizes) {
    view->resize(size);
    QApplication::processEvents();
    view->grab();  // drawn at each size
  }
  return view->grab().toImage();
}

TEST(FigureLayout, AGridResizedLargeAndBackIsDrawnAsOneOpenedAtItsSize) {
  const QSize small(420, 320), large(1500, 1150);
  const QImage fresh = DrawnAfter({small});
  const QImage resized = DrawnAfter({small, large, small});
  ASSERT_EQ(fresh.size(), resized.size());
  int differ = 0;
  for (int y = 0; y < fresh.height(); ++y)
    for (int x = 0; x < fresh.width(); ++x) differ += fresh.pixel(x, y) != resized.pixel(x, y);
  EXPECT_EQ(differ, 0) << "pixels that differ";
  TVFigBindForwarders(TVFigForwarders{});
}

}  // namespace
