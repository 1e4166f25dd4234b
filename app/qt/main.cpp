// The windowed program on Qt: creates the main window (or, when the arguments name a VD file or
// a source folder, the viewer; a project file, the project window) and runs the event loop
// until it is closed.

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory_reuse.h"
#include "ui/core/project_model.h"
#include "ui/core/form_design.h"
#include "ui/qt/main_window.h"
#include "ui/qt/project_window.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/viewer_hooks.h"

int main(int argc, char* argv[]) {
  orvane::KeepFreedMemoryForReuse();
  QApplication application(argc, argv);
  const QString title = orvane::qt::FromView(orvane::design::kApplicationTitle);
  // No display name: on X11 Qt would append it to every window title.
  QApplication::setApplicationName(title);
  // A project file: the project window.
  std::vector<std::string> arguments;
  for (qsizetype i = 1; i < QCoreApplication::arguments().size(); ++i) {
    arguments.push_back(QCoreApplication::arguments()[i].toStdString());
  }
  if (orvane::ui::NamesProjectFile(arguments)) {
    std::shared_ptr<orvane::ViewerDialogs> dialogs = orvane::MakeViewerDialogs();
    if (orvane::ProjectWindow::Open(orvane::PathFromUtf8(arguments[0]), dialogs) == nullptr) {
      return 1;
    }
    return QApplication::exec();
  }
  if (const auto exitCode = orvane::RunViewerFromArguments(QCoreApplication::arguments())) {
    return *exitCode;
  }
  orvane::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
