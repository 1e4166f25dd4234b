#pragma once
// The window's dialogs behind small interfaces, so tests can put doubles in their place: the
// save dialog, the directory chooser and the message boxes. The Make* functions give the real
// ones (Qt's file dialog and message boxes).

#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace orvane {

class SaveFileAsker {
 public:
  virtual ~SaveFileAsker() = default;
  // Asks for the output file, proposing `proposed` (a bare name or a full path). Returns the
  // chosen full path, or nothing on cancel. `parent` is the window the dialog belongs to.
  virtual std::optional<QString> AskSaveFile(QWidget* parent, const QString& proposed) = 0;
};

class DirectoryChooser {
 public:
  virtual ~DirectoryChooser() = default;
  // Lets the user choose an existing directory, starting at `start`. Returns the chosen
  // directory's path, or nothing on cancel.
  virtual std::optional<QString> ChooseDirectory(QWidget* parent, const QString& start) = 0;
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // A modal box with `text`, an information icon and an OK button; returns when it is closed.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // A modal box with `text`, an error icon and an OK button; returns when it is closed.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

// The save dialog: filter "Mulpatcher VD file (*.vd)", default suffix "vd", the toolkit's own
// title, and no question before overwriting an existing file.
std::unique_ptr<SaveFileAsker> MakeSaveDialog();
// The toolkit's chooser of existing directories.
std::unique_ptr<DirectoryChooser> MakeDirectoryChooser();
// Message boxes captioned with the application's title.
std::unique_ptr<MessagePresenter> MakeMessageBoxes();

}  // namespace orvane
