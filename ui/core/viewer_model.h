#pragma once
// The viewer's state and everything it shows, without a window toolkit: which animation is
// open, the action and frame shown, playing, zoom, background, the centre marker, onion skin,
// and (for a source folder) the frame centres being edited, with undo and redo. The Qt and
// Win32 viewer windows only turn this into controls and pass the user's actions back.
//
// A source folder is shown as `convert` would write it (converted in memory). Editing a
// frame's centre does not convert again: the frame is drawn moved by the difference between the
// centre it was converted with and the edited one, which is exactly where a new conversion puts
// it, since runs are stored relative to the centre.
//
// A source folder can also be shown with its colours reduced (`convert --reduce-colours`), and
// written as the VD file `convert` would write from it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/center_list_editor.h"
#include "conversion/loader.h"
#include "conversion/source_folder.h"
#include "conversion/source_problems.h"
#include "conversion/vd_format.h"
#include "platform/files.h"
#include "preview/action_preview.h"
#include "preview/animation_preview.h"
#include "ui/core/center_origin.h"
#include "ui/core/export_job.h"
#include "ui/core/onion_skin.h"
#include "ui/core/viewer_design.h"

namespace orvane::viewer {

inline constexpr int kMinZoom = 1;
inline constexpr int kMaxZoom = 16;
inline constexpr int kMinDelay = 20;  // milliseconds per frame while playing
inline constexpr int kMaxDelay = 2000;
inline constexpr int kDefaultDelay = 100;
// The centres a frame record can hold (16 bits each); others are refused when typed.
inline constexpr int kMinCenter = -32768;
inline constexpr int kMaxCenter = 32767;

// A spin box's smallest and largest value.
struct SpinRange {
  int low = 0;
  int high = 0;
};
// The range of the spin box `id` (delay, zoom, centre x or y). REQUIRES: `id` is a spin box.
SpinRange RangeOf(design::ViewerControlId id);

// A part of the viewer's picture, in its pixels (zoomed).
struct PictureRect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The keys the picture answers, as sprite editors have them.
enum class ViewerKey {
  kPlayPause,    // Space, Enter
  kStepBack,     // ","
  kStepForward,  // "."
  kLeft,         // the arrow keys: the centre when it can be edited, else Left/Right step
  kRight,
  kUp,
  kDown,
};

// What the window does when its reload timer looks at a source folder.
enum class SourceCheck {
  kNothing,    // nothing changed, or the user already declined the reload of this change
  kReload,     // call Reload()
  kAskReload,  // ask kUnsavedReloadQuestion; Yes: Reload(), No: DeclineReload()
};

enum class Background { kCheckerboard, kWhite, kBlack, kMagenta };

// One line of the action list.
struct ActionRow {
  int number = 0;
  std::size_t frames = 0;
  int colors = 0;        // drawn colours: palette entries used, entry 0 left out
  int colorsBefore = 0;  // the drawn colours before the colour reduction; 0: not reduced
  std::uint64_t lostPixels = 0;
  // "Action 12: 8 frames, 200 colours" (and ", 5 lost pixels" when some are); a reduced
  // action: "Action 12: 8 frames, 3300 -> 255 colours".
  std::string text;
};

// What the viewer opens.
struct ViewerSource {
  std::optional<std::filesystem::path> vdFile;  // a VD file, or
  std::optional<SourceFolder> folder;           // a source folder of `type`
  AnimationType type{};
  // A line for the window to show with the source (why it is opened as this type), or "".
  std::string notice;
};

// What "Save VD file..." does with unsaved centre edits.
enum class UnsavedCenters {
  kSave,   // save them to liste.txt and convert again first: the file has them
  kLeave,  // leave them unsaved: the file has the centres liste.txt holds
};

// A change of one frame's centre, for undo and redo.
struct CenterChange {
  int action = 0;
  int frame = 0;
  Center before;
  Center after;
};

class ViewerModel {
 public:
  // Opens `source`. Throws what reading it throws (FileError, VdFormatError, BitmapError, ...),
  // naming the file.
  explicit ViewerModel(ViewerSource source, Files& files = SystemFiles());

  // ---- What is open -------------------------------------------------------------------------
  bool IsSourceFolder() const { return source_.folder.has_value(); }
  // The window title: "Orvane viewer - <name>", with " *" when centres are unsaved.
  std::string Title() const;
  const std::vector<ActionRow>& Actions() const { return rows_; }
  // A load failure met by the last Reload (the pictures are the last good ones), or "".
  const std::string& ErrorText() const { return errorText_; }
  // The line under the picture: kStaleText while the folder changed on disk and was not
  // loaded again, else ErrorText(), else the source's notice and where the selected action's
  // centres come from when they cannot be edited here (CenterOriginText).
  std::string MessageText() const;

  // ---- The controls -------------------------------------------------------------------------
  // Whether the control `id` takes input now (the step buttons need two frames, the centre
  // fields an editable frame, Undo something to undo, Reload a change on disk, ...).
  bool Enabled(design::ViewerControlId id) const;
  // Whether the control `id` is there at all (centre editing and saving: source folders only).
  bool Shown(design::ViewerControlId id) const;

  // ---- The action and frame shown ----------------------------------------------------------
  // Index into Actions(), or -1 when no action has frames.
  int SelectedRow() const { return selectedRow_; }
  void SelectRow(int row);
  // Selects the action numbered `number` when it has frames; returns whether it did.
  bool SelectAction(int number);
  std::size_t FrameIndex() const { return frame_; }
  std::size_t FrameCount() const;
  void StepForward();
  void StepBack();
  void ShowFrame(std::size_t frame);
  // "Frame 3 of 12  ·  40 x 40  ·  centre (20, 38)" for the frame shown.
  std::string FrameText() const;

  // A key pressed on the picture (with Shift: the arrow keys' larger step); true when used.
  bool PressKey(ViewerKey key, bool shift);

  // ---- Playing ------------------------------------------------------------------------------
  bool Playing() const { return playing_; }
  void SetPlaying(bool playing) { playing_ = playing && FrameCount() > 1; }
  int Delay() const { return delay_; }  // milliseconds per frame
  void SetDelay(int milliseconds);
  // Called by the window's timer every Delay() milliseconds: the next frame while playing.
  void Tick();

  // ---- How it is drawn ----------------------------------------------------------------------
  int Zoom() const { return zoom_; }
  void SetZoom(int zoom);
  // Zooms by `steps` (Ctrl + wheel) around the point (x, y) of the picture: returns where that
  // point of the frame lies in the picture at the new zoom, for the window to keep it under the
  // pointer.
  std::pair<int, int> ZoomAround(int steps, int x, int y);
  // The largest zoom at which the whole picture fits an area of `width` x `height` ("Fit"),
  // at least kMinZoom.
  int FitZoom(int width, int height) const;
  Background BackgroundKind() const { return background_; }
  void SetBackground(Background background) { background_ = background; }
  bool CenterMarker() const { return centerMarker_; }
  void SetCenterMarker(bool on) { centerMarker_ = on; }
  bool OnionSkin() const { return onionSkin_; }
  void SetOnionSkin(bool on) { onionSkin_ = on; }
  // How many frames the onion skin shows before and after the frame (kMinOnionFrames to
  // kMaxOnionFrames), and the nearest ones' opacity in percent (kMinOnionOpacity to
  // kMaxOnionOpacity); values beyond the range are taken as its nearest end. OnionGhosts
  // (onion_skin.h) says which frames these are and how faint.
  int OnionFrames() const { return onionFrames_; }
  void SetOnionFrames(int count);
  int OnionOpacity() const { return onionOpacity_; }
  void SetOnionOpacity(int percent);

  // The frame shown, as the window paints it: background, onion skin, the frame, the centre
  // marker, enlarged by the zoom. Every frame of an action gives a picture of the same size.
  preview::RgbaPicture Compose() const;
  // Compose()'s size, without composing it.
  std::pair<std::uint32_t, std::uint32_t> PictureSize() const;
  // The part `part` of Compose()'s picture (cut to the picture): what a window shows of it, so
  // that a step at any zoom costs what the window shows, not the whole enlarged picture.
  preview::RgbaPicture ComposePart(PictureRect part) const;
  // Where the frame's centre lies in Compose()'s picture (the middle of its zoomed pixel): the
  // point of the frame that liste.txt names, wherever its drawn pixels are.
  std::pair<int, int> CenterInPicture() const;
  // The selected action's palette entries 1..used-1, widened to 8 bits (opaque).
  std::vector<preview::Rgba> PaletteStrip() const;

  // ---- Export -------------------------------------------------------------------------------
  // What Export writes now: action-<q>.gif and action-<q>.png of the selected action in
  // `directory`, as `orvane render` writes them, at the zoom and delay shown, with the centres
  // shown (edited ones too, saved or not). Throws Error when no action has frames.
  ExportRequest ExportRequestFor(const std::filesystem::path& directory) const;
  // Writes it on this thread. Returns the text to tell the user (ExportOutcome's). Throws what
  // writing throws.
  std::string Export(const std::filesystem::path& directory) const;
  // Starts it on a thread of its own (ExportJob), whose `changed` the window passes on to its
  // own thread. Returns false, starting nothing, while an export is running or ended and not yet
  // finished, or when no action has frames. The Export button is disabled meanwhile.
  bool StartExport(const std::filesystem::path& directory, ExportJob::Changed changed);
  // The export started and not yet finished, or null.
  const ExportJob* CurrentExport() const { return export_.get(); }
  void CancelExport() {
    if (export_) export_->Cancel();
  }
  // Once CurrentExport() has ended: its outcome, and the export is forgotten (Export can start
  // again). Nothing while it runs or when there is none.
  std::optional<ExportOutcome> FinishExport();
  // Cancels the export, waits for its thread and forgets it (the window going away).
  void AbandonExport() { export_.reset(); }

  // ---- Centres (source folders) ------------------------------------------------------------
  // False for a whole-animation file and for an action whose centres come from a centre slice:
  // the viewer never writes those files.
  bool CanEditCenters() const;
  // Where the selected action's centres come from when they cannot be edited here
  // ("Centres from the slice 'pivot' in walker.aseprite: edit them in Aseprite"), else "".
  std::string CenterOriginText() const;
  // The centre of the frame shown, as liste.txt (edited) gives it; a fixed centre as converted.
  Center CurrentCenter() const;
  // Sets the centre of the frame shown and returns true; a centre outside kMinCenter..kMaxCenter
  // (which the file could not hold) is refused: false, nothing changes. MoveCenter adds to it
  // (the arrow keys, dragging), stopping at the range's ends.
  bool SetCenter(Center center);
  void MoveCenter(int dx, int dy);
  // Dragging the centre with the pointer: the centre follows the pointer's movement since the
  // press, divided by the zoom (towards zero), however many moves report it; the whole drag is
  // one undo step. `pointerDx`, `pointerDy`: screen pixels from where the button went down.
  void BeginCenterDrag();
  void DragCenter(int pointerDx, int pointerDy);
  void EndCenterDrag();
  bool DraggingCenter() const { return drag_.has_value(); }
  // Typing a value: every change between Begin and End (each keystroke of one value) is one
  // undo step. An edit of another kind ends it.
  void BeginCenterTyping();
  void EndCenterTyping();
  // Gives every frame of the action the centre of the frame shown (one undo step).
  void SameCenterForAction();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  void Undo();
  void Redo();
  bool Unsaved() const;
  // Writes liste.txt (only the edited values change). Throws FileError; nothing changes then.
  void SaveCenters();

  // ---- Colour reduction and the VD file (source folders) ------------------------------------
  bool ReduceColors() const { return options_.reduceColors; }
  // Converts the folder again with or without the colour reduction (`convert
  // --reduce-colours`), keeping the action, frame, zoom and the centre edits (unsaved ones, undo
  // and redo). A failure is kept as ErrorText(); the switch and the pictures stay as they were.
  // REQUIRES: IsSourceFolder().
  void SetReduceColors(bool on);
  // Where "Save VD file..." proposes to write: the last file written, else <folder name>.vd
  // beside the folder.
  std::filesystem::path ProposedVdFile() const;
  // Writes `target` as `convert` (with --reduce-colours when ReduceColours()) writes it from the
  // folder: complete under a temporary name in its folder, then moved over it. Unsaved centre
  // edits are saved first (and the folder converted again) or left, as `unsaved` says. When the
  // folder changed since the pictures were made, a fresh conversion is written (the pictures
  // stay until Reload). Throws FileError naming the file and the reason (also for a target that
  // is liste.txt or a frame file), Error when no action has frames (convert writes no file
  // then), or what converting throws; the target is then as it was.
  // REQUIRES: IsSourceFolder().
  void SaveVdFile(const std::filesystem::path& target, UnsavedCenters unsaved);

  // ---- Problems (source folders) -----------------------------------------------------------
  // What a conversion of the folder passes over without a word (conversion/source_problems.h),
  // as found when the folder was last read or its centres saved; empty for a VD file.
  const std::vector<SourceProblem>& Problems() const { return problems_; }
  // The "Problems" list's lines: "Action 3, frame 2: <text>" ("Action 70: <text>" for a whole
  // action).
  std::vector<std::string> ProblemTexts() const;
  // Shows the frame problem `index` is about (the first frame of its action when it is about
  // the whole action), stopping play. Returns false, with nothing changed, when its action has
  // no frame to show (an action beyond the type's count) or there is no such problem.
  bool GoToProblem(std::size_t index);

  // ---- Live reload (source folders) --------------------------------------------------------
  // Whether liste.txt or a frame file changed since the last load or save.
  bool SourceChanged() const;
  // What the reload timer does now: reload, ask first (unsaved centres), or nothing.
  SourceCheck CheckSource();
  // No to kUnsavedReloadQuestion: the pictures stay, Stale() says so, and the question is not
  // asked again for this change; the Reload button stays offered until the folder is loaded.
  void DeclineReload() { reloadDeclined_ = true; }
  // The folder changed on disk and the pictures are older than it.
  bool Stale() const { return reloadDeclined_; }
  // Converts the folder again, keeping the action, frame and zoom. A failure is kept as
  // ErrorText() and the last good pictures stay. Unsaved centre edits are dropped: the window
  // asks first.
  void Reload();

 private:
  using FrameKey = std::pair<int, int>;
  struct Step {
    std::vector<CenterChange> changes;
  };

  // Opens the source. With `keepEdits`, the centre edits and their undo and redo stay when
  // liste.txt is still as last read or written. Throws what opening throws; nothing changes
  // then.
  void Load(bool keepEdits = false);
  // Load, then selects the action and frame shown before where they still exist.
  void LoadKeepingPlace(bool keepEdits);
  void BuildRows();
  // Problems() found again. Throws what finding them throws; nothing changes then.
  void FindProblems();
  const preview::ActionPreview* Selected() const;
  // Every input file of the source folder (SourceContents::InputFiles) with its stamp, through
  // the file layer: a file changed, added or removed changes the list.
  using SourceStamp = std::pair<std::filesystem::path, std::optional<FileStamp>>;
  std::vector<SourceStamp> SourceStamps() const;
  Center LoadedCenter(int action, int frame) const;
  Center EditedCenter(int action, int frame) const;
  // How far frame k of the selected action is drawn from where it was converted.
  std::pair<int, int> Shift(std::size_t frame) const;
  void Apply(const Step& step, bool forward);
  void Record(Step step);
  // Records `step`, merged into the last one while a drag or a typed value goes on.
  void RecordEdit(Step step);
  // Ends the open drag's or typed value's step (dropped when it changed nothing).
  void CloseGroup();
  struct Drag {
    Center start;
  };
  // Where the action's canvas lies in the picture: room around it for frames moved by edited
  // centres and for the centre itself, which may lie outside the drawn pixels.
  struct Layout {
    int left = 0;  // canvas pixels of room on the left of the canvas
    int top = 0;
    std::uint32_t width = 1;  // the picture's size in canvas pixels
    std::uint32_t height = 1;
  };
  Layout PictureLayout() const;

  ViewerSource source_;
  Files& files_;
  // Shared with a running export, which keeps the pictures it was started with.
  std::shared_ptr<const preview::AnimationPreview> animation_;
  std::unique_ptr<CenterListDocument> centers_;  // edited copy of liste.txt (source folders)
  std::vector<std::uint8_t> savedCenters_;       // liste.txt's bytes as last read or written
  std::vector<std::uint8_t> convertedCenters_;   // liste.txt's bytes the pictures come from
  std::map<FrameKey, Center> loadedCenters_;     // the centres the pictures were converted with
  std::vector<SourceStamp> stamps_;
  std::vector<ActionRow> rows_;
  std::vector<SourceProblem> problems_;
  FixedCenters fixedCenters_;
  std::string errorText_;
  LoadOptions options_;  // how a source folder is converted
  std::optional<std::filesystem::path> lastVdFile_;

  int selectedRow_ = -1;
  std::size_t frame_ = 0;
  bool playing_ = false;
  int delay_ = kDefaultDelay;
  int zoom_ = 4;
  Background background_ = Background::kCheckerboard;
  bool centerMarker_ = true;
  bool onionSkin_ = false;
  int onionFrames_ = kDefaultOnionFrames;
  int onionOpacity_ = kDefaultOnionOpacity;
  std::vector<Step> undo_;
  std::vector<Step> redo_;
  std::optional<Drag> drag_;
  bool typing_ = false;
  bool grouping_ = false;  // the last undo step is the open drag's or typed value's
  bool reloadDeclined_ = false;
  std::unique_ptr<ExportJob> export_;  // last: cancelled and joined first
};

}  // namespace orvane::viewer
