//===- ScopedTempDir.h - A fresh current directory for one test -*- C++ -*-===//
//
// Dumps are written into the current directory; tests that provoke them run
// inside a fresh directory that this object makes current for its lifetime,
// then removes with everything written into it.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SCOPEDTEMPDIR_H
#define VGLC_TESTS_SCOPEDTEMPDIR_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vglc_test {

class ScopedTempDir {
public:
  // Prefix names the directory under the system's temporary directory.
  explicit ScopedTempDir(const std::string &Prefix = "vglc-test") {
    namespace fs = std::filesystem;
    std::error_code EC;
    fs::path Base = fs::temp_directory_path(EC);
    if (EC)
      Base = "/tmp";
    std::string Template = (Base / (Prefix + "-XXXXXX")).string();
    std::vector<char> Buffer(Template.begin(), Template.end());
    Buffer.push_back('\0');
    // mkdtemp makes the name unique and the directory private in one step.
    if (!mkdtemp(Buffer.data())) {
      ADD_FAILURE() << "cannot make a directory from " << Template;
      return;
    }
    Dir = Buffer.data();
    Saved = fs::current_path(EC);
    if (EC) {
      ADD_FAILURE() << "cannot read the current directory: " << EC.message();
      return;
    }
    fs::current_path(Dir, EC);
    if (EC) {
      ADD_FAILURE() << "cannot enter " << Dir << ": " << EC.message();
      return;
    }
    Entered = true;
  }
  ~ScopedTempDir() {
    namespace fs = std::filesystem;
    std::error_code EC;
    if (Entered) {
      fs::current_path(Saved, EC);
      EXPECT_FALSE(EC) << "cannot return to " << Saved << ": " << EC.message();
    }
    if (!Dir.empty()) {
      fs::remove_all(Dir, EC);
      EXPECT_FALSE(EC) << "cannot remove " << Dir << ": " << EC.message();
    }
  }
  ScopedTempDir(const ScopedTempDir &) = delete;
  ScopedTempDir &operator=(const ScopedTempDir &) = delete;

  // True once the directory is made and current.
  bool ok() const { return Entered; }
  const std::string &path() const { return Dir; }

private:
  std::string Dir;
  std::filesystem::path Saved;
  bool Entered = false;
};

} // namespace vglc_test

#endif // VGLC_TESTS_SCOPEDTEMPDIR_H
