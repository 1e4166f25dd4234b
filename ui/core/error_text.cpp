#include "ui/core/error_text.h"

#include <new>

#include "ui/core/form_design.h"

namespace orvane {

std::string ErrorBoxText(std::string_view failureText) {
  std::string text(failureText);
  if (text.empty()) return text;
  // In UTF-8 every byte of a multi-byte character is above 0x7F, so the last byte is above '.'
  // exactly when the last character's code point is.
  if (static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

std::string ErrorBoxText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return ErrorBoxText(design::kOutOfMemoryText);
  } catch (const std::exception& raised) {
    return ErrorBoxText(raised.what());
  }
}

}  // namespace orvane
