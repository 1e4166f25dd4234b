/*
 * Shows a ViewerModel in a window and sends the user's input back to it. A handler changes the
 * model first and then calls ShowPicture for what depends on the current frame, or ShowModel when
 * settings or the selection may have changed too. Filling a control emits the same signals as a
 * user's edit, so showing_ is set meanwhile and the handlers concerned return at once. Two timers
 * drive playback and the watch on a source folder, and an export runs on its own thread, reporting
 * through the event loop. Closing waits for that export in hiding.
 */
#include "ui/qt/viewer_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "ui/core/viewer_design.h"
#include "ui/core/viewer_launch.h"
#include "ui/qt/project_window.h"
#include "ui/core/form_design.h"
#include "ui/qt/viewer_widgets.h"
#include "ui/core/error_text.h"
#include "ui/core/run_controller.h"
#include "ui/qt/qt_text.h"

namespace orvane {
namespace {

namespace vd = viewer::design;
using vd::ViewerControlId;
using vd::ViewerControlKind;

using qt::FromView;

// The error box's text for a failure caught around a model call.
QString FailureText(const std::exception& failure) {
  return FromView(ErrorBoxText(failure.what()));
}
QString OutOfMemoryText() { return FromView(design::kOutOfMemoryText); }

// Holds the reload timer while a dialog is open, so that no question of its own comes between.
class ReloadPause {
 public:
  // The timer's state is read before it is stopped, so a timer that was not running is not started
  // afterwards. Pauses may nest: the inner one finds the timer stopped and leaves the restart to
  // the outer one.
  explicit ReloadPause(QTimer* timer) : timer_(timer), active_(timer->isActive()) {
    timer_->stop();
  }
  ~ReloadPause() {
    if (active_) timer_->start();
  }
  ReloadPause(const ReloadPause&) = delete;
  ReloadPause& operator=(const ReloadPause&) = delete;

 private:
  QTimer* timer_;
  bool active_;
};

QWidget* MakeControl(const vd::ViewerControlDesign& control, QWidget* parent) {
  const QString text = FromView(control.text);
  switch (control.kind) {
    case ViewerControlKind::kList:
      return new QListWidget(parent);
    case ViewerControlKind::kButton:
      return new QPushButton(text, parent);
    case ViewerControlKind::kCheckBox:
      return new QCheckBox(text, parent);
    case ViewerControlKind::kComboBox: {
      auto* combo = new QComboBox(parent);
      // Items must stand in the order of viewer::Background, because the item's index is cast to
      // that enum and back.
      for (std::string_view item : vd::kBackgroundItems) combo->addItem(FromView(item));
      return combo;
    }
    case ViewerControlKind::kSpinBox:
      return new QSpinBox(parent);
    case ViewerControlKind::kLabel:
      return new QLabel(text, parent);
    case ViewerControlKind::kPicture: {
      auto* area = new QScrollArea(parent);
      area->setWidget(new ViewerPicture);
      // Tab reaches the scroll area, and the proxy hands the focus on to the picture, which is the
      // widget that handles the keys.
      area->setFocusProxy(area->widget());
      area->setBackgroundRole(QPalette::Dark);
      area->setAlignment(Qt::AlignCenter);
      return area;
    }
    case ViewerControlKind::kPalette:
      return new PaletteStrip(parent);
  }
  return nullptr;
}

QImage ToImage(const preview::RgbaPicture& picture) {
  if (picture.width == 0 || picture.height == 0) return QImage();
  // This QImage only borrows the picture's bytes, with rows of width * 4 bytes (40 for 10 pixels).
  // The deep copy returned below is needed because the caller passes a temporary that is gone
  // after the call.
  const QImage view(picture.rgba.data(), static_cast<int>(picture.width),
                    static_cast<int>(picture.height), static_cast<qsizetype>(picture.width) * 4,
                    QImage::Format_RGBA8888);
  return view.copy();
}

// Systems without Tahoma (Linux) may have Wine's free re-creation of it, which the font
// configuration does not list; the fixed layout needs its narrow metrics.
void LoadUnlistedFont(const QString& family) {
  const QString file = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
  if (QFontDatabase::hasFamily(family) || !QFile::exists(file)) return;
  QFontDatabase::addApplicationFont(file);
}

}  // namespace

ViewerWindow::ViewerWindow(std::unique_ptr<viewer::ViewerModel> model,
                           std::shared_ptr<ViewerDialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::move(model)), dialogs_(std::move(dialogs)) {
  setObjectName(FromView(vd::kWindowName));
  setAcceptDrops(true);
  ApplyFont();
  // The controls sit on a page that scrolls when the window is smaller than the design (a
  // small screen at a large scale); the window itself never asks for more than the screen has.
  Content = new QScrollArea(this);
  Content->setObjectName("Content");
  Content->setFrameShape(QFrame::NoFrame);
  Content->setWidget(new QWidget);
  Content->widget()->setObjectName("ContentPage");
  const QSize designed(vd::kClientWidth, vd::kClientHeight);
  const QSize room = screen() ? screen()->availableSize() : designed;
  setMinimumSize(designed.boundedTo(room));
  // This may come before the controls exist: Qt holds back the resize event of a window not yet
  // shown, so Layout first runs when controls_ is filled.
  resize(designed.boundedTo(room));
  CreateControls();
  PlayTimer = new QTimer(this);
  PlayTimer->setObjectName("PlayTimer");
  // Qt schedules each timeout from the one before, so drawing does not add to the delay; a
  // coarse timer may still fire 5 % off it.
  PlayTimer->setTimerType(Qt::PreciseTimer);
  ReloadTimer = new QTimer(this);
  ReloadTimer->setObjectName("ReloadTimer");
  ReloadTimer->setInterval(vd::kReloadPollMilliseconds);
  // Connecting needs the controls and both timers. The fill comes next because ShowModel selects a
  // row that FillActionList must have added, and may start PlayTimer.
  ConnectControls();
  // A window waiting for its export to stop is hidden, so the program may end first: the
  // export is cancelled and its temporary files removed before it does.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { model_->AbandonExport(); });
  FillActionList();
  ShowModel();
  // Only a folder is watched for changes; for other sources the timer stays stopped, and
  // ReloadPause leaves it so.
  if (model_->IsSourceFolder()) ReloadTimer->start();
}

// Closing the window takes the keyboard from the picture after this object is gone (in
// QWidget's destructor): nothing the picture says may reach the window any more.
ViewerWindow::~ViewerWindow() {
  model_->AbandonExport();  // nothing from its thread reaches a window being destroyed
  PictureView->disconnect(this);
}

ViewerWindow* ViewerWindow::Open(const viewer::ViewerSource& source,
                                 std::shared_ptr<ViewerDialogs> dialogs, QWidget* dialogParent) {
  std::unique_ptr<viewer::ViewerModel> model;
  try {
    // The model is built before the window, so a source that cannot be used ends in an error box
    // and no window appears. bad_alloc derives from std::exception and must therefore be caught
    // first.
    model = std::make_unique<viewer::ViewerModel>(source);
  } catch (const std::bad_alloc&) {
    dialogs->ShowError(dialogParent, OutOfMemoryText());
    return nullptr;
  } catch (const std::exception& failure) {
    dialogs->ShowError(dialogParent, FailureText(failure));
    return nullptr;
  }
  auto* window = new ViewerWindow(std::move(model), std::move(dialogs));
  // The window owns itself from here and is deleted on closing, so a caller that keeps the pointer
  // needs a QPointer.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

void ViewerWindow::CreateControls() {
  for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
    QWidget* widget = MakeControl(control, Content->widget());
    widget->setObjectName(FromView(control.name));
    const vd::ViewerBounds& b = control.bounds;
    widget->setGeometry(b.left, b.top, b.width, b.height);
    if (control.tabOrder == vd::kNoTabStop) widget->setFocusPolicy(Qt::NoFocus);
    if (!model_->Shown(control.id)) widget->hide();
    // Indexed by the id and not by the place in the table, so the table's rows may be reordered.
    controls_[static_cast<std::size_t>(control.id)] = widget;
  }
  auto control = [this](ViewerControlId id) { return controls_[static_cast<std::size_t>(id)]; };
  // These casts are unchecked and rely on the kind each id has in the table: a kind changed there
  // needs the member's type changed as well.
  ActionList = static_cast<QListWidget*>(control(ViewerControlId::kActionList));
  ProblemList = static_cast<QListWidget*>(control(ViewerControlId::kProblemList));
  PlayButton = static_cast<QPushButton*>(control(ViewerControlId::kPlayButton));
  BackButton = static_cast<QPushButton*>(control(ViewerControlId::kBackButton));
  ForwardButton = static_cast<QPushButton*>(control(ViewerControlId::kForwardButton));
  DelayLabel = static_cast<QLabel*>(control(ViewerControlId::kDelayLabel));
  DelaySpin = static_cast<QSpinBox*>(control(ViewerControlId::kDelaySpin));
  ZoomLabel = static_cast<QLabel*>(control(ViewerControlId::kZoomLabel));
  ZoomSpin = static_cast<QSpinBox*>(control(ViewerControlId::kZoomSpin));
  BackgroundCombo = static_cast<QComboBox*>(control(ViewerControlId::kBackgroundCombo));
  MarkerCheck = static_cast<QCheckBox*>(control(ViewerControlId::kMarkerCheck));
  OnionCheck = static_cast<QCheckBox*>(control(ViewerControlId::kOnionCheck));
  OnionFramesLabel = static_cast<QLabel*>(control(ViewerControlId::kOnionFramesLabel));
  OnionFramesSpin = static_cast<QSpinBox*>(control(ViewerControlId::kOnionFramesSpin));
  OnionOpacityLabel = static_cast<QLabel*>(control(ViewerControlId::kOnionOpacityLabel));
  OnionOpacitySpin = static_cast<QSpinBox*>(control(ViewerControlId::kOnionOpacitySpin));
  ReduceCheck = static_cast<QCheckBox*>(control(ViewerControlId::kReduceCheck));
  ExportButton = static_cast<QPushButton*>(control(ViewerControlId::kExportButton));
  SaveVdButton = static_cast<QPushButton*>(control(ViewerControlId::kSaveVdButton));
  FrameLabel = static_cast<QLabel*>(control(ViewerControlId::kFrameLabel));
  Picture = static_cast<QScrollArea*>(control(ViewerControlId::kPicture));
  PictureView = static_cast<ViewerPicture*>(Picture->widget());
  PictureView->setObjectName("PictureView");
  Palette = static_cast<PaletteStrip*>(control(ViewerControlId::kPalette));
  CenterXLabel = static_cast<QLabel*>(control(ViewerControlId::kCenterXLabel));
  CenterXSpin = static_cast<QSpinBox*>(control(ViewerControlId::kCenterXSpin));
  CenterYLabel = static_cast<QLabel*>(control(ViewerControlId::kCenterYLabel));
  CenterYSpin = static_cast<QSpinBox*>(control(ViewerControlId::kCenterYSpin));
  SameCenterButton = static_cast<QPushButton*>(control(ViewerControlId::kSameCenterButton));
  UndoButton = static_cast<QPushButton*>(control(ViewerControlId::kUndoButton));
  RedoButton = static_cast<QPushButton*>(control(ViewerControlId::kRedoButton));
  SaveCentersButton = static_cast<QPushButton*>(control(ViewerControlId::kSaveCentersButton));
  ErrorLabel = static_cast<QLabel*>(control(ViewerControlId::kErrorLabel));
  ReloadButton = static_cast<QPushButton*>(control(ViewerControlId::kReloadButton));
  FitButton = static_cast<QPushButton*>(control(ViewerControlId::kFitButton));

  for (const vd::ViewerControlDesign& c : vd::kViewerControls) {
    if (c.kind != ViewerControlKind::kSpinBox) continue;
    // The range must be set before the first value: a QSpinBox starts at 0 to 99 and clamps, so a
    // delay of 150 would be shown as 99.
    const viewer::SpinRange range = viewer::RangeOf(c.id);
    static_cast<QSpinBox*>(control(c.id))->setRange(range.low, range.high);
  }
  DelaySpin->setSingleStep(10);
  ZoomSpin->setSuffix("x");
  for (QSpinBox* spin : {CenterXSpin, CenterYSpin}) {
    spin->setKeyboardTracking(false);  // a typed number counts once, not once per digit
  }
  DelayLabel->setBuddy(DelaySpin);
  ZoomLabel->setBuddy(ZoomSpin);
  OnionFramesLabel->setBuddy(OnionFramesSpin);
  OnionOpacityLabel->setBuddy(OnionOpacitySpin);
  CenterXLabel->setBuddy(CenterXSpin);
  CenterYLabel->setBuddy(CenterYSpin);
  ErrorLabel->setStyleSheet("color: red");
  ErrorLabel->setWordWrap(true);
  ErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // Tab order as the table gives it.
  std::vector<std::pair<int, QWidget*>> stops;
  for (const vd::ViewerControlDesign& c : vd::kViewerControls) {
    if (c.tabOrder != vd::kNoTabStop) stops.emplace_back(c.tabOrder, control(c.id));
  }
  // setTabOrder links two widgets at a time, so the stops are sorted first and then linked front
  // to back: for a, b, c that is (a, b), then (b, c).
  std::sort(stops.begin(), stops.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < stops.size(); ++i) {
    QWidget::setTabOrder(stops[i - 1].second, stops[i].second);
  }
}

void ViewerWindow::ConnectControls() {
  connect(ActionList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (showing_ || row < 0) return;
    model_->SelectRow(row);
    ShowModel();
  });
  connect(ProblemList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (showing_ || !model_->GoToProblem(static_cast<std::size_t>(ProblemList->row(item)))) return;
    ShowModel();
  });
  connect(PlayButton, &QPushButton::clicked, this, &ViewerWindow::PlayClick);
  connect(BackButton, &QPushButton::clicked, this, [this] {
    model_->StepBack();
    ShowPicture();
  });
  connect(ForwardButton, &QPushButton::clicked, this, [this] {
    model_->StepForward();
    ShowPicture();
  });
  connect(DelaySpin, &QSpinBox::valueChanged, this, [this](int value) {
    if (showing_) return;
    model_->SetDelay(value);
    // The interval is taken from the model, the value ShowPicture compares it with, so the next
    // picture finds no difference and does not restart the timer.
    PlayTimer->setInterval(model_->Delay());
  });
  connect(ZoomSpin, &QSpinBox::valueChanged, this, [this](int value) {
    if (showing_) return;
    model_->SetZoom(value);
    ShowPicture();
    // Scrolling comes after ShowPicture, which gives the picture its new size and so the scroll
    // bars their new range.
    KeepCenterInView();
  });
  connect(FitButton, &QPushButton::clicked, this, [this] {
    model_->SetZoom(model_->FitZoom(Picture->viewport()->width(), Picture->viewport()->height()));
    ShowModel();
    KeepCenterInView();
  });
  connect(PictureView, &ViewerPicture::KeyPressed, this, [this](int key, bool shift) {
    if (!model_->PressKey(static_cast<viewer::ViewerKey>(key), shift)) return;
    ShowPicture();
  });
  connect(PictureView, &ViewerPicture::ZoomRequested, this, &ViewerWindow::ZoomAround);
  connect(PictureView, &ViewerPicture::FocusChanged, this, [this](bool focused) {
    // The picture shows that it has the keyboard: a frame in the highlight colour.
    Picture->setStyleSheet(focused ? "QScrollArea#Picture { border: 2px solid palette(highlight); }"
                                   : QString());
  });
  connect(BackgroundCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (showing_ || index < 0) return;
    model_->SetBackground(static_cast<viewer::Background>(index));
    ShowPicture();
  });
  connect(MarkerCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (showing_) return;
    model_->SetCenterMarker(on);
    ShowPicture();
  });
  connect(OnionCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (showing_) return;
    model_->SetOnionSkin(on);
    ShowPicture();
  });
  connect(OnionFramesSpin, &QSpinBox::valueChanged, this, [this](int count) {
    if (showing_) return;
    model_->SetOnionFrames(count);
    ShowPicture();
  });
  connect(OnionOpacitySpin, &QSpinBox::valueChanged, this, [this](int percent) {
    if (showing_) return;
    model_->SetOnionOpacity(percent);
    ShowPicture();
  });
  connect(ReduceCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (showing_) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);  // every action is converted again
    model_->SetReduceColors(on);
    QGuiApplication::restoreOverrideCursor();
    FillActionList();
    ShowModel();
  });
  connect(ExportButton, &QPushButton::clicked, this, &ViewerWindow::ExportClick);
  connect(SaveVdButton, &QPushButton::clicked, this, &ViewerWindow::SaveVdClick);
  connect(PictureView, &ViewerPicture::CenterDragStarted, this,
          [this] { model_->BeginCenterDrag(); });
  connect(PictureView, &ViewerPicture::CenterDragged, this, [this](int dx, int dy) {
    model_->DragCenter(dx, dy);
    ShowPicture();
  });
  connect(PictureView, &ViewerPicture::CenterDragEnded, this, [this] {
    model_->EndCenterDrag();
    ShowPicture();
  });
  // Serves both spin boxes, since the model takes the centre as a pair: with (12, 30) shown,
  // typing 15 for x sends (15, 30).
  auto centerTyped = [this] {
    if (showing_ || !model_->CanEditCenters()) return;
    model_->SetCenter(Center{CenterXSpin->value(), CenterYSpin->value()});
    ShowPicture();
  };
  connect(CenterXSpin, &QSpinBox::valueChanged, this, centerTyped);
  connect(CenterYSpin, &QSpinBox::valueChanged, this, centerTyped);
  connect(SameCenterButton, &QPushButton::clicked, this, [this] {
    if (!model_->CanEditCenters()) return;
    model_->SameCenterForAction();
    ShowPicture();
  });
  connect(UndoButton, &QPushButton::clicked, this, &ViewerWindow::UndoClick);
  connect(RedoButton, &QPushButton::clicked, this, &ViewerWindow::RedoClick);
  connect(SaveCentersButton, &QPushButton::clicked, this, &ViewerWindow::SaveCentersClick);
  connect(ReloadButton, &QPushButton::clicked, this, &ViewerWindow::ReloadClick);
  // The shortcuts work whether or not the buttons are enabled, so UndoClick and RedoClick check
  // for themselves that there is a step to take.
  if (model_->IsSourceFolder()) {
    auto* undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    connect(undo, &QShortcut::activated, this, &ViewerWindow::UndoClick);
    auto* redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this);
    connect(redo, &QShortcut::activated, this, &ViewerWindow::RedoClick);
  }
  connect(PlayTimer, &QTimer::timeout, this, &ViewerWindow::OnTick);
  connect(ReloadTimer, &QTimer::timeout, this, &ViewerWindow::CheckSource);
}

void ViewerWindow::ApplyFont() {
  const QString preferred = FromView(design::kFontFamily);
  LoadUnlistedFont(preferred);
  QFont font = this->font();
  if (QFontDatabase::hasFamily(preferred)) font.setFamily(preferred);
  font.setPointSize(design::kFontPoints);
  setFont(font);
}

// Rebuilds both lists and leaves no action selected, so the callers follow it with ShowModel,
// which selects the model's row. showing_ keeps clear() from being taken for a selection by the
// user.
void ViewerWindow::FillActionList() {
  showing_ = true;
  ActionList->clear();
  for (const viewer::ActionRow& row : model_->Actions()) ActionList->addItem(FromView(row.text));
  ProblemList->clear();
  for (const std::string& text : model_->ProblemTexts()) {
    ProblemList->addItem(FromView(text));
    ProblemList->item(ProblemList->count() - 1)->setToolTip(FromView(text));
  }
  showing_ = false;
}

void ViewerWindow::ShowModel() {
  showing_ = true;
  ActionList->setCurrentRow(model_->SelectedRow());
  DelaySpin->setValue(model_->Delay());
  ZoomSpin->setValue(model_->Zoom());
  BackgroundCombo->setCurrentIndex(static_cast<int>(model_->BackgroundKind()));
  MarkerCheck->setChecked(model_->CenterMarker());
  OnionCheck->setChecked(model_->OnionSkin());
  OnionFramesSpin->setValue(model_->OnionFrames());
  OnionOpacitySpin->setValue(model_->OnionOpacity());
  ReduceCheck->setChecked(model_->ReduceColors());
  // Cleared before the call because ShowPicture sets and clears the flag itself; it is a plain
  // bool, so nested use would end the guard too early.
  showing_ = false;
  ShowPicture();
}

// Brings what can change from frame to frame in line with the model: enabled states, texts,
// picture, palette, centre and the playback timer. Handlers such as PlayClick therefore need only
// change the model and call this to start or stop playback.
void ViewerWindow::ShowPicture() {
  showing_ = true;
  for (const vd::ViewerControlDesign& c : vd::kViewerControls) {
    controls_[static_cast<std::size_t>(c.id)]->setEnabled(model_->Enabled(c.id));
  }
  PlayButton->setText(FromView(model_->Playing() ? vd::kPauseText : vd::kPlayText));
  FrameLabel->setText(FromView(model_->FrameText()));
  const auto [width, height] = model_->PictureSize();
  // The picture keeps this closure and calls it when it paints, so it composes from the model's
  // state at that moment. The size is fixed now, so a model change that alters it needs another
  // call of ShowPicture.
  PictureView->SetPicture(
      QSize(static_cast<int>(width), static_cast<int>(height)),
      [this](const QRect& part) {
        return ToImage(
            model_->ComposePart({part.x(), part.y(), static_cast<std::uint32_t>(part.width()),
                                 static_cast<std::uint32_t>(part.height())}));
      },
      model_->CanEditCenters());
  std::vector<QColor> colors;
  for (const preview::Rgba& c : model_->PaletteStrip()) colors.emplace_back(c.red, c.green, c.blue);
  Palette->SetColors(std::move(colors));

  // Centres that cannot be edited here (an Aseprite slice's) are still shown.
  if (model_->CanEditCenters() || !model_->CenterOriginText().empty()) {
    const Center center = model_->CurrentCenter();
    // showing_ matters here: without it, setting x would run centerTyped while the y box still
    // held the old value. Going from (10, 20) to (14, 25), the model would get (14, 20).
    CenterXSpin->setValue(center.x);
    CenterYSpin->setValue(center.y);
  }
  ErrorLabel->setText(FromView(model_->MessageText()));
  setWindowTitle(FromView(model_->Title()));

  if (model_->Playing()) {
    // Setting an active timer's interval starts it again from now: only a new delay may, or
    // each frame's drawing would add to the delay.
    if (PlayTimer->interval() != model_->Delay()) PlayTimer->setInterval(model_->Delay());
    // start() on a running timer begins its interval anew: with a delay of 100 ms and 30 ms of
    // drawing, frames would come 130 ms apart.
    if (!PlayTimer->isActive()) PlayTimer->start();
  } else {
    PlayTimer->stop();
  }
  showing_ = false;
}

void ViewerWindow::OnTick() {
  model_->Tick();
  // If the model is no longer playing after this step, ShowPicture stops the timer.
  ShowPicture();
}

void ViewerWindow::PlayClick() {
  model_->SetPlaying(!model_->Playing());
  ShowPicture();
}

void ViewerWindow::ExportClick() {
  if (model_->CurrentExport()) return;
  const std::optional<QString> folder = dialogs_->ChooseExportFolder(this);
  if (!folder) return;
  // Each step reaches the window through its event loop, never straight from the thread.
  const auto changed = [this] {
    QMetaObject::invokeMethod(this, &ViewerWindow::OnExportChanged, Qt::QueuedConnection);
  };
  try {
    if (!model_->StartExport(PathFromUtf8(folder->toStdString()), changed)) return;
  } catch (const std::bad_alloc&) {
    dialogs_->ShowError(this, OutOfMemoryText());
    return;
  } catch (const std::exception& failure) {
    dialogs_->ShowError(this, FailureText(failure));
    return;
  }
  const viewer::ExportJob& job = *model_->CurrentExport();
  // The dialog is in place before any report arrives: the queued calls wait until this function is
  // back in the event loop, even if the export ends at once.
  ExportProgress = new QProgressDialog(FromView(viewer::ExportingText(job.Request())),
                                       FromView(vd::kCancelExportText), 0, 1, this);
  ExportProgress->setObjectName("ExportProgress");
  ExportProgress->setWindowTitle(FromView(vd::kExportProgressTitle));
  // A modal QProgressDialog processes events inside setValue, which would let OnExportChanged run
  // in the middle of this function.
  ExportProgress->setWindowModality(Qt::NonModal);
  // Otherwise the dialog would reset and hide itself when the value reaches the maximum, while the
  // thread may still be at work.
  ExportProgress->setAutoClose(false);
  ExportProgress->setAutoReset(false);
  ExportProgress->setMinimumDuration(0);
  ExportProgress->setValue(0);
  // Qt hides the dialog when Cancel is pressed, so the handler shows it again. CancelExport only
  // asks the export to stop; the dialog goes when OnExportChanged sees that it has ended.
  connect(ExportProgress, &QProgressDialog::canceled, this, [this] {
    model_->CancelExport();
    // Shown until the thread has stopped, which is when Export is offered again.
    ExportProgress->setLabelText(FromView(vd::kCancellingExportText));
    ExportProgress->show();
  });
  ExportProgress->show();
  ShowPicture();  // Export is disabled while it runs
}

void ViewerWindow::OnExportChanged() {
  const viewer::ExportJob* job = model_->CurrentExport();
  // A call queued earlier can arrive after the job was finished and taken away.
  if (!job) return;
  if (!job->Ended()) {
    const viewer::ExportProgress progress = job->Progress();
    // With a total of 0 the bar is left alone, since a maximum of 0 would turn it into a busy
    // indicator. The maximum goes first: against the starting maximum of 1, a value of 3 out of 8
    // would be out of range and ignored.
    if (ExportProgress && progress.total > 0) {
      ExportProgress->setMaximum(static_cast<int>(progress.total));
      ExportProgress->setValue(static_cast<int>(progress.done));
    }
    return;
  }
  // The job is taken from the model before close() below, so closeEvent finds no export and lets
  // the window go.
  const std::optional<viewer::ExportOutcome> outcome = model_->FinishExport();
  delete std::exchange(ExportProgress, nullptr);
  // The user has already agreed to close, so the outcome is not shown and the window, hidden since
  // then, closes now.
  if (closing_) {
    close();
    return;
  }
  ShowPicture();
  if (!outcome) return;
  switch (outcome->end) {
    case viewer::ExportEnd::kDone:
      dialogs_->ShowMessage(this, FromView(outcome->text));  // where it wrote
      break;
    case viewer::ExportEnd::kFailed:
      dialogs_->ShowError(this, FromView(ErrorBoxText(outcome->text)));
      break;
    case viewer::ExportEnd::kCancelled:
      break;  // the user asked for it
  }
}

// Asks about unsaved centres first and for the file second. Nothing is written before SaveVdFile,
// so a cancel at either point leaves the centres as they were; No keeps kLeave.
void ViewerWindow::SaveVdClick() {
  const ReloadPause pause(ReloadTimer);
  viewer::UnsavedCenters unsaved = viewer::UnsavedCenters::kLeave;
  if (model_->Unsaved()) {
    const ViewerAnswer answer =
        dialogs_->Ask(this, FromView(vd::kUnsavedSaveVdQuestion), /*withCancel=*/true);
    if (answer == ViewerAnswer::kCancel) return;
    if (answer == ViewerAnswer::kYes) unsaved = viewer::UnsavedCenters::kSave;
  }
  const std::optional<std::filesystem::path> file =
      dialogs_->ChooseSaveVdFile(this, model_->ProposedVdFile());
  if (!file) return;
  try {
    // A failure does not return early: the centres may have been saved by then, so the lists are
    // refreshed either way.
    model_->SaveVdFile(*file, unsaved);
  } catch (const std::bad_alloc&) {
    dialogs_->ShowError(this, OutOfMemoryText());
  } catch (const std::exception& failure) {
    dialogs_->ShowError(this, FailureText(failure));
  }
  // Saving the centres converted the folder again.
  FillActionList();
  ShowModel();
}

// False tells ConfirmClose that the centres were not saved, so the window stays open after the
// error box.
bool ViewerWindow::SaveCenters() {
  try {
    model_->SaveCenters();
  } catch (const std::exception& failure) {
    dialogs_->ShowError(this, FailureText(failure));
    return false;
  }
  FillActionList();  // the centres' problems change with them
  ShowModel();
  return true;
}

void ViewerWindow::SaveCentersClick() { SaveCenters(); }

void ViewerWindow::UndoClick() {
  if (!model_->CanUndo()) return;
  model_->Undo();
  ShowPicture();
}

void ViewerWindow::RedoClick() {
  if (!model_->CanRedo()) return;
  model_->Redo();
  ShowPicture();
}

// Runs at each timeout of ReloadTimer. kReload leads straight to ReloadNow, while kAskReload gets
// there only after a Yes; the pause ends with its block, before the reload.
void ViewerWindow::CheckSource() {
  switch (model_->CheckSource()) {
    case viewer::SourceCheck::kNothing:
      return;
    case viewer::SourceCheck::kReload:
      break;
    case viewer::SourceCheck::kAskReload: {
      const ReloadPause pause(ReloadTimer);  // no second question from the timer meanwhile
      const ViewerAnswer answer =
          dialogs_->Ask(this, FromView(vd::kUnsavedReloadQuestion), /*withCancel=*/false);
      if (answer != ViewerAnswer::kYes) {
        model_->DeclineReload();
        ShowPicture();
        return;
      }
      break;
    }
  }
  ReloadNow();
}

void ViewerWindow::ReloadClick() { ReloadNow(); }

void ViewerWindow::ReloadNow() {
  model_->Reload();
  // The reload can change the number of rows, so the lists come before ShowModel, which selects
  // one.
  FillActionList();
  ShowModel();
}

namespace {

// The first local file dropped and what dropping it on the viewer does (a folder: nothing).
std::pair<std::filesystem::path, viewer::DropAction> DroppedFile(const QMimeData& data) {
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const std::filesystem::path file = PathFromUtf8(path.toStdString());
    const viewer::DropAction action = viewer::ActionForDrop(file, QFileInfo(path).isDir());
    // A folder ends the search, so a folder dropped ahead of a file gives kIgnore even though a
    // file follows.
    if (action == viewer::DropAction::kFillPath) break;
    return {file, action};
  }
  return {{}, viewer::DropAction::kIgnore};
}

}  // namespace

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
  // An enter event left unaccepted means Qt sends no drop for this drag, so unusable files are
  // refused while still hovering.
  if (DroppedFile(*event->mimeData()).second != viewer::DropAction::kIgnore) {
    event->acceptProposedAction();
  }
}

void ViewerWindow::dropEvent(QDropEvent* event) {
  const auto [file, action] = DroppedFile(*event->mimeData());
  viewer::ViewerSource source;
  switch (action) {
    case viewer::DropAction::kIgnore:
    // DroppedFile turns kFillPath into kIgnore, so this case is here to keep the switch complete.
    case viewer::DropAction::kFillPath:
      return;
    case viewer::DropAction::kOpenProject:
      event->acceptProposedAction();
      ProjectWindow::Open(file, dialogs_);
      return;
    case viewer::DropAction::kOpenAnimationFile:
      source = viewer::AnimationFileSource(file);
      break;
    case viewer::DropAction::kOpenViewer:
      source.vdFile = file;
      break;
  }
  event->acceptProposedAction();
  // The file opens in a further window and this one keeps its source; `this` serves as the parent
  // of an error box.
  ViewerWindow::Open(source, dialogs_, this);
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
  // closing_ means the question was answered on an earlier pass, so the second close, from
  // OnExportChanged, does not ask again.
  if (!closing_ && !ConfirmClose()) {
    event->ignore();
    return;
  }
  // With an export running the close takes two passes: this one cancels, hides the window and
  // ignores the event; OnExportChanged calls close() again when the job has ended, and that pass
  // is accepted.
  if (model_->CurrentExport()) {
    closing_ = true;
    // Its temporary files go with it; the window closes once the thread has stopped.
    model_->CancelExport();
    // A hidden window must neither play nor ask about a reload. This comes after ConfirmClose,
    // whose ReloadPause may have started the reload timer again.
    PlayTimer->stop();
    ReloadTimer->stop();
    if (ExportProgress) ExportProgress->hide();
    hide();
    event->ignore();
    return;
  }
  closing_ = false;
  event->accept();
}

bool ViewerWindow::ConfirmClose() {
  if (!model_->Unsaved()) return true;
  // No reload question from the timer while this one is open.
  const ReloadPause pause(ReloadTimer);
  const ViewerAnswer answer =
      dialogs_->Ask(this, FromView(vd::kUnsavedQuestion), /*withCancel=*/true);
  // Yes closes the window only when saving worked; No closes without saving, and Cancel keeps the
  // window open.
  return answer == ViewerAnswer::kNo || (answer == ViewerAnswer::kYes && SaveCenters());
}

void ViewerWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first showing centres the view, when the viewport has its real size; later ones keep
  // the user's scroll position.
  if (shown_) return;
  shown_ = true;
  KeepCenterInView();
}

void ViewerWindow::KeepCenterInView() {
  const auto [x, y] = model_->CenterInPicture();
  const QPoint center = PictureView->mapTo(Picture->widget(), QPoint(x, y));
  // Margins of half the viewport put the point in the middle: with a viewport 400 wide, 200 pixels
  // are kept visible on either side, as far as the picture's edges allow.
  Picture->ensureVisible(center.x(), center.y(), Picture->viewport()->width() / 2,
                         Picture->viewport()->height() / 2);
}

void ViewerWindow::ZoomAround(int steps, QPoint at) {
  // The pointer's place in the viewport is noted before zooming, because ShowModel resizes the
  // picture and can move it.
  const QPoint inView = PictureView->mapTo(Picture->viewport(), at);
  const auto [x, y] = model_->ZoomAround(steps, at.x(), at.y());
  ShowModel();
  // The same point of the frame under the pointer.
  Picture->horizontalScrollBar()->setValue(x - inView.x());
  // Scrolling to the new position less the noted one puts the point back under the pointer: seen
  // 10 below the viewport's top and now at 220 in the picture, it needs a scroll value of 210.
  // ShowModel must have run, as it extends the scroll range.
  Picture->verticalScrollBar()->setValue(y - inView.y());
}

void ViewerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void ViewerWindow::Layout() {
  Content->setGeometry(rect());
  // The page is at least as large as the design, so the extras are never negative: a window 100
  // wider and 50 lower in height than the design gives 100 and 0, and Content scrolls vertically.
  const QSize page = size().expandedTo(QSize(vd::kClientWidth, vd::kClientHeight));
  Content->widget()->resize(page);
  const int extraWidth = page.width() - vd::kClientWidth;
  const int extraHeight = page.height() - vd::kClientHeight;
  for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
    // Computed from the design's bounds and not from the present geometry, so repeated resizing
    // does not add up.
    const vd::ViewerBounds b = vd::Grown(control.id, control.bounds, extraWidth, extraHeight);
    controls_[static_cast<std::size_t>(control.id)]->setGeometry(b.left, b.top, b.width, b.height);
  }
}

}  // namespace orvane
