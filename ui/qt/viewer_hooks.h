#pragma once
// Where the viewer joins the rest of the windowed program: the program's arguments
// (`orvane-gui FILE.vd`, `orvane-gui --preview DIR --type T`), and the main window's context
// menu items kPreviewFolderItem and kOpenVdItem and its drops (a .vd file opens the viewer, an
// Aseprite file or a GIF opens it as the selector's type, a project file opens the project
// window, a folder fills the directory field). The main window's own code only calls
// InstallViewerHooks.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

#include "ui/core/viewer_launch.h"
#include "ui/qt/viewer_dialogs.h"

class QAction;
class QEvent;
class QMimeData;
class QString;

namespace orvane {

class TForm1;
class ViewerWindow;

// The program's start: when the arguments (the program's name first) ask for the viewer, opens
// it, runs the event loop and gives the exit code; an argument error or a source that cannot be
// read is shown in the error box (exit code 2 or 1). Nothing when the main window should open.
std::optional<int> RunViewerFromArguments(
    const QStringList& arguments, std::shared_ptr<ViewerDialogs> dialogs = MakeViewerDialogs());

class ViewerHooks final : public QObject {
  Q_OBJECT

 public:
  ViewerHooks(TForm1& form, std::shared_ptr<ViewerDialogs> dialogs);

  QAction* PreviewFolderAction = nullptr;
  QAction* OpenVdAction = nullptr;

  // The viewer opened last through these hooks (while it is open), for tests.
  ViewerWindow* LastViewer() const;

 public slots:
  // kPreviewFolderItem: the folder in PathEdit as the type the selector shows; with no type
  // selected, the run's own message in the message box.
  void PreviewFolder();
  // kOpenVdItem: a VD file chosen in the file dialog.
  void OpenVdFile();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Open(const QString& path, viewer::DropAction action);
  bool Drop(const QMimeData& data, bool perform);

  TForm1& form_;
  std::shared_ptr<ViewerDialogs> dialogs_;
  QPointer<QObject> lastViewer_;
};

// Adds the items and drops to the main window; called once from its constructor. Calling it
// again (tests, with dialog doubles) replaces the hooks installed before.
ViewerHooks* InstallViewerHooks(TForm1& form,
                                std::shared_ptr<ViewerDialogs> dialogs = MakeViewerDialogs());

}  // namespace orvane
