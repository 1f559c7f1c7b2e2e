// The lowered stage modules in process, on every program of the conformance
// pass cases and the three.js programs: after the stage-module link every
// stage module verifies, holds no named pointer and no location query, and
// records the default block's size; a second link in other contexts and one
// in another process give the same module texts.
#include "InProcessLink.h"
#include "InProcessPrograms.h"
#include "ParallelContexts.h"
#include "SelfInChild.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Links each corpus program through its stage modules, checks the lowered modules and reduces
// their printed text to a short digest, so that two runs can be compared. lowerProgram handles one
// program, lowerAll spreads a list over several contexts, and checkLoweredCorpus calls lowerAll
// twice in opposite orders and compares the outcomes by index. The last test compares across
// processes: it starts itself again with an environment variable set, and the child writes one
// line per program for the parent to match. Outcomes are stored under the program's own index, so
// the order of work does not shift them.
extern char **environ;

using namespace vglc_test;
using namespace llvm;

namespace {

const char *const LinkStepLine =
    "Internal compiler error: link step not available: ";
// Environment variable that holds the output path; its presence is what puts the last test into
// the child's role.
const char *const DigestFileVariable = "VGLC_TEST_LINK_IR_TO";

// The scalar type is taken first, so a vector of such pointers counts as well as a single one.
bool isNamedPointer(const Type *T) {
  const auto *P = dyn_cast<PointerType>(T->getScalarType());
  return P && (P->getAddressSpace() & 0x800000);
}

// Whether V, or a constant it is built from, is a named pointer.
bool holdsNamedPointer(const Value *V, unsigned Depth = 0) {
  if (isNamedPointer(V->getType()))
    return true;
  // Only constant expressions are opened, since a cast or an offset can hide the pointer behind a
  // plain result type. Depth 0 to 7 may descend, which bounds the recursion at eight levels.
  if (const auto *C = dyn_cast<ConstantExpr>(V); C && Depth < 8)
    for (const Value *Op : C->operands())
      if (holdsNamedPointer(Op, Depth + 1))
        return true;
  return false;
}

// "" or what is wrong with a lowered stage module.
std::string checkLowered(const Module &M) {
  // Verification comes first because the walks below rely on a well-formed module.
  std::string Broken = verifyModuleText(M);
  if (!Broken.empty())
    return "broken: " + firstLine(Broken);
  for (const GlobalVariable &G : M.globals())
    if (holdsNamedPointer(&G))
      return "named global " + G.getName().str() + " left";
  for (const Function &F : M) {
    if (F.getName().starts_with("llvm.vgpu.get.sym.loc.by.enum"))
      return "location query left";
    // Both the result type and the operands are tested: a store, for example, has a void result
    // and shows the pointer only as an operand.
    for (const Instruction &I : instructions(F)) {
      if (isNamedPointer(I.getType()))
        return "named pointer in " + F.getName().str();
      for (const Value *Op : I.operands())
        if (holdsNamedPointer(Op))
          return "named pointer operand in " + F.getName().str();
    }
  }
  if (!M.getNamedMetadata(vgpu::contract::DefaultUboSize))
    return "no default block size";
  return "";
}

// The size and an FNV-1a hash of a text.
std::string digest(const std::string &Text) {
  uint64_t H = 0xcbf29ce484222325ull;
  for (unsigned char C : Text)
    H = (H ^ C) * 0x100000001b3ull;
  // The longest text is 20 digits, a colon, 16 hex digits and the terminator, 38 bytes in all, so
  // 40 are enough.
  char Out[40];
  std::snprintf(Out, sizeof(Out), "%zu:%016llx", Text.size(),
                static_cast<unsigned long long>(H));
  return Out;
}

struct Outcome {
  // Empty when the program linked and passed the checks; Digest is filled only in that case.
  std::string Problem;
  std::string Digest; // of the lowered modules
};

Outcome lowerProgram(TestClient &Client, void *Ctx, const Program &P) {
  Outcome O;
  O.Problem = linkProgramSteps(
      Client, Ctx, P, [&](vglc::Linker &L, TInfoSink &Sink) -> std::string {
        // Starts as null pointers, so a stage the link does not fill in differs from the linker's
        // own module below.
        Module *Out[vglc::MaxLinkStages] = {};
        unsigned Code = L.linkModules(Out, nullptr);
        std::string Log = Sink.getText();
        if (Code != 0)
          return "link: " + firstLine(Log);
        // A link that succeeds must also be silent; text in the log counts as a problem even with
        // code 0.
        if (!Log.empty())
          return "log: " + firstLine(Log);
        std::string Texts;
        for (uint32_t I = 0; I < L.getShaderCount(); ++I) {
          if (Out[I] != L.getModule(I))
            return "stage " + std::to_string(I) + " not handed out";
          std::string Problem = checkLowered(*Out[I]);
          if (!Problem.empty())
            return "stage " + std::to_string(I) + ": " + Problem;
          // The stream lives for one stage only, so its text has reached Texts before the digest
          // is taken. The stages are appended in order, and one digest covers the whole program.
          raw_string_ostream OS(Texts);
          Out[I]->print(OS, nullptr);
        }
        O.Digest = digest(Texts);
        return "";
      });
  return O;
}

std::vector<Outcome> lowerAll(const std::vector<Program> &Programs,
                              bool Reverse) {
  // Sized up front so that each job writes its own element and the vector never grows while
  // contexts are working.
  std::vector<Outcome> Out(Programs.size());
  runOnContexts(
      Programs.size(),
      [&](TestClient &Client, void *Ctx, size_t I) {
        // With five programs in reverse, job 0 takes program 4 and job 4 takes program 0; the
        // outcome still lands at the program's index.
        size_t K = Reverse ? Programs.size() - 1 - I : I;
        Out[K] = lowerProgram(Client, Ctx, Programs[K]);
      },
      6);
  return Out;
}

// Parent and child are compared by position, so both must build this list in the same order.
std::vector<Program> allPrograms() {
  std::vector<Program> All = threePrograms();
  for (const char *File : {"gles2.jsonl", "gles3.jsonl"})
    for (Program &P : passPrograms(File))
      All.push_back(std::move(P));
  return All;
}

void checkLoweredCorpus(const char *Name, const std::vector<Program> &Programs) {
  if (Programs.empty())
    GTEST_SKIP() << "no " << Name << " data beside the repository";
  std::vector<Outcome> First = lowerAll(Programs, false);
  // The reversed order gives programs other predecessors in their context, so state that leaks
  // from one link into the next can show up as a different digest.
  std::vector<Outcome> Second = lowerAll(Programs, true);
  std::vector<std::string> Failed, Differ;
  size_t Lowered = 0, Stopped = 0, NotCompiled = 0;
  for (size_t I = 0; I < Programs.size(); ++I) {
    const Outcome &O = First[I];
    // A program that does not compile says nothing about the link, so it is counted but does not
    // fail the test.
    if (O.Problem == "not compiled") {
      ++NotCompiled;
      continue;
    }
    if (!O.Problem.empty()) {
      Failed.push_back(Programs[I].Id + ": " + O.Problem);
      continue;
    }
    if (O.Digest.rfind(LinkStepLine, 0) == 0)
      ++Stopped;
    else
      ++Lowered;
    if (Second[I].Problem != O.Problem || Second[I].Digest != O.Digest)
      Differ.push_back(Programs[I].Id);
  }
  std::printf("%s: %zu programs lowered, %zu stopped at an absent step, %zu "
              "not compiled\n",
              Name, Lowered, Stopped, NotCompiled);
  // Without this, a corpus in which nothing compiled would leave both lists empty and pass.
  EXPECT_GT(Lowered, 0u);
  EXPECT_TRUE(Failed.empty()) << Failed.size() << " programs:\n"
                              << idLines(Failed);
  EXPECT_TRUE(Differ.empty()) << Differ.size()
                              << " programs differ in other contexts:\n"
                              << idLines(Differ);
}

TEST(ConformanceLinkIR, ThreePrograms) {
  checkLoweredCorpus("three", threePrograms());
}

TEST(ConformanceLinkIR, Gles2PassPrograms) {
  checkLoweredCorpus("gles2.jsonl", passPrograms("gles2.jsonl"));
}

TEST(ConformanceLinkIR, Gles3PassPrograms) {
  checkLoweredCorpus("gles3.jsonl", passPrograms("gles3.jsonl"));
}

TEST(ConformanceLinkIR, SameModulesInAnotherProcess) {
  std::vector<Program> Programs = allPrograms();
  if (const char *Path = std::getenv(DigestFileVariable)) {
    // The other process: another heap layout, the programs in reverse.
    std::vector<std::unique_ptr<char[]>> Ballast;
    // Blocks of 24, 112, 376 bytes and so on up to 96208 stay allocated until the return, so they
    // are still held while the programs are lowered.
    for (size_t Size = 24; Size < 200000; Size = Size * 3 + 40)
      Ballast.emplace_back(new char[Size]);
    std::ofstream File(Path);
    for (const Outcome &O : lowerAll(Programs, true))
      File << O.Problem << "|" << digest(O.Digest) << "\n";
    return;
  }
  if (Programs.empty())
    GTEST_SKIP() << "no corpus beside the repository";
  std::vector<Outcome> Here = lowerAll(Programs, false);

  std::vector<std::string> There;
  // The name must stay equal to this test's own name, since it selects what the child runs.
  ASSERT_TRUE(runSelfForLines("ConformanceLinkIR.SameModulesInAnotherProcess",
                              DigestFileVariable, There));
  // Stops here on a count mismatch, because the loop below indexes both lists with the same I.
  ASSERT_EQ(There.size(), Programs.size());
  std::vector<std::string> Differ;
  for (size_t I = 0; I < Programs.size(); ++I)
    if (There[I] != Here[I].Problem + "|" + digest(Here[I].Digest))
      Differ.push_back(Programs[I].Id);
  EXPECT_TRUE(Differ.empty()) << Differ.size()
                              << " programs differ in another process:\n"
                              << idLines(Differ);
}

} // namespace
