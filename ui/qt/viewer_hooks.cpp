/*
 * Turns program arguments, menu items and dropped files into viewer or project windows. At start
 * the arguments are parsed, and either the viewer runs the event loop here or the caller is left
 * to open the main window. Later, ViewerHooks lives as a child of the main window and filters its
 * drag events; menu choices and drops build a source for ViewerWindow::Open. The shared dialogs
 * object goes along to the windows opened, so a window may outlive the hooks.
 */
#include "ui/qt/viewer_hooks.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <string>
#include <vector>

#include "platform/files.h"
#include "ui/core/viewer_design.h"
#include "ui/core/viewer_launch.h"
#include "ui/core/form_design.h"
#include "ui/qt/main_window.h"
#include "ui/qt/project_window.h"
#include "ui/qt/viewer_window.h"
#include "ui/qt/qt_text.h"

namespace orvane {
namespace {

using qt::FromView;

// The first local file among dropped URLs, or nothing.
std::optional<QString> DroppedPath(const QMimeData& data) {
  if (!data.hasUrls()) return std::nullopt;
  for (const QUrl& url : data.urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return std::nullopt;
}

viewer::DropAction ActionFor(const QString& path) {
  const QFileInfo info(path);
  return viewer::ActionForDrop(PathFromUtf8(path.toStdString()), info.isDir());
}

}  // namespace

std::optional<int> RunViewerFromArguments(const QStringList& arguments,
                                          std::shared_ptr<ViewerDialogs> dialogs) {
  std::vector<std::string> rest;
  // Index 0 holds the program's name, which the parser must not see as an argument.
  for (qsizetype i = 1; i < arguments.size(); ++i) rest.push_back(arguments[i].toStdString());
  const viewer::ViewerLaunch launch = viewer::ParseViewerLaunch(rest);
  switch (launch.kind) {
    case viewer::ViewerLaunch::Kind::kMainWindow:
      return std::nullopt;
    case viewer::ViewerLaunch::Kind::kInvalid:
      dialogs->ShowError(nullptr, QString::fromStdString(launch.error));
      return 2;
    case viewer::ViewerLaunch::Kind::kViewer:
      break;
  }
  // Open has shown the reason itself when it gives nullptr, so only the exit code is left to give.
  if (ViewerWindow::Open(launch.source, std::move(dialogs)) == nullptr) return 1;
  return QApplication::exec();
}

ViewerHooks::ViewerHooks(TForm1& form, std::shared_ptr<ViewerDialogs> dialogs)
    : QObject(&form), form_(form), dialogs_(std::move(dialogs)) {
  setObjectName("ViewerHooks");
  // The items belong to this object, so replacing the hooks takes them off the window.
  PreviewFolderAction = new QAction(FromView(viewer::design::kPreviewFolderItem), this);
  OpenVdAction = new QAction(FromView(viewer::design::kOpenVdItem), this);
  // Ctrl+P anywhere in the window: the way in for those who never right-click.
  PreviewFolderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  PreviewFolderAction->setShortcutContext(Qt::WindowShortcut);
  connect(PreviewFolderAction, &QAction::triggered, this, &ViewerHooks::PreviewFolder);
  connect(OpenVdAction, &QAction::triggered, this, &ViewerHooks::OpenVdFile);
  // A right click on any part of the window without a menu of its own shows the items.
  form.setContextMenuPolicy(Qt::ActionsContextMenu);
  form.addAction(PreviewFolderAction);
  form.addAction(OpenVdAction);
  // Drops land on the window, and on its text fields, which would otherwise take a dropped
  // file as text.
  form.setAcceptDrops(true);
  form.installEventFilter(this);
  // Only fields that exist now get the filter, so the hooks must be installed after the form has
  // created its text fields.
  for (QLineEdit* edit : form.findChildren<QLineEdit*>()) edit->installEventFilter(this);
}

ViewerWindow* ViewerHooks::LastViewer() const {
  // The QPointer clears itself when the viewer is deleted on closing, so this gives nullptr from
  // then on.
  return qobject_cast<ViewerWindow*>(lastViewer_.data());
}

void ViewerHooks::PreviewFolder() {
  const int position = design::SelectorPositionOf(form_.ComboBox->currentText().toStdString());
  const viewer::FolderPreviewRequest request =
      viewer::PreviewFolderRequest(form_.PathEdit->text().toStdString(), position);
  if (!request.source) {
    dialogs_->ShowMessage(&form_, QString::fromStdString(request.message));
    return;
  }
  lastViewer_ = ViewerWindow::Open(*request.source, dialogs_, &form_);
}

void ViewerHooks::OpenVdFile() {
  const std::optional<QString> file = dialogs_->ChooseVdFile(&form_);
  if (!file) return;
  // A file picked in the dialog opens as a VD file whatever its extension; only drops are sorted
  // by ActionForDrop.
  Open(*file, viewer::DropAction::kOpenViewer);
}

void ViewerHooks::Open(const QString& path, viewer::DropAction action) {
  const std::filesystem::path file = PathFromUtf8(path.toStdString());
  switch (action) {
    case viewer::DropAction::kIgnore:
      return;
    case viewer::DropAction::kFillPath:
      form_.PathEdit->setText(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
      return;
    case viewer::DropAction::kOpenProject:
      ProjectWindow::Open(file, dialogs_);
      return;
    case viewer::DropAction::kOpenAnimationFile: {
      // The type the selector shows, as for a folder; without one, the viewer says which.
      const int position = design::SelectorPositionOf(form_.ComboBox->currentText().toStdString());
      lastViewer_ =
          ViewerWindow::Open(viewer::AnimationFileSource(file, position), dialogs_, &form_);
      return;
    }
    case viewer::DropAction::kOpenViewer: {
      viewer::ViewerSource source;
      source.vdFile = file;
      lastViewer_ = ViewerWindow::Open(source, dialogs_, &form_);
      return;
    }
  }
}

// One routine serves both hovering and dropping: with `perform` false it only tells whether the
// drop would do something, so the pointer's sign and the drop's effect follow the same rule.
bool ViewerHooks::Drop(const QMimeData& data, bool perform) {
  const std::optional<QString> path = DroppedPath(data);
  if (!path) return false;
  const viewer::DropAction action = ActionFor(*path);
  if (action == viewer::DropAction::kIgnore) return false;
  if (perform) Open(*path, action);
  return true;
}

bool ViewerHooks::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast fits both event types.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // An event not wanted here goes on to the widget, so a text field still takes dragged text.
      if (!Drop(*drag->mimeData(), false)) break;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!Drop(*drop->mimeData(), true)) break;
      drop->acceptProposedAction();
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

ViewerHooks* InstallViewerHooks(TForm1& form, std::shared_ptr<ViewerDialogs> dialogs) {
  // The old hooks go first: deleting them also deletes their actions and ends their event filter,
  // so no menu item or drop is handled twice. On the first call findChild gives nullptr, which
  // delete ignores.
  delete form.findChild<ViewerHooks*>(QString(), Qt::FindDirectChildrenOnly);
  return new ViewerHooks(form, std::move(dialogs));
}

}  // namespace orvane
