//===- SelfInChild.h - This test program again, in a child process ---------===//
//
// Runs the test program once more with one test selected and the name of a
// temporary file in an environment variable, and reads back the lines the
// child wrote there (a test's own outputs compared across processes).
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_COMMON_SELFINCHILD_H
#define VGLC_TESTS_COMMON_SELFINCHILD_H

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vglc_test {

// The lines of the child's file; false when the child could not be started
// or did not exit with 0.
inline bool runSelfForLines(const char *TestName, const char *Variable,
                            std::vector<std::string> &Lines) {
  char Path[] = "/tmp/vglc-child-XXXXXX";
  int Fd = mkstemp(Path);
  if (Fd < 0)
    return false;
  close(Fd);
  std::string Filter = std::string("--gtest_filter=") + TestName;
  std::string Env = std::string(Variable) + "=" + Path;
  std::vector<char *> Argv = {const_cast<char *>("/proc/self/exe"),
                              Filter.data(), nullptr};
  std::vector<char *> Envp;
  for (char **E = environ; *E; ++E)
    Envp.push_back(*E);
  Envp.push_back(Env.data());
  Envp.push_back(nullptr);
  posix_spawn_file_actions_t Quiet;
  posix_spawn_file_actions_init(&Quiet);
  posix_spawn_file_actions_addopen(&Quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t Child;
  int Spawned = posix_spawn(&Child, "/proc/self/exe", &Quiet, nullptr,
                            Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Quiet);
  bool Ok = Spawned == 0;
  int Status = 0;
  if (Ok)
    Ok = waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) &&
         WEXITSTATUS(Status) == 0;
  Lines.clear();
  std::ifstream In(Path);
  for (std::string Line; std::getline(In, Line);)
    Lines.push_back(Line);
  std::remove(Path);
  return Ok;
}

} // namespace vglc_test

#endif
