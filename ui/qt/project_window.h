#pragma once
// The project window on Qt: a project file's animations with their state, "Build" (the model
// builds on a thread of its own; a timer brings its progress in, so the window stays
// responsive) and "Open in preview" for a built animation. Its controls come from
// ui/core/project_design.h; what it shows and does is ProjectModel's.

#include <QWidget>
#include <filesystem>
#include <memory>

#include "ui/core/project_model.h"
#include "ui/qt/viewer_dialogs.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orvane {

class ProjectWindow : public QWidget {
  Q_OBJECT

 public:
  // REQUIRES: `model` has a project open; `dialogs` is set.
  ProjectWindow(std::unique_ptr<ui::ProjectModel> model, std::shared_ptr<ViewerDialogs> dialogs,
                QWidget* parent = nullptr);
  ~ProjectWindow() override;

  // Opens the project file in a new top-level window that is deleted when it closes, and shows
  // it. A project that cannot be used goes to the error box and gives nullptr.
  static ProjectWindow* Open(const std::filesystem::path& file,
                             std::shared_ptr<ViewerDialogs> dialogs);

  const ui::ProjectModel& Model() const { return *model_; }

  // The controls, named as in the design table (their object names too).
  QListWidget* AnimationList = nullptr;
  QPushButton* BuildButton = nullptr;
  QPushButton* PreviewButton = nullptr;
  QPushButton* RefreshButton = nullptr;
  QProgressBar* BuildProgress = nullptr;
  QLabel* StatusLabel = nullptr;
  QTimer* ProgressTimer = nullptr;  // brings the build's progress in while it runs

 public slots:
  void Build();
  void Preview();
  void Refresh();

 private slots:
  void TakeProgress();

 private:
  void CreateControls();
  void ShowModel();

  std::unique_ptr<ui::ProjectModel> model_;
  std::shared_ptr<ViewerDialogs> dialogs_;
};

}  // namespace orvane
