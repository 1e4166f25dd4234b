#pragma once
// The viewer's dialogs behind one small interface, so tests can put a double in its place: the
// folder chooser for "Export...", the file dialogs of "Open VD file..." and "Save VD file...",
// the questions about unsaved centres, and the message and error boxes. MakeViewerDialogs gives
// Qt's own.

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

class QWidget;

namespace orvane {

enum class ViewerAnswer { kYes, kNo, kCancel };

class ViewerDialogs {
 public:
  virtual ~ViewerDialogs() = default;
  // An existing folder to export into (title kExportFolderTitle), or nothing on cancel.
  virtual std::optional<QString> ChooseExportFolder(QWidget* parent) = 0;
  // A VD file to open (filter kOpenVdFilter), or nothing on cancel.
  virtual std::optional<QString> ChooseVdFile(QWidget* parent) = 0;
  // A VD file to write, `proposed` first (the main window's save dialog), or nothing on cancel.
  virtual std::optional<std::filesystem::path> ChooseSaveVdFile(
      QWidget* parent, const std::filesystem::path& proposed) = 0;
  // A question with Yes and No buttons, and Cancel when `withCancel`. Closing the box without a
  // button answers Cancel (No when there is no Cancel).
  virtual ViewerAnswer Ask(QWidget* parent, const QString& question, bool withCancel) = 0;
  // A modal box with an information icon and an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // A modal box with an error icon and an OK button.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

std::unique_ptr<ViewerDialogs> MakeViewerDialogs();

}  // namespace orvane
