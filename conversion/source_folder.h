#pragma once
// SourceFolder: what a source folder is. It holds the centre list `liste.txt` and one picture
// file per frame for frame k of action q (both numbers decimal, no leading zeros): `q_k.bmp`,
// or `q_k.png` where there is no `q_k.bmp` (the formats and their order are image_formats.h's
// table). An action's frames are 0..F-1 where a file for each of 0..F-1 exists and none for F
// does.
//
// The folder is read once (SourceFolder::Scan: one listing) and everything is answered from
// that: which frames exist and from which file, the files a conversion reads, the entries
// named like frames that are no files. Names are matched as the system matches them: on Windows
// without regard to letter case (Q_K.BMP is frame k of action q), on Linux exactly as written.
// Every path is the folder's text exactly as the user gave it, the native path separator, and
// the file name as the folder spells it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/image_formats.h"
#include "platform/files.h"

namespace orvane {

class SourceContents;

class SourceFolder {
 public:
  // `directory` is UTF-8 text, used exactly as given (a trailing separator is kept).
  explicit SourceFolder(std::string directory) : directory_(std::move(directory)) {}
  static SourceFolder FromPath(const std::filesystem::path& directory) {
    return SourceFolder(PathToUtf8(directory));
  }

  const std::string& Directory() const { return directory_; }

  // "q_k.bmp", the file name of frame k of action q in a one-frame format (".bmp" by default).
  static std::string FrameFileName(int action, int frame, std::string_view extension = ".bmp");
  static constexpr std::string_view kCenterListName = "liste.txt";

  // `name` in this folder.
  std::filesystem::path InFolder(std::string_view name) const;
  std::filesystem::path CenterListPath() const;

  // The file frame k of action q is read from.
  struct FoundFrame {
    std::filesystem::path path;  // of the first format (in the table's order) that has a file
    bool bmpAndPng = false;      // a file of a later format exists too (it is not read)
    // A frame of a whole-action file (q.aseprite, q.gif): the centre the file gives it, if any.
    std::optional<std::pair<std::int32_t, std::int32_t>> center = {};
    // `path` as messages show it (DisplayPath), made without asking the system for the current
    // folder again; empty where the finder did not make it.
    std::string displayPath = {};
  };

  // Reads the folder's listing once, through `files`, with the formats of `formats`. Never
  // throws: a folder that cannot be listed gives contents whose frame questions throw the
  // listing's FileError (so that a missing folder is first reported by what is read first).
  SourceContents Scan(Files& files, std::span<const ImageFormat> formats = ImageFormats()) const;

 private:
  std::string directory_;
};

// A source folder as one listing found it.
class SourceContents {
 public:
  const SourceFolder& Folder() const { return folder_; }

  // The frame's file: of the first format (links followed) that has a regular file for it.
  // Throws FileError when the folder could not be listed (as every frame question below).
  std::optional<SourceFolder::FoundFrame> FrameFile(int action, int frame) const;
  // The number of frames of `action`: F when frames 0..F-1 exist and frame F does not.
  int CountFrames(int action) const;
  // The files of frames 0..F-1 of `action`, as FrameFile finds them.
  std::vector<SourceFolder::FoundFrame> FindFrames(int action) const;

  // An entry named like frame F of `action` (F its frame count) that is no regular file: what
  // ended the action where a frame was perhaps meant. The first format's, in the table's order.
  struct EntryNotFrame {
    std::filesystem::path path;
    EntryKind kind;
  };
  std::optional<EntryNotFrame> EntryEndingAction(int action) const;

  // The file of a format whose one file holds the whole action (q.<extension>), when there is
  // one, with its format.
  struct ActionFile {
    std::filesystem::path path;
    const ImageFormat* format;
  };
  std::optional<ActionFile> WholeActionFile(int action) const;

  // Every input of a conversion of actions 0..actionCount-1: the centre list (listed even when
  // it is missing), every file of every format of frames 0..F-1 of each action (also those not
  // read because an earlier format has the frame), and each action's whole-action file. What
  // outputs are refused against and what a reload watch looks at. Never throws.
  std::vector<std::filesystem::path> InputFiles(int actionCount) const;
  // Whether an entry behind InputFiles(actionCount) is itself a link, whose file may then lie
  // anywhere; true too when the folder could not be listed (nothing is known of its entries).
  // Never throws.
  bool AnInputIsALink(int actionCount) const;

  // Every frame that has a file, whatever its numbers (also after a gap in its action's
  // numbering, or of an action beyond a type's count), in (action, frame) order, with the file
  // FrameFile gives it. Throws FileError when the folder could not be listed.
  struct ListedFrame {
    int action;
    int frame;
    std::filesystem::path path;
  };
  std::vector<ListedFrame> ListedFrames() const;

  // Every regular file named like a source file, whatever its numbers: the centre list and the
  // frame and action files of every format, as the folder spells them, sorted by name. What a
  // folder must not hold to be written into as a new source folder. Never throws (nothing when
  // the folder could not be listed).
  std::vector<std::string> SourceFileNames() const;

 private:
  friend class SourceFolder;
  // An entry named like a frame, as the listing gave it (its place in the listing: `order`).
  struct ListedFrameEntry {
    std::pair<int, int> key;  // (action, frame)
    std::size_t row;
    std::uint32_t order;
  };
  // The places in frameEntries_ of the entries named like one frame, by format row.
  using Entries = std::span<const std::uint32_t>;
  static constexpr std::uint32_t kNoEntry = UINT32_MAX;

  SourceContents(SourceFolder folder, std::span<const ImageFormat> formats)
      : folder_(std::move(folder)), formats_(formats) {}
  // Takes one entry of the listing; frame entries go to `listed` and frameEntries_.
  void Add(FolderEntry& entry, bool ignoreCase, std::vector<ListedFrameEntry>& listed);
  // Puts the frame entries in (action, frame) order; of two for the same frame and format, the
  // later in the listing stays.
  void PlaceFrames(std::vector<ListedFrameEntry>& listed);
  void ThrowIfUnlisted() const;
  // The frame's entries; empty when none is named like it.
  Entries EntriesOf(int action, int frame) const;
  // The entry at `place` of frameEntries_, or none for kNoEntry.
  const FolderEntry* FrameEntry(std::uint32_t place) const {
    return place == kNoEntry ? nullptr : &frameEntries_[place];
  }
  // The row of the first format with a regular file for the frame, if any.
  std::optional<std::size_t> FirstFileRow(Entries entries) const;
  // The regular file of `action` of the first whole-action format that has one, and its row.
  struct ActionEntry {
    const FolderEntry* entry;
    std::size_t row;
  };
  std::optional<ActionEntry> FirstActionFile(int action) const;
  // The entries behind InputFiles(actionCount) but the centre list, in its order.
  // REQUIRES: the folder was listed.
  std::vector<const FolderEntry*> InputEntries(int actionCount) const;

  SourceFolder folder_;
  std::span<const ImageFormat> formats_;
  std::optional<std::string> listingFailure_;  // the FileError text, when not listed
  // DisplayPath of the folder's path with the separator after it, made once: a file's
  // DisplayPath is this and its name (the current folder is looked up once per listing).
  std::string displayFolder_;
  bool centerListIsLink_ = false;
  // The frames named in the listing, in (action, frame) order, with as many places in
  // frameEntries_ (the listing's frame entries; far fewer than kNoEntry, at ~40 bytes each) as
  // there are formats each, by format row. Sorted arrays rather than a tree of an array of
  // entries each: the listing of 2,100 frames is taken in 1.5 ms rather than 2.2 ms.
  std::vector<std::pair<int, int>> frameKeys_;
  std::vector<std::uint32_t> framePlaces_;
  std::vector<FolderEntry> frameEntries_;
  std::map<int, std::vector<std::optional<FolderEntry>>> actions_;  // whole-action files
  std::vector<std::string> sourceFileNames_;  // see SourceFileNames; in the listing's order
};

}  // namespace orvane
