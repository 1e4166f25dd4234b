// The viewer window on Qt's offscreen platform, with a double in place of its dialogs: opening a
// VD file or a source folder, the controls from the design table, playing, stepping, zoom,
// export, centre editing (drag, keys, spin boxes, undo, save, the question on closing), the live
// reload, the colour reduction and "Save VD file...", the main window's items and drops, the
// program's arguments, and a screenshot for the documentation.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "conversion/anims.h"
#include "conversion/run.h"
#include "tests/support/test_support.h"
#include "ui/core/viewer_design.h"
#include "ui/core/form_design.h"
#include "ui/qt/main_window.h"
#include "ui/qt/viewer_hooks.h"
#include "ui/qt/viewer_widgets.h"
#include "ui/qt/viewer_window.h"

namespace fs = std::filesystem;
namespace vd = orvane::viewer::design;
using orvane::ViewerAnswer;
using orvane::ViewerWindow;
using orvane::testing::BitmapFromRows;
using orvane::testing::TempDir;
using orvane::testing::WriteBmp;
using orvane::testing::WriteFile;

namespace {

constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;

QString ToQString(const fs::path& path) { return QString::fromStdString(path.string()); }
QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// ---- A double for the dialogs ---------------------------------------------------------------

class FakeViewerDialogs final : public orvane::ViewerDialogs {
 public:
  std::optional<QString> exportFolder;  // the folder chooser's answer
  std::optional<QString> vdFile;        // the file dialog's answer
  std::optional<fs::path> saveVdFile;   // the save dialog's answer
  std::vector<fs::path> proposed;       // what each save dialog proposed
  std::deque<ViewerAnswer> answers;     // one per question; Cancel when none are left
  QStringList questions;
  QStringList messages;
  QStringList errors;

  std::optional<QString> ChooseExportFolder(QWidget*) override { return exportFolder; }
  std::optional<QString> ChooseVdFile(QWidget*) override { return vdFile; }
  std::optional<fs::path> ChooseSaveVdFile(QWidget*, const fs::path& file) override {
    proposed.push_back(file);
    return saveVdFile;
  }
  ViewerAnswer Ask(QWidget*, const QString& question, bool) override {
    questions << question;
    if (answers.empty()) return ViewerAnswer::kCancel;
    const ViewerAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowMessage(QWidget*, const QString& text) override { messages << text; }
  void ShowError(QWidget*, const QString& text) override { errors << text; }
};

// ---- Fixtures -------------------------------------------------------------------------------

// Action 1 (type "Low"): two frames of one red pixel in a 3 x 3 picture, centres (1, 1) and
// (2, 1); action 4: one blue frame.
void WriteFolder(const fs::path& dir) {
  WriteBmp(dir / "1_0.bmp", BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  WriteBmp(dir / "1_1.bmp", BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  WriteBmp(dir / "4_0.bmp", BitmapFromRows({"B"}, "B", {kBlue}));
  WriteFile(dir / "liste.txt", "1:0\r\nx:1\r\ny:1\r\n1:1\r\nx:2\r\ny:1\r\n");
}

// Action 4 drawn in 300 colours, one pixel each: 45 find no palette slot in a plain conversion.
void WriteManyColours(const fs::path& dir) {
  orvane::Bitmap stripe = orvane::testing::MakeBitmap(300, 1);
  for (std::uint32_t i = 0; i < 300; ++i) {
    stripe.pixels[i] = (8 * (i % 32)) | (8 * (i / 32)) << 8 | 0x080000u;
  }
  WriteBmp(dir / "4_0.bmp", stripe);
}

orvane::viewer::ViewerSource FolderSource(const fs::path& dir) {
  orvane::viewer::ViewerSource source;
  source.folder = orvane::SourceFolder::FromPath(dir);
  source.type = *orvane::AnimationTypeAt(1);
  return source;
}

// The folder converted into `file`.
void WriteVd(const fs::path& folder, const fs::path& file) {
  orvane::ByteStore index;
  orvane::ByteStore data;
  const orvane::AnimationType type = *orvane::AnimationTypeAt(1);
  orvane::LoadAnimation(orvane::SourceFolder::FromPath(folder), type, index, data, nullptr,
                        nullptr);
  orvane::SaveAnimation(file, type, index, data, nullptr);
}

// A viewer on a fixture folder (or VD file) with the dialog double.
struct Viewer {
  TempDir dir;
  std::shared_ptr<FakeViewerDialogs> dialogs = std::make_shared<FakeViewerDialogs>();
  std::unique_ptr<ViewerWindow> window;

  explicit Viewer(bool vdFile = false, bool manyColours = false) {
    WriteFolder(dir.path());
    if (manyColours) WriteManyColours(dir.path());
    orvane::viewer::ViewerSource source = FolderSource(dir.path());
    if (vdFile) {
      WriteVd(dir.path(), dir / "walk.vd");
      source = {};
      source.vdFile = dir / "walk.vd";
    }
    window = std::make_unique<ViewerWindow>(std::make_unique<orvane::viewer::ViewerModel>(source),
                                            dialogs);
  }
  const orvane::viewer::ViewerModel& model() const { return window->Model(); }
  QString title() const { return window->windowTitle(); }
};

// The picture the window paints equals what the model composes.
bool PaintsTheModelsPicture(const ViewerWindow& window) {
  const orvane::preview::RgbaPicture picture = window.Model().Compose();
  const QImage& shown = window.PictureView->Image();
  if (shown.format() != QImage::Format_RGBA8888) return false;
  if (shown.width() != static_cast<int>(picture.width) ||
      shown.height() != static_cast<int>(picture.height)) {
    return false;
  }
  for (int y = 0; y < shown.height(); ++y) {
    const auto* row = shown.constScanLine(y);
    if (!std::equal(row, row + shown.width() * 4,
                    picture.rgba.begin() + std::ptrdiff_t{y} * shown.width() * 4)) {
      return false;
    }
  }
  return true;
}

QMimeData* UrlData(const QString& path) {
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(path)});
  // File managers offer the URL as text too, which a text field would take as typed text.
  data->setText(QUrl::fromLocalFile(path).toString());
  return data;
}

// Drags `path` onto `target` and drops it; returns whether the drop was accepted.
bool DropOnto(QWidget* target, const QString& path) {
  std::unique_ptr<QMimeData> data(UrlData(path));
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// A main window (dialog doubles in place) with the viewer's hooks on it.
struct MainWindow {
  std::unique_ptr<orvane::TForm1> form;
  std::shared_ptr<FakeViewerDialogs> dialogs = std::make_shared<FakeViewerDialogs>();
  orvane::ViewerHooks* hooks = nullptr;

  MainWindow() {
    form = std::make_unique<orvane::TForm1>();
    hooks = orvane::InstallViewerHooks(*form, dialogs);
  }
  ~MainWindow() { delete hooks->LastViewer(); }
};

}  // namespace

class ViewerTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- Opening ------------------------------------------------------------------------------

  void controlsComeFromTheDesignTable() {
    Viewer viewer;
    QCOMPARE(viewer.window->objectName(), FromView(vd::kWindowName));
    QCOMPARE(viewer.window->minimumSize(), QSize(vd::kClientWidth, vd::kClientHeight));
    for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
      const QString name = FromView(control.name);
      auto* widget = viewer.window->findChild<QWidget*>(name);
      QVERIFY2(widget != nullptr, qPrintable(name));
      const vd::ViewerBounds& b = control.bounds;
      QCOMPARE(widget->geometry(), QRect(b.left, b.top, b.width, b.height));
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), FromView(control.text));
      }
    }
    // Nothing overlaps, and everything lies in the window at its smallest.
    const QRect client(0, 0, vd::kClientWidth, vd::kClientHeight);
    for (const vd::ViewerControlDesign& a : vd::kViewerControls) {
      const QRect place(a.bounds.left, a.bounds.top, a.bounds.width, a.bounds.height);
      QVERIFY2(client.contains(place), a.name.data());
      for (const vd::ViewerControlDesign& b : vd::kViewerControls) {
        if (a.id == b.id) continue;
        const QRect other(b.bounds.left, b.bounds.top, b.bounds.width, b.bounds.height);
        QVERIFY2(!place.intersects(other),
                 qPrintable(FromView(a.name) + " and " + FromView(b.name)));
      }
    }
    QCOMPARE(viewer.window->BackgroundCombo->count(),
             static_cast<int>(vd::kBackgroundItems.size()));
    QCOMPARE(viewer.window->DelaySpin->minimum(), orvane::viewer::kMinDelay);
    QCOMPARE(viewer.window->DelaySpin->maximum(), orvane::viewer::kMaxDelay);
    QCOMPARE(viewer.window->ZoomSpin->maximum(), orvane::viewer::kMaxZoom);
  }

  void aLargerWindowGivesTheRoomToThePicture() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.show();
    w.resize(vd::kClientWidth + 100, vd::kClientHeight + 50);
    const auto designed = [](vd::ViewerControlId id) {
      const vd::ViewerBounds& b = vd::ViewerDesign(id).bounds;
      return QRect(b.left, b.top, b.width, b.height);
    };
    QCOMPARE(w.Picture->geometry(),
             designed(vd::ViewerControlId::kPicture).adjusted(0, 0, 100, 50));
    QCOMPARE(w.ActionList->geometry(),
             designed(vd::ViewerControlId::kActionList).adjusted(0, 0, 0, 50));
    QCOMPARE(w.Palette->geometry(),
             designed(vd::ViewerControlId::kPalette).translated(0, 50).adjusted(0, 0, 100, 0));
    QCOMPARE(w.SaveCentersButton->geometry(),
             designed(vd::ViewerControlId::kSaveCentersButton).translated(0, 50));
    QCOMPARE(w.ExportButton->geometry(), designed(vd::ViewerControlId::kExportButton));
  }

  void aVdFileOpensWithoutCentreEditing() {
    Viewer viewer(/*vdFile=*/true);
    viewer.window->show();
    QCOMPARE(viewer.title(), QString("Orvane viewer - walk.vd"));
    QCOMPARE(viewer.window->ActionList->count(), 2);
    QCOMPARE(viewer.window->ActionList->item(0)->text(),
             QString::fromStdString(viewer.model().Actions()[0].text));
    QCOMPARE(viewer.window->ActionList->currentRow(), 0);
    QCOMPARE(viewer.window->FrameLabel->text(), QString::fromStdString(viewer.model().FrameText()));
    for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
      auto* widget = viewer.window->findChild<QWidget*>(FromView(control.name));
      QCOMPARE(widget->isVisible(), !control.sourceFolderOnly);
    }
    QVERIFY(PaintsTheModelsPicture(*viewer.window));
    QVERIFY(!viewer.window->ReloadTimer->isActive());
  }

  void aSourceFolderShowsTheCentreControls() {
    Viewer viewer;
    viewer.window->show();
    QVERIFY(viewer.title().endsWith("(Low)"));
    for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
      QVERIFY(viewer.window->findChild<QWidget*>(FromView(control.name))->isVisible());
    }
    QCOMPARE(viewer.window->CenterXSpin->value(), 1);
    QCOMPARE(viewer.window->CenterYSpin->value(), 1);
    QVERIFY(viewer.window->ReloadTimer->isActive());
    QCOMPARE(viewer.window->ReloadTimer->interval(), vd::kReloadPollMilliseconds);
  }

  void anUnreadableSourceShowsTheErrorNamingTheFile() {
    const TempDir dir;
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    orvane::viewer::ViewerSource source;
    source.vdFile = dir / "missing.vd";
    QVERIFY(ViewerWindow::Open(source, dialogs) == nullptr);
    QCOMPARE(dialogs->errors.size(), 1);
    QVERIFY2(dialogs->errors[0].contains(ToQString(dir / "missing.vd")),
             qPrintable(dialogs->errors[0]));
  }

  // ---- Showing the animation -----------------------------------------------------------------

  void selectingStepsZoomAndBackground() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.ActionList->setCurrentRow(1);
    QCOMPARE(viewer.model().SelectedRow(), 1);
    QCOMPARE(w.FrameLabel->text(), QString::fromStdString(viewer.model().FrameText()));
    QVERIFY(PaintsTheModelsPicture(w));
    QCOMPARE(w.Palette->Colours().size(), viewer.model().PaletteStrip().size());
    QCOMPARE(w.Palette->Colours().front(), QColor(0, 0, 255));

    w.ActionList->setCurrentRow(0);
    w.ForwardButton->click();
    QCOMPARE(viewer.model().FrameIndex(), 1u);
    QCOMPARE(w.CenterXSpin->value(), 2);
    w.BackButton->click();
    QCOMPARE(viewer.model().FrameIndex(), 0u);
    QCOMPARE(w.FrameLabel->text(), QString::fromStdString(viewer.model().FrameText()));

    const QSize before = w.PictureView->Image().size();
    w.ZoomSpin->setValue(8);
    QCOMPARE(viewer.model().Zoom(), 8);
    QCOMPARE(w.PictureView->Image().size(), before * 2);
    QCOMPARE(w.PictureView->size(), before * 2);
    w.BackgroundCombo->setCurrentIndex(3);
    QCOMPARE(viewer.model().BackgroundKind(), orvane::viewer::Background::kMagenta);
    w.MarkerCheck->setChecked(false);
    QVERIFY(!viewer.model().CenterMarker());
    w.OnionCheck->setChecked(true);
    QVERIFY(viewer.model().OnionSkin());
    QVERIFY(PaintsTheModelsPicture(w));
  }

  void playsAtTheDelayAndPauses() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.DelaySpin->setValue(20);
    QCOMPARE(viewer.model().Delay(), 20);
    w.PlayButton->click();
    QVERIFY(viewer.model().Playing());
    QCOMPARE(w.PlayButton->text(), FromView(vd::kPauseText));
    QVERIFY(w.PlayTimer->isActive());
    QCOMPARE(w.PlayTimer->interval(), 20);
    // Waits only: under the sanitizers on a busy machine a tick has taken almost 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(viewer.model().FrameIndex(), 1u, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(viewer.model().FrameIndex(), 0u, 60000);
    QCOMPARE(w.FrameLabel->text(), QString::fromStdString(viewer.model().FrameText()));
    w.DelaySpin->setValue(300);
    QCOMPARE(w.PlayTimer->interval(), 300);

    w.PlayButton->click();
    QVERIFY(!viewer.model().Playing());
    QCOMPARE(w.PlayButton->text(), FromView(vd::kPlayText));
    QVERIFY(!w.PlayTimer->isActive());

    // An action of one frame does not play.
    w.ActionList->setCurrentRow(1);
    QVERIFY(!w.PlayButton->isEnabled());
  }

  void exportWritesTheFilesOrShowsTheFailure() {
    Viewer viewer;
    viewer.window->ExportButton->click();  // cancelled: nothing happens
    QVERIFY(viewer.dialogs->errors.isEmpty());

    viewer.dialogs->exportFolder = ToQString(viewer.dir / "out");
    viewer.window->ExportButton->click();
    QVERIFY(viewer.dialogs->errors.isEmpty());
    QCOMPARE(orvane::testing::ListFolder(viewer.dir / "out"),
             (std::vector<std::string>{"action-1.gif", "action-1.png"}));

    WriteFile(viewer.dir / "blocked", "a file, not a folder");
    viewer.dialogs->exportFolder = ToQString(viewer.dir / "blocked");
    viewer.window->ExportButton->click();
    QCOMPARE(viewer.dialogs->errors.size(), 1);
    QVERIFY2(viewer.dialogs->errors[0].contains(ToQString(viewer.dir / "blocked")),
             qPrintable(viewer.dialogs->errors[0]));
  }

  // ---- Colour reduction and the VD file -------------------------------------------------------

  void reduceColoursConvertsAgainKeepingThePlace() {
    Viewer viewer(/*vdFile=*/false, /*manyColours=*/true);
    ViewerWindow& w = *viewer.window;
    QVERIFY(!w.ReduceCheck->isChecked());
    QCOMPARE(w.ActionList->item(1)->text(),
             QString("Action 4: 1 frame, 255 colours, 45 lost pixels"));
    w.ActionList->setCurrentRow(1);
    w.ZoomSpin->setValue(3);
    w.CenterXSpin->setValue(7);

    w.ReduceCheck->click();
    QVERIFY(viewer.model().ReduceColours());
    QCOMPARE(w.ActionList->count(), 2);
    QCOMPARE(w.ActionList->item(1)->text(), QString("Action 4: 1 frame, 300 -> 255 colours"));
    QCOMPARE(w.ActionList->currentRow(), 1);
    QCOMPARE(w.ZoomSpin->value(), 3);
    QCOMPARE(w.CenterXSpin->value(), 7);
    QVERIFY(viewer.title().endsWith(" *"));
    QVERIFY(PaintsTheModelsPicture(w));

    w.ReduceCheck->click();
    QVERIFY(!viewer.model().ReduceColours());
    QVERIFY(w.ActionList->item(1)->text().endsWith("45 lost pixels"));
    QCOMPARE(w.ActionList->currentRow(), 1);
  }

  void saveVdFileWritesTheConvertedFileOrShowsTheFailure() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    QVERIFY(w.SaveVdButton->isEnabled());
    w.SaveVdButton->click();  // cancelled: nothing written
    QCOMPARE(viewer.dialogs->proposed, std::vector<fs::path>{viewer.model().ProposedVdFile()});
    QVERIFY(viewer.dialogs->questions.isEmpty());

    viewer.dialogs->saveVdFile = viewer.dir / "out.vd";
    w.SaveVdButton->click();
    QVERIFY(viewer.dialogs->errors.isEmpty());
    WriteVd(viewer.dir.path(), viewer.dir / "convert.vd");
    QCOMPARE(orvane::testing::ReadFileBytes(viewer.dir / "out.vd"),
             orvane::testing::ReadFileBytes(viewer.dir / "convert.vd"));

    viewer.dialogs->saveVdFile = viewer.dir / "liste.txt";
    w.SaveVdButton->click();
    QCOMPARE(viewer.dialogs->errors.size(), 1);
    QVERIFY2(viewer.dialogs->errors[0].contains(ToQString(viewer.dir / "liste.txt")),
             qPrintable(viewer.dialogs->errors[0]));
  }

  void saveVdFileWithUnsavedCentresAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("centresSaved");
    QTest::newRow("Yes saves the centres, then writes") << int(ViewerAnswer::kYes) << true << true;
    QTest::newRow("No writes liste.txt's centres") << int(ViewerAnswer::kNo) << true << false;
    QTest::newRow("Cancel does nothing") << int(ViewerAnswer::kCancel) << false << false;
  }
  void saveVdFileWithUnsavedCentresAsks() {
    QFETCH(int, answer);
    QFETCH(bool, written);
    QFETCH(bool, centresSaved);
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.CenterXSpin->setValue(9);
    viewer.dialogs->answers.push_back(static_cast<ViewerAnswer>(answer));
    viewer.dialogs->saveVdFile = viewer.dir / "out.vd";
    w.SaveVdButton->click();
    QCOMPARE(viewer.dialogs->questions, QStringList{FromView(vd::kUnsavedSaveVdQuestion)});
    QCOMPARE(viewer.dialogs->proposed.size(), std::size_t{written});
    QCOMPARE(fs::exists(viewer.dir / "out.vd"), written);
    const auto list = orvane::testing::ReadFileBytes(viewer.dir / "liste.txt");
    QCOMPARE(std::string(list.begin(), list.end()).find("x:9") != std::string::npos, centresSaved);
    QCOMPARE(viewer.title().endsWith(" *"), !centresSaved);
    QCOMPARE(w.CenterXSpin->value(), 9);
    if (written) {
      WriteVd(viewer.dir.path(), viewer.dir / "convert.vd");  // liste.txt as it stands
      QCOMPARE(orvane::testing::ReadFileBytes(viewer.dir / "out.vd"),
               orvane::testing::ReadFileBytes(viewer.dir / "convert.vd"));
    }
  }

  // ---- Centres ------------------------------------------------------------------------------

  void dragMovesTheCentreByWholeFramePixels() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(viewer.model().Zoom(), 4);
    const QPoint start(10, 10);
    QTest::mousePress(w.PictureView, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(w.PictureView, start + QPoint(9, 0));  // 2 pixels, 1 left over
    QCOMPARE(viewer.model().CurrentCenter().x, 3);
    QTest::mouseMove(w.PictureView, start + QPoint(12, -5));  // 3 pixels right, 1 up
    QTest::mouseRelease(w.PictureView, Qt::LeftButton, Qt::NoModifier, start + QPoint(12, -5));
    QCOMPARE(viewer.model().CurrentCenter().x, 4);
    QCOMPARE(viewer.model().CurrentCenter().y, 0);
    QCOMPARE(w.CenterXSpin->value(), 4);
    QCOMPARE(w.CenterYSpin->value(), 0);
    QVERIFY(viewer.title().endsWith(" *"));
    QVERIFY(w.UndoButton->isEnabled());
    QVERIFY(PaintsTheModelsPicture(w));
  }

  void arrowKeysSpinBoxesUndoRedoAndSave() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.PictureView->setFocus();
    QTest::keyClick(w.PictureView, Qt::Key_Right);
    QTest::keyClick(w.PictureView, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(viewer.model().CurrentCenter().x, 1 + vd::kArrowStep);
    QCOMPARE(viewer.model().CurrentCenter().y, 1 + vd::kShiftArrowStep);
    QVERIFY(viewer.title().endsWith(" *"));

    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(viewer.model().CurrentCenter().y, 1);
    w.UndoButton->click();
    QCOMPARE(viewer.model().CurrentCenter().x, 1);
    QVERIFY(!viewer.title().endsWith(" *"));
    QVERIFY(!w.UndoButton->isEnabled());
    QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(viewer.model().CurrentCenter().x, 2);
    w.RedoButton->click();
    QCOMPARE(viewer.model().CurrentCenter().y, 11);

    w.CenterXSpin->setValue(5);
    w.CenterYSpin->setValue(6);
    QCOMPARE(viewer.model().CurrentCenter().x, 5);
    QCOMPARE(viewer.model().CurrentCenter().y, 6);
    w.SameCenterButton->click();
    w.ForwardButton->click();
    QCOMPARE(w.CenterXSpin->value(), 5);

    QVERIFY(w.SaveCentersButton->isEnabled());
    w.SaveCentersButton->click();
    QVERIFY(viewer.dialogs->errors.isEmpty());
    QVERIFY(!viewer.title().endsWith(" *"));
    QVERIFY(!w.SaveCentersButton->isEnabled());
    const auto saved = orvane::testing::ReadFileBytes(viewer.dir / "liste.txt");
    QCOMPARE(std::string(saved.begin(), saved.end()),
             std::string("1:0\r\nx:5\r\ny:6\r\n1:1\r\nx:5\r\ny:6\r\n"));
  }

  void closingWithUnsavedCentresAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Yes saves and closes") << int(ViewerAnswer::kYes) << true << true;
    QTest::newRow("No closes") << int(ViewerAnswer::kNo) << true << false;
    QTest::newRow("Cancel stays") << int(ViewerAnswer::kCancel) << false << false;
  }
  void closingWithUnsavedCentresAsks() {
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    Viewer viewer;
    viewer.window->show();
    QVERIFY(viewer.window->close());  // nothing unsaved: no question
    QVERIFY(viewer.dialogs->questions.isEmpty());

    viewer.window->show();
    viewer.window->CenterXSpin->setValue(9);
    viewer.dialogs->answers.push_back(static_cast<ViewerAnswer>(answer));
    QCOMPARE(viewer.window->close(), closed);
    QCOMPARE(viewer.dialogs->questions, QStringList{FromView(vd::kUnsavedQuestion)});
    const auto list = orvane::testing::ReadFileBytes(viewer.dir / "liste.txt");
    QCOMPARE(std::string(list.begin(), list.end()).find("x:9") != std::string::npos, saved);
  }

  void aFailedSaveKeepsTheWindowOpen() {
    Viewer viewer;
    viewer.window->show();
    viewer.window->CenterXSpin->setValue(9);
    fs::remove(viewer.dir / "liste.txt");
    fs::create_directory(viewer.dir / "liste.txt");  // cannot be written as a file
    viewer.dialogs->answers.push_back(ViewerAnswer::kYes);
    QVERIFY(!viewer.window->close());
    QCOMPARE(viewer.dialogs->errors.size(), 1);
    QVERIFY2(viewer.dialogs->errors[0].contains("liste.txt"),
             qPrintable(viewer.dialogs->errors[0]));
    QVERIFY(viewer.title().endsWith(" *"));
  }

  // ---- Live reload ----------------------------------------------------------------------------

  void aChangedFolderIsLoadedAgain() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.ZoomSpin->setValue(3);
    w.ForwardButton->click();
    WriteBmp(viewer.dir / "1_2.bmp", BitmapFromRows({"R"}, "R", {kRed}));
    // The window's own timer notices within a second or so.
    QTRY_COMPARE_WITH_TIMEOUT(viewer.model().FrameCount(), std::size_t{3}, 60000);
    QCOMPARE(w.ActionList->item(0)->text(),
             QString::fromStdString(viewer.model().Actions()[0].text));
    QVERIFY(w.ActionList->item(0)->text().contains("3 frames"));
    QCOMPARE(viewer.model().FrameIndex(), 1u);
    QCOMPARE(w.ZoomSpin->value(), 3);
    QVERIFY(viewer.dialogs->questions.isEmpty());

    WriteFile(viewer.dir / "1_2.bmp", "not a picture");
    w.CheckSource();
    QVERIFY2(w.ErrorLabel->text().contains("1_2.bmp"), qPrintable(w.ErrorLabel->text()));
    QVERIFY2(viewer.dialogs->errors.isEmpty(), "a load failure is no dialog");
    WriteBmp(viewer.dir / "1_2.bmp", BitmapFromRows({"RR"}, "R", {kRed}));
    w.CheckSource();
    QCOMPARE(w.ErrorLabel->text(), QString());
  }

  void unsavedCentresAreKeptUnlessTheReloadIsConfirmed() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.ReloadTimer->stop();  // the test looks for itself
    w.CenterXSpin->setValue(7);
    WriteBmp(viewer.dir / "1_2.bmp", BitmapFromRows({"R"}, "R", {kRed}));
    viewer.dialogs->answers.push_back(ViewerAnswer::kNo);
    w.CheckSource();
    QCOMPARE(viewer.dialogs->questions, QStringList{FromView(vd::kUnsavedReloadQuestion)});
    QCOMPARE(viewer.model().FrameCount(), 2u);
    QCOMPARE(viewer.model().CurrentCenter().x, 7);
    w.CheckSource();  // no second question for the same edits
    QCOMPARE(viewer.dialogs->questions.size(), 1);

    w.UndoButton->click();  // nothing unsaved: the change loads without a question
    w.CheckSource();
    QCOMPARE(viewer.model().FrameCount(), 3u);
    QCOMPARE(viewer.dialogs->questions.size(), 1);

    w.CenterXSpin->setValue(8);
    WriteBmp(viewer.dir / "1_3.bmp", BitmapFromRows({"R"}, "R", {kRed}));
    viewer.dialogs->answers.push_back(ViewerAnswer::kYes);
    w.CheckSource();
    QCOMPARE(viewer.dialogs->questions.size(), 2);
    QCOMPARE(viewer.model().FrameCount(), 4u);
    QVERIFY(!viewer.model().Unsaved());
  }

  // ---- The main window ----------------------------------------------------------------------

  void mainWindowHasTheTwoItemsInItsContextMenu() {
    MainWindow main;
    QCOMPARE(main.form->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList texts;
    for (QAction* action : main.form->actions()) texts << action->text();
    QCOMPARE(texts, (QStringList{FromView(vd::kPreviewFolderItem), FromView(vd::kOpenVdItem)}));
    // Installing again (as the tests do) replaces the items rather than adding more.
    QCOMPARE(main.form->findChildren<orvane::ViewerHooks*>().size(), 1);
    // The window's own controls are as they were.
    QCOMPARE(main.form->size(), QSize(408, 108));
    QCOMPARE(main.form->windowTitle(), FromView(orvane::design::kCaption));
  }

  void rightClickOnTheWindowShowsTheItems_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("label") << "PathEditLabel";
    QTest::newRow("button") << "Button1";
    QTest::newRow("progress bar") << "ProgressBar";
    QTest::newRow("check box") << "CheckBox1";
  }
  void rightClickOnTheWindowShowsTheItems() {
    QFETCH(QString, control);
    MainWindow main;
    main.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.form.get()));
    auto* target = main.form->findChild<QWidget*>(control);
    QVERIFY(target != nullptr);
    QStringList shown;
    QTimer::singleShot(0, [&shown] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) shown << action->text();
        menu->close();
      }
    });
    const QPoint at(2, 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &click);
    QCOMPARE(shown, (QStringList{FromView(vd::kPreviewFolderItem), FromView(vd::kOpenVdItem)}));
  }

  void previewFolderItemOpensTheFolderAsTheSelectedType() {
    MainWindow main;
    const TempDir dir;
    WriteFolder(dir.path());
    main.form->PathEdit->setText(ToQString(dir.path()));
    main.hooks->PreviewFolderAction->trigger();
    QCOMPARE(main.dialogs->messages, QStringList{QString(orvane::kMessageNoType)});
    QVERIFY(main.hooks->LastViewer() == nullptr);

    main.form->ComboBox->setEditText("Low");
    main.hooks->PreviewFolderAction->trigger();
    QVERIFY(main.hooks->LastViewer() != nullptr);
    QCOMPARE(main.hooks->LastViewer()->windowTitle(),
             "Orvane viewer - " + ToQString(dir.path()) + " (Low)");
    QVERIFY(main.hooks->LastViewer()->isVisible());
    QCOMPARE(main.form->PathEdit->text(), ToQString(dir.path()));  // the main window is as it was
    QVERIFY(main.dialogs->errors.isEmpty());
  }

  void openVdItemOpensTheChosenFile() {
    MainWindow main;
    const TempDir dir;
    WriteFolder(dir.path());
    WriteVd(dir.path(), dir / "walk.vd");
    main.hooks->OpenVdAction->trigger();  // cancelled
    QVERIFY(main.hooks->LastViewer() == nullptr);

    main.dialogs->vdFile = ToQString(dir / "walk.vd");
    main.hooks->OpenVdAction->trigger();
    QVERIFY(main.hooks->LastViewer() != nullptr);
    QCOMPARE(main.hooks->LastViewer()->windowTitle(), QString("Orvane viewer - walk.vd"));

    WriteFile(dir / "broken.vd", "not a VD file");
    main.dialogs->vdFile = ToQString(dir / "broken.vd");
    main.hooks->OpenVdAction->trigger();
    QCOMPARE(main.dialogs->errors.size(), 1);
    QVERIFY2(main.dialogs->errors[0].contains(ToQString(dir / "broken.vd")),
             qPrintable(main.dialogs->errors[0]));
  }

  void dropsOpenVdFilesAndFillTheFolder() {
    MainWindow main;
    const TempDir dir;
    WriteFolder(dir.path());
    WriteVd(dir.path(), dir / "walk.vd");
    QVERIFY(main.form->acceptDrops());

    QVERIFY(!DropOnto(main.form.get(), ToQString(dir / "1_0.bmp")));
    QVERIFY(main.hooks->LastViewer() == nullptr);

    QVERIFY(DropOnto(main.form.get(), ToQString(dir.path())));
    QCOMPARE(main.form->PathEdit->text(), ToQString(dir.path()));

    main.form->PathEdit->clear();
    QVERIFY(DropOnto(main.form->PathEdit, ToQString(dir.path())));
    QCOMPARE(main.form->PathEdit->text(), ToQString(dir.path()));

    QVERIFY(DropOnto(main.form.get(), ToQString(dir / "walk.vd")));
    QVERIFY(main.hooks->LastViewer() != nullptr);
    QCOMPARE(main.hooks->LastViewer()->windowTitle(), QString("Orvane viewer - walk.vd"));
    QCOMPARE(main.form->PathEdit->text(), ToQString(dir.path()));
  }

  // ---- The program's arguments ----------------------------------------------------------------

  void argumentsThatCannotBeFollowedShowTheError() {
    const TempDir dir;
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    QCOMPARE(orvane::RunViewerFromArguments({"orvane-gui"}, dialogs), std::optional<int>());
    QCOMPARE(orvane::RunViewerFromArguments({"orvane-gui", "--preview", "x"}, dialogs),
             std::optional<int>(2));
    QCOMPARE(dialogs->errors.size(), 1);
    QVERIFY(dialogs->errors[0].contains("--type"));
    QCOMPARE(orvane::RunViewerFromArguments({"orvane-gui", ToQString(dir / "gone.vd")}, dialogs),
             std::optional<int>(1));
    QCOMPARE(dialogs->errors.size(), 2);
    QVERIFY(dialogs->errors[1].contains(ToQString(dir / "gone.vd")));
  }

  // ---- Screenshot ---------------------------------------------------------------------------

  void screenshotOfTheWalker() {
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    orvane::viewer::ViewerSource source;
    source.folder = orvane::SourceFolder::FromPath(ORVANE_EXAMPLES_DIR "/walker");
    source.type = *orvane::AnimationTypeAt(1);
    ViewerWindow window(std::make_unique<orvane::viewer::ViewerModel>(source), dialogs);
    window.OnionCheck->setChecked(true);
    window.ZoomSpin->setValue(6);
    window.ForwardButton->click();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPixmap shot = window.grab();
    QCOMPARE(shot.deviceIndependentSize().toSize(), QSize(vd::kClientWidth, vd::kClientHeight));
    QVERIFY(shot.save(ORVANE_VIEWER_SCREENSHOT_PATH, "PNG"));
  }
};

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ViewerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "viewer_test.moc"
