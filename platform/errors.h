// Errors that abandon a whole load or save; the file command that started it
// catches them and shows the matching message.
#pragma once

#include <stdexcept>
#include <string>

namespace korvan {

// A file could not be opened, read, written or positioned.
class CFileException : public std::runtime_error {
  public:
    enum Cause { generic, fileNotFound, accessDenied, diskFull, badSeek, endOfFile };
    CFileException(Cause cause, const std::string& path, int error = 0)
        : std::runtime_error("file error on " + path), cause(cause), path(path), error(error) {}
    Cause cause;
    std::string path;
    // The errno value behind it when known (a save's own codes too), else 0.
    int error;
};

// Memory for a block that a stored length asked for could not be had.
class CMemoryException : public std::runtime_error {
  public:
    CMemoryException() : std::runtime_error("out of memory") {}
};

}  // namespace korvan
