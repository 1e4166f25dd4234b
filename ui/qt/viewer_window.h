#pragma once
// The viewer window: an animation (a VD file, or a source folder as `convert` would write it)
// with its actions in a list, the selected one playing, and for source folders the frame centres
// to edit. Its controls come from the viewer design table (ui/core/viewer_design.h); everything
// it shows and does is ViewerModel's (ui/core/viewer_model.h). This class only creates the Qt
// controls, passes the user's actions to the model and shows the model's state.

#include <QWidget>
#include <array>
#include <memory>

#include "ui/core/viewer_model.h"
#include "ui/qt/viewer_dialogs.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressDialog;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QShowEvent;
class QSpinBox;
class QTimer;

namespace orvane {

class PaletteStrip;
class ViewerPicture;

class ViewerWindow : public QWidget {
  Q_OBJECT

 public:
  // REQUIRES: `model` and `dialogs` are set.
  ViewerWindow(std::unique_ptr<viewer::ViewerModel> model, std::shared_ptr<ViewerDialogs> dialogs,
               QWidget* parent = nullptr);
  ~ViewerWindow() override;

  // Opens `source` in a new top-level viewer that is deleted when it closes, and shows it.
  // When the source cannot be read, the failure's text (naming the file) goes to the error box
  // and the result is nullptr. REQUIRES: `dialogs` is set.
  static ViewerWindow* Open(const viewer::ViewerSource& source,
                            std::shared_ptr<ViewerDialogs> dialogs,
                            QWidget* dialogParent = nullptr);

  const viewer::ViewerModel& Model() const { return *model_; }

  // The page holding the controls: it scrolls when the window is smaller than the design.
  QScrollArea* Content = nullptr;

  // The controls, named as in the viewer design table (their object names too). Picture is
  // the scroll area; PictureView the frame inside it.
  QListWidget* ActionList = nullptr;
  QListWidget* ProblemList = nullptr;
  QPushButton* PlayButton = nullptr;
  QPushButton* BackButton = nullptr;
  QPushButton* ForwardButton = nullptr;
  QLabel* DelayLabel = nullptr;
  QSpinBox* DelaySpin = nullptr;
  QLabel* ZoomLabel = nullptr;
  QSpinBox* ZoomSpin = nullptr;
  QComboBox* BackgroundCombo = nullptr;
  QCheckBox* MarkerCheck = nullptr;
  QCheckBox* OnionCheck = nullptr;
  QLabel* OnionFramesLabel = nullptr;
  QSpinBox* OnionFramesSpin = nullptr;
  QLabel* OnionOpacityLabel = nullptr;
  QSpinBox* OnionOpacitySpin = nullptr;
  QCheckBox* ReduceCheck = nullptr;
  QPushButton* ExportButton = nullptr;
  QPushButton* SaveVdButton = nullptr;
  QLabel* FrameLabel = nullptr;
  QScrollArea* Picture = nullptr;
  ViewerPicture* PictureView = nullptr;
  PaletteStrip* Palette = nullptr;
  QLabel* CenterXLabel = nullptr;
  QSpinBox* CenterXSpin = nullptr;
  QLabel* CenterYLabel = nullptr;
  QSpinBox* CenterYSpin = nullptr;
  QPushButton* SameCenterButton = nullptr;
  QPushButton* UndoButton = nullptr;
  QPushButton* RedoButton = nullptr;
  QPushButton* SaveCentersButton = nullptr;
  QLabel* ErrorLabel = nullptr;
  QPushButton* ReloadButton = nullptr;
  QPushButton* FitButton = nullptr;

  // While "Export..." runs: its progress, with a "Cancel" button; null otherwise.
  QProgressDialog* ExportProgress = nullptr;

  // The timers: the next frame while playing, and the look for a changed source folder.
  QTimer* PlayTimer = nullptr;
  QTimer* ReloadTimer = nullptr;

 public slots:
  void PlayClick();
  // Asks for a folder and starts writing the action's files there on a thread of its own; the
  // window goes on meanwhile, shows the progress and then where it wrote (or the failure).
  void ExportClick();
  // Asks about unsaved centres (kUnsavedSaveVdQuestion), then for the file, and writes it.
  void SaveVdClick();
  void SaveCentersClick();
  void UndoClick();
  void RedoClick();
  // The reload timer's work: when the source folder changed, loads it again, or asks first
  // when the model says so (unsaved centres); after a No the window says the picture is stale
  // and Reload stays offered.
  void CheckSource();
  // Loads the source folder again (dropping unsaved centres: the Reload button's click).
  void ReloadClick();

 protected:
  // With unsaved centres, asks whether to save them: Yes saves (and stays open when saving
  // fails), No closes without saving, Cancel stays open. A running export is cancelled; the
  // window hides and closes once it has stopped.
  void closeEvent(QCloseEvent* event) override;
  // The picture area takes the room beyond the minimum size; the controls below it follow.
  void resizeEvent(QResizeEvent* event) override;
  // The first time: the crosshair in view.
  void showEvent(QShowEvent* event) override;
  // A dropped project file opens the project window; a VD file, an Aseprite file or a GIF
  // another viewer (the animation file as type "Other", which it says).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void ConnectControls();
  void ApplyFont();
  // The action list and the problem list, from the model.
  void FillActionList();
  void ShowModel();    // every control from the model
  void ShowPicture();  // the frame, its label, the palette, the centre fields, the title
  void Layout();
  bool SaveCenters();
  void OnTick();

  void ReloadNow();
  // The export's thread told of a step or its end (through the event loop).
  void OnExportChanged();
  // Whether the window may close: the unsaved centres' question.
  bool ConfirmClose();
  // Scrolls the picture so that the frame's centre is in the middle of the view.
  void KeepCenterInView();
  void ZoomAround(int steps, QPoint at);

  std::unique_ptr<viewer::ViewerModel> model_;
  std::shared_ptr<ViewerDialogs> dialogs_;
  std::array<QWidget*, viewer::design::kViewerControls.size()> controls_{};  // by id
  bool showing_ = false;  // controls are being set from the model: not user input
  bool shown_ = false;    // shown once: the crosshair was brought into view
  bool closing_ = false;  // closing was agreed and waits for the export to stop
};

}  // namespace orvane
