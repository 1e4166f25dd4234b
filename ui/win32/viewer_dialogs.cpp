// The system's folder browser, open dialog and message boxes for the viewer.
#include "ui/win32/viewer_dialogs.h"

#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <vector>

#include "platform/errors.h"
#include "platform/windows_api.h"
#include "ui/core/form_design.h"
#include "ui/core/viewer_design.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/window_support.h"

namespace orvane::win32 {
namespace {

using windows::WideFromUtf8;

// "description\0*.vd\0\0", the filter list form of the common dialogs.
std::wstring VdFilter() {
  // Two nulls are pushed and c_str() supplies a third: the first ends the description, the second
  // ends the pattern, and the third closes the list. Without the second push the dialog would read
  // past the string looking for another pair.
  std::wstring filter = WideFromUtf8(viewer::design::kOpenVdFilter);
  filter.push_back(L'\0');
  filter += L"*.vd";
  filter.push_back(L'\0');
  return filter;
}

int Show(HWND owner, const std::string& text, UINT style) {
  return ShowMessageBox(owner, text, style);
}

// Keeps no state. The owner window comes with each call, so viewers and project windows can share
// one object.
class SystemViewerDialogs final : public ViewerDialogs {
 public:
  // The system's folder picker (the file dialog choosing folders, with its path field).
  std::optional<std::filesystem::path> ChooseExportFolder(HWND owner) override {
    IFileOpenDialog* dialog = nullptr;
    // Needs COM initialised on the calling thread; otherwise this fails and the Error below is
    // thrown.
    HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_PPV_ARGS(&dialog));
    if (FAILED(result)) {
      throw Error("The folder dialog could not be shown (" +
                  windows::MakeError(static_cast<unsigned long>(result)).message() + ")");
    }
    // Releases the dialog on each way out, including an exception from the conversions below.
    const std::unique_ptr<IFileOpenDialog, void (*)(IFileOpenDialog*)> owned(
        dialog, [](IFileOpenDialog* d) { d->Release(); });
    const std::wstring title = WideFromUtf8(viewer::design::kExportFolderTitle);
    FILEOPENDIALOGOPTIONS options = 0;
    // The dialog's default options are read first so that the new flags are added to them instead
    // of replacing them.
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(title.c_str());
    if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled
    IShellItem* item = nullptr;
    if (FAILED(dialog->GetResult(&item))) return std::nullopt;
    PWSTR path = nullptr;
    result = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
    item->Release();
    if (FAILED(result)) return std::nullopt;
    // The shell allocated the string, so it is copied into the path before it is freed.
    std::filesystem::path chosen(path);
    ::CoTaskMemFree(path);
    return chosen;
  }

  std::optional<std::filesystem::path> ChooseVdFile(HWND owner) override {
    // Zero-filled, because the dialog takes the buffer's text as the initial file name: an empty
    // string proposes none.
    std::vector<wchar_t> file(kPathRoom, L'\0');
    // Kept in a local, since the dialog structure holds just a pointer to the text while the
    // dialog is open.
    const std::wstring filter = VdFilter();
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (::GetOpenFileNameW(&dialog)) return std::filesystem::path(file.data());
    // GetOpenFileNameW() returns FALSE both for a cancel and for a failure; the extended error is
    // 0 for a cancel.
    if (const DWORD failure = ::CommDlgExtendedError(); failure != 0) {
      throw Error("The open dialog could not be shown (common dialog error " +
                  std::to_string(failure) + ")");
    }
    return std::nullopt;
  }

  std::optional<std::filesystem::path> ChooseSaveVdFile(
      HWND owner, const std::filesystem::path& proposed) override {
    return MakeSystemDialogs([owner] { return owner; }, OverwriteQuestion::kAsk)
        ->AskSaveFile(proposed);
  }

  Answer Ask(HWND owner, const std::string& question, bool withCancel) override {
    // Any result other than Yes or No counts as Cancel, so an unexpected one does not lead to
    // saving or discarding.
    switch (Show(owner, question, (withCancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION)) {
      case IDYES:
        return Answer::kYes;
      case IDNO:
        return Answer::kNo;
      default:
        return Answer::kCancel;
    }
  }

  void ShowMessage(HWND owner, const std::string& text) override { Show(owner, text, MB_OK); }
  void ShowError(HWND owner, const std::string& text) override {
    Show(owner, text, MB_OK | MB_ICONERROR);
  }
};

}  // namespace

std::unique_ptr<ViewerDialogs> MakeSystemViewerDialogs() {
  return std::make_unique<SystemViewerDialogs>();
}

}  // namespace orvane::win32
