// The windowed program: creates the main window and runs the event loop until it is closed.

#include <QApplication>

#include "ui/core/form_design.h"
#include "ui/qt/main.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QString title = QString::fromUtf8(orvane::design::kApplicationTitle.data(),
                                          static_cast<qsizetype>(orvane::design::kApplicationTitle.size()));
  QApplication::setApplicationName(title);
  QApplication::setApplicationDisplayName(title);
  orvane::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
