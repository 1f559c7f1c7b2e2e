// Programs with shader storage blocks linked in process: every stage module
// lists its storage blocks as buffer symbols with the program's read-write
// slots, lowers without an internal error, verifies, and keeps no pointer
// into a named address space; the buffer accesses become buffer intrinsics.
#include "FileCheckText.h"
#include "InProcessPrograms.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace vglc_test;
using namespace llvm;

namespace {

const std::string ProgramDir = std::string(VGLC_SOURCE_DIR) + "/tests/gl_core/link/storage-blocks/";

std::string readProgramFile(const std::string &Name) {
  std::ifstream In(ProgramDir + Name);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

uint32_t stageOfFile(const std::string &Name) {
  std::string Ext = Name.substr(Name.rfind('.') + 1);
  if (Ext == "vert")
    return VGLC_STAGE_VERTEX;
  if (Ext == "frag")
    return VGLC_STAGE_FRAGMENT;
  return VGLC_STAGE_COMPUTE;
}

// One program: its files in pipeline order, and per stage the buffer symbols
// the module must list with their read-write slots.
struct Case {
  const char *Id;
  std::vector<std::string> Files;
  std::vector<std::map<std::string, uint32_t>> Buffers;
  // FileCheck lines for the first stage's entry function (none: no check).
  const char *Checks;
};

const std::vector<Case> &cases() {
  static const std::vector<Case> All = {
      // An unsized float array scaled in place: the load and the store
      // address the buffer at the byte offset of the element.
      {"scale",
       {"scale.comp"},
       {{{"Data", 0}}},
       "CHECK: shl i32 {{%.*}}, 2\n"
       "CHECK: [[IDX:%.*]] = lshr i32 [[OFF:%.*]], 2\n"
       "CHECK: [[AL:%.*]] = and i32 [[OFF]], -4\n"
       "CHECK: call float @llvm.vgpu.fld{{[gi]}}ba.f32.i32(ptr null, "
       "i32 [[IDX]], i32 0, i32 1, i32 0, i32 [[AL]], i32 0,\n"
       "CHECK: fmul float\n"
       "CHECK: call void @llvm.vgpu.st{{[gi]}}ba.i32.i32(ptr null, i32 "
       "{{%.*}}, i32 {{%.*}}, i32 0, i32 1,\n"
       "CHECK-NOT: addrspace\n"
       "CHECK: ret void\n"},
      // A sized block read in the fragment stage at a constant and a
      // dynamic offset.
      {"pair",
       {"pair.vert", "pair.frag"},
       {{}, {{"Data", 0}}},
       nullptr},
      // Structure members, atomics on sized and unsized members, the
      // unsized length and an array of blocks indexed by constants.
      {"atomics",
       {"atomics.comp"},
       {{{"In", 0}, {"Out", 1}, {"Blk[0]", 2}, {"Blk[1]", 3}}},
       "CHECK: @llvm.vgpu.atomic64.add.oob.i32(ptr null, i32 {{%.*}}, i32 0, "
       "i32 1,\n"
       "CHECK: @llvm.vgpu.atomic64.imax.oob.i32(\n"
       "CHECK: @llvm.vgpu.atomic64.cmp.xchg.oob.i32(\n"
       "CHECK: @llvm.vgpu.atomic64.xchg.oob.i32(\n"
       "CHECK: @llvm.vgpu.sized.ildc.v4i32\n"
       "CHECK: @llvm.vgpu.fld{{[gi]}}ba.v4f32.i32(ptr null, i32 0, i32 3,\n"},
      // std140 matrices, booleans and nested structure arrays; a write-only
      // block; a block array with an unsized member's length and an atomic.
      {"layouts",
       {"layouts.comp"},
       {{{"A", 0}, {"B[0]", 1}, {"B[1]", 2}, {"B[2]", 3}, {"C", 4}}},
       "CHECK: @llvm.vgpu.atomic64.umin.oob.i32(ptr null, i32 {{%.*}}, "
       "i32 0, i32 3,\n"},
      // A block declared by both stages takes one slot in both; a read-only
      // buffer in the vertex stage and an unsized tail with its length in
      // the fragment stage.
      {"shared",
       {"shared.vert", "shared.frag"},
       {{{"Cnt", 0}, {"Pos", 1}}, {{"Cnt", 0}, {"Data", 2}}},
       nullptr},
  };
  return All;
}

std::map<std::string, uint32_t> bufferSlots(const Module &M) {
  std::map<std::string, uint32_t> Out;
  if (const NamedMDNode *List = M.getNamedMetadata(vgpu::contract::SymbolsBuffer))
    for (const MDNode *N : List->operands()) {
      vgpu::VGPUSymbolInfo Info;
      vgpu::decodeSymbolInfo(N, Info);
      if (Info.value && Info.kind == vgpu::contract::KindBuffer)
        Out[Info.value->getName().str()] = uint32_t(Info.layout & 0xFFFFF);
    }
  return Out;
}

unsigned bufferCalls(const Module &M) {
  unsigned N = 0;
  for (const Function &F : M)
    if (F.isDeclaration() && F.getName().starts_with("llvm.vgpu.") &&
        (F.getName().contains("gba.") || F.getName().contains("iba.") ||
         F.getName().contains(".oob.")))
      N += unsigned(F.getNumUses());
  return N;
}

std::string describe(const std::map<std::string, uint32_t> &Slots) {
  std::string S;
  for (const auto &[Name, Slot] : Slots)
    S += " " + Name + "=" + std::to_string(Slot);
  return S.empty() ? " none" : S;
}

std::string checkLinked(const Case &C, vglc::Linker &L, TInfoSink &Sink) {
  Module *Out[vglc::MaxLinkStages] = {};
  unsigned Code;
  try {
    Code = L.linkModules(Out, nullptr);
  } catch (const vgpu::FatalError &E) {
    return std::string("internal error: ") + E.what();
  }
  if (Code != 0 || !Sink.getText().empty())
    return "link " + std::to_string(Code) + ": " + firstLine(Sink.getText());
  if (L.getShaderCount() != C.Files.size())
    return "stage count " + std::to_string(L.getShaderCount());
  for (uint32_t I = 0; I < L.getShaderCount(); ++I) {
    Module &M = *L.getModule(I);
    std::string Stage = C.Files[I] + ": ";
    std::string Report;
    raw_string_ostream OS(Report);
    if (verifyModule(M, &OS) || vgpu::verifyGPUAddressSpaces(M, &OS))
      return Stage + "broken: " + firstLine(OS.str());
    std::string Left = namedSpaceLeft(M);
    if (!Left.empty())
      return Stage + "named space left " + Left;
    std::map<std::string, uint32_t> Slots = bufferSlots(M);
    if (Slots != C.Buffers[I])
      return Stage + "buffer symbols" + describe(Slots) + ", expected" +
             describe(C.Buffers[I]);
    if (!C.Buffers[I].empty() && bufferCalls(M) == 0)
      return Stage + "no buffer access lowered";
  }
  if (C.Checks) {
    Function *Main = L.getModule(0)->getFunction("main");
    if (!Main)
      return "no main";
    std::string Text;
    raw_string_ostream OS(Text);
    Main->print(OS);
    if (!fileCheck(OS.str(), C.Checks))
      return "lowered accesses:\n" + OS.str();
  }
  return "";
}

// On an Mk4 part (family code 3), whose buffers are addressed without base
// pointers.
TEST(StorageBlockLink, ProgramsLowerToBufferAccesses) {
  std::vector<Program> Programs;
  std::map<std::string, const Case *> ById;
  for (const Case &C : cases()) {
    Program P;
    P.Id = C.Id;
    for (const std::string &F : C.Files) {
      std::string Text = readProgramFile(F);
      ASSERT_FALSE(Text.empty()) << "missing program " << F;
      P.Stages.push_back({stageOfFile(F), Text});
    }
    ById[P.Id] = &C;
    Programs.push_back(std::move(P));
  }
  checkCorpus("storage-blocks", Programs, "linked and lowered",
              [&](TestClient &Client, void *Ctx, const Program &P) {
                const Case &C = *ById.at(P.Id);
                std::string Problem = linkProgramSteps(
                    Client, Ctx, P, [&](vglc::Linker &L, TInfoSink &Sink) {
                      return checkLinked(C, L, Sink);
                    });
                // Every program here must compile.
                return Problem == "not compiled" ? "compile failed" : Problem;
              },
              0x06060100, 3);
}

} // namespace
