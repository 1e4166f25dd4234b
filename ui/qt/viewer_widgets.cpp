/*
 * Draws the composed frame and the palette, and turns mouse, wheel and keyboard input on the frame
 * into signals. ViewerPicture changes no centre or zoom itself: the receiver of its signals
 * updates its model and calls SetPicture with the result. Painting asks the part source for just
 * the exposed rectangle, so the source must stay usable between SetPicture calls.
 */
#include "ui/qt/viewer_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <optional>
#include <utility>

#include "ui/core/viewer_design.h"
#include "ui/core/viewer_model.h"

namespace orvane {

ViewerPicture::ViewerPicture(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void ViewerPicture::SetPicture(QSize size, PartSource part, bool centerEditable) {
  const bool resized = size != size_;
  size_ = size;
  part_ = std::move(part);
  editable_ = centerEditable;
  // Editing can end in mid-drag, and the receiver still needs the end that belongs to the start it
  // got. The flag is cleared before the signal, because the receiver may call SetPicture again
  // from its handler.
  if (!editable_ && dragging_) {
    dragging_ = false;
    emit CenterDragEnded();
  }
  setCursor(editable_ ? Qt::CrossCursor : Qt::ArrowCursor);
  // The scroll area does not resize its widget, so the picture sets its own size; the scroll range
  // follows from it.
  if (resized) resize(size_);
  update();
}

void ViewerPicture::paintEvent(QPaintEvent* event) {
  if (!part_) return;
  const QRect shown = event->rect().intersected(QRect(QPoint(0, 0), size_));
  if (shown.isEmpty()) return;
  QPainter painter(this);
  painter.drawImage(shown.topLeft(), part_(shown));
}

void ViewerPicture::mousePressEvent(QMouseEvent* event) {
  if (!editable_ || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  dragging_ = true;
  dragStart_ = event->globalPosition().toPoint();
  emit CenterDragStarted();
}

void ViewerPicture::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  // On the screen: the widget moves when the picture grows around a moved centre.
  const QPoint moved = event->globalPosition().toPoint() - dragStart_;
  emit CenterDragged(moved.x(), moved.y());
}

void ViewerPicture::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    emit CenterDragEnded();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void ViewerPicture::keyPressEvent(QKeyEvent* event) {
  std::optional<viewer::ViewerKey> key;
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = viewer::ViewerKey::kPlayPause;
      break;
    case Qt::Key_Comma:
      key = viewer::ViewerKey::kStepBack;
      break;
    case Qt::Key_Period:
      key = viewer::ViewerKey::kStepForward;
      break;
    case Qt::Key_Left:
      key = viewer::ViewerKey::kLeft;
      break;
    case Qt::Key_Right:
      key = viewer::ViewerKey::kRight;
      break;
    case Qt::Key_Up:
      key = viewer::ViewerKey::kUp;
      break;
    case Qt::Key_Down:
      key = viewer::ViewerKey::kDown;
      break;
    default:
      break;
  }
  // Keys with Ctrl are left to the base class, which passes them on to the parent.
  if (!key || (event->modifiers() & Qt::ControlModifier)) {
    QWidget::keyPressEvent(event);
    return;
  }
  emit KeyPressed(static_cast<int>(*key), (event->modifiers() & Qt::ShiftModifier) != 0);
}

void ViewerPicture::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
    QWidget::wheelEvent(event);
    return;
  }
  // A wheel event counts as one step however far it turned: a delta of 240 gives 1, as 120 does.
  emit ZoomRequested(event->angleDelta().y() > 0 ? 1 : -1, event->position().toPoint());
}

void ViewerPicture::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  emit FocusChanged(true);
}

void ViewerPicture::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  emit FocusChanged(false);
}

PaletteStrip::PaletteStrip(QWidget* parent) : QWidget(parent) {}

void PaletteStrip::SetColors(std::vector<QColor> colors) {
  colors_ = std::move(colors);
  update();
}

QColor PaletteStrip::ColorAt(int x) const {
  if (colors_.empty() || x < 0 || x >= width()) return QColor();
  // The product is taken in 64 bits, and x below the width keeps the index below the count: column
  // 159 of a strip 160 wide with 16 colours gives 2544 / 160 = 15, the last one.
  const auto index = static_cast<std::size_t>(static_cast<qint64>(x) *
                                              static_cast<qint64>(colors_.size()) / width());
  return colors_[index];
}

void PaletteStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto count = static_cast<qint64>(colors_.size());
  for (qint64 i = 0; i < count; ++i) {
    // Swatch i covers the columns whose share of the width falls on it, so all fit exactly.
    const int left = static_cast<int>(i * width() / count);
    const int right = static_cast<int>((i + 1) * width() / count);
    // With more colours than columns a share can be empty: 256 colours over 100 columns put swatch
    // 1 from 0 to 0, and it is still drawn one pixel wide.
    painter.fillRect(left, 0, std::max(1, right - left), height(),
                     colors_[static_cast<std::size_t>(i)]);
  }
}

}  // namespace orvane
