#pragma once

#include <stdexcept>
#include <string>

namespace containers {

// Everything the containers raise derives from this, so a caller can catch the whole family.
class TContainerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stored form data that is malformed or ends early.
class TStreamReadError : public TContainerError {
 public:
  using TContainerError::TContainerError;
};

// Writing stored form data or a data block to a stream failed, or a value cannot be represented.
class TStreamWriteError : public TContainerError {
 public:
  using TContainerError::TContainerError;
};

// A program resource name the program does not carry.
class TResourceNotFound : public TContainerError {
 public:
  using TContainerError::TContainerError;
};

// A text file that exists but cannot be opened or read.
class TInOutError : public TContainerError {
 public:
  using TContainerError::TContainerError;
};

// A file that exists but cannot be opened as a byte stream.
class TFileOpenError : public TContainerError {
 public:
  using TContainerError::TContainerError;
};

// A line index outside the held lines.
class TListIndexError : public TContainerError {
 public:
  using TContainerError::TContainerError;
};

}  // namespace containers
