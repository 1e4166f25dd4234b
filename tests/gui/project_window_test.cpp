// The project window on Qt: its controls from the design table, the states it lists, "Build"
// running while the window stays responsive, and "Open in preview".

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "tests/support/test_support.h"
#include "ui/core/project_design.h"
#include "ui/qt/project_window.h"
#include "ui/qt/viewer_window.h"

namespace fs = std::filesystem;
using orvane::ViewerAnswer;

namespace {

// Each chooser answers as a cancelled dialog and Ask answers Cancel, so no modal box can stop the
// test. Messages and errors are collected instead, and a test reads the lists to learn what the
// window would have shown.
class FakeViewerDialogs final : public orvane::ViewerDialogs {
 public:
  QStringList messages;
  QStringList errors;

  std::optional<QString> ChooseExportFolder(QWidget*) override { return std::nullopt; }
  std::optional<QString> ChooseVdFile(QWidget*) override { return std::nullopt; }
  std::optional<fs::path> ChooseSaveVdFile(QWidget*, const fs::path&) override {
    return std::nullopt;
  }
  ViewerAnswer Ask(QWidget*, const QString&, bool) override { return ViewerAnswer::kCancel; }
  void ShowMessage(QWidget*, const QString& text) override { messages << text; }
  void ShowError(QWidget*, const QString& text) override { errors << text; }
};

// The frame file and the list belong together: "0_0.bmp" is frame 0 of action 0, and the group
// "0:0" gives that frame the centre (1, 1). The folder has to exist before the two writes.
void MakeSource(const fs::path& folder) {
  fs::create_directories(folder);
  orvane::testing::WriteBmp(folder / "0_0.bmp",
                            orvane::testing::BitmapFromRows({"a."}, "a", {0x0000FF}));
  orvane::testing::WriteFile(folder / "liste.txt", "0:0\nx:1\ny:1\n");
}

constexpr int kBound = 60000;  // milliseconds, for a very slow machine; the build ends the wait

}  // namespace

class ProjectWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void ControlsFollowTheDesignTable() {
    const orvane::testing::TempDir dir;
    WriteProject(dir);
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    // A QPointer goes null if the window is destroyed, so a null check after Open stays meaningful
    // and no stale pointer is left once the window closes.
    QPointer<orvane::ProjectWindow> window =
        orvane::ProjectWindow::Open(dir / "orvane.toml", dialogs);
    QVERIFY(window);
    for (const auto& control : orvane::ui::project_design::kProjectControls) {
      // The lookup goes by object name. The table's name is handed over with its length, so the
      // conversion does not depend on a terminating zero.
      auto* widget =
          window->findChild<QWidget*>(QString::fromUtf8(control.name.data(), control.name.size()));
      QVERIFY2(widget != nullptr, control.name.data());
      QCOMPARE(widget->geometry(), QRect(control.bounds.left, control.bounds.top,
                                         control.bounds.width, control.bounds.height));
    }
    window->close();
  }

  void BuildTurnsTheListUpToDateAndPreviewOpensTheOutput() {
    const orvane::testing::TempDir dir;
    WriteProject(dir);
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    QPointer<orvane::ProjectWindow> window =
        orvane::ProjectWindow::Open(dir / "orvane.toml", dialogs);
    QVERIFY(window);
    QCOMPARE(window->AnimationList->count(), 2);
    QCOMPARE(window->AnimationList->item(0)->text(),
             QString("walker: needs building (missing output)"));

    // With no output on disk yet, a click on the preview button must end in a message and not in a
    // viewer.
    window->AnimationList->setCurrentRow(0);
    window->PreviewButton->click();
    QCOMPARE(dialogs->messages.size(), 1);  // not built yet

    window->BuildButton->click();
    // The button is already disabled when click() returns, before the event loop has run again;
    // that is what keeps a second build from starting.
    QVERIFY(!window->BuildButton->isEnabled());
    // Two waits, because the end of the build in the model and the window's handling of it are
    // separate moments. The list and the labels are read after the button is enabled again.
    QTRY_VERIFY_WITH_TIMEOUT(!window->Model().Building(), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(window->BuildButton->isEnabled(), kBound);
    QCOMPARE(window->AnimationList->item(0)->text(), QString("walker: up to date"));
    // One failing animation does not stop the other: "walker" is up to date, "broken" carries its
    // reason, and the progress bar still reaches 2 because a failure counts as done.
    QVERIFY(window->AnimationList->item(1)->text().startsWith("broken: failed: "));
    QCOMPARE(window->StatusLabel->text(), QString("1 up to date, 0 to build, 1 failed"));
    QCOMPARE(window->BuildProgress->value(), 2);

    // Counted just before the click, so that the one extra top-level widget can only come from the
    // preview.
    const int before = QApplication::topLevelWidgets().size();
    window->AnimationList->setCurrentRow(0);
    window->PreviewButton->click();
    QCOMPARE(QApplication::topLevelWidgets().size(), before + 1);
    QVERIFY(dialogs->errors.isEmpty());
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
  }

  void AProjectThatCannotBeUsedGoesToTheErrorBox() {
    const orvane::testing::TempDir dir;
    // The key "sourc" is unknown, so the project is refused whole: Open returns null and the one
    // error names the key.
    orvane::testing::WriteFile(dir / "orvane.toml", "[[animation]]\nsourc = 1\n");
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    QVERIFY(orvane::ProjectWindow::Open(dir / "orvane.toml", dialogs) == nullptr);
    QCOMPARE(dialogs->errors.size(), 1);
    QVERIFY(dialogs->errors[0].contains("sourc"));
  }

 private:
  // "broken" is first made as a complete source and then has its picture overwritten with text.
  // Its files are therefore all present when the project is opened, and the fault shows up when it
  // is built.
  static void WriteProject(const orvane::testing::TempDir& dir) {
    MakeSource(dir / "walker");
    MakeSource(dir / "broken");
    orvane::testing::WriteFile(dir / "broken/0_0.bmp", "not a picture");
    orvane::testing::WriteFile(dir / "orvane.toml",
                               "[defaults]\ntype = \"low\"\n"
                               "[[animation]]\nsource = \"walker\"\noutput = \"out/walker.vd\"\n"
                               "[[animation]]\nsource = \"broken\"\noutput = \"out/broken.vd\"\n");
  }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ProjectWindowTest)
#include "project_window_test.moc"
