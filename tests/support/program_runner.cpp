#include "tests/support/program_runner.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace orvane::testing {

namespace {

std::string Text(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  std::string text(bytes.begin(), bytes.end());
#ifdef _WIN32
  // Text written to standard output and error ends its lines with CR LF on Windows.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
#endif
  return text;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const TempDir& scratch, const std::string& stdoutTarget) {
  const std::filesystem::path out =
      stdoutTarget.empty() ? scratch / "stdout.txt" : std::filesystem::path(stdoutTarget);
  const std::filesystem::path err = scratch / "stderr.txt";
  std::string command = "\"" + program + "\"";
  for (const std::string& arg : args) command += " \"" + arg + "\"";
  command += " >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
#ifdef _WIN32
  // cmd.exe takes the first and the last quote of the line away: keep the others whole.
  command = "\"" + command + "\"";
#endif
  const int status = std::system(command.c_str());
#ifdef _WIN32
  const int code = status;
#else
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return {code, stdoutTarget.empty() ? Text(out) : "", Text(err)};
}

}  // namespace orvane::testing
