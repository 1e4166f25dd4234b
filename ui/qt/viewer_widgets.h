#pragma once
// The viewer's two widgets of its own: the picture (the composed frame, with the centre dragged
// by the mouse or moved by the arrow keys) and the palette strip (one swatch per colour).

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <vector>

class QKeyEvent;
class QFocusEvent;
class QMouseEvent;
class QWheelEvent;
class QPaintEvent;

namespace orvane {

// The frame shown, at its own size (it sits in a scroll area). While centres can be edited, a
// drag with the left button reports the pointer's movement on the screen since the press (the
// widget itself may move as the picture grows). Space, Enter, "," "." and the arrow keys are
// reported as viewer keys; Ctrl + wheel asks to zoom around the pointer.
class ViewerPicture final : public QWidget {
  Q_OBJECT

 public:
  explicit ViewerPicture(QWidget* parent = nullptr);

  // The part of the picture inside a rectangle of the widget.
  using PartSource = std::function<QImage(const QRect&)>;

  // A picture of `size` whose parts `part` paints as they come into view (only what is shown
  // is composed, however large the zoom makes the picture). REQUIRES: `part` is set.
  void SetPicture(QSize size, PartSource part, bool centerEditable);
  QSize sizeHint() const override { return size_; }

 signals:
  // A key of viewer::ViewerKey pressed on the picture (with Shift or not).
  void KeyPressed(int key, bool shift);
  // Ctrl + wheel: zoom by `steps` around `at` (widget pixels).
  void ZoomRequested(int steps, QPoint at);
  void FocusChanged(bool focused);
  // A drag of the centre: begun, the pointer (dx, dy) screen pixels from where it began, ended.
  void CenterDragStarted();
  void CenterDragged(int dx, int dy);
  void CenterDragEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QSize size_;
  PartSource part_;
  bool editable_ = false;
  bool dragging_ = false;
  QPoint dragStart_;  // where the drag began, on the screen
};

// The selected action's palette: its colours side by side across the widget's width.
class PaletteStrip final : public QWidget {
  Q_OBJECT

 public:
  explicit PaletteStrip(QWidget* parent = nullptr);

  void SetColors(std::vector<QColor> colors);
  const std::vector<QColor>& Colors() const { return colors_; }
  // The colour drawn at x (a widget column), or an invalid colour where there is none.
  QColor ColorAt(int x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QColor> colors_;
};

}  // namespace orvane
