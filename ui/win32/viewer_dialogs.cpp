// The system's folder browser, open dialog and message boxes for the viewer.
#include "ui/win32/viewer_dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "platform/errors.h"
#include "platform/windows_api.h"
#include "ui/core/form_design.h"
#include "ui/core/viewer_design.h"
#include "ui/win32/dialogs.h"

namespace orvane::win32 {
namespace {

using windows::WideFromUtf8;

constexpr std::size_t kPathRoom = 32768;

// "description\0*.vd\0\0", the filter list form of the common dialogs.
std::wstring VdFilter() {
  std::wstring filter = WideFromUtf8(viewer::design::kOpenVdFilter);
  filter.push_back(L'\0');
  filter += L"*.vd";
  filter.push_back(L'\0');
  return filter;
}

int Show(HWND owner, const std::string& text, UINT style) {
  const std::wstring caption = WideFromUtf8(design::kApplicationTitle);
  return ::MessageBoxW(owner, WideFromUtf8(text).c_str(), caption.c_str(), style);
}

class SystemViewerDialogs final : public ViewerDialogs {
 public:
  std::optional<std::filesystem::path> ChooseExportFolder(HWND owner) override {
    const std::wstring title = WideFromUtf8(viewer::design::kExportFolderTitle);
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&browse);
    if (chosen == nullptr) return std::nullopt;
    std::vector<wchar_t> folder(kPathRoom, L'\0');
    const bool isFolder = ::SHGetPathFromIDListEx(
        chosen, folder.data(), static_cast<DWORD>(folder.size()), GPFIDL_DEFAULT);
    ::CoTaskMemFree(chosen);
    if (!isFolder) return std::nullopt;
    return std::filesystem::path(folder.data());
  }

  std::optional<std::filesystem::path> ChooseVdFile(HWND owner) override {
    std::vector<wchar_t> file(kPathRoom, L'\0');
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
    if (const DWORD failure = ::CommDlgExtendedError(); failure != 0) {
      throw Error("The open dialog could not be shown (common dialog error " +
                  std::to_string(failure) + ")");
    }
    return std::nullopt;
  }

  std::optional<std::filesystem::path> ChooseSaveVdFile(
      HWND owner, const std::filesystem::path& proposed) override {
    return MakeSystemDialogs([owner] { return owner; })->AskSaveFile(proposed);
  }

  Answer Ask(HWND owner, const std::string& question, bool withCancel) override {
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
