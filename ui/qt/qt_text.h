#pragma once
// Between the core's texts (UTF-8) and paths and Qt's strings.

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace orvane::qt {

inline QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString FromPath(const std::filesystem::path& path) {
  return QString::fromStdString(PathToUtf8(path));
}

inline std::filesystem::path ToPath(const QString& text) {
  return PathFromUtf8(text.toStdString());
}

}  // namespace orvane::qt
