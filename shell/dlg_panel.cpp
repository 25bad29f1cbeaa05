/*
 * Lays out a fixed-size panel by hand from a list of records and blocks until it closes.
 * runWithControls walks the list with a pen position (x, y) that moves right by each control's
 * width; a click goes through buttonAction, which ends exec() with the button's tag.
 */
#include "shell/dlg_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <memory>

const char* const TVDialogF::kEndTitle = "End";

namespace {

constexpr int kInitialWidth = 32;
constexpr int kInitialHeight = 18;

// Places a control whose bottom-left corner is (x, y) in panel points (y up) and sizes it to fit.
void Place(QWidget* control, int x, int y) {
  // The move comes last because the top edge depends on the fitted height: y = 168 with a height
  // of 20 gives 200 - 168 - 20 = 12.
  control->resize(kInitialWidth, kInitialHeight);
  control->adjustSize();
  control->move(x, TVDialogF::kHeight - y - control->height());
}

QString Text(const TVDialogControl& c) {
  if (!c.text || c.length <= 0) return QString();
  return QString::fromUtf16(c.text, qsizetype(c.length));
}

}  // namespace

void TVDialogF::buttonAction(int tag) {
  if (dialog_) dialog_->done(tag);
}

int TVDialogF::runWithControls(const TVDialogControl* controls, int32_t count, int32_t* ret) {
  // The whole list is checked before anything is built, so a refused list also leaves *ret
  // untouched.
  for (int32_t k = 0; k < count; ++k)
    switch (controls[k].kind) {
      case 2: case 5: case 6: case 7: return kTVDialogUnsupported;
      default: break;
    }
  auto panel = std::make_unique<QDialog>();
  dialog_ = panel.get();
  panel->setModal(true);
  panel->setFixedSize(kWidth, kHeight);
  panel->move(100, 100);
  int x = kLeft, y = kFirstRowY, nextTag = 1;
  auto addButton = [&](const QString& title, int bx, int by, int tag) {
    auto* button = new QPushButton(title, panel.get());
    button->setAutoDefault(false);
    Place(button, bx, by);
    QObject::connect(button, &QPushButton::clicked, this, [this, tag] { buttonAction(tag); });
    return button;
  };
  for (int32_t k = 0; k < count; ++k) {
    const TVDialogControl& c = controls[k];
    switch (c.kind) {
      case kTVDialogLabel: {
        auto* label = new QLabel(Text(c), panel.get());
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        Place(label, x, y);
        x += label->width();
        break;
      }
      case kTVDialogNewLine:
        y -= kRowStep;
        x = kLeft;
        break;
      case kTVDialogButton: x += addButton(Text(c), x, y, nextTag++)->width(); break;
      case kTVDialogCheckBox: {
        auto* box = new QCheckBox(panel.get());
        Place(box, x, y - 2);
        x += box->width();
        break;
      }
      default: break;
    }
  }
  // Tag 0 equals the code of a rejected dialog, which is why closing the panel answers like this
  // button.
  addButton(QString::fromUtf8(kEndTitle), kEndX, kEndY, 0);
  const int code = panel->exec();
  if (ret) *ret = code;
  // Deleting the panel deletes its controls and nulls the guarded pointer dialog_.
  panel.reset();
  return 0;
}
