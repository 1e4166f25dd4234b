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
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <QWheelEvent>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "conversion/anims.h"
#include "conversion/run.h"
#include "tests/support/aseprite_writer.h"
#include "tests/support/test_support.h"
#include "ui/core/viewer_design.h"
#include "ui/core/form_design.h"
#include "ui/qt/main_window.h"
#include "ui/qt/project_window.h"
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

// Colours keep red in the low byte and blue in the third: 0xFF0000 is the blue that the palette
// test reads back as QColor(0, 0, 255).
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

  // An empty optional plays the cancelled chooser. A path that a test has set stays the answer for
  // later calls until the test changes it.
  std::optional<QString> ChooseExportFolder(QWidget*) override { return exportFolder; }
  std::optional<QString> ChooseVdFile(QWidget*) override { return vdFile; }
  // The proposal is recorded before the answer is given, so a cancelled dialog counts too. Tests
  // use the length of `proposed` to tell whether the save dialog was reached at all.
  std::optional<fs::path> ChooseSaveVdFile(QWidget*, const fs::path& file) override {
    proposed.push_back(file);
    return saveVdFile;
  }
  // Answers are used up from the front, one per question, and the question is noted first. A
  // question no test has prepared for gets Cancel, which leaves edits and window as they are, and
  // it still shows up in `questions`.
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
  // The single red pixel sits in column 1, row 1. Frame 0 has its centre on that pixel, frame 1
  // one pixel to the right of it, so stepping between them changes the X spin box from 1 to 2.
  WriteBmp(dir / "1_0.bmp", BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  WriteBmp(dir / "1_1.bmp", BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  // No group in the list below names this frame. The problem list test counts on exactly this one
  // entry, so adding a group "4:0" here would break it.
  WriteBmp(dir / "4_0.bmp", BitmapFromRows({"B"}, "B", {kBlue}));
  // The line ends are CR LF, and the save test compares the written list with CR LF text byte for
  // byte.
  WriteFile(dir / "liste.txt", "1:0\r\nx:1\r\ny:1\r\n1:1\r\nx:2\r\ny:1\r\n");
}

// Action 4 drawn in 300 colours, one pixel each: 45 find no palette slot in a plain conversion.
void WriteManyColors(const fs::path& dir) {
  orvane::Bitmap stripe = orvane::testing::MakeBitmap(300, 1);
  // Red runs through 32 steps of 8 and green rises by 8 after each run, so the 300 values are
  // distinct: i = 33 gives 0x080808 and i = 299 gives 0x084858. The steps leave the low three bits
  // of each channel zero, so five bits per channel still tell the colours apart. The fixed 0x08 in
  // blue keeps i = 0 from being black.
  for (std::uint32_t i = 0; i < 300; ++i) {
    stripe.pixels[i] = (8 * (i % 32)) | (8 * (i / 32)) << 8 | 0x080000u;
  }
  // Replaces the one-pixel 4_0.bmp that WriteFolder wrote, so it has to run after WriteFolder.
  WriteBmp(dir / "4_0.bmp", stripe);
}

// Type index 1 is the one the window titles show as "(Low)". WriteVd uses the same index, which is
// what makes a file saved by the viewer comparable with the one WriteVd writes.
orvane::viewer::ViewerSource FolderSource(const fs::path& dir) {
  orvane::viewer::ViewerSource source;
  source.folder = orvane::SourceFolder::FromPath(dir);
  source.type = *orvane::AnimationTypeAt(1);
  return source;
}

// The folder converted into `file`.
void WriteVd(const fs::path& folder, const fs::path& file) {
  // LoadAnimation fills both stores from the folder and SaveAnimation then writes them out. This
  // bypasses the viewer, so tests can take the result as the reference for what "Save VD file..."
  // should produce, byte for byte.
  orvane::ByteStore index;
  orvane::ByteStore data;
  const orvane::AnimationType type = *orvane::AnimationTypeAt(1);
  orvane::LoadAnimation(orvane::SourceFolder::FromPath(folder), type, index, data, nullptr,
                        nullptr);
  orvane::SaveAnimation(file, type, index, data, nullptr);
}

// A viewer on a fixture folder (or VD file) with the dialog double.
struct Viewer {
  // Members are destroyed in reverse order, so the window goes before the folder. With the order
  // turned round, the folder would vanish under a window whose reload timer and export still use
  // it.
  TempDir dir;
  std::shared_ptr<FakeViewerDialogs> dialogs = std::make_shared<FakeViewerDialogs>();
  std::unique_ptr<ViewerWindow> window;

  // The files must be on disk before the model is built from the source at the end. With `vdFile`
  // the folder is first converted into walk.vd, and the source is then emptied so that it names
  // the VD file and no folder.
  explicit Viewer(bool vdFile = false, bool manyColors = false) {
    WriteFolder(dir.path());
    if (manyColors) WriteManyColors(dir.path());
    orvane::viewer::ViewerSource source = FolderSource(dir.path());
    if (vdFile) {
      WriteVd(dir.path(), dir / "walk.vd");
      source = {};
      source.vdFile = dir / "walk.vd";
    }
    // The window takes the model over, while the dialogs are shared: a test can still read the
    // recorded messages after the window has been destroyed.
    window = std::make_unique<ViewerWindow>(std::make_unique<orvane::viewer::ViewerModel>(source),
                                            dialogs);
  }
  const orvane::viewer::ViewerModel& model() const { return window->Model(); }
  QString title() const { return window->windowTitle(); }
};

// Action 2 of two 96 x 96 frames in shades, selected at zoom 16: an export that takes a while.
void WriteLargeAction(Viewer& viewer) {
  // Red is 8 to 248 and never 0, and the 5 * k shifts the shades so that the two frames differ:
  // pixel 0 is 0x000808 in frame 0 and 0x000830 in frame 1. Green changes from row to row, as i /
  // 96 is the row.
  for (int k = 0; k < 2; ++k) {
    orvane::Bitmap frame = orvane::testing::MakeBitmap(96, 96);
    for (std::uint32_t i = 0; i < frame.pixels.size(); ++i) {
      frame.pixels[i] = (8 * ((i + 5 * k) % 31 + 1)) | (8 * (i / 96 % 31 + 1)) << 8;
    }
    WriteBmp(viewer.dir / ("2_" + std::to_string(k) + ".bmp"), frame);
  }
  // Loads the new files at once instead of waiting for the reload timer. Action 2 then stands
  // between actions 1 and 4, which makes it row 1 in the list.
  viewer.window->ReloadClick();
  viewer.window->ActionList->setCurrentRow(1);
  // At this zoom a frame alone is 96 * 16 = 1536 pixels wide, which is what makes the export long
  // enough to be observed, cancelled or closed in midway.
  viewer.window->ZoomSpin->setValue(16);
}

// The picture the window paints equals what the model composes.
bool PaintsTheModelsPicture(const ViewerWindow& window) {
  // Model and widget are compared pixel by pixel, so a stale view after a change of zoom, frame or
  // centre is caught. Both sides must be RGBA with 8 bits per channel, hence the conversion of the
  // grabbed image.
  const orvane::preview::RgbaPicture picture = window.Model().Compose();
  // What the widget paints, as the screen gets it.
  const QImage shown =
      window.PictureView->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  // The sizes are compared first, since the loop below uses the image's width to step through the
  // model's buffer and would run past its end if the widget were larger.
  if (shown.width() != static_cast<int>(picture.width) ||
      shown.height() != static_cast<int>(picture.height)) {
    return false;
  }
  // Compared row by row because a QImage may pad its scan lines, while the model's rows follow
  // each other without a gap, width * 4 bytes apart. The offset is computed as ptrdiff_t so that a
  // large picture does not overflow an int.
  for (int y = 0; y < shown.height(); ++y) {
    const auto* row = shown.constScanLine(y);
    if (!std::equal(row, row + shown.width() * 4,
                    picture.rgba.begin() + std::ptrdiff_t{y} * shown.width() * 4)) {
      return false;
    }
  }
  return true;
}

// The caller owns the result; DropOnto puts it into a unique_ptr, because the drag and drop events
// merely point to it.
QMimeData* UrlData(const QString& path) {
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(path)});
  // File managers offer the URL as text too, which a text field would take as typed text.
  data->setText(QUrl::fromLocalFile(path).toString());
  return data;
}

// Drags `path` onto `target` and drops it; returns whether the drop was accepted.
bool DropOnto(QWidget* target, const QString& path) {
  // The data must outlive both events. As in a real drag, the drop is sent only if the target
  // accepted the enter event, so a refused file type shows up as false without a drop ever
  // arriving.
  std::unique_ptr<QMimeData> data(UrlData(path));
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers synchronously, so the accepted flag can be read from the event as soon as
  // it returns.
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// An Aseprite file of two frames of one red pixel whose slice "pivot" puts the centre at (3, 5).
void WriteSlicedAseprite(const fs::path& file) {
  using namespace orvane::testing;
  AseSprite sprite{.width = 2, .height = 2, .layers = {AseLayer{.name = "body"}}};
  AseCel cel{.layer = 0, .width = 1, .height = 1};
  cel.pixels = RgbaBytes({0xFF0000FF});
  sprite.frames = {{cel}, {cel}};
  // The pivot counts from the slice's origin: (1, 2) + (2, 3) gives the centre (3, 5). The key
  // starts at frame 0, and the sprite's second frame has no key of its own.
  orvane::AsepriteSliceKey key{.frame = 0, .origin = {1, 2}, .width = 4, .height = 4};
  key.pivot = orvane::AsepritePoint{2, 3};
  sprite.slices = {{"pivot", {key}}};
  WriteFile(file, WriteAseprite(sprite));
}

// A project file building the folder `source` beside it.
void WriteProjectFile(const fs::path& file, const std::string& source) {
  // `source` is read relative to the project file's folder, so "." means the folder the file
  // stands in. The type is given in the animation itself, as there is no [defaults].
  WriteFile(file,
            "[[animation]]\nsource = \"" + source + "\"\noutput = \"out/a.vd\"\ntype = \"low\"\n");
}

// The project windows open now (each deleted when it closes).
QList<orvane::ProjectWindow*> ProjectWindows() {
  // The windows that drops open are not handed back to the test, so they are looked for among the
  // application's top-level widgets. The result is a snapshot and goes stale when a window closes.
  QList<orvane::ProjectWindow*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* project = qobject_cast<orvane::ProjectWindow*>(widget)) windows << project;
  }
  return windows;
}

// The viewers open now.
QList<ViewerWindow*> Viewers() {
  QList<ViewerWindow*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* viewer = qobject_cast<ViewerWindow*>(widget)) windows << viewer;
  }
  return windows;
}

// Deletes directly instead of calling close(), so no question can keep a window open and the
// windows are gone on return. The lists must hold no window that has another owner, such as the
// one in a Viewer fixture, or it would be deleted twice.
void CloseAll(const QList<ViewerWindow*>& viewers, const QList<orvane::ProjectWindow*>& projects) {
  for (ViewerWindow* viewer : viewers) delete viewer;
  for (orvane::ProjectWindow* project : projects) delete project;
}

// A main window (dialog doubles in place) with the viewer's hooks on it.
struct MainWindow {
  std::unique_ptr<orvane::TForm1> form;
  std::shared_ptr<FakeViewerDialogs> dialogs = std::make_shared<FakeViewerDialogs>();
  orvane::ViewerHooks* hooks = nullptr;

  // The hooks are installed on an existing form, which keeps them as a child object; the raw
  // pointer here therefore does not own them and is valid as long as `form` is.
  MainWindow() {
    form = std::make_unique<orvane::TForm1>();
    hooks = orvane::InstallViewerHooks(*form, dialogs);
  }
  // Runs before the members are destroyed, while form and hooks still exist. Deleting null is
  // allowed, so tests that opened no viewer need no special case. A test that deletes the viewers
  // itself relies on LastViewer() being null afterwards.
  ~MainWindow() { delete hooks->LastViewer(); }
};

}  // namespace

// Qt Test runs the private slots one after another as test cases; a slot ending in _data fills the
// table for the slot of the same name and is not a case itself. Tests build their own folder,
// dialogs and window. QVERIFY and QCOMPARE return from the slot on failure, so what must be
// cleaned up belongs in destructors, and cleanup at the end of a slot is skipped after a failure.
class ViewerTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- Opening ------------------------------------------------------------------------------

  void controlsComeFromTheDesignTable() {
    Viewer viewer;
    QCOMPARE(viewer.window->objectName(), FromView(vd::kWindowName));
    // The expected minimum is cut to the available screen, because a window that insisted on the
    // design size could not fit a smaller display.
    QCOMPARE(viewer.window->minimumSize(),
             QSize(vd::kClientWidth, vd::kClientHeight)
                 .boundedTo(viewer.window->screen()->availableSize()));
    for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
      const QString name = FromView(control.name);
      auto* widget = viewer.window->findChild<QWidget*>(name);
      QVERIFY2(widget != nullptr, qPrintable(name));
      const vd::ViewerBounds& b = control.bounds;
      QCOMPARE(widget->geometry(), QRect(b.left, b.top, b.width, b.height));
      // QAbstractButton covers both push buttons and check boxes; for other controls the table's
      // text is not compared here.
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), FromView(control.text));
      }
    }
    // Nothing overlaps, and everything lies in the window at its smallest.
    const QRect client(0, 0, vd::kClientWidth, vd::kClientHeight);
    // Checks the table itself and not the widgets: each control must lie within the client area,
    // and any two with different ids must not intersect. Both orders of a pair are tried, which
    // costs little and keeps the loop simple.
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
    // The limits come from the model's constants, so the spin boxes cannot offer a value outside
    // the range the model names.
    QCOMPARE(viewer.window->DelaySpin->minimum(), orvane::viewer::kMinDelay);
    QCOMPARE(viewer.window->DelaySpin->maximum(), orvane::viewer::kMaxDelay);
    QCOMPARE(viewer.window->ZoomSpin->maximum(), orvane::viewer::kMaxZoom);
  }

  // Every label's and check box's caption fits its place in the window's font: none is cut.
  void captionsFitTheirControls() {
    Viewer viewer;
    for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
      if (control.text.empty()) continue;
      auto* widget = viewer.window->findChild<QWidget*>(FromView(control.name));
      int needed = 0;
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A label needs the width of its text alone, whereas a check box also needs room for its
        // indicator and spacing, which its size hint includes. Controls of other kinds are
        // skipped, even when the table gives them a text.
        needed = label->fontMetrics().horizontalAdvance(label->text());
      } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        needed = check->sizeHint().width();
      } else {
        continue;
      }
      QVERIFY2(needed <= control.bounds.width,
               qPrintable(FromView(control.name) + " needs " + QString::number(needed)));
    }
  }

  void aLargerWindowGivesTheRoomToThePicture() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.show();
    w.resize(vd::kClientWidth + 100, vd::kClientHeight + 50);
    // The expectation starts from the design rectangle. adjusted() with zeros in front moves the
    // right and bottom edges, which is growth; translated() moves the whole rectangle. So the
    // picture grows both ways, the action list in height, the palette moves down 50 and widens by
    // 100, the save button just moves down and Export stays put.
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

  // A screen smaller than the design (1280 x 800 at scale 2 is 640 x 400): the window fits and
  // its controls scroll, each where the design puts it on the page.
  void aSmallScreenScrollsTheControls() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    // The window's own minimum would otherwise override the resize to 640 x 400, and no scrolling
    // would be needed.
    w.setMinimumSize(0, 0);  // as on such a screen
    w.resize(640, 400);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Content->size(), QSize(640, 400));
    QVERIFY(w.Content->horizontalScrollBar()->maximum() > 0);
    QVERIFY(w.Content->verticalScrollBar()->maximum() > 0);
    const vd::ViewerBounds& save = vd::ViewerDesign(vd::ViewerControlId::kSaveCentersButton).bounds;
    // A control's geometry is relative to the page inside the scroll area, so it equals the design
    // rectangle however far the page is scrolled.
    QCOMPARE(w.SaveCentersButton->geometry(), QRect(save.left, save.top, save.width, save.height));
    w.Content->ensureWidgetVisible(w.SaveCentersButton);
    // The page's position is the negative scroll offset: scrolled down by 200 it is at y = -200.
    // Adding it turns the button's place on the page into its place in the viewport.
    QVERIFY(w.Content->viewport()->rect().contains(
        w.SaveCentersButton->geometry().translated(w.Content->widget()->pos())));
  }

  void aVdFileOpensWithoutCenterEditing() {
    Viewer viewer(/*vdFile=*/true);
    viewer.window->show();
    QCOMPARE(viewer.title(), QString("Orvane viewer - walk.vd"));
    QCOMPARE(viewer.window->ActionList->count(), 2);
    QCOMPARE(viewer.window->ActionList->item(0)->text(),
             QString::fromStdString(viewer.model().Actions()[0].text));
    QCOMPARE(viewer.window->ActionList->currentRow(), 0);
    QCOMPARE(viewer.window->FrameLabel->text(), QString::fromStdString(viewer.model().FrameText()));
    // isVisible() is also false for the children of a hidden window, so the window has to be shown
    // before this loop. Controls marked sourceFolderOnly must be hidden for a VD file, and the
    // others shown.
    for (const vd::ViewerControlDesign& control : vd::kViewerControls) {
      auto* widget = viewer.window->findChild<QWidget*>(FromView(control.name));
      QCOMPARE(widget->isVisible(), !control.sourceFolderOnly);
    }
    QVERIFY(PaintsTheModelsPicture(*viewer.window));
    // A VD file is not watched for changes: the timer that looks at a source folder must not run.
    QVERIFY(!viewer.window->ReloadTimer->isActive());
  }

  void aSourceFolderShowsTheCenterControls() {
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

  // Frame 0 of action 4 has no centre group: listed; a click shows it; saving a centre for it
  // takes it off the list.
  void aProblemClickedShowsItsFrame() {
    Viewer viewer;
    viewer.window->show();
    QListWidget* problems = viewer.window->ProblemList;
    QCOMPARE(problems->count(), 1);
    QVERIFY2(problems->item(0)->text().startsWith(
                 "Action 4, frame 0: no group in liste.txt names frame 0 of action 4"),
             qPrintable(problems->item(0)->text()));
    QCOMPARE(viewer.window->ActionList->currentRow(), 0);
    // The click goes to the viewport because that is the widget of a list that receives the mouse,
    // and visualItemRect() is given in the viewport's coordinates.
    QTest::mouseClick(problems->viewport(), Qt::LeftButton, {},
                      problems->visualItemRect(problems->item(0)).center());
    QCOMPARE(viewer.window->ActionList->currentRow(), 1);
    QCOMPARE(viewer.model().FrameIndex(), std::size_t{0});

    // Changing one coordinate is enough to give the frame a centre of its own. Saving then writes
    // a group for it, and the problem must leave the list without a reload by hand.
    viewer.window->CenterYSpin->setValue(3);
    viewer.window->SaveCentersButton->click();
    QCOMPARE(problems->count(), 0);
  }

  void anUnreadableSourceShowsTheErrorNamingTheFile() {
    const TempDir dir;
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    orvane::viewer::ViewerSource source;
    source.vdFile = dir / "missing.vd";
    // Open reports the failure through the dialogs and returns null, so a caller gets either a
    // working window or an error box.
    QVERIFY(ViewerWindow::Open(source, dialogs) == nullptr);
    QCOMPARE(dialogs->errors.size(), 1);
    QVERIFY2(dialogs->errors[0].contains(ToQString(dir / "missing.vd")),
             qPrintable(dialogs->errors[0]));
  }

  // ---- Showing the animation -----------------------------------------------------------------

  void selectingStepsZoomAndBackground() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.ActionList->setCurrentRow(1);  // 4 frames: 3 before and after differ from 1
    QCOMPARE(viewer.model().SelectedRow(), 1);
    QCOMPARE(w.FrameLabel->text(), QString::fromStdString(viewer.model().FrameText()));
    QVERIFY(PaintsTheModelsPicture(w));
    // The palette widget must hold as many colours as the model's strip. The first one is the blue
    // of action 4's single pixel.
    QCOMPARE(w.Palette->Colors().size(), viewer.model().PaletteStrip().size());
    QCOMPARE(w.Palette->Colors().front(), QColor(0, 0, 255));

    w.ActionList->setCurrentRow(0);
    w.ForwardButton->click();
    QCOMPARE(viewer.model().FrameIndex(), 1u);
    // The spin boxes follow the frame: frame 1 has x = 2 in liste.txt, frame 0 has x = 1.
    QCOMPARE(w.CenterXSpin->value(), 2);
    w.BackButton->click();
    QCOMPARE(viewer.model().FrameIndex(), 0u);
    QCOMPARE(w.FrameLabel->text(), QString::fromStdString(viewer.model().FrameText()));

    const QSize before = w.PictureView->size();
    w.ZoomSpin->setValue(8);
    QCOMPARE(viewer.model().Zoom(), 8);
    // The view grows in proportion to the zoom; twice the size at zoom 8 also means that the
    // viewer started at zoom 4.
    QCOMPARE(w.PictureView->size(), before * 2);
    // Index 3 has to be magenta in the model as well, so the order of the combo box's items and
    // the order of the Background values must stay in step.
    w.BackgroundCombo->setCurrentIndex(3);
    QCOMPARE(viewer.model().BackgroundKind(), orvane::viewer::Background::kMagenta);
    w.MarkerCheck->setChecked(false);
    QVERIFY(!viewer.model().CenterMarker());
    w.OnionCheck->setChecked(true);
    QVERIFY(viewer.model().OnionSkin());
    QVERIFY(PaintsTheModelsPicture(w));
  }

  // The onion skin's frame count and opacity are offered while it is on; each change is drawn.
  void onionSkinSettingsFollowTheCheckBoxAndChangeThePicture() {
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    orvane::viewer::ViewerSource source;
    source.folder = orvane::SourceFolder::FromPath(ORVANE_EXAMPLES_DIR "/walker");
    source.type = *orvane::AnimationTypeAt(1);
    ViewerWindow w(std::make_unique<orvane::viewer::ViewerModel>(source), dialogs);
    w.show();
    w.ActionList->setCurrentRow(1);  // 4 frames: 3 before and after differ from 1
    // The comparisons below need enough neighbouring frames for one and three onion frames to look
    // different, so the example's frame count is checked first.
    QCOMPARE(w.Model().FrameCount(), 4u);
    QWidget* settings[] = {w.OnionFramesLabel, w.OnionFramesSpin, w.OnionOpacityLabel,
                           w.OnionOpacitySpin};
    for (QWidget* widget : settings)
      QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
    QCOMPARE(w.OnionFramesSpin->value(), 1);
    QCOMPARE(w.OnionOpacitySpin->value(), 31);
    QCOMPARE(w.OnionFramesSpin->maximum(), orvane::viewer::kMaxOnionFrames);
    QCOMPARE(w.OnionOpacitySpin->minimum(), orvane::viewer::kMinOnionOpacity);

    const auto shown = [&w] { return w.PictureView->grab().toImage(); };
    // Kept as the reference: switching the onion skin on must change the picture, and switching it
    // off at the end must bring back exactly this one.
    const QImage without = shown();
    w.OnionCheck->setChecked(true);
    for (QWidget* widget : settings)
      QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
    const QImage one = shown();
    QVERIFY(one != without);
    // Each setting is checked three ways: the model has taken the value, the painted picture
    // differs from the one before, and it still equals what the model composes.
    w.OnionFramesSpin->setValue(3);
    QCOMPARE(w.Model().OnionFrames(), 3);
    const QImage three = shown();
    QVERIFY(three != one);
    QVERIFY(PaintsTheModelsPicture(w));
    w.OnionOpacitySpin->setValue(80);
    QCOMPARE(w.Model().OnionOpacity(), 80);
    QVERIFY(shown() != three);
    QVERIFY(PaintsTheModelsPicture(w));

    w.OnionCheck->setChecked(false);
    for (QWidget* widget : settings) QVERIFY(!widget->isEnabled());
    QCOMPARE(shown(), without);
    QCOMPARE(w.OnionFramesSpin->value(), 3);  // kept for the next time
  }

  void playsAtTheDelayAndPauses() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    // Set before playing, so the timer must start with this interval; the change to 300 further
    // down must reach the timer while it is running.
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
    w.ActionList->setCurrentRow(1);  // 4 frames: 3 before and after differ from 1
    QVERIFY(!w.PlayButton->isEnabled());
  }

  void exportWritesTheFilesOrShowsTheFailure() {
    Viewer viewer;
    // The double has no folder set yet, so the click stands for a cancelled chooser: no progress
    // dialog may be left behind and no error shown.
    viewer.window->ExportButton->click();  // cancelled: nothing happens
    QVERIFY(viewer.dialogs->errors.isEmpty());
    QVERIFY(!viewer.window->ExportProgress);

    viewer.dialogs->exportFolder = ToQString(viewer.dir / "out");
    viewer.window->ExportButton->click();
    // The click returns before the files are written, so the message that reports the end is what
    // the test waits for; the folder is listed after that.
    QTRY_COMPARE_WITH_TIMEOUT(viewer.dialogs->messages.size(), 1, 60000);
    QVERIFY(viewer.dialogs->errors.isEmpty());
    QCOMPARE(orvane::testing::ListFolder(viewer.dir / "out"),
             (std::vector<std::string>{"action-1.gif", "action-1.png"}));
    QCOMPARE(viewer.dialogs->messages,
             QStringList{"Exported 2 files to " + ToQString(fs::absolute(viewer.dir / "out")) +
                         ": action-1.gif and action-1.png"});

    // A plain file where the folder should be makes the export fail whatever the user's rights
    // are. The error must name the path, and Export must be usable again afterwards.
    WriteFile(viewer.dir / "blocked", "a file, not a folder");
    viewer.dialogs->exportFolder = ToQString(viewer.dir / "blocked");
    viewer.window->ExportButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(viewer.dialogs->errors.size(), 1, 60000);
    QVERIFY2(viewer.dialogs->errors[0].contains(ToQString(viewer.dir / "blocked")),
             qPrintable(viewer.dialogs->errors[0]));
    QVERIFY(viewer.window->ExportButton->isEnabled());
  }

  // At zoom 16 the export of two 96 x 96 frames takes a while: the play timer keeps firing, the
  // progress dialog climbs, Export waits its turn, and the end names the folder.
  void exportRunsWhileTheWindowGoesOn() {
    Viewer viewer;
    WriteLargeAction(viewer);
    ViewerWindow& w = *viewer.window;
    w.DelaySpin->setValue(20);
    w.PlayButton->click();
    // The spy starts after the click on Play but before the event loop runs again, so the ticks it
    // counts fall into the time of the export below.
    QSignalSpy ticks(w.PlayTimer, &QTimer::timeout);
    viewer.dialogs->exportFolder = ToQString(viewer.dir / "large");
    w.ExportButton->click();
    QVERIFY(w.ExportProgress);
    QVERIFY(w.ExportProgress->isVisible());
    QCOMPARE(w.ExportProgress->labelText(),
             "Exporting action 2 to " + ToQString(fs::absolute(viewer.dir / "large")));
    auto* bar = w.ExportProgress->findChild<QProgressBar*>();
    QVERIFY(bar);
    // Attached before control goes back to the event loop, so progress that arrives during the
    // wait is recorded. The last value must be above 0, which shows that the bar really climbed.
    QSignalSpy values(bar, &QProgressBar::valueChanged);
    QVERIFY(!w.ExportButton->isEnabled());
    // Called directly because a click on a disabled button does nothing. The call itself must be
    // ignored while an export runs; the end then brings a single message.
    w.ExportClick();  // a second export waits for the first
    QTRY_COMPARE_WITH_TIMEOUT(viewer.dialogs->messages.size(), 1, 60000);
    QCOMPARE(viewer.dialogs->messages[0], "Exported 2 files to " +
                                              ToQString(fs::absolute(viewer.dir / "large")) +
                                              ": action-2.gif and action-2.png");
    QVERIFY2(ticks.count() > 0, "the play timer fired while exporting");
    QVERIFY(values.count() > 0);
    QVERIFY(values.last().at(0).toInt() > 0);
    // The pointer to the progress dialog must be null once the export has ended, or the next
    // export would find a dialog that is already finished.
    QVERIFY(!w.ExportProgress);
    QVERIFY(w.ExportButton->isEnabled());
    QCOMPARE(orvane::testing::ListFolder(viewer.dir / "large"),
             (std::vector<std::string>{"action-2.gif", "action-2.png"}));
  }

  // Cancel, closing the window or destroying it while an export runs stops it: no file appears,
  // no box is shown, and a window deleted on close goes once the thread has stopped.
  void cancellingOrClosingMidExportLeavesNothing() {
    Viewer viewer;
    WriteLargeAction(viewer);
    viewer.dialogs->exportFolder = ToQString(viewer.dir / "cancelled");
    viewer.window->ExportButton->click();
    // The window deletes the dialog when the export ends, perhaps while the test still waits; the
    // QPointer then becomes null instead of dangling.
    QPointer<QProgressDialog> progress = viewer.window->ExportProgress;
    QVERIFY(progress);
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), FromView(vd::kCancelExportText));
    cancel->click();
    if (progress) {  // unless the thread's end was handled first
      QCOMPARE(progress->labelText(), FromView(vd::kCancellingExportText));
      QVERIFY(progress->isVisible());
    }
    // Export being enabled again is the sign that the thread has stopped and the window has dealt
    // with it. Before that, neither the missing dialog nor the missing folder could be checked
    // reliably.
    QTRY_VERIFY_WITH_TIMEOUT(viewer.window->ExportButton->isEnabled(), 60000);
    QVERIFY(progress.isNull());
    QVERIFY(!std::filesystem::exists(viewer.dir / "cancelled"));  // the folder it made goes again

    viewer.dialogs->exportFolder = ToQString(viewer.dir / "closed");
    viewer.window->ExportButton->click();
    // Makes sure that an export is running when the window closes; without one the rest would pass
    // and prove nothing.
    QVERIFY(viewer.model().CurrentExport());
    // Ownership passes from the unique_ptr to the window itself, which WA_DeleteOnClose deletes.
    // If the unique_ptr kept it, the window would be deleted twice.
    QPointer<ViewerWindow> window = viewer.window.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->close();
    // The deletion may come later than close(), since the export thread has to stop first, so the
    // test waits for the pointer to go null.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 60000);
    QVERIFY(!std::filesystem::exists(viewer.dir / "closed"));  // the folder it made goes again

    Viewer destroyed;
    WriteLargeAction(destroyed);
    destroyed.dialogs->exportFolder = ToQString(destroyed.dir / "destroyed");
    destroyed.window->ExportButton->click();
    // Destroying the window must stop the export before the destructor returns: the check that
    // follows looks at the folder at once, without waiting.
    destroyed.window.reset();
    QVERIFY(
        !std::filesystem::exists(destroyed.dir / "destroyed"));  // the folder it made goes again
    // The dialogs belong to the fixtures as well as to the windows, so what was shown can still be
    // read after both windows are gone. A stopped export counts neither as a success nor as an
    // error.
    QVERIFY(viewer.dialogs->messages.isEmpty() && destroyed.dialogs->messages.isEmpty());
    QVERIFY(viewer.dialogs->errors.isEmpty() && destroyed.dialogs->errors.isEmpty());
  }

  // ---- Colour reduction and the VD file -------------------------------------------------------

  void reduceColorsConvertsAgainKeepingThePlace() {
    Viewer viewer(/*vdFile=*/false, /*manyColours=*/true);
    ViewerWindow& w = *viewer.window;
    QVERIFY(!w.ReduceCheck->isChecked());
    // The palette has room for 255 of the 300 colours, and as each colour covers one pixel, the
    // other 45 colours are 45 lost pixels.
    QCOMPARE(w.ActionList->item(1)->text(),
             QString("Action 4: 1 frame, 255 colours, 45 lost pixels"));
    w.ActionList->setCurrentRow(1);  // 4 frames: 3 before and after differ from 1
    // Zoom, selected action and an unsaved centre are set to values that differ from the defaults,
    // so a conversion that reset any of them would be noticed.
    w.ZoomSpin->setValue(3);
    w.CenterXSpin->setValue(7);

    w.ReduceCheck->click();
    QVERIFY(viewer.model().ReduceColors());
    QCOMPARE(w.ActionList->count(), 2);
    QCOMPARE(w.ActionList->item(1)->text(), QString("Action 4: 1 frame, 300 -> 255 colours"));
    QCOMPARE(w.ActionList->currentRow(), 1);
    QCOMPARE(w.ZoomSpin->value(), 3);
    QCOMPARE(w.CenterXSpin->value(), 7);
    // The star shows that the new centre is still an unsaved edit: converting again has neither
    // dropped it nor written it to liste.txt.
    QVERIFY(viewer.title().endsWith(" *"));
    QVERIFY(PaintsTheModelsPicture(w));

    w.ReduceCheck->click();
    QVERIFY(!viewer.model().ReduceColors());
    QVERIFY(w.ActionList->item(1)->text().endsWith("45 lost pixels"));
    QCOMPARE(w.ActionList->currentRow(), 1);
  }

  void saveVdFileWritesTheConvertedFileOrShowsTheFailure() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    QVERIFY(w.SaveVdButton->isEnabled());
    w.SaveVdButton->click();  // cancelled: nothing written
    // The save dialog was opened once and got the model's proposal, although the answer was a
    // cancel.
    QCOMPARE(viewer.dialogs->proposed, std::vector<fs::path>{viewer.model().ProposedVdFile()});
    QVERIFY(viewer.dialogs->questions.isEmpty());

    viewer.dialogs->saveVdFile = viewer.dir / "out.vd";
    w.SaveVdButton->click();
    QVERIFY(viewer.dialogs->errors.isEmpty());
    // The reference is written from the same folder after the save, so the two files are equal
    // only if the viewer converts as the plain path does.
    WriteVd(viewer.dir.path(), viewer.dir / "convert.vd");
    QCOMPARE(orvane::testing::ReadFileBytes(viewer.dir / "out.vd"),
             orvane::testing::ReadFileBytes(viewer.dir / "convert.vd"));

    // Choosing the centre list, a file the source itself is read from, must end in an error that
    // names it and not in a VD file written over it.
    viewer.dialogs->saveVdFile = viewer.dir / "liste.txt";
    w.SaveVdButton->click();
    QCOMPARE(viewer.dialogs->errors.size(), 1);
    QVERIFY2(viewer.dialogs->errors[0].contains(ToQString(viewer.dir / "liste.txt")),
             qPrintable(viewer.dialogs->errors[0]));
  }

  void saveVdFileWithUnsavedCentersAsks_data() {
    // The answer travels as an int and is cast back in the test. `written` tells whether out.vd
    // appears, `centersSaved` whether the edit reaches liste.txt; the No row is the one where the
    // two differ.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("centersSaved");
    QTest::newRow("Yes saves the centres, then writes") << int(ViewerAnswer::kYes) << true << true;
    QTest::newRow("No writes liste.txt's centres") << int(ViewerAnswer::kNo) << true << false;
    QTest::newRow("Cancel does nothing") << int(ViewerAnswer::kCancel) << false << false;
  }
  void saveVdFileWithUnsavedCentersAsks() {
    QFETCH(int, answer);
    QFETCH(bool, written);
    QFETCH(bool, centersSaved);
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.CenterXSpin->setValue(9);
    viewer.dialogs->answers.push_back(static_cast<ViewerAnswer>(answer));
    viewer.dialogs->saveVdFile = viewer.dir / "out.vd";
    w.SaveVdButton->click();
    QCOMPARE(viewer.dialogs->questions, QStringList{FromView(vd::kUnsavedSaveVdQuestion)});
    // The bool becomes 0 or 1: after Cancel the question ends the matter and the save dialog is
    // not opened; after Yes or No it is opened once.
    QCOMPARE(viewer.dialogs->proposed.size(), std::size_t{written});
    QCOMPARE(fs::exists(viewer.dir / "out.vd"), written);
    const auto list = orvane::testing::ReadFileBytes(viewer.dir / "liste.txt");
    QCOMPARE(std::string(list.begin(), list.end()).find("x:9") != std::string::npos, centersSaved);
    // The star must go exactly when the centres were saved. After No the edit stays in the window,
    // which the spin box below confirms with its 9.
    QCOMPARE(viewer.title().endsWith(" *"), !centersSaved);
    QCOMPARE(w.CenterXSpin->value(), 9);
    if (written) {
      // Converting the folder now gives the right reference in both rows: after Yes the list holds
      // x = 9, after No it still holds the old centre, and out.vd must match either way.
      WriteVd(viewer.dir.path(), viewer.dir / "convert.vd");  // liste.txt as it stands
      QCOMPARE(orvane::testing::ReadFileBytes(viewer.dir / "out.vd"),
               orvane::testing::ReadFileBytes(viewer.dir / "convert.vd"));
    }
  }

  // ---- Centres ------------------------------------------------------------------------------

  // The pointer moves over the screen as a person's does: the picture grows and moves under it
  // while the centre follows, whatever the zoom and however many move events report the way.
  void dragFollowsThePointerAsOneUndoStep_data() {
    // The centre moves by the distance divided by the zoom, cut towards zero. At zoom 4, (-9, -22)
    // gives (-2, -5), so (1, 1) becomes (-1, -4); at zoom 16, (-40, 100) gives (-2, 6) and (-1,
    // 7). Fifteen pixels at zoom 16 are less than one frame pixel and change nothing. Centres may
    // be negative.
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("moves");
    QTest::addColumn<QPoint>("distance");
    QTest::addColumn<QPoint>("center");  // it began at (1, 1)
    QTest::newRow("zoom 1, one move") << 1 << 1 << QPoint(12, 0) << QPoint(13, 1);
    QTest::newRow("zoom 4, one move") << 4 << 1 << QPoint(12, 0) << QPoint(4, 1);
    QTest::newRow("zoom 4, 12 moves") << 4 << 12 << QPoint(12, 0) << QPoint(4, 1);
    QTest::newRow("zoom 4, 30 moves up") << 4 << 30 << QPoint(-9, -22) << QPoint(-1, -4);
    QTest::newRow("zoom 16, 40 moves") << 16 << 40 << QPoint(-40, 100) << QPoint(-1, 7);
    QTest::newRow("zoom 16, 3 moves, under a pixel") << 16 << 3 << QPoint(15, -15) << QPoint(1, 1);
  }
  void dragFollowsThePointerAsOneUndoStep() {
    QFETCH(int, zoom);
    QFETCH(int, moves);
    QFETCH(QPoint, distance);
    QFETCH(QPoint, center);
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.ZoomSpin->setValue(zoom);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The starting point is kept in screen coordinates, because the view may grow and shift while
    // the centre is dragged. The lambda maps back to the view anew for each event; positions
    // worked out once in advance would drift away from the pointer.
    const QPoint start = w.PictureView->mapToGlobal(QPoint(10, 10));
    const auto at = [&](QPoint offset) { return w.PictureView->mapFromGlobal(start + offset); };
    QTest::mousePress(w.PictureView, Qt::LeftButton, Qt::NoModifier, at({}));
    // Multiplying before dividing keeps the steps even and puts the last one, i == moves, exactly
    // on `distance`. With 12 moves over 12 pixels, each step is one pixel, less than a frame pixel
    // at zoom 4, so the small steps must add up and not be lost one by one.
    for (int i = 1; i <= moves; ++i) QTest::mouseMove(w.PictureView, at(distance * i / moves));
    QTest::mouseRelease(w.PictureView, Qt::LeftButton, Qt::NoModifier, at(distance));
    QCOMPARE(viewer.model().CurrentCenter().x, center.x());
    QCOMPARE(viewer.model().CurrentCenter().y, center.y());
    QCOMPARE(w.CenterXSpin->value(), center.x());
    QCOMPARE(w.CenterYSpin->value(), center.y());
    // In the row that stays under a pixel the centre does not change, and then there must be no
    // star and nothing to undo.
    const bool moved = center != QPoint(1, 1);
    QCOMPARE(viewer.title().endsWith(" *"), moved);
    QCOMPARE(w.UndoButton->isEnabled(), moved);
    QVERIFY(PaintsTheModelsPicture(w));
    // A single click must bring back (1, 1) however many moves were sent. In the row without a
    // change the button is disabled and the click does nothing, so the same checks hold.
    w.UndoButton->click();
    QCOMPARE(viewer.model().CurrentCenter().x, 1);
    QCOMPARE(viewer.model().CurrentCenter().y, 1);
    QVERIFY(!w.UndoButton->isEnabled());
  }

  void arrowKeysSpinBoxesUndoRedoAndSave() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.show();
    // Ctrl+Z and Ctrl+Y are sent to the window, and shortcuts need an active window, so being
    // exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.PictureView->setFocus();
    QTest::keyClick(w.PictureView, Qt::Key_Right);
    QTest::keyClick(w.PictureView, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(viewer.model().CurrentCenter().x, 1 + vd::kArrowStep);
    QCOMPARE(viewer.model().CurrentCenter().y, 1 + vd::kShiftArrowStep);
    QVERIFY(viewer.title().endsWith(" *"));

    // Undo goes back one key press at a time: Ctrl+Z takes back the Shift+Down, and the button
    // then takes back the Right. With nothing left to undo, the star goes too.
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(viewer.model().CurrentCenter().y, 1);
    w.UndoButton->click();
    QCOMPARE(viewer.model().CurrentCenter().x, 1);
    QVERIFY(!viewer.title().endsWith(" *"));
    QVERIFY(!w.UndoButton->isEnabled());
    QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(viewer.model().CurrentCenter().x, 2);
    w.RedoButton->click();
    // Both edits are back: x = 2 from the plain arrow step of 1, and y = 11 from the Shift step of
    // 10.
    QCOMPARE(viewer.model().CurrentCenter().y, 11);

    w.CenterXSpin->setValue(5);
    w.CenterYSpin->setValue(6);
    QCOMPARE(viewer.model().CurrentCenter().x, 5);
    QCOMPARE(viewer.model().CurrentCenter().y, 6);
    // Gives the other frame of the action the centre (5, 6) too. Stepping forward shows it, where
    // frame 1 had x = 2 before.
    w.SameCenterButton->click();
    w.ForwardButton->click();
    QCOMPARE(w.CenterXSpin->value(), 5);

    QVERIFY(w.SaveCentersButton->isEnabled());
    w.SaveCentersButton->click();
    QVERIFY(viewer.dialogs->errors.isEmpty());
    QVERIFY(!viewer.title().endsWith(" *"));
    QVERIFY(!w.SaveCentersButton->isEnabled());
    // The whole file is compared: both groups of action 1 have the new centre, the CR LF line ends
    // are kept, and action 4, whose centre was not touched, gets no group.
    const auto saved = orvane::testing::ReadFileBytes(viewer.dir / "liste.txt");
    QCOMPARE(std::string(saved.begin(), saved.end()),
             std::string("1:0\r\nx:5\r\ny:6\r\n1:1\r\nx:5\r\ny:6\r\n"));
  }

  void closingWithUnsavedCentersAsks_data() {
    // `closed` is what close() returns, `saved` whether the edit is found in liste.txt. No is the
    // row that closes and gives the edit up.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Yes saves and closes") << int(ViewerAnswer::kYes) << true << true;
    QTest::newRow("No closes") << int(ViewerAnswer::kNo) << true << false;
    QTest::newRow("Cancel stays") << int(ViewerAnswer::kCancel) << false << false;
  }
  void closingWithUnsavedCentersAsks() {
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    Viewer viewer;
    viewer.window->show();
    // The fixture's window is not deleted on closing, so it can be shown again below for the case
    // with an unsaved centre.
    QVERIFY(viewer.window->close());  // nothing unsaved: no question
    QVERIFY(viewer.dialogs->questions.isEmpty());

    viewer.window->show();
    viewer.window->CenterXSpin->setValue(9);
    viewer.dialogs->answers.push_back(static_cast<ViewerAnswer>(answer));
    // The answer must be queued before this call, as the question is asked inside close(), which
    // returns false when the window refuses to go.
    QCOMPARE(viewer.window->close(), closed);
    QCOMPARE(viewer.dialogs->questions, QStringList{FromView(vd::kUnsavedQuestion)});
    const auto list = orvane::testing::ReadFileBytes(viewer.dir / "liste.txt");
    QCOMPARE(std::string(list.begin(), list.end()).find("x:9") != std::string::npos, saved);
  }

  void aFailedSaveKeepsTheWindowOpen() {
    Viewer viewer;
    viewer.window->show();
    viewer.window->CenterXSpin->setValue(9);
    // A folder in the place of liste.txt makes the write fail. The list was read when the window
    // opened, so the viewer itself still works up to that point.
    fs::remove(viewer.dir / "liste.txt");
    fs::create_directory(viewer.dir / "liste.txt");  // cannot be written as a file
    viewer.dialogs->answers.push_back(ViewerAnswer::kYes);
    // Yes alone does not close the window: the save has to succeed. Otherwise the edit would be
    // lost along with the window, so it stays open, shows one error and keeps the star.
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
    // Moves to frame 1 so that the reload can be seen to keep the frame, as well as the zoom of 3,
    // instead of starting again at frame 0.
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
    // Looks at the folder at once instead of waiting for the timer. A broken picture is reported
    // in the window's label, since a box popping up from a timer would interrupt the user's work.
    w.CheckSource();
    QVERIFY2(w.ErrorLabel->text().contains("1_2.bmp"), qPrintable(w.ErrorLabel->text()));
    QVERIFY2(viewer.dialogs->errors.isEmpty(), "a load failure is no dialog");
    WriteBmp(viewer.dir / "1_2.bmp", BitmapFromRows({"RR"}, "R", {kRed}));
    // After the picture has been put right, the next look loads it and must clear the error text.
    w.CheckSource();
    QCOMPARE(w.ErrorLabel->text(), QString());
  }

  void unsavedCentersAreKeptUnlessTheReloadIsConfirmed() {
    Viewer viewer;
    ViewerWindow& w = *viewer.window;
    w.ReloadTimer->stop();  // the test looks for itself
    w.CenterXSpin->setValue(7);
    WriteBmp(viewer.dir / "1_2.bmp", BitmapFromRows({"R"}, "R", {kRed}));
    viewer.dialogs->answers.push_back(ViewerAnswer::kNo);
    // The unsaved centre makes this change a question. After No, the old two frames and the edited
    // x = 7 both stay.
    w.CheckSource();
    QCOMPARE(viewer.dialogs->questions, QStringList{FromView(vd::kUnsavedReloadQuestion)});
    QCOMPARE(viewer.model().FrameCount(), 2u);
    QCOMPARE(viewer.model().CurrentCenter().x, 7);
    w.CheckSource();  // no second question for the same edits
    QCOMPARE(viewer.dialogs->questions.size(), 1);
    // The picture is marked stale, and Reload offered, until the folder is loaded.
    QCOMPARE(w.ErrorLabel->text(), FromView(vd::kStaleText));
    QVERIFY(!w.ReloadButton->isHidden() && w.ReloadButton->isEnabled());

    // With the edit taken back nothing can be lost, so the change that was refused before is
    // loaded now, and the stale mark and the Reload offer go with it.
    w.UndoButton->click();  // nothing unsaved: the change loads without a question
    w.CheckSource();
    QCOMPARE(viewer.model().FrameCount(), 3u);
    QCOMPARE(viewer.dialogs->questions.size(), 1);
    QCOMPARE(w.ErrorLabel->text(), QString());
    QVERIFY(!w.ReloadButton->isEnabled());

    w.CenterXSpin->setValue(8);
    WriteBmp(viewer.dir / "1_3.bmp", BitmapFromRows({"R"}, "R", {kRed}));
    viewer.dialogs->answers.push_back(ViewerAnswer::kYes);
    // Yes loads the folder and drops the edit: frames 1_0 to 1_3 are there, and nothing is unsaved
    // any more.
    w.CheckSource();
    QCOMPARE(viewer.dialogs->questions.size(), 2);
    QCOMPARE(viewer.model().FrameCount(), 4u);
    QVERIFY(!viewer.model().Unsaved());

    // Saving the edits after a No still leaves the change on disk to load: Reload does.
    w.CenterXSpin->setValue(9);
    WriteBmp(viewer.dir / "1_4.bmp", BitmapFromRows({"R"}, "R", {kRed}));
    viewer.dialogs->answers.push_back(ViewerAnswer::kNo);
    w.CheckSource();
    // Saving writes liste.txt and does not load the new frame, so after another look the count is
    // still 4 and Reload stays enabled.
    w.SaveCentersButton->click();
    w.CheckSource();
    QCOMPARE(viewer.model().FrameCount(), 4u);
    QVERIFY(w.ReloadButton->isEnabled());
    w.ReloadButton->click();
    QCOMPARE(viewer.model().FrameCount(), 5u);
    // The reload reads the centre from the list that was saved just before, so the 9 survives
    // although the folder was loaded from scratch.
    QCOMPARE(viewer.model().CurrentCenter().x, 9);
    QVERIFY(!w.ReloadButton->isEnabled());
    QCOMPARE(w.ErrorLabel->text(), QString());
  }

  // ---- Navigation ----------------------------------------------------------------------------

  // A frame larger than the picture area at high zooms: the crosshair is brought into view,
  // Ctrl + wheel zooms around the pointer, "Fit" fits, the keys play and step.
  void navigatesAsSpriteEditorsDo() {
    const TempDir dir;
    WriteBmp(dir / "1_0.bmp", orvane::testing::MakeBitmap(100, 80, kRed));
    WriteBmp(dir / "1_1.bmp", orvane::testing::MakeBitmap(100, 80, kBlue));
    // The centre (95, 75) lies near the lower right corner of the 100 x 80 frame. When the view is
    // zoomed and not scrolled, that corner falls outside the visible part, so the crosshair is
    // seen only if the window scrolls to it.
    WriteFile(dir / "liste.txt", "1:0\r\nx:95\r\ny:75\r\n1:1\r\nx:95\r\ny:75\r\n");
    const auto dialogs = std::make_shared<FakeViewerDialogs>();
    ViewerWindow w(std::make_unique<orvane::viewer::ViewerModel>(FolderSource(dir.path())),
                   dialogs);
    // The model gives the crosshair in the picture's coordinates; mapping it to the scroll area's
    // viewport tells whether it can be seen at the present scroll position.
    const auto crosshairInView = [&] {
      const auto [x, y] = w.Model().CenterInPicture();
      const QPoint at = w.PictureView->mapTo(w.Picture->viewport(), QPoint(x, y));
      return w.Picture->viewport()->rect().contains(at);
    };
    w.ZoomSpin->setValue(12);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.PictureView->width() > w.Picture->viewport()->width());
    QVERIFY(crosshairInView());
    w.ZoomSpin->setValue(16);
    QVERIFY(crosshairInView());

    // Ctrl + wheel: the frame's pixel under the pointer stays under it.
    w.ZoomSpin->setValue(8);
    const QPoint pointer(200, 150);  // in the view
    // Dividing the place in the view by the zoom gives the picture's pixel under the pointer. It
    // is taken again after the wheel with the new zoom of 9; equal numbers mean that the scroll
    // position was adjusted for the change of size.
    const int pixelBefore = w.PictureView->mapFrom(w.Picture->viewport(), pointer).x() / 8;
    const QPointF at = w.PictureView->mapFrom(w.Picture->viewport(), pointer);
    // An angle of 120 is one notch of a common wheel, which must raise the zoom by one step, from
    // 8 to 9.
    QWheelEvent wheel(at, w.PictureView->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.PictureView, &wheel);
    QCOMPARE(w.Model().Zoom(), 9);
    QCOMPARE(w.ZoomSpin->value(), 9);
    QCOMPARE(w.PictureView->mapFrom(w.Picture->viewport(), pointer).x() / 9, pixelBefore);

    w.FitButton->click();
    QVERIFY(w.Model().Zoom() < 9);
    QVERIFY(w.PictureView->width() <= w.Picture->viewport()->width());
    QVERIFY(w.PictureView->height() <= w.Picture->viewport()->height());

    // The keys, on the picture, which shows that it has the keyboard.
    w.PictureView->setFocus();
    // Focus may arrive with a delay, so the test waits for it before sending keys. The style sheet
    // that marks the focused picture must then be set, and it must be empty again once the action
    // list has the focus.
    QVERIFY(QTest::qWaitFor([&] { return w.PictureView->hasFocus(); }));
    QVERIFY(!w.Picture->styleSheet().isEmpty());
    QTest::keyClick(w.PictureView, Qt::Key_Space);
    QVERIFY(w.Model().Playing());
    QVERIFY(w.PlayTimer->isActive());
    // Space and Return both switch between playing and pausing. Full stop and comma step forward
    // and back, and they are tried while the animation is paused.
    QTest::keyClick(w.PictureView, Qt::Key_Return);
    QVERIFY(!w.Model().Playing());
    QTest::keyClick(w.PictureView, Qt::Key_Period);
    QCOMPARE(w.Model().FrameIndex(), 1u);
    QTest::keyClick(w.PictureView, Qt::Key_Comma);
    QCOMPARE(w.Model().FrameIndex(), 0u);
    w.ActionList->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return w.Picture->styleSheet().isEmpty(); }));
  }

  // ---- The main window ----------------------------------------------------------------------

  void mainWindowHasTheTwoItemsInItsContextMenu() {
    MainWindow main;
    // With this policy Qt builds the context menu from the widget's own list of actions, so
    // checking that list, order included, checks the menu.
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
    // The rows name child controls of different kinds: a right click on any of them must lead to
    // the window's menu, not just one on the bare background.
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
    // The menu runs its own event loop inside sendEvent below. The timer fires in that loop, reads
    // the items and closes the menu; if it were not set up beforehand, sendEvent would wait for a
    // user and the test would hang.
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
    // A folder without a chosen type leads to a message and no viewer, since the source cannot be
    // converted without knowing the type.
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

  // Ctrl+P, typed wherever the focus is in the main window, previews the folder in the path field.
  void ctrlPPreviewsTheFolderInThePathField() {
    MainWindow main;
    const TempDir dir;
    WriteFolder(dir.path());
    main.form->show();
    // A shortcut is delivered to an active window only, hence this wait. The key goes to the path
    // field, which has the focus, and must start the preview without changing the text there.
    QVERIFY(QTest::qWaitForWindowActive(main.form.get()));
    main.form->PathEdit->setText(ToQString(dir.path()));
    main.form->ComboBox->setEditText("Low");
    main.form->PathEdit->setFocus();
    QTest::keyClick(main.form->PathEdit, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(main.hooks->LastViewer() != nullptr);
    QCOMPARE(main.hooks->LastViewer()->windowTitle(),
             "Orvane viewer - " + ToQString(dir.path()) + " (Low)");
    QCOMPARE(main.form->PathEdit->text(), ToQString(dir.path()));
  }

  void openVdItemOpensTheChosenFile() {
    MainWindow main;
    const TempDir dir;
    WriteFolder(dir.path());
    WriteVd(dir.path(), dir / "walk.vd");
    // The double has no file set, so this is the cancelled dialog, and no viewer may appear.
    main.hooks->OpenVdAction->trigger();  // cancelled
    QVERIFY(main.hooks->LastViewer() == nullptr);

    main.dialogs->vdFile = ToQString(dir / "walk.vd");
    main.hooks->OpenVdAction->trigger();
    QVERIFY(main.hooks->LastViewer() != nullptr);
    QCOMPARE(main.hooks->LastViewer()->windowTitle(), QString("Orvane viewer - walk.vd"));

    // A file with the right extension and the wrong content reaches the loader and fails there;
    // the error must name the file.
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

    // A frame picture is neither a folder nor a file the window opens, so the drop is refused and
    // no viewer appears.
    QVERIFY(!DropOnto(main.form.get(), ToQString(dir / "1_0.bmp")));
    QVERIFY(main.hooks->LastViewer() == nullptr);

    QVERIFY(DropOnto(main.form.get(), ToQString(dir.path())));
    QCOMPARE(main.form->PathEdit->text(), ToQString(dir.path()));

    main.form->PathEdit->clear();
    // The path field is a drop target of its own and would take the URL offered as text. It must
    // end up with the plain folder path, as when the folder is dropped on the window.
    QVERIFY(DropOnto(main.form->PathEdit, ToQString(dir.path())));
    QCOMPARE(main.form->PathEdit->text(), ToQString(dir.path()));

    // Dropping a VD file opens a viewer and leaves the folder in the path field alone.
    QVERIFY(DropOnto(main.form.get(), ToQString(dir / "walk.vd")));
    QVERIFY(main.hooks->LastViewer() != nullptr);
    QCOMPARE(main.hooks->LastViewer()->windowTitle(), QString("Orvane viewer - walk.vd"));
    QCOMPARE(main.form->PathEdit->text(), ToQString(dir.path()));
  }

  void dropsOfProjectAndAnimationFilesOnTheMainWindow() {
    MainWindow main;
    const TempDir dir;
    WriteFolder(dir.path());
    // The source "." makes the temporary folder itself the project's one animation.
    WriteProjectFile(dir / "orvane.toml", ".");
    WriteSlicedAseprite(dir / "walker.aseprite");

    QVERIFY(DropOnto(main.form.get(), ToQString(dir / "orvane.toml")));
    const QList<orvane::ProjectWindow*> projects = ProjectWindows();
    QCOMPARE(projects.size(), 1);
    QVERIFY(projects[0]->isVisible());
    QCOMPARE(projects[0]->AnimationList->count(), 1);

    // No type selected: type Other, and the viewer says so.
    main.form->ComboBox->setCurrentIndex(-1);
    QVERIFY(DropOnto(main.form.get(), ToQString(dir / "walker.aseprite")));
    ViewerWindow* other = main.hooks->LastViewer();
    QVERIFY(other != nullptr);
    QVERIFY2(other->windowTitle().endsWith("(Other)"), qPrintable(other->windowTitle()));
    QVERIFY(other->ErrorLabel->text().startsWith("Opened as type Other (175 actions)"));

    // With a type selected the same file opens as that type. The drop lands on the path field this
    // time and must neither reuse the first viewer nor leave any text in the field.
    main.form->ComboBox->setCurrentIndex(1);
    QVERIFY(DropOnto(main.form->PathEdit, ToQString(dir / "walker.aseprite")));
    ViewerWindow* low = main.hooks->LastViewer();
    QVERIFY(low != other);
    QVERIFY2(low->windowTitle().endsWith("(Low)"), qPrintable(low->windowTitle()));
    QCOMPARE(main.form->PathEdit->text(), QString());
    // Closes the project window and both viewers, which would otherwise be found among the
    // top-level widgets by the tests that follow.
    CloseAll(Viewers(), ProjectWindows());
  }

  void dropsOnTheViewerOpenProjectsAndOtherViewers() {
    Viewer viewer(/*vdFile=*/true);
    viewer.window->show();
    QVERIFY(viewer.window->acceptDrops());
    WriteProjectFile(viewer.dir / "orvane.toml", ".");
    WriteSlicedAseprite(viewer.dir / "walker.aseprite");

    // Unlike the main window, a viewer has no path field to fill, so it refuses a folder, and a
    // single frame picture as well.
    QVERIFY(!DropOnto(viewer.window.get(), ToQString(viewer.dir.path())));
    QVERIFY(!DropOnto(viewer.window.get(), ToQString(viewer.dir / "1_0.bmp")));
    QVERIFY(DropOnto(viewer.window.get(), ToQString(viewer.dir / "orvane.toml")));
    QCOMPARE(ProjectWindows().size(), 1);
    QVERIFY(DropOnto(viewer.window.get(), ToQString(viewer.dir / "walker.aseprite")));
    QList<ViewerWindow*> opened = Viewers();
    // The fixture's own viewer is taken off the list: its unique_ptr deletes it, and CloseAll
    // below would delete it a second time.
    opened.removeAll(viewer.window.get());
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened[0]->windowTitle().endsWith("walker.aseprite (Other)"));
    QVERIFY(viewer.dialogs->errors.isEmpty());
    CloseAll(opened, ProjectWindows());
  }

  void centersFromASliceAreShownNotEdited() {
    const TempDir dir;
    WriteSlicedAseprite(dir / "walker.aseprite");
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    orvane::viewer::ViewerSource source = FolderSource(dir / "walker.aseprite");
    ViewerWindow window(std::make_unique<orvane::viewer::ViewerModel>(source), dialogs);
    window.show();
    QCOMPARE(window.ErrorLabel->text(),
             QString("Centres from the slice 'pivot' in walker.aseprite: edit them in Aseprite"));
    QVERIFY(!window.CenterXSpin->isEnabled());
    QVERIFY(!window.CenterYSpin->isEnabled());
    QCOMPARE(window.CenterXSpin->value(), 3);
    QCOMPARE(window.CenterYSpin->value(), 5);
    QVERIFY(!window.SaveCentersButton->isVisible());
    // The arrow key would move a centre that comes from liste.txt. Here it must do nothing, so
    // that no edit arises which could not be saved; closing then asks no question either.
    QTest::keyClick(window.PictureView, Qt::Key_Right);
    QVERIFY(!window.Model().Unsaved());
    window.close();
    QVERIFY(!fs::exists(dir / "walker.aseprite" / "liste.txt"));
    QVERIFY(dialogs->questions.isEmpty());
  }

  // ---- The program's arguments ----------------------------------------------------------------

  void argumentsThatCannotBeFollowedShowTheError() {
    const TempDir dir;
    auto dialogs = std::make_shared<FakeViewerDialogs>();
    // The three outcomes: no value when there is nothing for the viewer to do, 2 when the
    // arguments are incomplete (--preview without --type), and 1 when the named file cannot be
    // opened. Both failures show an error.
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
    // Onion skin, higher opacity, zoom and a step forward are set before the window is shown, so
    // the grabbed picture has them from the start.
    window.OnionCheck->setChecked(true);
    window.OnionOpacitySpin->setValue(50);
    window.ZoomSpin->setValue(5);
    window.ForwardButton->click();
    window.resize(vd::kClientWidth, vd::kClientHeight);  // the design's size, whatever the screen
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPixmap shot = window.grab();
    // On a scaled screen the pixmap has more pixels than the window has units, so the size is
    // compared after dividing by the device pixel ratio.
    QCOMPARE(shot.deviceIndependentSize().toSize(), QSize(vd::kClientWidth, vd::kClientHeight));
    QVERIFY(shot.save(ORVANE_VIEWER_SCREENSHOT_PATH, "PNG"));
  }
};

// Written out in place of QTEST_MAIN because the platform has to be chosen before QApplication is
// constructed. A value already set in the environment is kept, so the tests can also be run on a
// real display. The return value is that of qExec, which is not 0 when a test fails.
int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ViewerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "viewer_test.moc"
