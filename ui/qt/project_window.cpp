/*
 * Shows a project's animations with their build state and lets the user build, refresh and preview
 * them. The ProjectModel holds all the state; ShowModel copies it into the controls and is called
 * after each change. Build starts the work and a timer, whose ticks fetch progress until the model
 * is no longer building. Open is the entry that loads a project file before it creates a window
 * for it.
 */
#include "ui/qt/project_window.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>

#include "ui/core/error_text.h"
#include "ui/core/project_design.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/viewer_window.h"

namespace orvane {
namespace {

namespace pd = ui::project_design;

// The interval between progress checks: at 50 ms there are at most 20 a second.
constexpr int kProgressMilliseconds = 50;

// The list and the progress bar start empty and are filled by ShowModel. The class made here must
// fit the cast for the same table row in CreateControls.
QWidget* MakeControl(const pd::ProjectControlDesign& control, QWidget* parent) {
  switch (control.kind) {
    case pd::ProjectControlKind::kList:
      return new QListWidget(parent);
    case pd::ProjectControlKind::kButton:
      return new QPushButton(qt::FromView(control.text), parent);
    case pd::ProjectControlKind::kProgress:
      return new QProgressBar(parent);
    case pd::ProjectControlKind::kLabel:
      return new QLabel(qt::FromView(control.text), parent);
  }
  return nullptr;
}

}  // namespace

// The model must be non-null and already opened, since its file name becomes the title. After the
// move only model_ may be used, not the parameter. ShowModel comes last because it writes to the
// controls created above.
ProjectWindow::ProjectWindow(std::unique_ptr<ui::ProjectModel> model,
                             std::shared_ptr<ViewerDialogs> dialogs, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), dialogs_(std::move(dialogs)) {
  setObjectName(qt::FromView(pd::kWindowName));
  setFixedSize(pd::kClientWidth, pd::kClientHeight);
  setWindowTitle(qt::FromPath(model_->File()));
  CreateControls();
  ProgressTimer = new QTimer(this);
  ProgressTimer->setInterval(kProgressMilliseconds);
  connect(ProgressTimer, &QTimer::timeout, this, &ProjectWindow::TakeProgress);
  connect(BuildButton, &QPushButton::clicked, this, &ProjectWindow::Build);
  connect(PreviewButton, &QPushButton::clicked, this, &ProjectWindow::Preview);
  connect(RefreshButton, &QPushButton::clicked, this, &ProjectWindow::Refresh);
  connect(AnimationList, &QListWidget::itemActivated, this, &ProjectWindow::Preview);
  ShowModel();
}

ProjectWindow::~ProjectWindow() = default;

// Returns null after showing the error if the file cannot be opened; the box has no parent because
// no window exists yet. On success the window deletes itself when closed, so the caller must
// neither delete it nor use the pointer after that.
ProjectWindow* ProjectWindow::Open(const std::filesystem::path& file,
                                   std::shared_ptr<ViewerDialogs> dialogs) {
  auto model = std::make_unique<ui::ProjectModel>();
  try {
    model->Open(file);
  } catch (const std::exception& failure) {
    dialogs->ShowError(nullptr, QString::fromStdString(ErrorBoxText(failure.what())));
    return nullptr;
  }
  auto* window = new ProjectWindow(std::move(model), std::move(dialogs));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return window;
}

void ProjectWindow::CreateControls() {
  std::array<QWidget*, pd::kProjectControls.size()> created{};
  for (std::size_t i = 0; i < pd::kProjectControls.size(); ++i) {
    const pd::ProjectControlDesign& control = pd::kProjectControls[i];
    QWidget* widget = MakeControl(control, this);
    widget->setObjectName(qt::FromView(control.name));
    widget->setGeometry(control.bounds.left, control.bounds.top, control.bounds.width,
                        control.bounds.height);
    // A control without a tab stop cannot take the focus by mouse click either.
    widget->setFocusPolicy(control.tabOrder == pd::kNoTabStop ? Qt::NoFocus : Qt::StrongFocus);
    created[i] = widget;
  }
  // Here the position in the table decides: row 0 must be the list, row 1 the build button, and so
  // on. Reordering the table means changing these indices too.
  AnimationList = static_cast<QListWidget*>(created[0]);
  BuildButton = static_cast<QPushButton*>(created[1]);
  PreviewButton = static_cast<QPushButton*>(created[2]);
  RefreshButton = static_cast<QPushButton*>(created[3]);
  BuildProgress = static_cast<QProgressBar*>(created[4]);
  StatusLabel = static_cast<QLabel*>(created[5]);
  // The sequence is fixed by these calls; the table's tabOrder only tells whether a control can
  // take focus.
  QWidget::setTabOrder(AnimationList, BuildButton);
  QWidget::setTabOrder(BuildButton, PreviewButton);
  QWidget::setTabOrder(PreviewButton, RefreshButton);
}

void ProjectWindow::ShowModel() {
  // Read before clear(), which resets the current row. The selection is restored by position, not
  // by animation: with row 4 selected and only 3 rows left, nothing is selected afterwards.
  const int selected = AnimationList->currentRow();
  AnimationList->clear();
  for (const ui::ProjectRow& row : model_->Rows()) {
    AnimationList->addItem(QString::fromStdString(ui::RowLine(row)));
  }
  if (selected >= 0 && selected < AnimationList->count()) AnimationList->setCurrentRow(selected);
  const bool building = model_->Building();
  // Preview stays enabled during a build.
  BuildButton->setEnabled(!building);
  RefreshButton->setEnabled(!building);
  // A range of 0 to 0 would turn the bar into a busy indicator, so a total of 0 becomes the range
  // 0 to 1 with an empty bar.
  BuildProgress->setRange(0, std::max<int>(1, static_cast<int>(model_->Total())));
  BuildProgress->setValue(static_cast<int>(model_->Finished()));
  StatusLabel->setText(QString::fromStdString(ui::StatusText(*model_)));
}

void ProjectWindow::Build() {
  // If the model declines to start, the controls and the timer stay untouched. Otherwise the
  // buttons are disabled at once, without waiting for the first tick.
  if (!model_->StartBuild()) return;
  ShowModel();
  ProgressTimer->start();
}

void ProjectWindow::TakeProgress() {
  // False means there is nothing new to draw, and the timer runs on. The timer is stopped only
  // after a true result, so the model has to report the end of a build as progress.
  if (!model_->TakeProgress()) return;
  if (!model_->Building()) ProgressTimer->stop();
  ShowModel();
}

void ProjectWindow::Refresh() {
  if (model_->Building()) return;
  try {
    model_->Refresh();
  } catch (const std::exception& failure) {
    dialogs_->ShowError(this, QString::fromStdString(ErrorBoxText(failure.what())));
  }
  // Also reached after a failure, so the list shows whatever the model then holds.
  ShowModel();
}

void ProjectWindow::Preview() {
  const int row = AnimationList->currentRow();
  if (row < 0) return;
  // The list is filled in the order of model_->Rows(), so the list row serves directly as the
  // model's index.
  const std::optional<std::filesystem::path> output =
      model_->OutputToPreview(static_cast<std::size_t>(row));
  if (!output) {
    dialogs_->ShowMessage(this, qt::FromView(pd::kNotBuiltText));
    return;
  }
  viewer::ViewerSource source;
  // Only the built file is set as the source. The viewer gets this window's dialogs and has this
  // window as its parent.
  source.vdFile = *output;
  ViewerWindow::Open(source, dialogs_, this);
}

}  // namespace orvane
