/*
 * Builds a fixed-size window from the shared design table and links it to a RunController, which
 * carries out the conversion. The constructor makes the dialogs, then the RunView adapter, then
 * the controller that receives both, and only afterwards the controls. During a run the controller
 * reaches the window through RunView: it reads the two input texts, writes status and progress,
 * and lets pending events through. Closing is decided by the controller as well, so a close
 * request in mid-run does not destroy objects still in use.
 */
#include "ui/qt/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <array>
#include <utility>

#include "ui/core/form_design.h"
#include "ui/core/source_directory.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/viewer_hooks.h"

namespace orvane {
namespace {

using qt::FromPath;
using qt::FromView;

// Systems without Tahoma (Linux) may still have Wine's free re-creation of it, which the font
// configuration does not list; the window's fixed layout needs Tahoma's narrow metrics, so the
// program loads it for itself when it is there. Otherwise the toolkit's default family is used.
void LoadUnlistedFont(const QString& family) {
  static constexpr const char* kFontFiles[] = {"/usr/share/wine/fonts/tahoma.ttf"};
  // A missing file is skipped, and addApplicationFont gives -1 for one it cannot load. The search
  // ends at the first file that really supplies the family. There is no result to return, because
  // ApplyFont asks the font database again.
  for (const char* file : kFontFiles) {
    if (!QFile::exists(file)) continue;
    const int id = QFontDatabase::addApplicationFont(file);
    if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family)) return;
  }
}

// The selector starts with no item selected and the design's text in its field. The user may type
// anything: RunView::SelectorText hands on the field's text, whether or not it matches an item.
QComboBox* MakeTypeSelector(const design::ControlDesign& control, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  // Enter in the field selects a matching item but never adds the typed text as a new item.
  combo->setInsertPolicy(QComboBox::NoInsert);
  for (std::string_view item : design::kSelectorItems) combo->addItem(FromView(item));
  // Adding the first item to an empty combo box selects it. Dropping that selection also clears
  // the field, so this has to come before setEditText.
  combo->setCurrentIndex(-1);
  combo->setEditText(FromView(control.text));
  if (combo->completer() == nullptr) combo->setCompleter(new QCompleter(combo->model(), combo));
  // Inline completion puts the rest of a matching item into the field itself instead of opening a
  // popup list.
  combo->completer()->setCompletionMode(QCompleter::InlineCompletion);
  combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  return combo;
}

// Each widget is created with the window as parent, which then owns it. The class made for a kind
// must agree with the casts in CreateControls, and a new kind needs its own case here, since the
// caller uses the result without a null test.
QWidget* MakeControl(const design::ControlDesign& control, QWidget* parent) {
  const QString text = FromView(control.text);
  switch (control.kind) {
    case design::ControlKind::kLabel:
      return new QLabel(text, parent);
    case design::ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, parent);
      edit->setReadOnly(control.readOnly);
      return edit;
    }
    case design::ControlKind::kButton:
      return new QPushButton(text, parent);
    case design::ControlKind::kComboBox:
      return MakeTypeSelector(control, parent);
    case design::ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(parent);
      // The range comes first because QProgressBar ignores a value outside its current range.
      bar->setRange(design::kProgressMinimum, design::kProgressMaximum);
      bar->setValue(design::kProgressAtStart);
      bar->setTextVisible(false);
      return bar;
    }
    case design::ControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, parent);
      box->setChecked(control.checked);
      return box;
    }
  }
  return nullptr;
}

}  // namespace

// The run's view of this window's controls.
class TForm1::RunView final : public WindowPorts {
 public:
  // Only the reference is stored. The form's controls do not exist yet when this runs, so they
  // must not be touched here.
  explicit RunView(TForm1& form) : form_(form) {}

  std::string SelectorText() override { return form_.ComboBox->currentText().toStdString(); }
  std::string DirectoryText() override { return form_.PathEdit->text().toStdString(); }
  void ShowStatus(const std::string& text) override { form_.InfoBox->setText(FromView(text)); }
  void ShowProgress(int percent) override {
    form_.ProgressBar->setValue(percent);
    // The run blocks the event loop; paint now so the bar moves during a long run.
    form_.ProgressBar->repaint();
  }
  // Clicks and close requests are delivered from inside this call, so Button1Click and closeEvent
  // can be entered while Convert has not yet returned.
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  // close() goes through closeEvent, so the window closes only if MayClose already answers true at
  // this point.
  void CloseWindow() override { form_.close(); }

 private:
  TForm1& form_;
};

TForm1::TForm1(QWidget* parent) : TForm1(nullptr, parent) {}

// CustomizeWindowHint switches off the default decorations, leaving just those listed; there is no
// maximize button, in keeping with the fixed size. The members are initialized in the header's
// order and destroyed in reverse, so the controller goes before the view and dialogs it was given.
// Keep that order when adding members.
TForm1::TForm1(std::unique_ptr<FormDialogs> dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs ? std::move(dialogs) : MakeQtDialogs(this)),
      runView_(std::make_unique<RunView>(*this)),
      runController_(std::make_unique<RunController>(*runView_, *dialogs_)) {
  setObjectName(FromView(design::kFormName));
  setWindowTitle(FromView(design::kCaption));
  ApplyFont();
  setFixedSize(design::kClientWidth, design::kClientHeight);
  CreateControls();
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  InstallViewerHooks(*this);
}

// Defined here because RunView is an incomplete type in the header, and unique_ptr needs the
// complete type to delete it.
TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  // Indexed by control id, not by position in the table, so table rows can be reordered freely.
  // Ids must be unique and smaller than the table's size.
  std::array<QWidget*, design::kControls.size()> created{};
  for (const design::ControlDesign& control : design::kControls) {
    QWidget* widget = MakeControl(control, this);
    widget->setObjectName(FromView(control.name));
    const design::Bounds& b = control.bounds;
    widget->setGeometry(b.left, b.top, b.width, b.height);
    created[static_cast<std::size_t>(control.id)] = widget;
  }
  auto control = [&created](design::ControlId id) { return created[static_cast<std::size_t>(id)]; };
  PathEditLabel = static_cast<QLabel*>(control(design::ControlId::kPathEditLabel));
  PathEdit = static_cast<QLineEdit*>(control(design::ControlId::kPathEdit));
  Button1 = static_cast<QPushButton*>(control(design::ControlId::kButton1));
  ComboBox = static_cast<QComboBox*>(control(design::ControlId::kComboBox));
  Button2 = static_cast<QPushButton*>(control(design::ControlId::kButton2));
  InfoBox = static_cast<QLineEdit*>(control(design::ControlId::kInfoBox));
  ProgressBar = static_cast<QProgressBar*>(control(design::ControlId::kProgressBar));
  CheckBox1 = static_cast<QCheckBox*>(control(design::ControlId::kCheckBox1));
  // If the label's text has a mnemonic, pressing it moves the focus to PathEdit.
  PathEditLabel->setBuddy(PathEdit);

  constexpr auto order = design::TabOrder();
  // Tab order is set pair by pair: for A, B, C the calls are (A, B) and then (B, C). Each call
  // builds on the one before, so they must run in this sequence.
  for (std::size_t i = 1; i < order.size(); ++i) {
    QWidget::setTabOrder(control(order[i - 1]), control(order[i]));
  }
}

void TForm1::ApplyFont() {
  const QString preferred = FromView(design::kFontFamily);
  if (!QFontDatabase::hasFamily(preferred)) LoadUnlistedFont(preferred);
  QFont font = this->font();
  // Asked a second time because loading may have failed. Without the family the current one stays,
  // but the design's point size is applied either way.
  if (QFontDatabase::hasFamily(preferred)) font.setFamily(preferred);
  font.setPointSize(design::kFontPoints);
  setFont(font);
}

void TForm1::CenterOnScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  // The frame (title bar and borders) is known once the native window exists.
  QRect frame = frameGeometry();
  // moveCenter shifts the rectangle without resizing it, and move() positions the outer frame, so
  // its top left corner is the right argument. The available geometry leaves out taskbars and
  // docks.
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void TForm1::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for instance on restoring a minimized
  // window. Together with the flag this keeps a position the user has chosen when the window is
  // hidden and shown again.
  if (!event->spontaneous() && !centerd_) {
    centerd_ = true;
    CenterOnScreen();
  }
  QWidget::showEvent(event);
}

void TForm1::Button1Click() { runController_->Convert(); }

void TForm1::Button2Click() {
  const std::optional<std::filesystem::path> chosen = ChooseSourceDirectory(*dialogs_);
  // A cancelled chooser leaves the text as it was. On Windows C:/a/b is shown as C:\a\b; elsewhere
  // the path is unchanged.
  if (chosen) PathEdit->setText(QDir::toNativeSeparators(FromPath(*chosen)));
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window, and with it the controller, alive until Convert has
  // returned.
  if (!runController_->MayClose()) {
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace orvane
