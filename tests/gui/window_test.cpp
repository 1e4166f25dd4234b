// The main window on Qt's offscreen platform, with doubles in place of its dialogs: controls
// and their initial states, the two buttons, whole conversions through the window, input and
// close requests taken during a run, the error box, and a screenshot for the documentation.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QtTest>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "platform/errors.h"
#include "tests/support/fake_dialogs.h"
#include "tests/support/test_support.h"
#include "ui/core/form_design.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/main_window.h"
#include "ui/qt/viewer_dialogs.h"
#include "ui/qt/qt_text.h"

namespace fs = std::filesystem;
namespace design = orvane::design;
using orvane::qt::FromView;
using orvane::testing::FakeDialogs;
using orvane::testing::TempDir;

namespace {

// These texts serve twice: tests compare the recorded statuses with them in order, and data rows
// use them to pick the moment at which a click or a close request is posted during a run.
const QString kLoading = QString::fromUtf8(orvane::kStatusLoading);
const QString kSaving = QString::fromUtf8(orvane::kStatusSaving);
const QString kDone = QString::fromUtf8(orvane::kStatusDone);
const QString kNoType = QString::fromUtf8(orvane::kMessageNoType);

QString ToQString(const fs::path& path) { return QString::fromStdString(path.string()); }

// The dialog doubles record std::string and fs::path values. Turning a whole record into a
// QStringList lets one QCOMPARE check count, order and content, and print the differing entry when
// it fails.
QStringList Texts(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << QString::fromStdString(text);
  return list;
}

QStringList Paths(const std::vector<fs::path>& paths) {
  QStringList list;
  for (const fs::path& path : paths) list << ToQString(path);
  return list;
}

const QString kInitialName = FromView(design::kSaveInitialName);

// A window with doubles for its dialogs. Records every status text the InfoBox shows and every
// value the progress bar takes.
class Window {
 public:
  // Not owned: the form holds the doubles, so this pointer is valid for as long as `form` is.
  FakeDialogs* dialogs;
  std::unique_ptr<orvane::TForm1> form;
  QStringList statuses;
  QList<int> progress;
  std::function<void(const QString&)> onStatus;  // runs after each recorded status

  // The raw pointer has to be taken before the move, which leaves `fakes` empty. The signals are
  // connected after the form is built, so texts and values set during construction are not
  // recorded, and `statuses` and `progress` start empty.
  Window() {
    auto fakes = std::make_unique<FakeDialogs>();
    dialogs = fakes.get();
    form = std::make_unique<orvane::TForm1>(std::move(fakes));
    // textChanged fires on a change of text, so setting the text already shown adds no entry. Each
    // status is recorded before the hook runs, so `onStatus` already finds it in `statuses`.
    QObject::connect(form->InfoBox, &QLineEdit::textChanged, [this](const QString& text) {
      statuses << text;
      if (onStatus) onStatus(text);
    });
    QObject::connect(form->ProgressBar, &QProgressBar::valueChanged,
                     [this](int value) { progress << value; });
  }
  // The connected lambdas hold `this`; a copy would leave them writing into the lists of the
  // original object.
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Fills in the form and lets the save dialog answer `output`.
  void Prepare(const QString& type, const fs::path& directory, const fs::path& output) {
    // The type goes in as text, without choosing an item by index, so tests can also enter text
    // that matches no item. The output path joins a queue that the save dialog double answers
    // from; with the queue empty, the double cancels.
    form->ComboBox->setEditText(type);
    form->PathEdit->setText(ToQString(directory));
    dialogs->saveAnswers.push_back(output);
  }
  // click() runs the connected slot before it returns, so the run is over when this call ends and
  // tests can check its results at once.
  void ClickConvert() { form->Button1->click(); }
};

// ---- Source folders -------------------------------------------------------------------------

// Frames 0 and 1 of action 0 and frame 0 of action 2, with centres for the first two.
void WriteSmallAnimation(const fs::path& dir) {
  using orvane::testing::BitmapFromRows;
  // Each entry names action and frame, followed by the x and y of the centre: "0:1", "x:-1", "y:3"
  // gives frame 1 of action 0 the centre (-1, 3). Frame 0 of action 2 has no entry on purpose.
  // With the three bitmaps below, the folder holds four files, a count that the cancel test relies
  // on.
  orvane::testing::WriteFile(dir / "liste.txt", "0:0\nx:1\ny:2\n0:1\nx:-1\ny:3\n");
  orvane::testing::WriteBmp(dir / "0_0.bmp",
                            BitmapFromRows({"..R.", ".GG.", "W..."}, "RG", {0x0000FF, 0x00FF00}));
  orvane::testing::WriteBmp(dir / "0_1.bmp",
                            BitmapFromRows({"RRG", "B.."}, "RGB", {0x0000FF, 0x00FF00, 0xFF0000}));
  orvane::testing::WriteBmp(dir / "2_0.bmp", BitmapFromRows({".B", "B."}, "B", {0xFF0000}));
}

// One frame with 300 distinct drawn colours: 45 pixels find no palette slot, so the loader
// shows its colour-problem message.
void WriteManyColorAnimation(const fs::path& dir) {
  orvane::testing::WriteFile(dir / "liste.txt", "");
  orvane::Bitmap frame = orvane::testing::MakeBitmap(300, 1);
  // The row i / 32 goes into the middle byte and the column i % 32 into the low byte, so no two
  // indexes share a colour. For i = 299 these are 9 * 8 = 0x48 and 11 * 8 = 0x58, giving 0x084858.
  // Steps of 8 keep the colours distinct even if the low three bits of each channel are dropped,
  // and the fixed 0x08 keeps index 0 from being plain zero.
  for (std::uint32_t i = 0; i < 300; ++i) {
    frame.pixels[i] = (0x08u << 16) | ((i / 32) * 8u << 8) | ((i % 32) * 8u);
  }
  orvane::testing::WriteBmp(dir / "0_0.bmp", frame);
}

// The file a conversion run with plain hooks writes for the same input.
std::vector<std::uint8_t> ConvertWithoutWindow(const fs::path& directory, int position,
                                               const fs::path& output) {
  // Drives ConversionRun with the smallest set of hooks: the inputs come from the arguments, and
  // status, progress and messages are dropped. The result serves as the reference for the window's
  // output, so `output` must differ from the file the window writes. `position` is the item's
  // index in the selector: callers pass 0 for "High" and 1 for "Low".
  orvane::RunGate gate;
  orvane::RunHooks hooks;
  hooks.selectorPosition = [position] { return position; };
  hooks.directoryText = [directory] { return directory.string(); };
  hooks.askOutputFile = [output] { return std::optional<fs::path>(output); };
  hooks.status = [](const std::string&) {};
  hooks.progress = [](int) {};
  hooks.message = [](const std::string&) {};
  hooks.processMessages = [] {};
  // An unfinished run gives an empty vector, which a caller can tell apart from a written file.
  if (orvane::ConversionRun(gate, hooks) != orvane::RunOutcome::kDone) return {};
  return orvane::testing::ReadFileBytes(output);
}

// The Qt class the window makes each kind of control of the design table with.
const char* QtClassOf(design::ControlKind kind) {
  // Without a default branch, compilers can warn when a new kind is added but not handled here.
  // The empty name after the switch matches no class, so the inherits() check of such a control
  // would fail.
  switch (kind) {
    case design::ControlKind::kLabel:
      return "QLabel";
    case design::ControlKind::kEdit:
      return "QLineEdit";
    case design::ControlKind::kButton:
      return "QPushButton";
    case design::ControlKind::kComboBox:
      return "QComboBox";
    case design::ControlKind::kProgressBar:
      return "QProgressBar";
    case design::ControlKind::kCheckBox:
      return "QCheckBox";
  }
  return "";
}

// The text a control shows, whatever its kind.
QString ShownText(QWidget* widget) {
  // Check boxes and push buttons both go through QAbstractButton. A progress bar falls through to
  // a null QString, which QCOMPARE treats as equal to an empty design text.
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  return {};
}

// The named control that `widget` belongs to (the combo box's inner field belongs to the combo).
QString ControlName(QWidget* widget, const QSet<QString>& names) {
  // Climbs from the widget towards the window until an object name is one of `names`. A null
  // widget, as when nothing has the focus, skips the loop and gives "(none)", so a lost focus
  // shows up as a readable mismatch.
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (names.contains(widget->objectName())) return widget->objectName();
  }
  return "(none)";
}

// Selects the exception that the save dialog double throws in the failure tests.
enum class Failure { kError, kRuntimeError, kBadAlloc };

// Runs `act` on the modal dialog once it is open and waiting for the user; `act` closes it.
void WhenModalOpens(std::function<void(QWidget*)> act) {
  // A modal dialog blocks its caller in a nested event loop, so this must be called before the
  // dialog is opened; the timer then fires inside that loop. It polls every 10 ms until a modal
  // widget is visible. As `act` usually captures locals of the test by reference, the dialog has
  // to open before the test returns.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    // Stopped before `act` runs, because `act` may let events through and would otherwise be
    // entered again. deleteLater is needed since this lambda belongs to the timer's own connection
    // and must not be destroyed while it runs.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

}  // namespace

// QTest keeps column values in a QVariant, which needs the type known to Qt's meta-type system.
// The macro specialises a Qt template and so has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Failure)

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- Controls -----------------------------------------------------------------------------

  // One row of the design table per case.
  void controlsAreMadeAsDesigned_data() {
    // The case carries an index into the table and takes the control's name as its label, so a
    // control added to the design gets its own case without a change here.
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < design::kControls.size(); ++i) {
      const QByteArray name = FromView(design::kControls[i].name).toUtf8();
      QTest::newRow(name.constData()) << static_cast<int>(i);
    }
  }
  void controlsAreMadeAsDesigned() {
    QFETCH(int, row);
    const design::ControlDesign& designed = design::kControls[static_cast<std::size_t>(row)];
    Window window;
    // The lookup works by object name and searches all levels, so the control must bear the name
    // from the design. The parent check further down then makes sure that it sits directly on the
    // window, which also makes its geometry comparable with the design bounds.
    auto* control = window.form->findChild<QWidget*>(FromView(designed.name));
    QVERIFY(control != nullptr);
    QVERIFY(control->inherits(QtClassOf(designed.kind)));
    QCOMPARE(control->parentWidget(), window.form.get());
    const design::Bounds& b = designed.bounds;
    QCOMPARE(control->geometry(), QRect(b.left, b.top, b.width, b.height));
    QCOMPARE(ShownText(control), FromView(designed.text));
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      QCOMPARE(edit->isReadOnly(), designed.readOnly);
    }
    if (auto* box = qobject_cast<QCheckBox*>(control)) QCOMPARE(box->isChecked(), designed.checked);
    // A control without a tab stop must refuse focus altogether, by mouse click as well as by Tab.
    if (designed.tabOrder == design::kNoTabStop) QCOMPARE(control->focusPolicy(), Qt::NoFocus);
  }

  void selectorAndProgressBarStartAsDesigned() {
    Window window;
    orvane::TForm1& form = *window.form;
    QCOMPARE(form.objectName(), FromView(design::kFormName));
    QCOMPARE(form.ProgressBar->minimum(), design::kProgressMinimum);
    QCOMPARE(form.ProgressBar->maximum(), design::kProgressMaximum);
    QCOMPARE(form.ProgressBar->value(), design::kProgressAtStart);
    QVERIFY(!form.ProgressBar->isTextVisible());
    QVERIFY(form.ComboBox->isEditable());
    // An index of -1 means no item is chosen, even though the editable field may show a text. The
    // case "text at start" below checks that converting in this state is refused.
    QCOMPARE(form.ComboBox->currentIndex(), -1);
    QStringList items, designedItems;
    for (int i = 0; i < form.ComboBox->count(); ++i) items << form.ComboBox->itemText(i);
    for (std::string_view item : design::kSelectorItems) designedItems << FromView(item);
    QCOMPARE(items, designedItems);
    QVERIFY(form.ComboBox->completer() != nullptr);
    // Inline completion fills in the rest of an item while the user types; the case that types
    // "Oth" and expects "Other" depends on it.
    QCOMPARE(form.ComboBox->completer()->completionMode(), QCompleter::InlineCompletion);
    QCOMPARE(form.ComboBox->completer()->caseSensitivity(), Qt::CaseInsensitive);
  }

  void windowHasFixedSizeWithoutMaximise() {
    Window window;
    orvane::TForm1& form = *window.form;
    QCOMPARE(form.windowTitle(), "Orvane " + FromView(orvane::kVersion));
    const QSize designed(design::kClientWidth, design::kClientHeight);
    // With minimum and maximum both equal to the current size, the user cannot resize the window.
    QCOMPARE(form.size(), designed);
    QCOMPARE(form.minimumSize(), designed);
    QCOMPARE(form.maximumSize(), designed);
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  }

  void windowOpensCenterdOnScreen() {
    Window window;
    window.form->show();
    // The window must be on screen first, because frameGeometry() includes the frame, whose size
    // is known only after the window has been shown.
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    const QRect screen = window.form->screen()->availableGeometry();
    QCOMPARE(window.form->frameGeometry().center(), screen.center());
  }

  void tabKeyFollowsDesignedOrder() {
    QSet<QString> names;
    for (const design::ControlDesign& control : design::kControls) names << FromView(control.name);
    // The progress bar has its place in the order but, as a display, takes no focus.
    QStringList stops;
    // Builds the expected stops from the design, so reordering the table changes the expectation
    // along with it.
    for (const design::ControlId id : design::TabOrder()) {
      if (design::Design(id).kind != design::ControlKind::kProgressBar) {
        stops << FromView(design::Design(id).name);
      }
    }
    Window window;
    window.form->show();
    window.form->activateWindow();
    // Key events and focusWidget() depend on an active window, so the focus is set only after the
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    window.form->findChild<QWidget*>(stops.first())->setFocus();
    // The focus may lie in the combo box's inner field, which has no entry in `names`; ControlName
    // maps it to the combo box.
    QStringList visited = {ControlName(QApplication::focusWidget(), names)};
    // One key press per stop leads back to the start, so the list has one entry more than there
    // are stops. With stops A, B, C the visits must be A, B, C, A, which also proves that the
    // order wraps around.
    for (int i = 0; i < stops.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << ControlName(QApplication::focusWidget(), names);
    }
    QCOMPARE(visited, stops + QStringList({stops.first()}));
  }

  // ---- The type selector --------------------------------------------------------------------

  void convertWithoutSelectedTypeOnlyShowsMessage_data() {
    QTest::addColumn<QString>("selectorText");
    // Every row is a text that is not exactly an item: a wrong letter case, a mere beginning, a
    // trailing space. Text placed in the field by setEditText is not completed or corrected,
    // unlike text typed and confirmed with Enter.
    QTest::newRow("text at start") << FromView(design::Design(design::ControlId::kComboBox).text);
    QTest::newRow("other letter case") << "high";
    QTest::newRow("start of an item") << "Hig";
    QTest::newRow("item with a space") << "Low ";
    QTest::newRow("empty") << "";
  }
  void convertWithoutSelectedTypeOnlyShowsMessage() {
    QFETCH(QString, selectorText);
    TempDir dir;
    // Folder and save answer are both valid, so the selector text is the one thing that can stop
    // the run. The empty `proposals` show that the type is checked before the save dialog is
    // opened.
    WriteSmallAnimation(dir.path());
    Window window;
    window.Prepare(selectorText, dir.path(), dir / "out.vd");
    window.ClickConvert();
    QCOMPARE(Texts(window.dialogs->messages), QStringList({kNoType}));
    QVERIFY(window.dialogs->proposals.empty());
    QVERIFY(window.statuses.isEmpty());
    QVERIFY(window.progress.isEmpty());
    QVERIFY(window.dialogs->errors.empty());
    QVERIFY(!fs::exists(dir / "out.vd"));
  }

  void enterInSelectorPicksItemButAddsNone_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("selected");
    QTest::newRow("not an item") << "Walk"
                                 << "Walk" << false;
    QTest::newRow("item in other letter case") << "low"
                                               << "Low" << true;
    QTest::newRow("start of an item") << "Oth"
                                      << "Other" << true;
  }
  void enterInSelectorPicksItemButAddsNone() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, selected);
    Window window;
    window.form->show();
    window.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    QLineEdit* field = window.form->ComboBox->lineEdit();
    field->setFocus();
    field->clear();
    // Real key events are needed here, since completion reacts to typing and not to setEditText.
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    // By default an editable QComboBox appends unknown text as a new item on Return, so an
    // unchanged count shows that the window turns this off.
    QCOMPARE(window.form->ComboBox->count(), static_cast<int>(design::kSelectorItems.size()));
    QCOMPARE(window.form->ComboBox->currentText(), shown);
    window.ClickConvert();  // the save dialog double cancels
    // Whether an item counts as selected is read from how far the click gets: with a type it
    // reaches the save dialog, which is recorded as one proposal; without one it ends in the
    // message and no proposal.
    QCOMPARE(window.dialogs->proposals.size(), std::size_t{selected ? 1u : 0u});
    QCOMPARE(Texts(window.dialogs->messages), selected ? QStringList() : QStringList({kNoType}));
  }

  // ---- The directory chooser ----------------------------------------------------------------

  void directoryChooserReplacesPathOnlyWhenConfirmed_data() {
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
  }
  void directoryChooserReplacesPathOnlyWhenConfirmed() {
    QFETCH(bool, confirmed);
    TempDir dir;
    Window window;
    window.form->PathEdit->setText("typed before");
    // Left unset, the answer makes the double report a cancel.
    if (confirmed) window.dialogs->directoryAnswer = dir.path();
    window.form->Button2->click();
    // The chooser starts at the current directory, not at the directory in PathEdit.
    QCOMPARE(Paths(window.dialogs->directoryStarts), QStringList({QDir::currentPath()}));
    // The chooser's result is shown with the platform's own separators, while text typed earlier
    // must stay untouched after a cancel.
    const QString expected =
        confirmed ? QDir::toNativeSeparators(ToQString(dir.path())) : QString("typed before");
    QCOMPARE(window.form->PathEdit->text(), expected);
  }

  // ---- The save dialog ----------------------------------------------------------------------

  void cancelledSaveDialogChangesNothing() {
    TempDir dir;
    WriteSmallAnimation(dir.path());
    Window window;
    // Filled in by hand instead of through Prepare, which would queue an answer; with none queued,
    // both clicks end in a cancel.
    window.form->ComboBox->setEditText("High");
    window.form->PathEdit->setText(ToQString(dir.path()));
    window.ClickConvert();
    window.ClickConvert();
    // A cancel is not remembered: both dialogs propose the initial name.
    QCOMPARE(Paths(window.dialogs->proposals), QStringList({kInitialName, kInitialName}));
    QVERIFY(window.statuses.isEmpty());
    QVERIFY(window.progress.isEmpty());
    QVERIFY(window.dialogs->messages.empty());
    QVERIFY(window.dialogs->errors.empty());
    // The list file and three bitmaps from WriteSmallAnimation, and no output beside them.
    QCOMPARE(orvane::testing::ListFolder(dir.path()).size(), std::size_t{4});
  }

  void secondConversionProposesFirstChosenFile() {
    TempDir dir;
    WriteSmallAnimation(dir.path());
    Window window;
    window.Prepare("Other", dir.path(), dir / "first.vd");
    window.ClickConvert();
    // Queued after the first run, so each click takes its own answer. The second proposal must be
    // the file chosen first, which shows that the window keeps the name between runs.
    window.dialogs->saveAnswers.push_back(dir / "second.vd");
    window.ClickConvert();
    QCOMPARE(Paths(window.dialogs->proposals),
             QStringList({kInitialName, ToQString(dir / "first.vd")}));
    QVERIFY(fs::exists(dir / "first.vd"));
    QVERIFY(fs::exists(dir / "second.vd"));
  }

  // ---- Whole conversions --------------------------------------------------------------------

  void conversionThroughWindowWritesSameFileAsPlainRun() {
    TempDir dir;
    WriteSmallAnimation(dir.path());
    Window window;
    window.Prepare("Low", dir.path(), dir / "window.vd");
    window.ClickConvert();
    // Covers the order as well as the texts: a status repeated or left out would change the list.
    QCOMPARE(window.statuses, QStringList({kLoading, kSaving, kDone}));
    QVERIFY(!window.progress.isEmpty());
    QCOMPARE(window.progress.last(), 100);
    QCOMPARE(window.form->ProgressBar->value(), 100);
    QVERIFY(window.dialogs->messages.empty());
    QVERIFY(window.dialogs->errors.empty());
    const std::vector<std::uint8_t> expected =
        ConvertWithoutWindow(dir.path(), 1, dir / "plain.vd");
    // Needed before the comparison, because a failed reference run yields an empty vector and
    // would make a match meaningless.
    QVERIFY(!expected.empty());
    QVERIFY(orvane::testing::ReadFileBytes(dir / "window.vd") == expected);
  }

  void convertClickDuringRunStartsNoSecondRun_data() {
    QTest::addColumn<QString>("clickAt");
    QTest::newRow("while loading begins") << kLoading;
    QTest::newRow("while saving begins") << kSaving;
    // "message" is a marker, not a status text: `onStatus` cannot match it, and the message hook
    // tests for it instead.
    QTest::newRow("while the colour message is open") << "message";
  }
  void convertClickDuringRunStartsNoSecondRun() {
    QFETCH(QString, clickAt);
    TempDir dir;
    // This input is used because it raises the colour message, which the third case needs as its
    // moment to click.
    WriteManyColorAnimation(dir.path());
    Window window;
    window.Prepare("High", dir.path(), dir / "out.vd");
    // A second answer would let a second run write a file of its own.
    window.dialogs->saveAnswers.push_back(dir / "second.vd");
    QPushButton* convert = window.form->Button1;
    window.onStatus = [&](const QString& text) {
      // Input waiting when the run lets the window handle its messages.
      if (text == clickAt) QMetaObject::invokeMethod(convert, "click", Qt::QueuedConnection);
    };
    window.dialogs->whileMessageOpen = [&] {
      // Here the direct call is right, as the double stands for an open dialog in the middle of
      // the run.
      if (clickAt == "message") convert->click();
    };
    window.ClickConvert();
    QCOMPARE(window.dialogs->proposals.size(), std::size_t{1});
    QCOMPARE(window.statuses, QStringList({kLoading, kSaving, kDone}));
    // The one message is the loader's colour problem, so the extra click was dropped without a
    // message of its own.
    QCOMPARE(window.dialogs->messages.size(), std::size_t{1});
    QVERIFY(window.dialogs->errors.empty());
    QVERIFY(!fs::exists(dir / "second.vd"));
    QVERIFY(orvane::testing::ReadFileBytes(dir / "out.vd") ==
            ConvertWithoutWindow(dir.path(), 0, dir / "plain.vd"));
  }

  // The program ends (the event loop returns) only after the run has written its file.
  void closeDuringRunEndsProgramAfterFileIsWritten_data() {
    QTest::addColumn<QString>("closeAt");
    QTest::newRow("while loading begins") << kLoading;
    QTest::newRow("while saving begins") << kSaving;
  }
  void closeDuringRunEndsProgramAfterFileIsWritten() {
    QFETCH(QString, closeAt);
    TempDir dir;
    WriteSmallAnimation(dir.path());
    // The reference is made before the window exists, so the check at the last close only has to
    // read and compare.
    const std::vector<std::uint8_t> expected =
        ConvertWithoutWindow(dir.path(), 0, dir / "plain.vd");
    Window window;
    window.Prepare("High", dir.path(), dir / "out.vd");
    orvane::TForm1* form = window.form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));

    bool openWhenDone = false;
    window.onStatus = [&](const QString& text) {
      if (text == closeAt) QMetaObject::invokeMethod(form, "close", Qt::QueuedConnection);
      // Visibility at the final status shows that the close request was put off until the run had
      // finished, not carried out halfway.
      if (text == kDone) openWhenDone = form->isVisible();
    };
    bool fileCompleteAtLastClose = false;
    // Receiver for the two connections below. When it goes out of scope they are cut, so neither a
    // later lastWindowClosed nor the pending timer can call a lambda that refers to locals of a
    // finished test.
    QObject context;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &context, [&] {
      // Taken at the moment the last window closes, which is what makes QApplication leave its
      // event loop by default. Checking after exec() alone would not show that the file was
      // already complete by then.
      fileCompleteAtLastClose =
          fs::exists(dir / "out.vd") && orvane::testing::ReadFileBytes(dir / "out.vd") == expected;
    });
    bool timedOut = false;
    // If the close request got lost, exec() would not return. After 30 seconds the timer ends it
    // and the test fails on `timedOut`.
    QTimer::singleShot(30000, &context, [&] {
      timedOut = true;
      QCoreApplication::quit();
    });
    // Posted, so that the run starts inside exec() and the end of the program is observed as in
    // real use.
    QMetaObject::invokeMethod(form->Button1, "click", Qt::QueuedConnection);
    QApplication::exec();

    QVERIFY(!timedOut);
    QVERIFY(openWhenDone);
    QVERIFY(!form->isVisible());
    QVERIFY(fileCompleteAtLastClose);
    QCOMPARE(window.statuses, QStringList({kLoading, kSaving, kDone}));
  }

  // ---- Failures -----------------------------------------------------------------------------

  void failureOfRunReachesErrorBox_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ends in a letter") << Failure::kError << "cannot open file"
                                      << "cannot open file.";
    QTest::newRow("ends in a digit") << Failure::kRuntimeError << "bad line 12"
                                     << "bad line 12.";
    QTest::newRow("ends in a non-ASCII letter")
        << Failure::kError << QString::fromUtf8("café") << QString::fromUtf8("café.");
    QTest::newRow("ends in ')'") << Failure::kError << "/a/liste.txt: cannot open file (denied)"
                                 << "/a/liste.txt: cannot open file (denied)";
    QTest::newRow("ends in '.'") << Failure::kRuntimeError << "stopped."
                                 << "stopped.";
    QTest::newRow("ends in '!'") << Failure::kError << "stopped!"
                                 << "stopped!";
    QTest::newRow("empty") << Failure::kRuntimeError << ""
                           << "";
    QTest::newRow("memory exhausted") << Failure::kBadAlloc << ""
                                      << "Out of memory.";
  }
  void failureOfRunReachesErrorBox() {
    QFETCH(Failure, failure);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    Window window;
    window.form->ComboBox->setEditText("Low");
    const std::string what = text.toStdString();
    // The save dialog is a convenient place to fail: it opens during the run but before the first
    // status, so `statuses` must stay empty. Text and kind are captured by value.
    window.dialogs->whileSaveDialogOpen = [failure, what] {
      switch (failure) {
        case Failure::kError:
          throw orvane::FileError(what);
        case Failure::kRuntimeError:
          throw std::runtime_error(what);
        case Failure::kBadAlloc:
          throw std::bad_alloc();
      }
    };
    // That this call returns normally shows that the window catches the exception; otherwise it
    // would leave the slot and reach the test.
    window.ClickConvert();
    QCOMPARE(Texts(window.dialogs->errors), QStringList({shown}));
    QVERIFY(window.dialogs->messages.empty());
    QVERIFY(window.statuses.isEmpty());

    // The failed run has let go of the window: the next click runs again.
    window.dialogs->whileSaveDialogOpen = nullptr;
    window.ClickConvert();
    // Two proposals: one from the failed run, recorded before the hook threw, and one from this
    // click. A window still marked as busy would have ignored the second.
    QCOMPARE(window.dialogs->proposals.size(), std::size_t{2});
  }

  void loaderFailureKeepsLoadingStatusAndWritesNoFile() {
    TempDir dir;  // no liste.txt
    Window window;
    window.Prepare("High", dir.path(), dir / "out.vd");
    window.ClickConvert();
    QCOMPARE(window.dialogs->errors.size(), std::size_t{1});
    const QString error = QString::fromStdString(window.dialogs->errors.front());
    QVERIFY2(error.contains("liste.txt"), qPrintable(error));
    // The loading status appears before the list file is opened and is not cleared on failure, so
    // the user still sees at which stage the run stopped.
    QCOMPARE(window.statuses, QStringList({kLoading}));
    QVERIFY(!fs::exists(dir / "out.vd"));
  }

  // ---- The real dialogs --------------------------------------------------------------------

  void saveDialogAddsSuffixAndAsksNothingBeforeOverwriting() {
    TempDir dir;
    orvane::testing::WriteFile(dir / "walk.vd", "old");  // overwriting it raises no question
    auto dialogs = orvane::MakeQtDialogs(nullptr);
    QFileDialog* seen = nullptr;
    QString titleSeen, suffixSeen;
    QStringList filtersSeen;
    // Starts with the value that must not come out, so the check fails if the dialog was never
    // examined.
    bool overwriteQuestion = true;
    WhenModalOpens([&](QWidget* modal) {
      seen = qobject_cast<QFileDialog*>(modal);
      // Any other modal widget is closed at once. AskSaveFile then returns and the test fails on
      // `seen`, instead of waiting for ever.
      if (seen == nullptr) {
        modal->close();
        return;
      }
      // Everything is copied while the dialog is open. Afterwards `seen` is only compared with
      // null, because the dialog may be gone once AskSaveFile has returned.
      titleSeen = seen->windowTitle();
      filtersSeen = seen->nameFilters();
      suffixSeen = seen->defaultSuffix();
      overwriteQuestion = !seen->testOption(QFileDialog::DontConfirmOverwrite);
      seen->selectFile(ToQString(dir / "walk"));  // typed without an extension
      // QFileDialog declares accept() as protected, while it is public in QDialog. The call is
      // virtual, so the file dialog's own version still runs and adds the suffix: "walk" comes
      // back as "walk.vd".
      static_cast<QDialog*>(seen)->accept();
    });
    const std::optional<fs::path> chosen = dialogs->AskSaveFile(design::kSaveInitialName);
    QVERIFY(seen != nullptr);
    QCOMPARE(filtersSeen, QStringList({FromView(design::kSaveFilterDescription) + " (" +
                                       FromView(design::kSaveFilterPattern) + ")"}));
    QCOMPARE(suffixSeen, FromView(design::kSaveDefaultSuffix));
    QVERIFY(!overwriteQuestion);
    QCOMPARE(titleSeen, QString("Save As"));  // the toolkit's own title
    QVERIFY(chosen);
    QCOMPARE(ToQString(*chosen), ToQString(dir / "walk.vd"));
  }

  // The viewer's "Save VD file..." uses the same dialog but asks the toolkit's usual question
  // before an existing file is replaced.
  void viewerSaveDialogAsksBeforeOverwriting() {
    auto dialogs = orvane::MakeViewerDialogs();
    bool opened = false;
    bool overwriteQuestion = false;
    WhenModalOpens([&](QWidget* modal) {
      if (auto* seen = qobject_cast<QFileDialog*>(modal)) {
        opened = true;
        overwriteQuestion = !seen->testOption(QFileDialog::DontConfirmOverwrite);
      }
      // Closing counts as a cancel, so no file may be reported. It stands outside the if so that
      // an unexpected dialog cannot block the test either.
      modal->close();
    });
    QWidget owner;
    const std::optional<fs::path> chosen = dialogs->ChooseSaveVdFile(&owner, "walk.vd");
    QVERIFY(opened);
    QVERIFY(overwriteQuestion);
    QVERIFY(!chosen);
  }

  void saveDialogProposesGivenFileAndReportsCancel() {
    TempDir dir;
    auto dialogs = orvane::MakeQtDialogs(nullptr);
    QStringList proposedSeen;
    WhenModalOpens([&](QWidget* modal) {
      // The proposed file does not exist. The full path shows that the dialog took both the folder
      // and the file name from the argument.
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) proposedSeen = dialog->selectedFiles();
      modal->close();
    });
    const std::optional<fs::path> chosen = dialogs->AskSaveFile(dir / "first.vd");
    QCOMPARE(proposedSeen, QStringList({ToQString(dir / "first.vd")}));
    QVERIFY(!chosen);
  }

  void directoryChooserOffersExistingDirectoriesFromStart() {
    TempDir dir;
    // A subfolder differing from the start directory lets the test tell the folder chosen in the
    // dialog from the one passed in.
    fs::create_directory(dir / "frames");
    auto dialogs = orvane::MakeQtDialogs(nullptr);
    QFileDialog* seen = nullptr;
    QString startSeen;
    bool dirsOnly = false;
    bool createsNothing = false;
    bool newFolderButtonFound = false;
    bool newFolderButtonShown = true;
    WhenModalOpens([&](QWidget* modal) {
      seen = qobject_cast<QFileDialog*>(modal);
      if (seen == nullptr) {
        modal->close();
        return;
      }
      startSeen = seen->directory().absolutePath();
      dirsOnly =
          seen->fileMode() == QFileDialog::Directory && seen->testOption(QFileDialog::ShowDirsOnly);
      createsNothing = seen->testOption(QFileDialog::ReadOnly);
      // Qt's own dialog names its "New Folder" tool button.
      const auto* newFolder = seen->findChild<QWidget*>("newFolderButton");
      // Finding the button is recorded separately, because a button renamed by the toolkit would
      // otherwise pass as hidden.
      newFolderButtonFound = newFolder != nullptr;
      newFolderButtonShown =
          newFolderButtonFound && newFolder->isVisible() && newFolder->isEnabled();
      seen->setDirectory(ToQString(dir / "frames"));  // opened, nothing typed: choose it
      static_cast<QDialog*>(seen)->accept();
    });
    const std::optional<fs::path> chosen = dialogs->ChooseDirectory(dir.path());
    QVERIFY(seen != nullptr);
    QCOMPARE(startSeen, ToQString(dir.path()));
    QVERIFY(dirsOnly);
    QVERIFY(createsNothing);
    QVERIFY(newFolderButtonFound);
    QVERIFY(!newFolderButtonShown);
    QVERIFY(chosen);
    QCOMPARE(ToQString(*chosen), ToQString(dir / "frames"));
  }

  void messageBoxesCarryApplicationTitle_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("message") << false << QMessageBox::NoIcon;
    QTest::newRow("error") << true << QMessageBox::Critical;
  }
  void messageBoxesCarryApplicationTitle() {
    QFETCH(bool, error);
    QFETCH(QMessageBox::Icon, icon);
    auto dialogs = orvane::MakeQtDialogs(nullptr);
    QMessageBox* seen = nullptr;
    QString titleSeen, textSeen;
    // NoIcon is also the expected value of the "message" case, so the check of `seen` has to come
    // first to prove that a box was really examined.
    QMessageBox::Icon iconSeen = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttonsSeen;
    WhenModalOpens([&](QWidget* modal) {
      seen = qobject_cast<QMessageBox*>(modal);
      if (seen == nullptr) {
        modal->close();
        return;
      }
      titleSeen = seen->windowTitle();
      textSeen = seen->text();
      iconSeen = seen->icon();
      buttonsSeen = seen->standardButtons();
      // Clicking the button ends the box the way a user would and lets the blocking call below
      // return.
      seen->button(QMessageBox::Ok)->click();
    });
    if (error) {
      dialogs->ShowError("disk full.");
    } else {
      dialogs->ShowMessage("disk full.");
    }
    QVERIFY(seen != nullptr);
    QCOMPARE(titleSeen, FromView(design::kApplicationTitle));
    QCOMPARE(textSeen, QString("disk full."));
    QCOMPARE(iconSeen, icon);
    QCOMPARE(buttonsSeen, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

  // ---- Screenshot ---------------------------------------------------------------------------

  void screenshotOfWindow() {
    Window window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    const QPixmap shot = window.form->grab();
    // On a scaled screen the pixmap has more pixels than the window has units: at a factor of 2 it
    // is twice as wide and high. The device-independent size removes that factor before the
    // comparison with the design.
    QCOMPARE(shot.deviceIndependentSize().toSize(),
             QSize(design::kClientWidth, design::kClientHeight));
    // The target path is a macro that the build must define; an unwritable path makes save()
    // return false and the test fail.
    QVERIFY(shot.save(ORVANE_SCREENSHOT_PATH, "PNG"));
  }
};

int main(int argc, char* argv[]) {
  // Must come before the QApplication, which picks its platform plugin during construction. A
  // platform already set in the environment is kept, so the tests can also be run on a real
  // screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  WindowTest test;
  // The result becomes the exit code: 0 when all cases pass and non-zero otherwise, which is what
  // a test runner looks at.
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
