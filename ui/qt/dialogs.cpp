#include "ui/qt/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "ui/core/form_design.h"
#include "ui/qt/qt_text.h"

namespace orvane {
namespace {

using qt::FromPath;
using qt::FromView;
using qt::ToPath;

class QtDialogs final : public FormDialogs {
 public:
  QtDialogs(QWidget* owner, OverwriteQuestion overwrite) : owner_(owner), overwrite_(overwrite) {}

  std::optional<std::filesystem::path> AskSaveFile(const std::filesystem::path& proposed) override {
    QFileDialog dialog(owner_);
    dialog.setObjectName("SaveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, overwrite_ == OverwriteQuestion::kNone);
    dialog.setNameFilter(FromView(design::kSaveFilterDescription) + " (" +
                         FromView(design::kSaveFilterPattern) + ")");
    dialog.setDefaultSuffix(FromView(design::kSaveDefaultSuffix));
    dialog.selectFile(FromPath(proposed));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return ToPath(chosen.first());
  }

  std::optional<std::filesystem::path> ChooseDirectory(
      const std::filesystem::path& start) override {
    // Only an existing folder can be chosen, and nothing is created: directories only, read-only
    // (no "New Folder", no renaming or deleting). Qt's dialog still has a field for typing a
    // name; a name that is no existing folder is not accepted.
    QFileDialog dialog(owner_);
    dialog.setObjectName("DirectoryDialog");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    dialog.setDirectory(FromPath(start));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return ToPath(chosen.first());
  }

  // A plain message: its text and OK, no icon. Only the error box has one.
  void ShowMessage(const std::string& text) override { Show(QMessageBox::NoIcon, text); }
  void ShowError(const std::string& text) override { Show(QMessageBox::Critical, text); }

 private:
  void Show(QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, FromView(design::kApplicationTitle), FromView(text), QMessageBox::Ok,
                    owner_);
    box.exec();
  }

  QWidget* owner_;
  OverwriteQuestion overwrite_;
};

}  // namespace

std::unique_ptr<FormDialogs> MakeQtDialogs(QWidget* owner, OverwriteQuestion overwrite) {
  return std::make_unique<QtDialogs>(owner, overwrite);
}

}  // namespace orvane
