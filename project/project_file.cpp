/*
 * Turns TOML text into a Project with absolute, normalized paths, and throws a ProjectError with
 * file and line at the first thing it refuses. ParseProject checks the top-level keys, reads
 * [defaults], and lets ReadAnimation merge them into each table and resolve its paths against the
 * project's folder. RefuseClashingOutputs comes last because it compares every output with all
 * other outputs, all inputs and the project's own files. LoadProject only adds reading the file.
 */
#include "project/project_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>

#include <toml++/toml.h>

#include "conversion/convert.h"
#include "project/build_state.h"

namespace orvane {
namespace {

// These keys are allowed in [defaults] and [[animation]] alike; a new key must be added here or
// ReadKeys refuses it.
constexpr std::array<std::string_view, 4> kAnimationKeys = {kSourceKey, kOutputKey, kTypeKey,
                                                            kReduceColorsKey};

// Raises the refusal of `key` at `line` of `file`.
[[noreturn]] void Refuse(const std::filesystem::path& file, std::int64_t line, std::string_view key,
                         const std::string& reason) {
  // Gives messages such as "p.toml:7: type: missing", with the reason after the key.
  throw ProjectError(DisplayPath(file) + ":" + std::to_string(line) + ": " + std::string(key) +
                     ": " + reason);
}

std::string KnownKeys() {
  std::string text;
  for (std::string_view key : kAnimationKeys) text += (text.empty() ? "" : ", ") + std::string(key);
  return text;
}

// One animation's keys, each with the line it stands on; [defaults] fills what it leaves out.
struct KeyValue {
  // Points into the parsed document, so a KeyTable must not outlive the toml::table it was read
  // from.
  const toml::node* node = nullptr;
  std::int64_t line = 0;
};
using KeyTable = std::map<std::string, KeyValue, std::less<>>;

KeyTable ReadKeys(const toml::table& table, const std::filesystem::path& file) {
  KeyTable keys;
  for (auto&& [key, node] : table) {
    const std::int64_t line = static_cast<std::int64_t>(key.source().begin.line);
    // An unknown key is an error, so a misspelt one cannot be silently ignored.
    if (std::find(kAnimationKeys.begin(), kAnimationKeys.end(), key.str()) ==
        kAnimationKeys.end()) {
      Refuse(file, line, key.str(), "not a known key (known: " + KnownKeys() + ")");
    }
    keys[std::string(key.str())] = {&node, line};
  }
  return keys;
}

// A missing key is reported at the animation's table, a bad value at the key's own line, which may
// stand in [defaults].
std::string RequiredText(const KeyTable& keys, std::string_view key, std::int64_t tableLine,
                         const std::filesystem::path& file) {
  const auto found = keys.find(key);
  if (found == keys.end()) {
    Refuse(file, tableLine, key, "missing (give it in this [[animation]] or in [defaults])");
  }
  // A value that is not a string gives nothing here and is refused. So is an empty text, even when
  // [defaults] has a good one, because the animation's own key wins.
  const std::optional<std::string> text = found->second.node->value<std::string>();
  if (!text || text->empty()) Refuse(file, found->second.line, key, "must be a non-empty text");
  return *text;
}

AnimationType TypeOf(const KeyTable& keys, std::int64_t tableLine,
                     const std::filesystem::path& file) {
  const auto found = keys.find(kTypeKey);
  if (found == keys.end()) {
    Refuse(file, tableLine, kTypeKey, "missing (give it in this [[animation]] or in [defaults])");
  }
  const toml::node& node = *found->second.node;
  std::optional<AnimationType> type;
  // Text and integers take separate ways, so both "1" and 1 are accepted. A number such as 1.0 is
  // neither and leaves `type` empty.
  if (const auto text = node.value<std::string>()) type = AnimationTypeNamed(*text);
  if (node.is_integer()) {
    const std::int64_t position = *node.value<std::int64_t>();
    // The range is checked before narrowing to int: cast first, 4294967297 could turn into 1.
    if (position >= 0 && position <= 2) type = AnimationTypeAt(static_cast<int>(position));
  }
  if (!type) Refuse(file, found->second.line, kTypeKey, "must be high, low, other, 0, 1 or 2");
  return *type;
}

bool ReduceColorsOf(const KeyTable& keys, const std::filesystem::path& file) {
  const auto found = keys.find(kReduceColorsKey);
  if (found == keys.end()) return false;
  const std::optional<bool> value = found->second.node->value<bool>();
  // The extra test is needed because toml++ converts integers to bool on request, so 1 would
  // otherwise pass as true.
  if (!value || !found->second.node->is_boolean()) {
    Refuse(file, found->second.line, kReduceColorsKey, "must be true or false");
  }
  return *value;
}

// Works on the text alone: "a/./b/../c" becomes "a/c" without a look at the disk, so links are not
// resolved.
std::filesystem::path Normal(const std::filesystem::path& path) { return path.lexically_normal(); }

ProjectAnimation ReadAnimation(const toml::table& table, const KeyTable& defaults,
                               const Project& project, Files& files) {
  const std::int64_t line = static_cast<std::int64_t>(table.source().begin.line);
  KeyTable keys = ReadKeys(table, project.file);
  // emplace leaves existing keys alone, so a default fills only what the animation left out.
  // Adding the defaults first would need the opposite rule.
  for (const auto& [key, value] : defaults) keys.emplace(key, value);

  ProjectAnimation animation;
  animation.line = static_cast<int>(line);
  animation.source = RequiredText(keys, kSourceKey, line, project.file);
  animation.outputText = RequiredText(keys, kOutputKey, line, project.file);
  animation.type = TypeOf(keys, line, project.file);
  animation.options.reduceColors = ReduceColorsOf(keys, project.file);
  // Joining with an absolute path yields that path, so a source or output may also lie outside the
  // project's folder. The texts as written are kept apart for messages.
  animation.sourceText = PathToUtf8(Normal(project.folder / PathFromUtf8(animation.source)));
  animation.output = Normal(project.folder / PathFromUtf8(animation.outputText));
  animation.inputs = ConversionInputs(animation.sourceText, animation.type, files);
  // Inputs get the same normal form as outputs; without it, two spellings of one path would not
  // compare equal by name.
  for (std::filesystem::path& input : animation.inputs) input = Normal(input);
  return animation;
}

// When the output comes from [defaults], the table has no such key and its own line is used, so
// that a clash still points at the animation.
std::int64_t OutputLine(const toml::table& table) {
  if (const toml::node* node = table.get(kOutputKey)) {
    return static_cast<std::int64_t>(node->source().begin.line);
  }
  return static_cast<std::int64_t>(table.source().begin.line);
}

// A path as the file system tells names apart: without regard to letter case where it ignores
// case (ASCII letters folded), otherwise exactly.
std::string NameKey(const std::filesystem::path& path, bool ignoreCase) {
  std::string text = PathToUtf8(path);
  if (ignoreCase) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
    // non-ASCII UTF-8 can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return text;
}

// A file as the clash checks compare it: by identity where it exists, else by name.
struct FileKey {
  std::optional<FileIdentity> identity;
  std::string name;
};

FileKey KeyOf(const std::filesystem::path& path, bool ignoreCase) {
  return {IdentityOf(path), NameKey(path, ignoreCase)};
}

bool SameKey(const FileKey& a, const FileKey& b) {
  // Identity decides only when both sides have one; two existing files with different identities
  // are different whatever their names. If either is missing, names are all there is to compare.
  if (a.identity && b.identity) return *a.identity == *b.identity;
  return a.name == b.name;
}

// Which animation reads each file: the sources and inputs of every animation, by identity and by
// name. Identities are looked up only when some output exists (an output that does not exist
// yet can only be named like an input).
class ReadFiles {
 public:
  ReadFiles(const std::vector<ProjectAnimation>& animations, bool ignoreCase, bool identities) {
    for (std::size_t j = 0; j < animations.size(); ++j) {
      // The source is added besides the inputs, so an output that would replace the source itself
      // is caught even if the inputs do not list it.
      Add(PathFromUtf8(animations[j].sourceText), j, ignoreCase, identities);
      for (const std::filesystem::path& input : animations[j].inputs) {
        Add(input, j, ignoreCase, identities);
      }
    }
  }

  // The animation that reads `output`, if any.
  std::optional<std::size_t> Reader(const FileKey& output) const {
    // A match by identity finds the file under any other name or link. Without one the name is
    // still tried, which covers files with no identity entry.
    if (output.identity) {
      const auto found = byIdentity_.find({output.identity->device, output.identity->file});
      if (found != byIdentity_.end()) return found->second;
    }
    const auto found = byName_.find(output.name);
    if (found != byName_.end()) return found->second;
    return std::nullopt;
  }

 private:
  void Add(const std::filesystem::path& path, std::size_t animation, bool ignoreCase,
           bool identities) {
    // emplace keeps the first animation for each file. Several animations may share an input; a
    // clash then names the earliest of them.
    byName_.emplace(NameKey(path, ignoreCase), animation);
    if (!identities) return;
    if (const std::optional<FileIdentity> identity = IdentityOf(path)) {
      byIdentity_.emplace(std::pair{identity->device, identity->file}, animation);
    }
  }

  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> byIdentity_;
  std::map<std::string, std::size_t> byName_;
};

// Two animations with one output, or an output that another animation reads: the same file by
// identity (any link or other name for it), or, for files that do not exist yet, the same name
// as the file system compares names.
void RefuseClashingOutputs(const Project& project, const std::vector<std::int64_t>& outputLines,
                           Files& files) {
  const auto& animations = project.animations;
  const bool ignoreCase = files.NamesIgnoreCase();
  std::vector<FileKey> outputs;
  bool anyOutputExists = false;
  for (const ProjectAnimation& animation : animations) {
    // Each output's key is made once and reused by all three checks below, which saves looking up
    // its identity again for every pair.
    outputs.push_back(KeyOf(animation.output, ignoreCase));
    anyOutputExists = anyOutputExists || outputs.back().identity.has_value();
  }
  const auto name = [&](std::size_t j) {
    return "'" + animations[j].source + "' (line " + std::to_string(animations[j].line) + ")";
  };
  // Each pair is compared once, with the later animation blamed and the earlier one named: for
  // three animations the pairs are 1-0, 2-0 and 2-1.
  for (std::size_t i = 0; i < animations.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (!SameKey(outputs[i], outputs[j])) continue;
      Refuse(project.file, outputLines[i], kOutputKey,
             "'" + animations[i].outputText + "' is already the output of " + name(j));
    }
  }
  // Holds the inputs of all animations, including the one being checked, so an animation that
  // would write over its own input is refused as well.
  const ReadFiles read(animations, ignoreCase, anyOutputExists);
  for (std::size_t i = 0; i < animations.size(); ++i) {
    if (const std::optional<std::size_t> reader = read.Reader(outputs[i])) {
      Refuse(project.file, outputLines[i], kOutputKey,
             "'" + animations[i].outputText + "' is an input of " + name(*reader));
    }
  }
  // The project's own files: a build must never write a VD file over them.
  const std::filesystem::path ownFiles[] = {project.file, StateFilePath(project.file)};
  for (std::size_t i = 0; i < animations.size(); ++i) {
    for (const std::filesystem::path& own : ownFiles) {
      // The state file need not exist yet, as before a first build; it is then compared by name.
      if (!SameKey(outputs[i], KeyOf(own, ignoreCase))) continue;
      Refuse(project.file, outputLines[i], kOutputKey,
             "'" + animations[i].outputText + "' is the project's own file " + DisplayPath(own));
    }
  }
}

// Without [defaults] the table is empty, and each animation must give its required keys itself.
// Its keys are checked here even if no animation uses them.
KeyTable ReadDefaults(const toml::table& root, const std::filesystem::path& file) {
  const toml::node* node = root.get("defaults");
  if (node == nullptr) return {};
  if (!node->is_table()) {
    Refuse(file, static_cast<std::int64_t>(node->source().begin.line), "defaults",
           "must be a table ([defaults])");
  }
  return ReadKeys(*node->as_table(), file);
}

// Looks at the top level only; ReadKeys checks the keys inside the tables.
void RefuseUnknownTopLevelKeys(const toml::table& root, const std::filesystem::path& file) {
  for (auto&& [key, node] : root) {
    if (key.str() == "defaults" || key.str() == "animation") continue;
    Refuse(file, static_cast<std::int64_t>(key.source().begin.line), key.str(),
           "not a known key (known: [defaults], [[animation]])");
  }
}

}  // namespace

// Letter case does not matter, and the position written as text is accepted too, so "HIGH" and
// "high" name the same type.
std::optional<AnimationType> AnimationTypeNamed(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const AnimationType& type : kAnimationTypes) {
    std::string name = type.name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == name || lower == std::to_string(type.position)) return type;
  }
  return std::nullopt;
}

Project ParseProject(std::string_view text, const std::filesystem::path& file, Files& files) {
  Project project;
  // Made absolute first, because a bare "p.toml" has no parent folder to resolve sources and
  // outputs against. A relative path depends on the current folder at the time of this call.
  project.file = Normal(std::filesystem::absolute(file));
  project.folder = project.file.parent_path();

  toml::table root;
  try {
    // Syntax errors are turned into ProjectError, in the same file and line form as the other
    // refusals.
    root = toml::parse(text, PathToUtf8(project.file));
  } catch (const toml::parse_error& error) {
    throw ProjectError(DisplayPath(project.file) + ":" + std::to_string(error.source().begin.line) +
                       ": not a valid TOML file (" + std::string(error.description()) + ")");
  }
  RefuseUnknownTopLevelKeys(root, project.file);
  const KeyTable defaults = ReadDefaults(root, project.file);

  std::vector<std::int64_t> outputLines;
  // A project without any [[animation]] is valid and yields an empty list.
  if (const toml::node* list = root.get("animation")) {
    const toml::array* tables = list->as_array();
    // Catches [animation] in single brackets, which is one table and not an array. The check also
    // lets the loop below use as_table without testing for null.
    if (tables == nullptr || !tables->is_array_of_tables()) {
      Refuse(project.file, static_cast<std::int64_t>(list->source().begin.line), "animation",
             "must be a list of tables ([[animation]])");
    }
    for (const toml::node& node : *tables) {
      const toml::table& table = *node.as_table();
      project.animations.push_back(ReadAnimation(table, defaults, project, files));
      // Kept in step with project.animations: the same index must mean the same animation in both.
      outputLines.push_back(OutputLine(table));
    }
  }
  RefuseClashingOutputs(project, outputLines, files);
  return project;
}

Project LoadProject(const std::filesystem::path& file, Files& files) {
  std::vector<std::uint8_t> bytes;
  // A read error passes to the caller as it is; only the content's faults become a ProjectError.
  files.ReadAll(file, bytes);
  const std::string text(bytes.begin(), bytes.end());
  return ParseProject(text, file, files);
}

}  // namespace orvane
