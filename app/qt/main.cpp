// The windowed program on Qt: creates the main window and runs the event loop until it is
// closed.

#include <QApplication>

#include "ui/core/form_design.h"
#include "ui/qt/main.h"
#include "ui/qt/qt_text.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QString title = orvane::qt::FromView(orvane::design::kApplicationTitle);
  QApplication::setApplicationName(title);
  QApplication::setApplicationDisplayName(title);
  orvane::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
