#include "ui/qt/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "ui/core/form_design.h"

namespace orvane {
namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class QtSaveDialog final : public SaveFileAsker {
 public:
  std::optional<QString> AskSaveFile(QWidget* parent, const QString& proposed) override {
    QFileDialog dialog(parent);
    dialog.setObjectName("SaveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(FromView(design::kSaveFilterDescription) + " (" +
                         FromView(design::kSaveFilterPattern) + ")");
    dialog.setDefaultSuffix(FromView(design::kSaveDefaultSuffix));
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
  }
};

class QtDirectoryChooser final : public DirectoryChooser {
 public:
  std::optional<QString> ChooseDirectory(QWidget* parent, const QString& start) override {
    const QString chosen =
        QFileDialog::getExistingDirectory(parent, QString(), start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  }
};

class QtMessageBoxes final : public MessagePresenter {
 public:
  void ShowMessage(QWidget* parent, const QString& text) override {
    QMessageBox::information(parent, FromView(design::kApplicationTitle), text, QMessageBox::Ok);
  }
  void ShowError(QWidget* parent, const QString& text) override {
    QMessageBox::critical(parent, FromView(design::kApplicationTitle), text, QMessageBox::Ok);
  }
};

}  // namespace

std::unique_ptr<SaveFileAsker> MakeSaveDialog() { return std::make_unique<QtSaveDialog>(); }
std::unique_ptr<DirectoryChooser> MakeDirectoryChooser() {
  return std::make_unique<QtDirectoryChooser>();
}
std::unique_ptr<MessagePresenter> MakeMessageBoxes() { return std::make_unique<QtMessageBoxes>(); }

}  // namespace orvane
