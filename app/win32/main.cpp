// The windowed program on Windows: creates the main window and runs its message loop until the
// window is closed.

#include <windows.h>
#include <objbase.h>

#include <exception>
#include <string>

#include "platform/windows_api.h"
#include "ui/core/form_design.h"
#include "ui/core/run_controller.h"
#include "ui/win32/main.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  // The folder browser is a shell dialog and needs COM on this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  int exitCode = 1;
  try {
    orvane::TForm1 Form1;
    Form1.Show(showCommand);
    exitCode = orvane::RunMessageLoop(Form1);
  } catch (const std::exception& failure) {
    const std::wstring caption = orvane::windows::WideFromUtf8(orvane::design::kApplicationTitle);
    const std::wstring text = orvane::windows::WideFromUtf8(orvane::ErrorBoxText(failure.what()));
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return exitCode;
}
