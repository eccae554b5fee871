#pragma once
// The exception classes of the platform layer. Every failure in this code base is an exception: one
// general class, and each specific class derived directly from it, carrying only its message text.

#include <stdexcept>
#include <string>

namespace vl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

#define VL_DECLARE_EXCEPTION(Name)                                          \
  class Name : public ::vl::Exception {                                     \
   public:                                                                  \
    explicit Name(const std::string& message) : ::vl::Exception(message) {} \
  }

// A file that cannot be created: "Cannot create file <path>".
VL_DECLARE_EXCEPTION(EFCreateError);
// A file that cannot be opened: "Cannot open file <path>".
VL_DECLARE_EXCEPTION(EFOpenError);
// An operating-system input/output error, carrying the system's text for the error code.
VL_DECLARE_EXCEPTION(EInOutError);
// A resource that the program file does not carry: "Resource <name> not found".
VL_DECLARE_EXCEPTION(EResNotFound);
// A text that is not a valid number.
VL_DECLARE_EXCEPTION(EConvertError);
// A stream that delivers fewer bytes than were required.
VL_DECLARE_EXCEPTION(EReadError);
// A stream that cannot take all the bytes given to it.
VL_DECLARE_EXCEPTION(EWriteError);

// The platform's failure messages, each stated once. A reason is the system's text for the error.
inline EFOpenError CannotOpenFile(const std::string& path, const std::string& reason) {
  return EFOpenError("Cannot open file " + path + ". " + reason);
}
inline EFCreateError CannotCreateFile(const std::string& path, const std::string& reason) {
  return EFCreateError("Cannot create file " + path + ". " + reason);
}
// The system's reason in a failure that CannotCreateFile stated for path; empty for any other failure.
inline std::string CreationFailureReason(const EFCreateError& failure, const std::string& path) {
  const std::string message = failure.what();
  const std::string head = "Cannot create file " + path + ". ";
  return message.compare(0, head.size(), head) == 0 ? message.substr(head.size()) : std::string();
}
inline EReadError CannotRead(const std::string& path, const std::string& reason) {
  return EReadError("Cannot read " + path + ": " + reason);
}
inline EWriteError CannotWrite(const std::string& path, const std::string& reason) {
  return EWriteError("Cannot write " + path + ": " + reason);
}
// An INI file that cannot take an entry.
inline Exception UnableToWrite(const std::string& file) {
  return Exception("Unable to write to " + file);
}
// A library named for resources that cannot be loaded.
inline Exception CannotLoadLibrary(const std::string& name) {
  return Exception("Could not load " + name + " DLL");
}

}  // namespace vl
