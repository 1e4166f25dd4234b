/*
 * Answers the viewer's questions with Qt's own modal dialogs; a call returns once the user has
 * answered. The class keeps no state, so one object can be shared by several windows, with the
 * parent passed on each call. Titles and filters come from the core's design constants.
 */
#include "ui/qt/viewer_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "ui/core/form_design.h"
#include "ui/core/viewer_design.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/qt_text.h"

namespace orvane {
namespace {

using qt::FromView;

class QtViewerDialogs final : public ViewerDialogs {
 public:
  std::optional<QString> ChooseExportFolder(QWidget* parent) override {
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, FromView(viewer::design::kExportFolderTitle), QString(), QFileDialog::ShowDirsOnly);
    // Qt reports a cancelled chooser as an empty string, which becomes an empty optional here.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  }

  std::optional<QString> ChooseVdFile(QWidget* parent) override {
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                        FromView(viewer::design::kOpenVdFilter));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
  }

  std::optional<std::filesystem::path> ChooseSaveVdFile(
      QWidget* parent, const std::filesystem::path& proposed) override {
    return MakeQtDialogs(parent, OverwriteQuestion::kAsk)->AskSaveFile(proposed);
  }

  ViewerAnswer Ask(QWidget* parent, const QString& question, bool withCancel) override {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    // The default button is the cautious one, so pressing Enter at once gives Cancel, or No where
    // there is no Cancel.
    const QMessageBox::StandardButton answer =
        QMessageBox::question(parent, FromView(design::kApplicationTitle), question, buttons,
                              withCancel ? QMessageBox::Cancel : QMessageBox::No);
    if (answer == QMessageBox::Yes) return ViewerAnswer::kYes;
    // Without a Cancel button whatever is not Yes counts as No, so callers that pass false need
    // not handle kCancel.
    if (answer == QMessageBox::No || !withCancel) return ViewerAnswer::kNo;
    return ViewerAnswer::kCancel;
  }

  void ShowMessage(QWidget* parent, const QString& text) override {
    QMessageBox::information(parent, FromView(design::kApplicationTitle), text, QMessageBox::Ok);
  }

  void ShowError(QWidget* parent, const QString& text) override {
    QMessageBox::critical(parent, FromView(design::kApplicationTitle), text, QMessageBox::Ok);
  }
};

}  // namespace

std::unique_ptr<ViewerDialogs> MakeViewerDialogs() { return std::make_unique<QtViewerDialogs>(); }

}  // namespace orvane
