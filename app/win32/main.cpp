// The windowed program on Windows: creates the main window and runs its message loop until the
// window is closed.

#include <windows.h>
#include <objbase.h>

#include <exception>

#include "ui/core/error_text.h"
#include "ui/win32/dialogs.h"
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
    // No window to own the error box.
    orvane::MakeSystemDialogs(nullptr)->ShowError(orvane::ErrorBoxText(failure.what()));
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return exitCode;
}
