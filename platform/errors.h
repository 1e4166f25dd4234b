#pragma once
// Failure types raised by the platform layer and the converter.
//
// Every failure is an exception whose what() is a complete sentence-like text a user can act on:
// it names the file concerned (full path) and the reason, e.g.
//   "/x/anim/3_0.bmp: not a valid bitmap (RLE data runs past the end of the image)".
// Callers show what() as it stands; nothing parses it.

#include <stdexcept>
#include <string>

namespace orvane {

// Base of every failure the program raises on purpose.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file or directory could not be opened, read, created, written, flushed or renamed.
class FileError : public Error {
 public:
  using Error::Error;
};

// A file was read but its bytes are not a bitmap this program can decode.
class BitmapError : public Error {
 public:
  using Error::Error;
};

// A text that should be an integer is not one (the centre list's fields).
class ConversionError : public Error {
 public:
  using Error::Error;
};

// A frame cannot be stored in the animation format (run offsets out of range, sizes too large...).
class EncodeError : public Error {
 public:
  using Error::Error;
};

// A VD file that breaks the layout (reader, check, extract).
class VdFormatError : public Error {
 public:
  using Error::Error;
};

}  // namespace orvane
