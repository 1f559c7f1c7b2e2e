// The named-pointer lowering on small linked-stage modules: the pass frame
// (classification, rebinding, several functions), constant-buffer loads and
// the default uniform block, and storage-buffer accesses.
#include "llvm/VGPU/LowerNamedPointers.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAddressSpaceVerifier.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Triple used by default in parse. Buffer modules on it that expect a null base pointer in the
// intrinsics also carry the !vgpu_no_base_pointers named metadata.
constexpr const char *Mk3 = "mk3av1-unknown-unknown";
// Passed by the one test that expects descriptor and constant-buffer bases to be read from
// globals; its module leaves out !vgpu_no_base_pointers.
constexpr const char *Mk1 = "mk1av1-unknown-unknown";

// Prepends the triple and the @__vorx_gShaderLang constant, so Text must not define that global
// again. Tests that need another first word in it than 1 call parseAssemblyString themselves. The
// module lives in C, so callers declare the context first and it is destroyed last.
std::unique_ptr<Module> parse(LLVMContext &C, const std::string &Text,
                              const char *Triple = Mk3) {
  SMDiagnostic Error;
  std::string Full = std::string("target triple = \"") + Triple + "\"\n" +
                     "@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, "
                     "i32 0, i32 0>\n" +
                     Text;
  std::unique_ptr<Module> M = parseAssemblyString(Full, Error, C);
  // EXPECT is used because the ASSERT macros return void and cannot stand in a function with a
  // result. After a parse error the failure prints the message with the full text, and the caller
  // receives null.
  EXPECT_TRUE(M) << Error.getMessage().str() << "\n" << Full;
  return M;
}

// Prints the whole module, declarations, globals and metadata included, so a search in it finds
// leftovers outside function bodies too.
std::string text(const Module &M) {
  std::string S;
  raw_string_ostream OS(S);
  M.print(OS, nullptr);
  return S;
}

// Prints a single function. Counts of an intrinsic's name taken from this text are counts of its
// uses, because the declarations are left out. The function must exist: getFunction gives null for
// an unknown name and the result is dereferenced.
std::string body(const Module &M, const char *Function = "main") {
  std::string S;
  raw_string_ostream OS(S);
  M.getFunction(Function)->print(OS);
  return S;
}

// Runs a fresh pass object on each call, so nothing carries over between the modules of a loop. An
// internal error of the pass leaves here as vgpu::FatalError, which some tests expect.
bool lower(Module &M, vgpu::LowerNamedPointersOptions O = {}) {
  vgpu::LowerNamedPointers P(O);
  return P.runOnModule(M);
}

// The common check after a successful lowering. It does not suit a module that keeps an access in
// a named space on purpose, such as the one with the nand and sub atomics, since any such type
// left in the text fails it.
void expectSound(const Module &M) {
  std::string Report;
  raw_string_ostream OS(Report);
  // verifyModule returns true when the module is broken, hence the EXPECT_FALSE; the address-space
  // verifier is read in the same sense.
  EXPECT_FALSE(verifyModule(M, &OS)) << OS.str() << text(M);
  EXPECT_FALSE(vgpu::verifyGPUAddressSpaces(M, &OS)) << OS.str();
  // The prefix covers the numbers 8388600 to 8388699, so 8388608 and the named spaces used here
  // after it are all caught. Intrinsic name suffixes such as p8388608 do not match, because the
  // search includes the word addrspace and the parenthesis.
  EXPECT_EQ(text(M).find("addrspace(83886"), std::string::npos) << text(M);
}

// The words of the constant-buffer record of a global.
vgpu::VGPUNamedPointer cbRecord(const Module &M, StringRef Name) {
  // One record is reused for each decode. If no name matches, the test is marked failed but goes
  // on with whatever the last decode left here.
  vgpu::VGPUNamedPointer R;
  // The module must have the constant-buffer list, as the named node is dereferenced without a
  // test. Comparing by name rather than by pointer works after the pass has put the global into
  // another address space.
  for (MDNode *N : M.getNamedMetadata(vgpu::contract::CbLocations)->operands())
    if (vgpu::decodeNamedPointer(N, R) && R.value->getName() == Name)
      return R;
  ADD_FAILURE() << "no record of " << Name.str();
  return R;
}

// Reads the single integer the pass records as the size of the default block. A missing or
// repeated record gives the largest unsigned value, which no test expects as a size.
uint32_t defaultUboSize(const Module &M) {
  NamedMDNode *N = M.getNamedMetadata(vgpu::contract::DefaultUboSize);
  EXPECT_TRUE(N && N->getNumOperands() == 1);
  // The test is repeated because EXPECT_TRUE records the failure and continues; without the early
  // return the lines below would dereference null or read an ambiguous node.
  if (!N || N->getNumOperands() != 1)
    return ~0u;
  return uint32_t(
      mdconst::extract<ConstantInt>(N->getOperand(0)->getOperand(0))->getZExtValue());
}

// Builds a constant-buffer record: the global, then seven words with the kind first, the offset
// third and the stride fourth. The decoded record counts from one, so this offset is its word3. AS
// must be the space the global is declared in, or the text does not parse.
std::string cbNode(const char *G, unsigned AS, int Kind, int Offset, int Stride = 0) {
  return "!{ptr addrspace(" + std::to_string(AS) + ") @" + G + ", <7 x i32> <i32 " +
         std::to_string(Kind) + ", i32 0, i32 " + std::to_string(Offset) +
         ", i32 " + std::to_string(Stride) + ", i32 0, i32 0, i32 0>}";
}

// The value is 2 to the power 23. Operand n of !vgpu.named_addrspace.bases names the variable of
// space NS + n, so the second variable of a module is at NS + 1. The module texts write these
// numbers out, and a change here has to be made there too.
constexpr unsigned NS = 8388608; // first named address space

// ---- the pass frame -----------------------------------------------------

TEST(NamedPointerLowering, ModuleWithoutBasesOnlyRecordsAnEmptyDefaultBlock) {
  LLVMContext C;
  auto M = parse(C, "@g = global i32 0\n"
                    "define void @main() {\n  store i32 1, ptr @g\n  ret void\n}\n");
  // Taken before the pass because it changes the module in place. Equal text afterwards shows that
  // an ordinary store in space 0 is left alone.
  std::string Before = body(*M);
  lower(*M);
  EXPECT_EQ(body(*M), Before);
  // The size record is written even when there is nothing to lower: it must exist, with the value
  // 0, or defaultUboSize fails the test.
  EXPECT_EQ(defaultUboSize(*M), 0u);
  expectSound(*M);
}

// Loads are classified through a getelementptr's base; nand and sub
// atomics and a space past the bases are no accesses of the pass; the named
// globals end in space 1 (buffers) and 0 under their names.
TEST(NamedPointerLowering, ClassifiesAccessesAndRebindsTheNamedGlobals) {
  LLVMContext C;
  auto M = parse(
      C,
      "@u = addrspace(8388608) global [4 x float] zeroinitializer, align 16\n"
      "@S = addrspace(8388609) global [8 x i32] zeroinitializer, align 4\n"
      "declare i32 @llvm.atomic.load.nand.i32.p8388609(ptr addrspace(8388609), i32)\n"
      "declare i32 @llvm.atomic.load.sub.i32.p8388609(ptr addrspace(8388609), i32)\n"
      "define void @main(i32 %i, ptr addrspace(8388611) %far) {\n"
      "  %p = getelementptr [4 x float], ptr addrspace(8388608) null, i32 0, i32 %i\n"
      "  %a = load float, ptr addrspace(8388608) %p, align 4\n"
      "  %n = call i32 @llvm.atomic.load.nand.i32.p8388609(ptr addrspace(8388609) null, i32 1)\n"
      "  %s = call i32 @llvm.atomic.load.sub.i32.p8388609(ptr addrspace(8388609) null, i32 1)\n"
      "  %f = load i32, ptr addrspace(8388611) %far\n"
      "  store float %a, ptr addrspace(8388609) null\n"
      "  ret void\n}\n"
      "!vgpu.named_addrspace.bases = !{!0, !1}\n"
      "!0 = !{ptr addrspace(8388608) @u}\n!1 = !{ptr addrspace(8388609) @S}\n"
      "!vtarn_cb_locations = !{!2}\n!2 = " + cbNode("u", NS, 1, 0) + "\n"
      "!vgpu.symbols.buffer = !{!3}\n"
      "!3 = !{ptr addrspace(8388609) @S, i32 24, i32 1, i64 5, i32 0, i32 0, "
      "i32 undef, i32 0, i32 0, i32 0}\n"
      "!vgpu_no_base_pointers = !{}\n");
  // Here the pass must also report a change. The module is not run through expectSound afterwards,
  // since the two atomics and the far load keep their named spaces.
  EXPECT_TRUE(lower(*M));
  std::string B = body(*M);
  // The byte offset depends on %i, so the load becomes the dynamic form of the constant-buffer
  // fetch. It is recognized although its pointer is a getelementptr from null and not the null
  // pointer itself.
  EXPECT_EQ(StringRef(B).count("@llvm.vgpu.sized.dyn.fldc"), 1u) << B;
  // The stored float goes through the i32 form of the buffer store, so its bits are passed as an
  // integer value.
  EXPECT_EQ(StringRef(B).count("@llvm.vgpu.stgba.i32.i32(ptr null, i32 %"), 1u)
      << B;
  EXPECT_EQ(StringRef(B).count("@llvm.atomic.load.nand"), 1u);
  EXPECT_EQ(StringRef(B).count("@llvm.atomic.load.sub"), 1u);
  // The list of bases has two entries, for spaces 8388608 and 8388609. Space 8388611 is past them,
  // so this load must come out unchanged.
  EXPECT_EQ(StringRef(B).count("load i32, ptr addrspace(8388611) %far"), 1u);
  // Looked up after the pass: the address space is part of a global's type, so the variables may
  // be new objects that have taken over the old names.
  GlobalVariable *U = M->getNamedGlobal("u"), *S = M->getNamedGlobal("S");
  ASSERT_TRUE(U && S);
  EXPECT_EQ(U->getAddressSpace(), 0u);
  EXPECT_EQ(S->getAddressSpace(), 1u);
  // The list of bases must follow the rebinding. Operand 1 has to refer to the very global now
  // called S, or later readers of the metadata would hold a stale one.
  EXPECT_EQ(mdconst::extract<GlobalVariable>(
                M->getNamedMetadata(vgpu::contract::NamedAddrSpaceBases)
                    ->getOperand(1)
                    ->getOperand(0)),
            S);
}

// Shared values are built per function: with base pointers (an older chip)
// both functions read their own descriptor and constant-buffer bases, once
// each however often they use them, and the module verifies.
TEST(NamedPointerLowering, EveryFunctionGetsItsOwnSharedValues) {
  // Main stores twice through @S and helper once, and both load @u once. The differing numbers of
  // uses show that the base is shared inside a function, while an SSA value of one function can
  // never be used in another.
  LLVMContext C;
  auto M = parse(
      C,
      "@S = addrspace(8388608) global [8 x i32] zeroinitializer, align 4\n"
      "@u = addrspace(8388609) global float 0.0, align 4\n"
      "define float @helper() {\n"
      "  store i32 2, ptr addrspace(8388608) inttoptr (i32 4 to ptr addrspace(8388608))\n"
      "  %v = load float, ptr addrspace(8388609) null\n"
      "  ret float %v\n}\n"
      "define void @main() {\n"
      "  store i32 1, ptr addrspace(8388608) null\n"
      "  store i32 3, ptr addrspace(8388608) inttoptr (i32 8 to ptr addrspace(8388608))\n"
      "  %v = load float, ptr addrspace(8388609) null\n"
      "  %w = call float @helper()\n  ret void\n}\n"
      "!vgpu.named_addrspace.bases = !{!0, !2}\n!0 = !{ptr addrspace(8388608) @S}\n"
      "!2 = !{ptr addrspace(8388609) @u}\n"
      "!vtarn_cb_locations = !{!3}\n!3 = " + cbNode("u", NS + 1, 1, 0) + "\n"
      "!vgpu.symbols.buffer = !{!1}\n"
      "!1 = !{ptr addrspace(8388608) @S, i32 24, i32 1, i64 2, i32 0, i32 0, "
      "i32 undef, i32 0, i32 0, i32 0}\n",
      Mk1);
  lower(*M);
  // Each function must hold exactly one read of each base: zero would mean a value borrowed from
  // the other function, two would mean that main's second store built its own.
  for (const char *F : {"main", "helper"}) {
    std::string B = body(*M, F);
    EXPECT_EQ(StringRef(B).count("@llvm.vgpu.global.iget.reg.i32.p0v256i32(ptr "
                                 "@\"$UAVDescBases\", i32 8, i32 1)"),
              1u)
        << B;
    EXPECT_EQ(StringRef(B).count("@llvm.vgpu.global.iget.reg.i32.p0v20i32(ptr "
                                 "@cb_addresses, i32 1, i32 1)"),
              1u)
        << B;
  }
  expectSound(*M);
}

// A variable of no known kind that is only written (the SPIR-V front end's
// copy of a specialization constant): its stores go. Read anywhere, the
// same variable stays an internal error.
TEST(NamedPointerLowering, WriteOnlyVariableOfNoKindLosesItsStores) {
  // The variable is listed among the bases but has no constant-buffer, buffer or shared record,
  // which is what leaves it without a kind.
  const std::string Globals =
      "@\"$specConst_7\" = addrspace(8388608) global float 0.0\n"
      "!vgpu.named_addrspace.bases = !{!0}\n"
      "!0 = !{ptr addrspace(8388608) @\"$specConst_7\"}\n";
  struct Case {
    const char *Body;
    // True when the pass should succeed and remove the stores; false when it should throw because
    // something depends on the variable's value or address.
    bool Lowered;
  } Cases[] = {
      {"  store float 2.0, ptr addrspace(8388608) null\n"
       "  store float 3.0, ptr addrspace(8388608) null\n",
       true},
      {"  store float 2.0, ptr addrspace(8388608) null\n"
       "  %v = load float, ptr addrspace(8388608) null\n",
       false},
      // Its address stored elsewhere reads it too.
      {"  store float 2.0, ptr addrspace(8388608) null\n"
       "  store ptr addrspacecast (ptr addrspace(8388608) null to ptr), "
       "ptr @p\n",
       false},
  };
  // Each case gets its own context and module, so a lowering that stops halfway in one case cannot
  // disturb the next.
  for (const Case &K : Cases) {
    LLVMContext C;
    auto M = parse(C, "@p = global ptr null\n" + Globals +
                          "define void @main() {\n" + K.Body +
                          "  ret void\n}\n");
    ASSERT_TRUE(M);
    if (!K.Lowered) {
      // After the throw the module may be partly rewritten, so the loop goes on without looking at
      // it.
      EXPECT_THROW(lower(*M), vgpu::FatalError) << K.Body;
      continue;
    }
    lower(*M);
    // Searching for any store at all is enough, because the lowered case has no stores other than
    // those to the variable.
    EXPECT_EQ(body(*M).find("store"), std::string::npos) << body(*M);
    expectSound(*M);
  }
}

// The add form throws on a storage buffer, whereas the nand and sub forms in the classification
// test pass through untouched. The buffer add that does lower is the intrinsic with the
// out-of-bounds arguments.
TEST(NamedPointerLowering, OldStyleAtomicOnAStorageBufferIsAnInternalError) {
  LLVMContext C;
  auto M = parse(
      C,
      "@S = addrspace(8388608) global [8 x i32] zeroinitializer, align 4\n"
      "declare i32 @llvm.atomic.load.add.i32.p8388608(ptr addrspace(8388608), i32)\n"
      "define void @main() {\n"
      "  %a = call i32 @llvm.atomic.load.add.i32.p8388608(ptr addrspace(8388608) null, i32 1)\n"
      "  ret void\n}\n"
      "!vgpu.named_addrspace.bases = !{!0}\n!0 = !{ptr addrspace(8388608) @S}\n"
      "!vgpu.symbols.buffer = !{!1}\n"
      "!1 = !{ptr addrspace(8388608) @S, i32 24, i32 1, i64 2, i32 0, i32 0, "
      "i32 undef, i32 0, i32 0, i32 0}\n!vgpu_no_base_pointers = !{}\n");
  EXPECT_THROW(lower(*M), vgpu::FatalError);
}

// A compute module whose shared variables pass the local-memory budget:
// the first (exactly the budget) is promoted, the second goes to the
// workgroup's slice of global memory at offset 0, addressed from the group
// identifiers; the slice size becomes a constant and its global goes.
TEST(SharedMemoryLowering, BeyondTheBudgetIntoTheWorkgroupSlice) {
  // The text is parsed directly because parse would define @__vorx_gShaderLang with first word 1,
  // and this module needs 7. The variable @big has 8192 elements of 4 bytes, 32768 in all, so no
  // local memory is left for @more.
  LLVMContext C;
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(
      std::string("target triple = \"") + Mk3 + "\"\n" +
          "@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, "
          "i32 0>\n"
          "@big = addrspace(8388608) global [8192 x i32] zeroinitializer\n"
          "@more = addrspace(8388609) global <3 x float> zeroinitializer\n"
          "@\"$SharedMemGlobalBasePtr32\" = addrspace(8388610) global i32 0\n"
          "@\"$GLComputeNumWorkGroupsUVec3\" = addrspace(8388611) global <3 x "
          "i32> zeroinitializer\n"
          "define void @main(i32 %i) {\n"
          "  store i32 1, ptr addrspace(8388608) null\n"
          "  store <3 x float> zeroinitializer, ptr addrspace(8388609) null\n"
          "  ret void\n}\n"
          "!vgpu.named_addrspace.bases = !{!0, !1, !2, !3}\n"
          "!0 = !{ptr addrspace(8388608) @big}\n"
          "!1 = !{ptr addrspace(8388609) @more}\n"
          "!2 = !{ptr addrspace(8388610) @\"$SharedMemGlobalBasePtr32\"}\n"
          "!3 = !{ptr addrspace(8388611) @\"$GLComputeNumWorkGroupsUVec3\"}\n"
          "!vgpu.symbols.shared = !{!0, !1}\n"
          "!vtarn_cb_locations = !{!4, !5}\n"
          "!4 = !{ptr addrspace(8388610) @\"$SharedMemGlobalBasePtr32\", <7 x "
          "i32> <i32 14, i32 -1, i32 0, i32 0, i32 4, i32 0, i32 0>}\n"
          "!5 = !{ptr addrspace(8388611) @\"$GLComputeNumWorkGroupsUVec3\", <7 "
          "x i32> <i32 14, i32 -1, i32 16, i32 0, i32 32, i32 0, i32 0>}\n",
      Error, C);
  ASSERT_TRUE(M) << Error.getMessage().str();
  vgpu::LowerNamedPointersOptions O;
  lower(*M, O);
  EXPECT_FALSE(verifyModule(*M, &errs()));
  std::string B = body(*M);
  // The promoted variable starts at local offset 0, so its first element is the null pointer of
  // space 3.
  EXPECT_NE(B.find("store i32 1, ptr addrspace(3) null"), std::string::npos) << B;
  // The vec3 takes 16 bytes of the slice: the slice size.
  EXPECT_NE(B.find("@llvm.opencl.get.group.id(i32 2)"), std::string::npos) << B;
  // The group identifiers are combined by multiplication into a group number, which is then scaled
  // by the slice size. The next check finds that size as the literal 16 ending a line, no longer
  // loaded from a global.
  EXPECT_NE(B.find("mul i32 %"), std::string::npos);
  EXPECT_NE(B.find(", 16\n"), std::string::npos) << B;
  // The variable that did not fit is now written through space 1, global memory.
  EXPECT_NE(B.find("store <3 x float> zeroinitializer, ptr addrspace(1)"),
            std::string::npos);
  // The slice size was folded into the code as a constant, so the global that stood for it must be
  // gone.
  EXPECT_EQ(M->getGlobalVariable(vgpu::contract::SharedGlobalSize), nullptr);
  // Reads one recorded memory size. A missing record yields 0, which fails the comparisons below
  // because both expect a larger number.
  auto Used = [&](const char *Name) {
    NamedMDNode *N = M->getNamedMetadata(Name);
    return N ? mdconst::extract<ConstantInt>(N->getOperand(0)->getOperand(0))
                   ->getZExtValue()
             : 0;
  };
  // Three floats need 12 bytes, but the vector's allocation size is 16, and that is what counts
  // for the slice.
  EXPECT_EQ(Used(vgpu::contract::GlobalScratchMemUsed), 16u);
  // This is @big alone, 8192 times 4 bytes; @more must not be added to the local total.
  EXPECT_EQ(Used(vgpu::contract::LocalScratchMemUsed), 32768u);
  EXPECT_EQ(text(*M).find("addrspace(83886"), std::string::npos) << text(*M);
}

// A workgroup cast of a promoted variable: its local address; the second
// variable sits behind the first.
TEST(SharedMemoryLowering, WorkgroupCastOfAPromotedVariable) {
  // Both arrays take 16 bytes, so @a lies at local offset 0 and @b at 16. The cast is applied to
  // byte 4 of @b, which gives 16 + 4 = 20, the address expected in the store.
  LLVMContext C;
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(
      std::string("target triple = \"") + Mk3 + "\"\n" +
          "@__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 15, i32 0, "
          "i32 0>\n"
          "@a = addrspace(8388608) global [4 x i32] zeroinitializer\n"
          "@b = addrspace(8388609) global [4 x i32] zeroinitializer\n"
          "declare ptr addrspace(3) "
          "@llvm.vgpu.vkptr.cast.to.workgroup.p3.p8388609(ptr addrspace(8388609))\n"
          "define void @main() {\n"
          "  store i32 1, ptr addrspace(8388608) null\n"
          "  %wg = call ptr addrspace(3) "
          "@llvm.vgpu.vkptr.cast.to.workgroup.p3.p8388609(ptr addrspace(8388609) "
          "inttoptr (i32 4 to ptr addrspace(8388609)))\n"
          "  store i32 2, ptr addrspace(3) %wg\n"
          "  ret void\n}\n"
          "!vgpu.named_addrspace.bases = !{!0, !1}\n"
          "!0 = !{ptr addrspace(8388608) @a}\n!1 = !{ptr addrspace(8388609) @b}\n"
          "!vgpu.symbols.shared = !{!0, !1}\n",
      Error, C);
  ASSERT_TRUE(M) << Error.getMessage().str();
  lower(*M);
  EXPECT_FALSE(verifyModule(*M, &errs()));
  std::string B = body(*M);
  // The cast must be replaced and not just redirected: it takes a pointer in a named space, which
  // no longer exists after the lowering.
  EXPECT_EQ(B.find("cast.to.workgroup"), std::string::npos) << B;
  EXPECT_NE(B.find("store i32 2, ptr addrspace(3) inttoptr (i32 20 to ptr "
                   "addrspace(3))"),
            std::string::npos)
      << B;
}

// A buffer atomic on a shared variable would lose its further arguments.
TEST(SharedMemoryLowering, OutOfBoundsAtomicIsAnInternalError) {
  // The variable is listed as shared and not as a buffer. The same intrinsic on a storage buffer
  // is lowered normally, to the atomic64 form, so the throw depends on the kind of variable and
  // not on the call.
  LLVMContext C;
  auto M = parse(
      C,
      "@sh = addrspace(8388608) global [8 x i32] zeroinitializer, align 4\n"
      "declare i32 @llvm.vgpu.atomic.add.oob.p8388608.i32(ptr addrspace(8388608), "
      "i32, i32, i32, i32)\n"
      "define void @main() {\n"
      "  %a = call i32 @llvm.vgpu.atomic.add.oob.p8388608.i32(ptr addrspace(8388608) "
      "null, i32 1, i32 0, i32 0, i32 0)\n"
      "  ret void\n}\n"
      "!vgpu.named_addrspace.bases = !{!0}\n!0 = !{ptr addrspace(8388608) @sh}\n"
      "!vgpu.symbols.shared = !{!0}\n");
  EXPECT_THROW(lower(*M), vgpu::FatalError);
}

// The view index of a SPIR-V program comes from constant memory and its
// input goes; read as an interface it is the input's register.
TEST(NamedPointerLowering, ViewIndexLoadsReadTheirSource) {
  // The variable has no input or constant-buffer record in this module, so the pass must know it
  // by its name and the options.
  for (bool Interface : {false, true}) {
    LLVMContext C;
    auto M = parse(
        C,
        "@gl_ViewID_OVR = addrspace(8388608) global i32 undef, align 4\n"
        "define i32 @main() {\n  %v = load i32, ptr addrspace(8388608) null\n"
        "  ret i32 %v\n}\n"
        "!vgpu.named_addrspace.bases = !{!0}\n"
        "!0 = !{ptr addrspace(8388608) @gl_ViewID_OVR}\n");
    vgpu::LowerNamedPointersOptions O;
    O.FromSpirv = true;
    O.ViewIndexAsInterface = Interface;
    lower(*M, O);
    expectSound(*M);
    std::string B = body(*M);
    // Both settings read through this intrinsic, so its presence alone does not tell them apart.
    // The global it reads does: the next check looks for $constRam_viewID, which appears in the
    // constant form and must be absent in the interface form.
    EXPECT_NE(B.find("llvm.vgpu.global.iget.reg"), std::string::npos) << B;
    EXPECT_EQ(B.find("$constRam_viewID") != std::string::npos, !Interface) << B;
    // Read as a constant, the input itself goes.
    EXPECT_EQ(M->getNamedGlobal("gl_ViewID_OVR") != nullptr, Interface);
  }
}

// A fragment stage's view index is a flat varying (kind 9, flat, slot
// field 4): read as an interface, its bits come from the plane load at its
// slot, not from a register nothing fills.
TEST(NamedPointerLowering, FragmentViewIndexIsReadFromItsVaryingSlot) {
  LLVMContext C;
  // Layout: location 4, slot field 4 (bits 44-51), flat (bit 53).
  uint64_t Layout = 4 | uint64_t(4) << 44 | uint64_t(1) << 53;
  auto M = parse(
      C,
      "@gl_ViewID_OVR = addrspace(8388608) global i32 undef, align 4\n"
      "define i32 @main() {\n  %v = load i32, ptr addrspace(8388608) null\n"
      "  ret i32 %v\n}\n"
      "!vgpu.named_addrspace.bases = !{!0}\n"
      "!0 = !{ptr addrspace(8388608) @gl_ViewID_OVR}\n"
      "!vgpu.symbols.input = !{!1}\n"
      "!1 = !{ptr addrspace(8388608) @gl_ViewID_OVR, i32 9, i32 1, i64 " +
          std::to_string(Layout) +
          ", i32 314884, i32 0, i32 undef, i32 0, i32 0, i32 0}\n");
  vgpu::LowerNamedPointersOptions O;
  O.ViewIndexAsInterface = true;
  lower(*M, O);
  expectSound(*M);
  // The checks walk backwards from the returned value: extract of lane 0, the plane load, then the
  // register read that feeds it. Each ASSERT guards the next dereference, since dyn_cast gives
  // null for an instruction of another sort.
  Function *Main = M->getFunction("main");
  auto *Ret = cast<ReturnInst>(Main->back().getTerminator());
  auto *E = dyn_cast<ExtractElementInst>(Ret->getReturnValue());
  ASSERT_TRUE(E) << body(*M);
  auto *Lane = dyn_cast<ConstantInt>(E->getIndexOperand());
  EXPECT_TRUE(Lane && Lane->isZero());
  auto *Plane = dyn_cast<CallInst>(E->getVectorOperand());
  ASSERT_TRUE(Plane && Plane->getCalledFunction()) << body(*M);
  EXPECT_TRUE(Plane->getCalledFunction()->getName().starts_with("llvm.vgpu.ldlv"));
  // Argument 1 of the plane load is the slot from the layout word, and argument 0 is the register
  // value checked next.
  auto *Slot = dyn_cast<ConstantInt>(Plane->getArgOperand(1));
  EXPECT_TRUE(Slot && Slot->getZExtValue() == 4u) << body(*M);
  auto *Reg = dyn_cast<CallInst>(Plane->getArgOperand(0));
  ASSERT_TRUE(Reg && Reg->getCalledFunction());
  EXPECT_TRUE(Reg->getCalledFunction()->getName().starts_with(
      "llvm.vgpu.global.iget.reg"));
  // Casts are stripped because the operand may reach the global through an address-space cast. It
  // must still be the input variable, which the interface form keeps.
  EXPECT_EQ(Reg->getArgOperand(0)->stripPointerCasts(),
            M->getNamedGlobal("gl_ViewID_OVR"));
}

// Constant memory is never written: storing back what was just loaded from
// the same constant address goes.
TEST(NamedPointerLowering, WriteBackOfAConstantIsDropped) {
  // The loaded value is also returned, so the load stays in use after the store has been removed,
  // and the function still has to verify.
  LLVMContext C;
  auto M = parse(C, "@u = addrspace(8388608) global <4 x float> zeroinitializer\n"
                    "define <4 x float> @main() {\n"
                    "  %a = load volatile <4 x float>, ptr addrspace(8388608) null\n"
                    "  store <4 x float> %a, ptr addrspace(8388608) null\n"
                    "  ret <4 x float> %a\n}\n"
                    "!vgpu.named_addrspace.bases = !{!0}\n"
                    "!0 = !{ptr addrspace(8388608) @u}\n"
                    "!vtarn_cb_locations = !{!1}\n!1 = " +
                        cbNode("u", NS, 2, 0) + "\n");
  // With the write kept, the pass would have to store into constant memory; dropping it changes
  // nothing, as the value came from the same address.
  lower(*M);
  expectSound(*M);
  EXPECT_EQ(body(*M).find("store"), std::string::npos) << body(*M);
}

// ---- constant-buffer loads ----------------------------------------------

// Default-block members are placed in the order of their first loads, in
// 16-byte steps (a 20-byte member takes 32), across functions; a member
// never loaded keeps -1; the block size reaches the loads and records.
TEST(ConstantBufferLoads, DefaultBlockMembersArePlacedWhenFirstLoaded) {
  // Kind 15 with offset -1 marks a member that has no place yet. The calls do not matter for the
  // order: main is the caller, but @other stands before it in the module.
  LLVMContext C;
  auto M = parse(
      C,
      "@a = addrspace(8388608) global { <4 x float>, float } zeroinitializer, align 16\n"
      "@b = addrspace(8388609) global float 0.0, align 4\n"
      "@never = addrspace(8388610) global float 0.0, align 4\n"
      "define float @other() {\n"
      "  %v = load float, ptr addrspace(8388609) null, align 4\n  ret float %v\n}\n"
      "define void @main() {\n"
      "  %v = load { <4 x float>, float }, ptr addrspace(8388608) null, align 16\n"
      "  %w = call float @other()\n  ret void\n}\n"
      "!vgpu.named_addrspace.bases = !{!0, !1, !2}\n"
      "!0 = !{ptr addrspace(8388608) @a}\n!1 = !{ptr addrspace(8388609) @b}\n"
      "!2 = !{ptr addrspace(8388610) @never}\n"
      "!vtarn_cb_locations = !{!3, !4, !5}\n!3 = " + cbNode("a", NS, 15, -1) +
      "\n!4 = " + cbNode("b", NS + 1, 15, -1) + "\n!5 = " +
      cbNode("never", NS + 2, 15, -1) + "\n!vgpu_no_base_pointers = !{}\n");
  lower(*M);
  // @other comes first in the module, so @b is placed first.
  EXPECT_EQ(int32_t(cbRecord(*M, "b").word3), 0);
  // @b needs 4 bytes and takes one 16-byte step, so @a starts at 16. Its 20 bytes round up to 32,
  // which makes the block 16 + 32 = 48 bytes.
  EXPECT_EQ(int32_t(cbRecord(*M, "a").word3), 16);
  EXPECT_EQ(int32_t(cbRecord(*M, "never").word3), -1);
  EXPECT_EQ(defaultUboSize(*M), 48u);
  EXPECT_EQ(cbRecord(*M, "a").word5, 48u);
  // The final block size is written into the record of the unplaced member as well, though its
  // offset stays -1.
  EXPECT_EQ(cbRecord(*M, "never").word5, 48u);
  // The load of @b, placed first, already carries the full size of 48. That number depends on @a
  // too, so a size taken at the moment @b was placed would be too small.
  EXPECT_EQ(StringRef(body(*M, "other"))
                .count("sized.fldc.v4f32.p0i64(ptr null, i32 0, i32 15, i32 0, "
                       "i32 0, i32 48,"),
            1u)
      << body(*M, "other");
  expectSound(*M);
}

// Leaves, rows and components of the shapes the front ends load.
TEST(ConstantBufferLoads, ValuesAreRebuiltFromTheirRows) {
  // Every case loads from byte offset 16, which is row 1 because a row has 16 bytes. Rows further
  // on are counted from there.
  struct Case {
    const char *Name, *Type, *Align, *Users;
    // Distance in bytes between array elements, written to the record. With 32, the second vec2
    // lies at 16 + 32 = 48, which is row 3; with 0 the type's own layout applies, so the
    // structure's floats at 16, 20 and 24 are components 0, 1 and 2 of row 1.
    int Stride;
    // Number of row fetches expected. A vector aligned to 16 is read with one, while at alignment
    // 4 each float gets its own, so two vec2 elements take four and the three-float structure
    // takes three.
    unsigned Calls;
    // The strings contain value numbers such as %5 and %10, so they fix the order in which
    // instructions are emitted. Emitting one more instruction shifts the numbers and fails the
    // case even if the result is the same.
    std::vector<std::string> Expected;
  } Cases[] = {
      {"vec4 at a row", "<4 x float>", "16", "  call void @use4(<4 x float> %v)\n", 0, 1,
       {"call void @use4(<4 x float> %1)"}},
      {"vec3 read by extracts", "<3 x float>", "16",
       "  %x = extractelement <3 x float> %v, i64 0\n"
       "  %y = extractelement <3 x float> %v, i64 1\n"
       "  %z = extractelement <3 x float> %v, i64 2\n"
       "  call void @use3(float %x, float %y, float %z)\n",
       0, 1,
       {"(ptr null, i32 1, i32 1, i32 0,", "%2 = extractelement <4 x float> %1, i32 2",
        "%3 = extractelement <4 x float> %1, i32 1",
        "%4 = extractelement <4 x float> %1, i32 0",
        "call void @use3(float %4, float %3, float %2)"}},
      {"vec2 array of stride 32", "[2 x <2 x float>]", "4",
       "  call void @usea([2 x <2 x float>] %v)\n", 32, 4,
       {"%5 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 1,",
        "%10 = call <4 x float> @llvm.vgpu.sized.fldc.v4f32.p0i64(ptr null, i32 3,",
        "extractelement <4 x float> %5, i32 1", "extractelement <4 x float> %15, i32 1"}},
      {"structure leaves", "{ [2 x float], float }", "4",
       "  call void @uses({ [2 x float], float } %v)\n", 0, 3,
       {"%2 = extractelement <4 x float> %1, i32 0", "%6 = extractelement <4 x float> %5, i32 1",
        "%12 = extractelement <4 x float> %11, i32 2"}},
  };
  for (const Case &K : Cases) {
    LLVMContext C;
    auto M = parse(
        C,
        std::string("@g = addrspace(8388608) global ") + K.Type +
            " zeroinitializer, align 16\n"
            "declare void @use4(<4 x float>)\ndeclare void @use3(float, float, float)\n"
            "declare void @usea([2 x <2 x float>])\n"
            "declare void @uses({ [2 x float], float })\n"
            "define void @main() {\n  %v = load " + K.Type +
            ", ptr addrspace(8388608) inttoptr (i32 16 to ptr addrspace(8388608)), align " +
            K.Align + "\n" + K.Users + "  ret void\n}\n"
            "!vgpu.named_addrspace.bases = !{!0}\n!0 = !{ptr addrspace(8388608) @g}\n"
            "!vtarn_cb_locations = !{!1}\n!1 = " +
            cbNode("g", NS, 1, 0, K.Stride) + "\n!vgpu_no_base_pointers = !{}\n");
    lower(*M);
    std::string B = body(*M);
    // The pattern starts with the call and its result type, so each fetch counts once.
    EXPECT_EQ(StringRef(B).count("call <4 x float> @llvm.vgpu.sized.fldc"),
              K.Calls)
        << K.Name << B;
    for (const std::string &E : K.Expected)
      EXPECT_NE(B.find(E), std::string::npos) << K.Name << ": " << E << "\n" << B;
    expectSound(*M);
  }
}

// The record has kind 17. No fetch is built for it: the vector passed to the call is the constant
// zero itself.
TEST(ConstantBufferLoads, KindsFromSixteenReadAsZero) {
  LLVMContext C;
  auto M = parse(
      C,
      "@g = addrspace(8388608) global <2 x float> zeroinitializer\n"
      "declare void @use(<2 x float>)\n"
      "define void @main() {\n  %v = load <2 x float>, ptr addrspace(8388608) null\n"
      "  call void @use(<2 x float> %v)\n  ret void\n}\n"
      "!vgpu.named_addrspace.bases = !{!0}\n!0 = !{ptr addrspace(8388608) @g}\n"
      "!vtarn_cb_locations = !{!1}\n!1 = " + cbNode("g", NS, 17, 0) + "\n");
  lower(*M);
  EXPECT_NE(body(*M).find("call void @use(<2 x float> zeroinitializer)"),
            std::string::npos)
      << body(*M);
}

// The row of a dynamic leaf: ((x << 6) | 16) >> 4 becomes (x << 2) + 1 when
// the or adds (its bits are free), and stays a shift when they are not.
TEST(ConstantBufferLoads, ShiftDistributionNeedsDisjointOr) {
  // With %i = 3 the shift gives 192, the or 208, and the row 208 >> 4 = 13, equal to (3 << 2) + 1.
  // For a plain %x = 16 the or changes nothing and the row is 1, while adding would give 2, so
  // that form must not be split.
  struct Case {
    const char *Or;
    bool Distributed;
  } Cases[] = {{"or i32 %s, 16", true},
               {"or disjoint i32 %x, 16", true},
               {"or i32 %x, 16", false}};
  for (const Case &K : Cases) {
    LLVMContext C;
    auto M = parse(
        C,
        "@g = addrspace(8388608) global [8 x <4 x float>] zeroinitializer, align 16\n"
        "declare void @use(float)\n"
        "define void @main(i32 %i, i32 %x) {\n  %s = shl i32 %i, 6\n"
        "  %o = " + std::string(K.Or) + "\n"
        "  %p = inttoptr i32 %o to ptr addrspace(8388608)\n"
        "  %v = load float, ptr addrspace(8388608) %p, align 4\n"
        "  call void @use(float %v)\n  ret void\n}\n"
        "!vgpu.named_addrspace.bases = !{!0}\n!0 = !{ptr addrspace(8388608) @g}\n"
        "!vtarn_cb_locations = !{!1}\n!1 = " + cbNode("g", NS, 1, 0) +
        "\n!vgpu_no_base_pointers = !{}\n");
    lower(*M);
    std::string B = body(*M);
    // Separates the two distributed cases by their operand. Only the one fed by %s has a left
    // shift to merge with the right shift, 6 - 4 = 2; the disjoint one has an unknown %x.
    bool Shl = std::string(K.Or).find("%s") != std::string::npos;
    if (K.Distributed && Shl) {
      EXPECT_NE(B.find("shl i32 %i, 2"), std::string::npos) << K.Or << B;
    } else if (K.Distributed) {
      EXPECT_EQ(B.find("lshr i32"), B.find("lshr i32 %")) << K.Or << B;
    }
    if (!K.Distributed) {
      // When the or cannot be split, the whole offset has to be shifted right at run time.
      EXPECT_NE(B.find("lshr i32 %"), std::string::npos) << K.Or << B;
    }
    expectSound(*M);
  }
}

// ---- storage buffers ----------------------------------------------------

std::string bufferModule(const std::string &Globals, const std::string &Body,
                         const std::string &Extra = "") {
  // Wraps a body around one storage buffer @S with binding 7, the number that turns up in the
  // expected intrinsics. Body may use %i and %v and must not end with a terminator, as the return
  // is appended. Metadata nodes 0 and 1 are taken, so Extra starts at 2.
  return "@S = addrspace(8388608) global [64 x i32] zeroinitializer, align 4\n" +
         Globals + "define void @main(i32 %i, <3 x float> %v) {\n" + Body +
         "  ret void\n}\n"
         "!vgpu.named_addrspace.bases = !{!0}\n!0 = !{ptr addrspace(8388608) @S}\n"
         "!vgpu.symbols.buffer = !{!1}\n"
         "!1 = !{ptr addrspace(8388608) @S, i32 24, i32 1, i64 7, i32 0, i32 0, "
         "i32 undef, i32 0, i32 0, i32 0}\n!vgpu_no_base_pointers = !{}\n" + Extra;
}

TEST(StorageBufferAccess, AccessesBecomeBufferIntrinsics) {
  // The numbers can be followed into the results: 16, 8 and 12 in the bodies return as constant
  // byte offsets. The half takes 2 bytes, so its offset is masked with -2. The dynamic index is
  // added to the binding, giving 7 + %i, and its first argument becomes the offset.
  struct Case {
    const char *Name, *Globals, *Body, *Extra;
    // Each string is searched for on its own, so their order in the list says nothing about the
    // order in the function.
    std::vector<std::string> Expected;
  } Cases[] = {
      {"float vec3 store as integers", "",
       "  store <3 x float> %v, ptr addrspace(8388608) inttoptr (i32 16 to ptr addrspace(8388608))\n",
       "",
       {"call void @llvm.vgpu.stgba.v3i32.i32(ptr null, <3 x i32> %", ", i32 4, i32 7, i32 1, "
                                                                      "i32 16, i32 0, i32 -1)"}},
      {"half load by halves", "",
       "  %o = shl i32 %i, 1\n  %p = inttoptr i32 %o to ptr addrspace(8388608)\n"
       "  %h = load half, ptr addrspace(8388608) %p\n",
       "",
       {"lshr i32 %o, 1", "and i32 %o, -2", "@llvm.vgpu.fldgba.f16.i32(ptr null"}},
      {"dynamic index on the binding", "declare i32 @llvm.vgpu.dynamic.ssbo.index(i32, i32, i32)\n",
       "  %m = call i32 @llvm.vgpu.dynamic.ssbo.index(i32 8, i32 %i, i32 8388608)\n"
       "  %p = inttoptr i32 %m to ptr addrspace(8388608)\n"
       "  %x = load i32, ptr addrspace(8388608) %p\n",
       "",
       {"%1 = add i32 7, %i", "@llvm.vgpu.ldgba.i32.i32(ptr null, i32 2, i32 %1, i32 1, i32 0, i32 8,"}},
      {"atomic without base pointers",
       "declare i32 @llvm.vgpu.atomic.add.oob.p8388608.i32(ptr addrspace(8388608), i32, i32, i32, i32)\n",
       "  %a = call i32 @llvm.vgpu.atomic.add.oob.p8388608.i32(ptr addrspace(8388608) "
       "inttoptr (i32 12 to ptr addrspace(8388608)), i32 1, i32 0, i32 0, i32 0)\n",
       "",
       {"call i32 @llvm.vgpu.atomic64.add.oob.i32(ptr null, i32 1, i32 3, i32 7, i32 0, i32 12, "
        "i32 0, i32 -1)"}},
  };
  // Globals go before the function and Extra to the end of the text, which lets a case declare the
  // intrinsics it calls.
  for (const Case &K : Cases) {
    LLVMContext C;
    auto M = parse(C, bufferModule(K.Globals, K.Body, K.Extra));
    lower(*M);
    std::string B = body(*M);
    for (const std::string &E : K.Expected)
      EXPECT_NE(B.find(E), std::string::npos) << K.Name << ": " << E << "\n" << B;
    expectSound(*M);
  }
}

// A read-only buffer listed with binding -1 is an ordinary buffer unless the
// program came from SPIR-V, where it is fetched through a sampler.
TEST(StorageBufferAccess, ReadOnlyEntryOfMinusOneNeedsSpirv) {
  for (bool Spirv : {false, true}) {
    LLVMContext C;
    auto M = parse(C, bufferModule("", "  %x = load <2 x float>, ptr addrspace(8388608) null\n",
                                   "!vgpu.read.only.ssbo = !{!2}\n"
                                   "!2 = !{ptr addrspace(8388608) @S, i32 -1}\n"));
    vgpu::LowerNamedPointersOptions O;
    // Enabled in both runs, so the SPIR-V option alone decides how the entry with -1 is treated.
    O.ReadOnlyBuffersEnabled = true;
    O.FromSpirv = Spirv;
    lower(*M, O);
    std::string B = body(*M);
    // Either path must be used without a trace of the other: two sampler calls for the two-float
    // load, or one buffer fetch.
    EXPECT_EQ(StringRef(B).count("@llvm.vgpu.isampler"), Spirv ? 2u : 0u) << B;
    EXPECT_EQ(StringRef(B).count("@llvm.vgpu.fldgba"), Spirv ? 0u : 1u) << B;
    expectSound(*M);
  }
}

// The offset query takes a dynamic pointer and the bindless query a null one, so one result has to
// be computed and the other is a plain constant.
TEST(StorageBufferAccess, PointerQueriesGetTheirValues) {
  LLVMContext C;
  auto M = parse(
      C, bufferModule(
             "declare i32 @llvm.vgpu.vkptr.get.offset.p8388608(ptr addrspace(8388608))\n"
             "declare i32 @llvm.vgpu.vkptr.get.bindless.offset.p8388608(ptr addrspace(8388608))\n"
             "declare void @use(i32, i32)\n",
             "  %p = inttoptr i32 %i to ptr addrspace(8388608)\n"
             "  %o = call i32 @llvm.vgpu.vkptr.get.offset.p8388608(ptr addrspace(8388608) %p)\n"
             "  %b = call i32 @llvm.vgpu.vkptr.get.bindless.offset.p8388608(ptr addrspace(8388608) null)\n"
             "  call void @use(i32 %o, i32 %b)\n"));
  lower(*M);
  std::string B = body(*M);
  // The offset is rounded down to a multiple of 4, so %i = 10 gives 8.
  EXPECT_NE(B.find("%1 = and i32 %i, -4"), std::string::npos) << B;
  // The second argument is the binding of @S from bufferModule, 7. Both query calls have been
  // replaced by their values at this use.
  EXPECT_NE(B.find("call void @use(i32 %1, i32 7)"), std::string::npos) << B;
  expectSound(*M);
}

} // namespace
