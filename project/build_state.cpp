/*
 * Turns the record of the last build into tab-separated text and back, and observes the files that
 * such a record describes. WriteBuildState and ParseState share one line layout and must change
 * together. Reading is all or nothing: one bad line gives an empty state rather than a partial
 * one. ObserveFile reuses a known hash while size and time agree, and otherwise has HashFile read
 * the content.
 */
#include "project/build_state.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <sstream>

#include "platform/errors.h"

namespace orvane {
namespace {

// The first line must match this exactly, so changing it makes every existing state file read as
// empty. Do so when the layout below changes.
constexpr std::string_view kHeader = "orvane-build-state 1";

// A 64-bit value needs at most 16 hex digits. There are no leading zeros, so 255 becomes "ff";
// to_chars writes no terminator, hence the explicit end.
std::string HexText(std::uint64_t value) {
  char text[17];
  const auto end = std::to_chars(text, text + 16, value, 16).ptr;
  return std::string(text, end);
}

// The order is kind, present, size, time, hash, path, as in "input 1 120 5 ff a.bmp" with tabs for
// the spaces. The path stands last because it alone may contain tabs.
std::string FileLine(std::string_view kind, const FileRecord& record) {
  return std::string(kind) + '\t' + (record.present ? "1" : "0") + '\t' +
         std::to_string(record.size) + '\t' + std::to_string(record.time) + '\t' +
         HexText(record.hash) + '\t' + record.path + '\n';
}

// Splits `line` at its first `count` tabs; the rest (which may hold tabs) is the last field.
std::vector<std::string_view> Fields(std::string_view line, int count) {
  // With count 1, "a", tab, "b", tab, "c" gives "a" and the rest with its tab. Too few tabs give
  // an empty list, which callers take as a bad line. The views point into the caller's text.
  std::vector<std::string_view> fields;
  for (int i = 0; i < count; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

// The whole text must be a number in range: from_chars alone would accept the 12 of "12x". Empty
// text fails too.
template <typename Integer>
bool ParseNumber(std::string_view text, Integer& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// Six fields come from five tabs; the size test also catches the empty list that Fields returns
// for a short line.
std::optional<FileRecord> ParseFileLine(const std::vector<std::string_view>& fields) {
  if (fields.size() != 6 || (fields[1] != "0" && fields[1] != "1")) return std::nullopt;
  FileRecord record;
  record.present = fields[1] == "1";
  if (!ParseNumber(fields[2], record.size) || !ParseNumber(fields[3], record.time) ||
      !ParseNumber(fields[4], record.hash, 16)) {
    return std::nullopt;
  }
  record.path = std::string(fields[5]);
  return record;
}

// The state in `text`, or nothing when any line is not what a state file holds.
std::optional<BuildState> ParseState(std::string_view text) {
  BuildState state;
  // Lines after an "animation" line belong to it. The pointer survives later insertions because
  // std::map does not move its elements.
  AnimationRecord* current = nullptr;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline is still read. An empty line is refused further down, as it
    // has no tab.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (first) {
      if (line != kHeader) return std::nullopt;
      first = false;
      continue;
    }
    const std::vector<std::string_view> pair = Fields(line, 1);
    if (pair.empty()) return std::nullopt;
    if (pair[0] == "animation") {
      current = &state.animations[std::string(pair[1])];
      continue;
    }
    if (current == nullptr) return std::nullopt;
    if (pair[0] == "settings") {
      current->settings = std::string(pair[1]);
    } else if (pair[0] == "version") {
      current->version = std::string(pair[1]);
    } else if (pair[0] == "output" || pair[0] == "input") {
      const std::optional<FileRecord> record = ParseFileLine(Fields(line, 5));
      if (!record) return std::nullopt;
      if (pair[0] == "output") {
        current->output = *record;
      } else {
        current->inputs.push_back(*record);
      }
    } else {
      return std::nullopt;
    }
  }
  // Still true only for empty text, which has no header and so is no state.
  if (first) return std::nullopt;
  return state;
}

}  // namespace

std::filesystem::path StateFilePath(const std::filesystem::path& projectFile) {
  std::string name(1, '.');
  name += PathToUtf8(projectFile.filename());
  name += ".state";
  return projectFile.parent_path() / PathFromUtf8(name);
}

BuildState ReadBuildState(const std::filesystem::path& stateFile, Files& files) {
  if (!files.IsFile(stateFile)) return {};
  std::vector<std::uint8_t> bytes;
  try {
    files.ReadAll(stateFile, bytes);
  } catch (const FileError&) {
    return {};
  }
  // Views the bytes without copying; ParseState copies what it keeps into strings, so the result
  // outlives the buffer.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return ParseState(text).value_or(BuildState{});
}

void WriteBuildState(const std::filesystem::path& stateFile, const BuildState& state,
                     Files& files) {
  // The text is complete before the file is created. The map is sorted by output, so equal states
  // give equal text.
  std::string text = std::string(kHeader) + '\n';
  for (const auto& [output, record] : state.animations) {
    text += "animation\t" + output + '\n';
    text += "settings\t" + record.settings + '\n';
    text += "version\t" + record.version + '\n';
    text += FileLine("output", record.output);
    for (const FileRecord& input : record.inputs) text += FileLine("input", input);
  }
  const std::unique_ptr<OutputFile> file = files.CreateReplacing(stateFile);
  file->Write(text.data(), text.size());
  file->Commit();
}

std::uint64_t HashFile(const std::filesystem::path& path, std::vector<std::uint8_t>& buffer,
                       Files& files) {
  files.ReadAll(path, buffer);
  // Eight bytes at a time, each word mixed before it joins the sum; the length closes it.
  std::uint64_t hash = 0x9E3779B97F4A7C15ull;
  // Each step builds on the hash so far, so the same words in another order give another result.
  const auto mix = [&hash](std::uint64_t word) {
    word *= 0xFF51AFD7ED558CCDull;
    word ^= word >> 33;
    hash = std::rotl((hash ^ word) * 0xC4CEB9FE1A85EC53ull, 29);
  };
  // For 20 bytes this is 16: two full words, then a tail of 4 bytes. Copying with memcpy avoids
  // unaligned reads.
  const std::size_t whole = buffer.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, buffer.data() + at, 8);
    mix(word);
  }
  // The tail is padded with zeros, so "a" and "a" followed by a zero byte give the same word;
  // mixing in the length tells them apart.
  std::uint64_t tail = 0;
  if (buffer.size() > whole) std::memcpy(&tail, buffer.data() + whole, buffer.size() - whole);
  mix(tail);
  mix(buffer.size());
  return hash;
}

FileRecord ObserveFile(const std::filesystem::path& path, const FileRecord* known,
                       std::vector<std::uint8_t>& buffer, Files& files) {
  FileRecord record;
  record.path = PathToUtf8(path);
  const std::optional<FileStamp> stamp = StampOf(path);
  if (!stamp) return record;
  record.present = true;
  record.size = stamp->size;
  record.time = stamp->writeTime;
  // Size and time together stand for the content, which saves reading unchanged files. `present`
  // is tested because the record of a missing file holds zeros, not a hash.
  const bool sameStamp = known != nullptr && known->present && known->size == record.size &&
                         known->time == record.time;
  record.hash = sameStamp ? known->hash : HashFile(path, buffer, files);
  return record;
}

}  // namespace orvane
