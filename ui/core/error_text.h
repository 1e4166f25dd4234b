#pragma once
// The error box's text for a failure, whatever the window's toolkit.

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

// The error box's text for a failure's text: the text with a full stop added when its last
// character's code is above that of '.' (a letter or a digit, say; not ')' or '!'). An empty
// text stays empty.
std::string ErrorBoxText(std::string_view failureText);

// The error box's text for a raised failure: ErrorBoxText of its text, or of "Out of memory"
// when memory was exhausted. A failure that is no std::exception is raised again.
// REQUIRES: `failure` is set.
std::string ErrorBoxText(const std::exception_ptr& failure);

}  // namespace orvane
