//===- ReadWholeFile.h - Reading a command-line tool's input file ---------===//
//
// The tools' one way to read a file named on their command line: a directory
// is refused, and a failure says why in the system's words.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TOOLS_READWHOLEFILE_H
#define VGLC_TOOLS_READWHOLEFILE_H

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vglc_tools {

// Reads the rest of F into Bytes; false with Error set as readWholeFile says.
inline bool readWholeStream(std::FILE *F, std::string &Bytes,
                            std::string &Error, uint64_t MaxSize = UINT64_MAX,
                            const char *TooLarge = "file too large") {
  Bytes.clear();
  char Buffer[65536];
  size_t N;
  errno = 0;
  while ((N = std::fread(Buffer, 1, sizeof(Buffer), F)) > 0) {
    if (Bytes.size() + N > MaxSize) {
      Error = TooLarge;
      return false;
    }
    Bytes.append(Buffer, N);
  }
  if (std::ferror(F)) {
    Error = std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

// Reads Path into Bytes. On failure Error holds the reason: the errno text,
// "is a directory", or TooLarge once the file passes MaxSize bytes.
inline bool readWholeFile(const std::string &Path, std::string &Bytes,
                          std::string &Error,
                          uint64_t MaxSize = UINT64_MAX,
                          const char *TooLarge = "file too large") {
  struct stat St;
  if (::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode)) {
    Error = "is a directory";
    return false;
  }
  errno = 0;
  std::FILE *F = std::fopen(Path.c_str(), "rb");
  if (!F) {
    Error = std::strerror(errno);
    return false;
  }
  bool Read = readWholeStream(F, Bytes, Error, MaxSize, TooLarge);
  std::fclose(F);
  return Read;
}

} // namespace vglc_tools

#endif
