/*
 * Decides whether an animation must be converted again by comparing its present state with the
 * record of the last build. PlanAnimation goes from cheap checks to costly ones and returns at the
 * first difference, so a plan names one reason even when several hold. InputChange compares the
 * lists of paths before it observes any file. Only a plan that passes every check carries a filled
 * record.
 */
#include "project/build_plan.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/version.h"

namespace orvane {
namespace {

// `current` stays empty, as a record is kept only for an animation that is up to date.
AnimationPlan Rebuild(BuildReason reason, std::string file = {}) {
  AnimationPlan plan;
  plan.reason = reason;
  plan.file = std::move(file);
  return plan;
}

// Compares the inputs now with the recorded ones; fills `plan.current.inputs` as they are now.
std::optional<AnimationPlan> InputChange(const ProjectAnimation& animation,
                                         const AnimationRecord& last, AnimationPlan& plan,
                                         std::vector<std::uint8_t>& buffer, Files& files) {
  // The keys are views of the paths in `last.inputs`, which must stay unchanged while the map is
  // in use.
  std::unordered_map<std::string_view, const FileRecord*> known;
  for (const FileRecord& record : last.inputs) known.emplace(record.path, &record);
  std::vector<std::string> paths;
  for (const std::filesystem::path& input : animation.inputs) {
    paths.push_back(PathToUtf8(input));
    if (!known.contains(paths.back())) return Rebuild(BuildReason::kInputAdded, paths.back());
  }
  // Every present path is known by now, so a differing count means that a recorded one is gone.
  if (paths.size() != known.size()) {
    const std::unordered_set<std::string_view> now(paths.begin(), paths.end());
    for (const FileRecord& record : last.inputs) {
      if (!now.contains(record.path)) return Rebuild(BuildReason::kInputRemoved, record.path);
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const FileRecord& before = *known.at(paths[i]);
    const FileRecord now = ObserveFile(animation.inputs[i], &before, buffer, files);
    // A record can also describe an absent file, so a path in both lists may still have appeared
    // or vanished.
    if (now.present != before.present) {
      return Rebuild(now.present ? BuildReason::kInputAdded : BuildReason::kInputRemoved, paths[i]);
    }
    if (now.present && now.hash != before.hash)
      return Rebuild(BuildReason::kInputChanged, paths[i]);
    // Keeps the new observation, not the old record, so that refreshed times reach the state.
    plan.current.inputs.push_back(now);
  }
  return std::nullopt;
}
}  // namespace

// The text is compared as a whole with the recorded one. Changing its wording or order, or adding
// an option, therefore makes existing records differ and their animations rebuild.
std::string SettingsText(const ProjectAnimation& animation) {
  return std::string("type=") + animation.type.name +
         " reduce-colours=" + (animation.options.reduceColors ? "true" : "false") +
         " source=" + animation.sourceText;
}

std::string StateKey(const ProjectAnimation& animation) { return PathToUtf8(animation.output); }

AnimationPlan PlanAnimation(const ProjectAnimation& animation, const AnimationRecord* last,
                            bool force, Files& files) {
  const std::string outputPath = PathToUtf8(animation.output);
  const std::optional<FileStamp> outputStamp = StampOf(animation.output);
  // Tested before `force`, so a forced build still reports a missing output as missing.
  if (!outputStamp) return Rebuild(BuildReason::kMissingOutput, outputPath);
  if (force) return Rebuild(BuildReason::kForced);
  if (last == nullptr) return Rebuild(BuildReason::kNeverBuilt, outputPath);
  if (last->version != kVersion) return Rebuild(BuildReason::kProgramChanged);
  if (last->settings != SettingsText(animation)) return Rebuild(BuildReason::kSettingsChanged);

  AnimationPlan plan;
  plan.current.settings = last->settings;
  plan.current.version = last->version;
  std::vector<std::uint8_t> buffer;
  // On a change the partly filled plan is dropped and the one from InputChange is returned.
  if (std::optional<AnimationPlan> change = InputChange(animation, *last, plan, buffer, files)) {
    return *change;
  }
  plan.current.output = ObserveFile(animation.output, outputStamp, &last->output, buffer, files);
  if (!plan.current.output.present || plan.current.output.hash != last->output.hash) {
    return Rebuild(BuildReason::kOutputChanged, outputPath);
  }
  return plan;
}

std::string DescribeReason(const AnimationPlan& plan, const std::filesystem::path& folder) {
  const std::filesystem::path file = PathFromUtf8(plan.file);
  const std::filesystem::path relative = file.lexically_relative(folder);
  // The comparison is textual and does not touch the disk. With folder /p, the file /p/a/b.png is
  // shown as a/b.png, while /q/x.png would start with ".." and keeps its full path. An empty file
  // name stays empty.
  const std::string name =
      relative.empty() || *relative.begin() == ".." ? plan.file : PathToUtf8(relative);
  switch (plan.reason) {
    case BuildReason::kUpToDate:
      return "up to date";
    case BuildReason::kForced:
      return "forced";
    case BuildReason::kMissingOutput:
      return "missing output";
    case BuildReason::kNeverBuilt:
      return "not built by this project before";
    case BuildReason::kProgramChanged:
      return "program changed";
    case BuildReason::kSettingsChanged:
      return "settings changed";
    case BuildReason::kInputAdded:
      return "input added: " + name;
    case BuildReason::kInputRemoved:
      return "input removed: " + name;
    case BuildReason::kInputChanged:
      return "input changed: " + name;
    case BuildReason::kOutputChanged:
      return "output changed since the last build";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new reason has no text.
  return {};
}

}  // namespace orvane
