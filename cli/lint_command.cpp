/*
 * Declares the lint subcommand and prints what FindSourceProblems returns for a folder and type.
 * The whole list is gathered before printing starts, so a failure while gathering leaves no
 * partial listing or half a JSON array. The exit code depends on whether the list is empty, not on
 * the output format.
 */
#include "cli/lint_command.h"

#include <iostream>
#include <map>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/path_option.h"
#include "cli/type_option.h"
#include "conversion/source_problems.h"

namespace orvane::cli {

namespace {

std::string Place(const SourceProblem& problem) {
  std::string place = "action " + std::to_string(problem.action);
  // This tests whether a frame number is present, not its value, so frame 0 is still named.
  if (problem.frame) place += ", frame " + std::to_string(*problem.frame);
  return place;
}

void PrintLines(const std::vector<SourceProblem>& problems) {
  for (const SourceProblem& problem : problems) {
    std::cout << problem.file << ": " << Place(problem) << ": " << problem.text << '\n';
  }
}

void PrintJson(const std::vector<SourceProblem>& problems) {
  std::cout << '[';
  for (std::size_t i = 0; i < problems.size(); ++i) {
    // The texts go through JsonString so that a quote or backslash in a path cannot break the
    // array; a missing frame becomes a bare null, not a string.
    const SourceProblem& problem = problems[i];
    // The separator comes before each object, so no comma follows the last one, which JSON does
    // not allow.
    std::cout << (i == 0 ? "\n" : ",\n")
              << "  {\"kind\": " << JsonString(SourceProblemKindName(problem.kind))
              << ", \"action\": " << problem.action << ", \"frame\": "
              << (problem.frame ? std::to_string(*problem.frame) : std::string("null"))
              << ", \"file\": " << JsonString(problem.file)
              << ", \"text\": " << JsonString(problem.text) << '}';
  }
  // An empty list closes at once as "[]"; otherwise a newline first ends the last object's line.
  std::cout << (problems.empty() ? "]\n" : "\n]\n");
}

}  // namespace

CLI::App* AddLintCommand(CLI::App& app, LintOptions& options) {
  CLI::App* command = app.add_subcommand(
      "lint",
      "List what a conversion of the source folder would pass over: frames after a gap, actions "
      "beyond the type, frames without a centre, centres beyond 16 bits, drawn pixels that "
      "become background, colours lost; exit 1 when there is any");
  command->add_option("directory", options.directory, "Source directory, used as given")
      ->required()
      ->check(NonEmptyPath());
  command->add_option("-t,--type", options.typePosition, kTypeOptionHelp)
      ->required()
      ->transform(AnimationTypeNames());
  command->add_flag("--json", options.json,
                    "Print a JSON array of objects with the keys kind, action, frame, file, text");
  return command;
}

int RunLint(const LintOptions& options) {
  const std::vector<SourceProblem> problems =
      FindSourceProblems(SourceFolder(options.directory), *AnimationTypeAt(options.typePosition));
  if (options.json) {
    PrintJson(problems);
  } else {
    PrintLines(problems);
  }
  return problems.empty() ? kExitDone : kExitProblemsFound;
}

}  // namespace orvane::cli
