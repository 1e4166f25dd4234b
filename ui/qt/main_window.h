#pragma once
// The main window on Qt: the source directory, the animation type, "Convert", status and
// progress. Its controls come from the shared design table (ui/core/form_design.h); what its
// buttons do is the core's (ui/core/run_controller.h, ui/core/source_directory.h). This class
// only creates the Qt controls and binds them to the core.

#include <QWidget>
#include <memory>

#include "ui/core/dialogs.h"
#include "ui/core/run_controller.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;

namespace orvane {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // The window with Qt's own dialogs.
  explicit TForm1(QWidget* parent = nullptr);
  // The window with the given dialogs; null: Qt's own.
  explicit TForm1(std::unique_ptr<FormDialogs> dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, named as in the design table (their object names too).
  QLabel* PathEditLabel = nullptr;
  QLineEdit* PathEdit = nullptr;
  QPushButton* Button1 = nullptr;
  QComboBox* ComboBox = nullptr;
  QPushButton* Button2 = nullptr;
  QLineEdit* InfoBox = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QCheckBox* CheckBox1 = nullptr;

 public slots:
  // "Convert": one conversion run with this window's status, progress and dialogs. Ignored
  // while a run is under way; a failure of the run is shown in the error box.
  void Button1Click();
  // "...": the directory chooser, starting at the process's current directory; a confirmed
  // choice replaces PathEdit's text with the directory's full path.
  void Button2Click();

 protected:
  // A close request taken during a run is kept and carried out when the run has ended.
  void closeEvent(QCloseEvent* event) override;
  // The first time the window opens it is centred on its screen.
  void showEvent(QShowEvent* event) override;

 private:
  class RunView;

  void CreateControls();
  void ApplyFont();
  void CenterOnScreen();

  std::unique_ptr<FormDialogs> dialogs_;
  std::unique_ptr<RunView> runView_;
  std::unique_ptr<RunController> runController_;
  bool centerd_ = false;
};

}  // namespace orvane
