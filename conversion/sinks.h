#pragma once
// The callbacks through which a conversion reports to its surroundings (window, command line).

#include <functional>
#include <string>

namespace orvane {

using ProgressSink = std::function<void(int percent)>;             // 0..100
using MessageSink = std::function<void(const std::string& text)>;  // modal; returns when closed
using StatusSink = std::function<void(const std::string& text)>;

}  // namespace orvane
