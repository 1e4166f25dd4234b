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
#include "tests/support/test_support.h"
#include "ui/qt/main.h"

namespace fs = std::filesystem;
using orvane::testing::TempDir;

namespace {

const QString kLoading = QString::fromUtf8(orvane::kStatusLoading);
const QString kSaving = QString::fromUtf8(orvane::kStatusSaving);
const QString kDone = QString::fromUtf8(orvane::kStatusDone);
const QString kNoType = QString::fromUtf8(orvane::kMessageNoType);

QString ToQString(const fs::path& path) { return QString::fromStdString(path.string()); }

// ---- Doubles for the dialogs ----------------------------------------------------------------

class FakeSaveDialog final : public orvane::SaveFileAsker {
 public:
  QStringList proposals;                       // what each call proposed
  std::deque<std::optional<QString>> answers;  // one per call; a cancel when none are left
  std::function<void()> onAsk;                 // runs before the answer (may throw)

  std::optional<QString> AskSaveFile(QWidget*, const QString& proposed) override {
    proposals << proposed;
    if (onAsk) onAsk();
    if (answers.empty()) return std::nullopt;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

class FakeDirectoryChooser final : public orvane::DirectoryChooser {
 public:
  QStringList starts;
  std::optional<QString> answer;

  std::optional<QString> ChooseDirectory(QWidget*, const QString& start) override {
    starts << start;
    return answer;
  }
};

class FakeMessageBoxes final : public orvane::MessagePresenter {
 public:
  QStringList messages;
  QStringList errors;
  std::function<void()> onMessage;  // runs while the message "is open"

  void ShowMessage(QWidget*, const QString& text) override {
    messages << text;
    if (onMessage) onMessage();
  }
  void ShowError(QWidget*, const QString& text) override { errors << text; }
};

// A window with doubles for its dialogs. Records every status text the InfoBox shows and every
// value the progress bar takes.
class Window {
 public:
  FakeSaveDialog* saveDialog;
  FakeDirectoryChooser* chooser;
  FakeMessageBoxes* boxes;
  std::unique_ptr<orvane::TForm1> form;
  QStringList statuses;
  QList<int> progress;
  std::function<void(const QString&)> onStatus;  // runs after each recorded status

  Window() {
    auto save = std::make_unique<FakeSaveDialog>();
    auto directories = std::make_unique<FakeDirectoryChooser>();
    auto messageBoxes = std::make_unique<FakeMessageBoxes>();
    saveDialog = save.get();
    chooser = directories.get();
    boxes = messageBoxes.get();
    form = std::make_unique<orvane::TForm1>(
        orvane::FormDialogs{std::move(save), std::move(directories), std::move(messageBoxes)});
    QObject::connect(form->InfoBox, &QLineEdit::textChanged, [this](const QString& text) {
      statuses << text;
      if (onStatus) onStatus(text);
    });
    QObject::connect(form->ProgressBar, &QProgressBar::valueChanged,
                     [this](int value) { progress << value; });
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Fills in the form and lets the save dialog answer `output`.
  void Prepare(const QString& type, const fs::path& directory, const fs::path& output) {
    form->ComboBox->setEditText(type);
    form->PathEdit->setText(ToQString(directory));
    saveDialog->answers.push_back(ToQString(output));
  }
  void ClickConvert() { form->Button1->click(); }
};

// ---- Source folders -------------------------------------------------------------------------

// Frames 0 and 1 of action 0 and frame 0 of action 2, with centres for the first two.
void WriteSmallAnimation(const fs::path& dir) {
  using orvane::testing::BitmapFromRows;
  orvane::testing::WriteFile(dir / "liste.txt", "0:0\nx:1\ny:2\n0:1\nx:-1\ny:3\n");
  orvane::testing::WriteBmp(dir / "0_0.bmp",
                            BitmapFromRows({"..R.", ".GG.", "W..."}, "RG", {0x0000FF, 0x00FF00}));
  orvane::testing::WriteBmp(dir / "0_1.bmp", BitmapFromRows({"RRG", "B.."}, "RGB",
                                                            {0x0000FF, 0x00FF00, 0xFF0000}));
  orvane::testing::WriteBmp(dir / "2_0.bmp", BitmapFromRows({".B", "B."}, "B", {0xFF0000}));
}

// One frame with 300 distinct drawn colours: 45 pixels find no palette slot, so the loader
// shows its colour-problem message.
void WriteManyColourAnimation(const fs::path& dir) {
  orvane::testing::WriteFile(dir / "liste.txt", "");
  orvane::Bitmap frame = orvane::testing::MakeBitmap(300, 1);
  for (std::uint32_t i = 0; i < 300; ++i) {
    frame.pixels[i] = (0x08u << 16) | ((i / 32) * 8u << 8) | ((i % 32) * 8u);
  }
  orvane::testing::WriteBmp(dir / "0_0.bmp", frame);
}

// The file a conversion run with plain hooks writes for the same input.
std::vector<std::uint8_t> ConvertWithoutWindow(const fs::path& directory, int position,
                                               const fs::path& output) {
  orvane::RunGate gate;
  orvane::RunHooks hooks;
  hooks.selectorPosition = [position] { return position; };
  hooks.directoryText = [directory] { return directory.string(); };
  hooks.askOutputFile = [output] { return std::optional<fs::path>(output); };
  hooks.status = [](const std::string&) {};
  hooks.progress = [](int) {};
  hooks.message = [](const std::string&) {};
  hooks.processMessages = [] {};
  if (orvane::ConversionRun(gate, hooks) != orvane::RunOutcome::kDone) return {};
  return orvane::testing::ReadFileBytes(output);
}

// The text a control shows, whatever its kind.
QString ShownText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  return {};
}

// The named control that `widget` belongs to (the combo box's inner field belongs to the combo).
QString ControlName(QWidget* widget, const QSet<QString>& names) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (names.contains(widget->objectName())) return widget->objectName();
  }
  return "(none)";
}

enum class Failure { kError, kRuntimeError, kBadAlloc };

// Runs `act` on the modal dialog once it is open and waiting for the user; `act` closes it.
void WhenModalOpens(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

}  // namespace

Q_DECLARE_METATYPE(Failure)

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- Controls -----------------------------------------------------------------------------

  void controlsStandWhereDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("PathEditLabel") << "PathEditLabel" << "QLabel" << QRect(8, 0, 181, 13)
                                   << "Path to animation BMPs (directory) ...";
    QTest::newRow("PathEdit") << "PathEdit" << "QLineEdit" << QRect(8, 16, 321, 21) << "";
    QTest::newRow("Button1") << "Button1" << "QPushButton" << QRect(328, 49, 80, 25)
                             << "Convert";
    QTest::newRow("ComboBox") << "ComboBox" << "QComboBox" << QRect(8, 40, 257, 21)
                              << "Select animation type ...";
    QTest::newRow("Button2") << "Button2" << "QPushButton" << QRect(329, 14, 33, 25) << "...";
    QTest::newRow("InfoBox") << "InfoBox" << "QLineEdit" << QRect(0, 87, 265, 21) << "";
    QTest::newRow("ProgressBar") << "ProgressBar" << "QProgressBar" << QRect(265, 87, 143, 21)
                                 << "";
    QTest::newRow("CheckBox1") << "CheckBox1" << "QCheckBox" << QRect(8, 64, 193, 17)
                               << "Convert white background to black";
  }
  void controlsStandWhereDesigned() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    Window window;
    auto* control = window.form->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QVERIFY(control->inherits(className.toUtf8().constData()));
    QCOMPARE(control->parentWidget(), window.form.get());
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(ShownText(control), text);
  }

  void controlsStartInDesignedState() {
    Window window;
    orvane::TForm1& form = *window.form;
    QCOMPARE(form.objectName(), QString("Form1"));
    QVERIFY(form.InfoBox->isReadOnly());
    QVERIFY(!form.PathEdit->isReadOnly());
    QCOMPARE(form.ProgressBar->minimum(), 0);
    QCOMPARE(form.ProgressBar->maximum(), 100);
    QCOMPARE(form.ProgressBar->value(), 0);
    QVERIFY(!form.ProgressBar->isTextVisible());
    QVERIFY(form.CheckBox1->isChecked());
    QVERIFY(form.ComboBox->isEditable());
    QCOMPARE(form.ComboBox->currentIndex(), -1);
    QStringList items;
    for (int i = 0; i < form.ComboBox->count(); ++i) items << form.ComboBox->itemText(i);
    QCOMPARE(items, QStringList({"High", "Low", "Other"}));
    QVERIFY(form.ComboBox->completer() != nullptr);
    QCOMPARE(form.ComboBox->completer()->completionMode(), QCompleter::InlineCompletion);
    QCOMPARE(form.ComboBox->completer()->caseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(form.PathEditLabel->focusPolicy(), Qt::NoFocus);
  }

  void windowHasFixedSizeWithoutMaximise() {
    Window window;
    orvane::TForm1& form = *window.form;
    QCOMPARE(form.windowTitle(), QString("Orvane 1.1.0"));
    QCOMPARE(form.size(), QSize(408, 108));
    QCOMPARE(form.minimumSize(), QSize(408, 108));
    QCOMPARE(form.maximumSize(), QSize(408, 108));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  }

  void windowOpensCentredOnScreen() {
    Window window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    const QRect screen = window.form->screen()->availableGeometry();
    QCOMPARE(window.form->frameGeometry().center(), screen.center());
  }

  void tabKeyFollowsDesignedOrder() {
    Window window;
    window.form->show();
    window.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    window.form->PathEdit->setFocus();
    const QSet<QString> names = {"PathEdit", "Button1", "ComboBox", "Button2", "InfoBox",
                                 "ProgressBar", "CheckBox1", "PathEditLabel"};
    QStringList visited = {ControlName(QApplication::focusWidget(), names)};
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << ControlName(QApplication::focusWidget(), names);
    }
    // The progress bar has its place in the order but, as a display, takes no focus.
    QCOMPARE(visited, QStringList({"PathEdit", "Button1", "ComboBox", "Button2", "InfoBox",
                                   "CheckBox1", "PathEdit"}));
  }

  // ---- The type selector --------------------------------------------------------------------

  void convertWithoutSelectedTypeOnlyShowsMessage_data() {
    QTest::addColumn<QString>("selectorText");
    QTest::newRow("text at start") << "Select animation type ...";
    QTest::newRow("other letter case") << "high";
    QTest::newRow("start of an item") << "Hig";
    QTest::newRow("item with a space") << "Low ";
    QTest::newRow("empty") << "";
  }
  void convertWithoutSelectedTypeOnlyShowsMessage() {
    QFETCH(QString, selectorText);
    TempDir dir;
    WriteSmallAnimation(dir.path());
    Window window;
    window.Prepare(selectorText, dir.path(), dir / "out.vd");
    window.ClickConvert();
    QCOMPARE(window.boxes->messages, QStringList({kNoType}));
    QVERIFY(window.saveDialog->proposals.isEmpty());
    QVERIFY(window.statuses.isEmpty());
    QVERIFY(window.progress.isEmpty());
    QVERIFY(window.boxes->errors.isEmpty());
    QVERIFY(!fs::exists(dir / "out.vd"));
  }

  void enterInSelectorPicksItemButAddsNone_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("selected");
    QTest::newRow("not an item") << "Walk" << "Walk" << false;
    QTest::newRow("item in other letter case") << "low" << "Low" << true;
    QTest::newRow("start of an item") << "Oth" << "Other" << true;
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
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(window.form->ComboBox->count(), 3);
    QCOMPARE(window.form->ComboBox->currentText(), shown);
    window.ClickConvert();  // the save dialog double cancels
    QCOMPARE(window.saveDialog->proposals.size(), selected ? 1 : 0);
    QCOMPARE(window.boxes->messages, selected ? QStringList() : QStringList({kNoType}));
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
    if (confirmed) window.chooser->answer = ToQString(dir.path());
    window.form->Button2->click();
    // The chooser starts at the current directory, not at the directory in PathEdit.
    QCOMPARE(window.chooser->starts, QStringList({QDir::currentPath()}));
    const QString expected =
        confirmed ? QDir::toNativeSeparators(ToQString(dir.path())) : QString("typed before");
    QCOMPARE(window.form->PathEdit->text(), expected);
  }

  // ---- The save dialog ----------------------------------------------------------------------

  void cancelledSaveDialogChangesNothing() {
    TempDir dir;
    WriteSmallAnimation(dir.path());
    Window window;
    window.form->ComboBox->setEditText("High");
    window.form->PathEdit->setText(ToQString(dir.path()));
    window.ClickConvert();
    window.ClickConvert();
    // A cancel is not remembered: both dialogs propose the initial name.
    QCOMPARE(window.saveDialog->proposals, QStringList({"animation.vd", "animation.vd"}));
    QVERIFY(window.statuses.isEmpty());
    QVERIFY(window.progress.isEmpty());
    QVERIFY(window.boxes->messages.isEmpty());
    QVERIFY(window.boxes->errors.isEmpty());
    QCOMPARE(orvane::testing::ListFolder(dir.path()).size(), std::size_t{4});
  }

  void secondConversionProposesFirstChosenFile() {
    TempDir dir;
    WriteSmallAnimation(dir.path());
    Window window;
    window.Prepare("Other", dir.path(), dir / "first.vd");
    window.ClickConvert();
    window.saveDialog->answers.push_back(ToQString(dir / "second.vd"));
    window.ClickConvert();
    QCOMPARE(window.saveDialog->proposals,
             QStringList({"animation.vd", ToQString(dir / "first.vd")}));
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
    QCOMPARE(window.statuses, QStringList({kLoading, kSaving, kDone}));
    QVERIFY(!window.progress.isEmpty());
    QCOMPARE(window.progress.last(), 100);
    QCOMPARE(window.form->ProgressBar->value(), 100);
    QVERIFY(window.boxes->messages.isEmpty());
    QVERIFY(window.boxes->errors.isEmpty());
    const std::vector<std::uint8_t> expected =
        ConvertWithoutWindow(dir.path(), 1, dir / "plain.vd");
    QVERIFY(!expected.empty());
    QVERIFY(orvane::testing::ReadFileBytes(dir / "window.vd") == expected);
  }

  void convertClickDuringRunStartsNoSecondRun_data() {
    QTest::addColumn<QString>("clickAt");
    QTest::newRow("while loading begins") << kLoading;
    QTest::newRow("while saving begins") << kSaving;
    QTest::newRow("while the colour message is open") << "message";
  }
  void convertClickDuringRunStartsNoSecondRun() {
    QFETCH(QString, clickAt);
    TempDir dir;
    WriteManyColourAnimation(dir.path());
    Window window;
    window.Prepare("High", dir.path(), dir / "out.vd");
    // A second answer would let a second run write a file of its own.
    window.saveDialog->answers.push_back(ToQString(dir / "second.vd"));
    QPushButton* convert = window.form->Button1;
    window.onStatus = [&](const QString& text) {
      // Input waiting when the run lets the window handle its messages.
      if (text == clickAt) QMetaObject::invokeMethod(convert, "click", Qt::QueuedConnection);
    };
    window.boxes->onMessage = [&] {
      if (clickAt == "message") convert->click();
    };
    window.ClickConvert();
    QCOMPARE(window.saveDialog->proposals.size(), 1);
    QCOMPARE(window.statuses, QStringList({kLoading, kSaving, kDone}));
    QCOMPARE(window.boxes->messages.size(), 1);
    QVERIFY(window.boxes->errors.isEmpty());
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
      if (text == kDone) openWhenDone = form->isVisible();
    };
    bool fileCompleteAtLastClose = false;
    QObject context;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &context, [&] {
      fileCompleteAtLastClose =
          fs::exists(dir / "out.vd") && orvane::testing::ReadFileBytes(dir / "out.vd") == expected;
    });
    bool timedOut = false;
    QTimer::singleShot(30000, &context, [&] {
      timedOut = true;
      QCoreApplication::quit();
    });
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
    QTest::newRow("ends in a non-ASCII letter") << Failure::kError << QString::fromUtf8("café")
                                                << QString::fromUtf8("café.");
    QTest::newRow("ends in ')'") << Failure::kError << "/a/liste.txt: cannot open file (denied)"
                                 << "/a/liste.txt: cannot open file (denied)";
    QTest::newRow("ends in '.'") << Failure::kRuntimeError << "stopped." << "stopped.";
    QTest::newRow("ends in '!'") << Failure::kError << "stopped!" << "stopped!";
    QTest::newRow("empty") << Failure::kRuntimeError << "" << "";
    QTest::newRow("memory exhausted") << Failure::kBadAlloc << "" << "Out of memory.";
  }
  void failureOfRunReachesErrorBox() {
    QFETCH(Failure, failure);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    Window window;
    window.form->ComboBox->setEditText("Low");
    const std::string what = text.toStdString();
    window.saveDialog->onAsk = [failure, what] {
      switch (failure) {
        case Failure::kError: throw orvane::FileError(what);
        case Failure::kRuntimeError: throw std::runtime_error(what);
        case Failure::kBadAlloc: throw std::bad_alloc();
      }
    };
    window.ClickConvert();
    QCOMPARE(window.boxes->errors, QStringList({shown}));
    QVERIFY(window.boxes->messages.isEmpty());
    QVERIFY(window.statuses.isEmpty());

    // The failed run has let go of the window: the next click runs again.
    window.saveDialog->onAsk = nullptr;
    window.ClickConvert();
    QCOMPARE(window.saveDialog->proposals.size(), 2);
  }

  void loaderFailureKeepsLoadingStatusAndWritesNoFile() {
    TempDir dir;  // no liste.txt
    Window window;
    window.Prepare("High", dir.path(), dir / "out.vd");
    window.ClickConvert();
    QCOMPARE(window.boxes->errors.size(), 1);
    QVERIFY2(window.boxes->errors.first().contains("liste.txt"),
             qPrintable(window.boxes->errors.first()));
    QCOMPARE(window.statuses, QStringList({kLoading}));
    QVERIFY(!fs::exists(dir / "out.vd"));
  }

  // ---- The real dialogs --------------------------------------------------------------------

  void saveDialogAddsSuffixAndAsksNothingBeforeOverwriting() {
    TempDir dir;
    orvane::testing::WriteFile(dir / "walk.vd", "old");  // overwriting it raises no question
    auto saveDialog = orvane::MakeSaveDialog();
    QFileDialog* seen = nullptr;
    QString titleSeen, suffixSeen;
    QStringList filtersSeen;
    bool overwriteQuestion = true;
    WhenModalOpens([&](QWidget* modal) {
      seen = qobject_cast<QFileDialog*>(modal);
      if (seen == nullptr) {
        modal->close();
        return;
      }
      titleSeen = seen->windowTitle();
      filtersSeen = seen->nameFilters();
      suffixSeen = seen->defaultSuffix();
      overwriteQuestion = !seen->testOption(QFileDialog::DontConfirmOverwrite);
      seen->selectFile(ToQString(dir / "walk"));  // typed without an extension
      static_cast<QDialog*>(seen)->accept();
    });
    const std::optional<QString> chosen = saveDialog->AskSaveFile(nullptr, "animation.vd");
    QVERIFY(seen != nullptr);
    QCOMPARE(filtersSeen, QStringList({"Mulpatcher VD file (*.vd)"}));
    QCOMPARE(suffixSeen, QString("vd"));
    QVERIFY(!overwriteQuestion);
    QCOMPARE(titleSeen, QString("Save As"));  // the toolkit's own title
    QCOMPARE(chosen, std::optional<QString>(ToQString(dir / "walk.vd")));
  }

  void saveDialogProposesGivenFileAndReportsCancel() {
    TempDir dir;
    auto saveDialog = orvane::MakeSaveDialog();
    QStringList proposedSeen;
    WhenModalOpens([&](QWidget* modal) {
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) proposedSeen = dialog->selectedFiles();
      modal->close();
    });
    const std::optional<QString> chosen =
        saveDialog->AskSaveFile(nullptr, ToQString(dir / "first.vd"));
    QCOMPARE(proposedSeen, QStringList({ToQString(dir / "first.vd")}));
    QVERIFY(!chosen);
  }

  void directoryChooserOffersExistingDirectoriesFromStart() {
    TempDir dir;
    fs::create_directory(dir / "frames");
    auto chooser = orvane::MakeDirectoryChooser();
    QFileDialog* seen = nullptr;
    QString startSeen;
    bool dirsOnly = false;
    WhenModalOpens([&](QWidget* modal) {
      seen = qobject_cast<QFileDialog*>(modal);
      if (seen == nullptr) {
        modal->close();
        return;
      }
      startSeen = seen->directory().absolutePath();
      dirsOnly = seen->fileMode() == QFileDialog::Directory &&
                 seen->testOption(QFileDialog::ShowDirsOnly);
      seen->setDirectory(ToQString(dir / "frames"));  // opened, nothing typed: choose it
      static_cast<QDialog*>(seen)->accept();
    });
    const std::optional<QString> chosen = chooser->ChooseDirectory(nullptr, ToQString(dir.path()));
    QVERIFY(seen != nullptr);
    QCOMPARE(startSeen, ToQString(dir.path()));
    QVERIFY(dirsOnly);
    QVERIFY(chosen);
    QCOMPARE(*chosen, ToQString(dir / "frames"));
  }

  void messageBoxesCarryApplicationTitle_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("message") << false << QMessageBox::Information;
    QTest::newRow("error") << true << QMessageBox::Critical;
  }
  void messageBoxesCarryApplicationTitle() {
    QFETCH(bool, error);
    QFETCH(QMessageBox::Icon, icon);
    auto boxes = orvane::MakeMessageBoxes();
    QMessageBox* seen = nullptr;
    QString titleSeen, textSeen;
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
      seen->button(QMessageBox::Ok)->click();
    });
    if (error) {
      boxes->ShowError(nullptr, "disk full.");
    } else {
      boxes->ShowMessage(nullptr, "disk full.");
    }
    QVERIFY(seen != nullptr);
    QCOMPARE(titleSeen, QString("Orvane"));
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
    QCOMPARE(shot.deviceIndependentSize().toSize(), QSize(408, 108));
    QVERIFY(shot.save(ORVANE_SCREENSHOT_PATH, "PNG"));
  }
};

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
