// The viewer's "Problems" list: what a conversion of the folder passes over, and going to the
// frame a problem is about.

#include "ui/core/viewer_model.h"

namespace orvane::viewer {

std::vector<std::string> ViewerModel::ProblemTexts() const {
  std::vector<std::string> texts;
  for (const SourceProblem& problem : problems_) {
    std::string text = "Action " + std::to_string(problem.action);
    if (problem.frame) text += ", frame " + std::to_string(*problem.frame);
    texts.push_back(text + ": " + problem.text);
  }
  return texts;
}

bool ViewerModel::GoToProblem(std::size_t index) {
  if (index >= problems_.size()) return false;
  const SourceProblem& problem = problems_[index];
  const auto frame = static_cast<std::size_t>(problem.frame.value_or(0));
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].number != problem.action) continue;
    if (frame >= rows_[row].frames) return false;  // the folder changed since
    SelectRow(static_cast<int>(row));
    frame_ = frame;
    playing_ = false;
    return true;
  }
  return false;
}

void ViewerModel::FindProblems() {
  if (!source_.folder) return;
  problems_ = FindSourceProblems(*source_.folder, source_.type, files_);
}

}  // namespace orvane::viewer
