#pragma once
// A double for the window's dialogs, for the window tests of every toolkit: answers from
// scripts and records what it was asked.

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/dialogs.h"

namespace orvane::testing {

class FakeDialogs final : public FormDialogs {
 public:
  // One answer per save dialog; a cancel when none are left.
  std::deque<std::optional<std::filesystem::path>> saveAnswers;
  std::optional<std::filesystem::path> directoryAnswer;  // nothing: cancel
  std::function<void()> whileSaveDialogOpen;  // runs as the dialog would handle input; may throw
  std::function<void()> whileMessageOpen;     // runs while a message box "is open"

  std::vector<std::filesystem::path> proposals;        // what each save dialog proposed
  std::vector<std::filesystem::path> directoryStarts;  // where each directory chooser started
  std::vector<std::string> messages;
  std::vector<std::string> errors;

  std::optional<std::filesystem::path> AskSaveFile(const std::filesystem::path& proposed) override {
    proposals.push_back(proposed);
    if (whileSaveDialogOpen) whileSaveDialogOpen();
    if (saveAnswers.empty()) return std::nullopt;
    std::optional<std::filesystem::path> answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
  }
  std::optional<std::filesystem::path> ChooseDirectory(
      const std::filesystem::path& start) override {
    directoryStarts.push_back(start);
    return directoryAnswer;
  }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (whileMessageOpen) whileMessageOpen();
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
};

}  // namespace orvane::testing
