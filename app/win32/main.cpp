// The windowed program on Windows: with no arguments, the main window and its message loop until
// it is closed; with a VD file ("Open with", a file dropped onto the program) or
// --preview FOLDER --type T, the viewer alone; with a project file (orvane.toml), the project
// window.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "platform/windows_api.h"
#include "platform/files.h"
#include "ui/core/error_text.h"
#include "ui/core/project_model.h"
#include "ui/core/viewer_launch.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/main_window.h"
#include "ui/win32/project_window.h"
#include "ui/win32/viewer_hooks.h"
#include "ui/win32/viewer_window.h"

namespace {

// The program's arguments after its own name, as UTF-8.
std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    arguments.push_back(orvane::windows::Utf8FromWide(wide[i]));
  }
  ::LocalFree(wide);
  return arguments;
}

// No window to own the error box.
void ShowError(const std::string& text) { orvane::MakeSystemDialogs(nullptr)->ShowError(text); }

int Run(int showCommand) {
  const std::vector<std::string> arguments = Arguments();
  if (orvane::ui::NamesProjectFile(arguments)) {
    orvane::win32::ProjectWindow window(orvane::PathFromUtf8(arguments[0]),
                                        orvane::win32::MakeSystemViewerDialogs(),
                                        /*endsApplication=*/true);
    window.Show(showCommand);
    return orvane::win32::RunProjectMessageLoop(window);
  }
  const orvane::viewer::ViewerLaunch launch = orvane::viewer::ParseViewerLaunch(arguments);
  if (launch.kind == orvane::viewer::ViewerLaunch::Kind::kInvalid) {
    ShowError(launch.error);
    return 2;
  }
  if (launch.kind == orvane::viewer::ViewerLaunch::Kind::kViewer) {
    orvane::win32::ViewerWindow viewer(launch.source, orvane::win32::MakeSystemViewerDialogs(),
                                       /*endsApplication=*/true);
    viewer.Show(showCommand);
    return orvane::win32::RunViewerMessageLoop(viewer);
  }
  orvane::TForm1 Form1;
  orvane::win32::ViewerHooks::Attach(Form1, orvane::win32::MakeSystemViewerDialogs());
  Form1.Show(showCommand);
  return orvane::RunMessageLoop(Form1);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  // The folder browser is a shell dialog and needs COM on this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  int exitCode = 1;
  try {
    exitCode = Run(showCommand);
  } catch (const std::exception& failure) {
    ShowError(orvane::ErrorBoxText(failure.what()));
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return exitCode;
}
