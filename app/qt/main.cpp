// The windowed program on Qt: creates the main window (or, when the arguments name a VD file or
// a source folder, the viewer) and runs the event loop until it is closed.

#include <QApplication>

#include "platform/memory_reuse.h"
#include "ui/core/form_design.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/viewer_hooks.h"

int main(int argc, char* argv[]) {
  orvane::KeepFreedMemoryForReuse();
  QApplication application(argc, argv);
  const QString title = orvane::qt::FromView(orvane::design::kApplicationTitle);
  // No display name: on X11 Qt would append it to every window title.
  QApplication::setApplicationName(title);
  if (const auto exitCode = orvane::RunViewerFromArguments(QCoreApplication::arguments())) {
    return *exitCode;
  }
  orvane::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
