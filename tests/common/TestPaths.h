#ifndef VGLC_TESTS_COMMON_TESTPATHS_H
#define VGLC_TESTS_COMMON_TESTPATHS_H

// The tree's own directories. Each build tree defines them once (a generated
// source of the vglc_test_paths library), so that the compiled test sources
// do not depend on where the tree lies and two clones share their cache.
namespace vglc_test_paths {
extern const char *const SourceDir;
extern const char *const BinaryDir;
extern const char *const SharedDir;
extern const char *const VglccPath;
extern const char *const VgpuLlcPath;
extern const char *const VgpuMcPath;
} // namespace vglc_test_paths

#endif
