// The system's save dialog, folder browser and message boxes.
#include "ui/win32/dialogs.h"
#include "ui/win32/window_support.h"

#include <commdlg.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/windows_api.h"
#include "ui/core/form_design.h"

namespace orvane {
namespace {

using win32::kPathRoom;

using windows::WideFromUtf8;

// "description\0pattern\0\0", the filter list form of the common dialogs.
std::wstring SaveFilter() {
  std::wstring filter = WideFromUtf8(design::kSaveFilterDescription);
  // The null is pushed as a character because appending a "\0" literal would add nothing. A
  // pattern of *.vd gives description, null, *.vd, null, and the terminator that c_str() supplies
  // makes the closing double null.
  filter.push_back(L'\0');
  filter += WideFromUtf8(design::kSaveFilterPattern);
  filter.push_back(L'\0');
  return filter;  // the string's own terminator ends the list
}

// Moves the browser to the folder passed in `data` once it is open.
int CALLBACK StartAtFolder(HWND browser, UINT message, LPARAM, LPARAM data) {
  // TRUE says that `data` points to a path string; FALSE would make the browser read it as an item
  // identifier list.
  if (message == BFFM_INITIALIZED) ::SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

// Each call builds its dialog on the stack and blocks until the user closes it, so the only state
// kept between calls is the owner callback and the overwrite choice.
class SystemDialogs final : public FormDialogs {
 public:
  SystemDialogs(std::function<HWND()> owner, OverwriteQuestion overwrite)
      : owner_(std::move(owner)), overwrite_(overwrite) {}

  // Returns nothing when the user cancels and throws Error when the dialog itself fails.
  std::optional<std::filesystem::path> AskSaveFile(const std::filesystem::path& proposed) override {
    std::vector<wchar_t> file(kPathRoom, L'\0');
    const std::wstring start = proposed.wstring();
    // The strict comparison keeps one place for the terminating null: a path exactly as long as
    // the buffer is skipped too. The dialog then opens without a proposed name, since the buffer
    // stays all nulls.
    if (start.size() < file.size()) start.copy(file.data(), start.size());
    const std::wstring filter = SaveFilter();
    const std::wstring extension = WideFromUtf8(design::kSaveDefaultSuffix);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Owner();
    // The dialog borrows these pointers, so `filter`, `extension` and `file` must live until
    // GetSaveFileNameW returns. It writes the chosen path over the proposal in `file`.
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = extension.c_str();
    // The dialog's default options; without OFN_OVERWRITEPROMPT nothing is asked before an
    // existing file is replaced.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (overwrite_ == OverwriteQuestion::kAsk) dialog.Flags |= OFN_OVERWRITEPROMPT;
    if (::GetSaveFileNameW(&dialog)) return std::filesystem::path(file.data());
    // A false result means either a cancel or a failure; only a nonzero extended error tells them
    // apart.
    if (const DWORD failure = ::CommDlgExtendedError(); failure != 0) {
      throw Error("The save dialog could not be shown (common dialog error " +
                  std::to_string(failure) + ")");
    }
    return std::nullopt;
  }

  std::optional<std::filesystem::path> ChooseDirectory(
      const std::filesystem::path& start) override {
    const std::wstring startFolder = start.wstring();
    BROWSEINFOW browse{};
    browse.hwndOwner = Owner();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NONEWFOLDERBUTTON;
    browse.lpfn = StartAtFolder;
    // StartAtFolder gets this pointer back as `data`; `startFolder` outlives the modal call that
    // uses it.
    browse.lParam = reinterpret_cast<LPARAM>(startFolder.c_str());
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&browse);
    if (chosen == nullptr) return std::nullopt;
    std::vector<wchar_t> folder(kPathRoom, L'\0');
    // The outcome is stored first so that the identifier list, which the caller owns, is freed on
    // both return paths.
    const bool isFolder = ::SHGetPathFromIDListEx(
        chosen, folder.data(), static_cast<DWORD>(folder.size()), GPFIDL_DEFAULT);
    ::CoTaskMemFree(chosen);
    if (!isFolder) return std::nullopt;
    return std::filesystem::path(folder.data());
  }

  void ShowMessage(const std::string& text) override { Show(text, MB_OK); }

  void ShowError(const std::string& text) override { Show(text, MB_OK | MB_ICONERROR); }

 private:
  // Calling an empty std::function would throw, hence the test. Asking at each call lets the owner
  // window change or appear after construction.
  HWND Owner() const { return owner_ ? owner_() : nullptr; }

  void Show(const std::string& text, UINT style) { win32::ShowMessageBox(Owner(), text, style); }

  std::function<HWND()> owner_;
  OverwriteQuestion overwrite_;
};

}  // namespace

std::unique_ptr<FormDialogs> MakeSystemDialogs(std::function<HWND()> owner,
                                               OverwriteQuestion overwrite) {
  return std::make_unique<SystemDialogs>(std::move(owner), overwrite);
}

}  // namespace orvane
