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
  explicit QtDialogs(QWidget* owner) : owner_(owner) {}

  std::optional<std::filesystem::path> AskSaveFile(
      const std::filesystem::path& proposed) override {
    QFileDialog dialog(owner_);
    dialog.setObjectName("SaveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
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
    const QString chosen = QFileDialog::getExistingDirectory(owner_, QString(), FromPath(start),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return std::nullopt;
    return ToPath(chosen);
  }

  void ShowMessage(const std::string& text) override {
    QMessageBox::information(owner_, FromView(design::kApplicationTitle), FromView(text),
                             QMessageBox::Ok);
  }

  void ShowError(const std::string& text) override {
    QMessageBox::critical(owner_, FromView(design::kApplicationTitle), FromView(text),
                          QMessageBox::Ok);
  }

 private:
  QWidget* owner_;
};

}  // namespace

std::unique_ptr<FormDialogs> MakeQtDialogs(QWidget* owner) {
  return std::make_unique<QtDialogs>(owner);
}

}  // namespace orvane
