//===- VGPUInstructionValidatorTest.cpp - The instruction validator ------===//
//
// One table of machine functions through vgpu-llc -run-pass and FileCheck:
// each case is written as a .mir fixture whose RUN lines expect the exact
// message line (and the number after "In inst#" where the case pins it),
// or, for a function that passes, that the validator's output equals the
// output of a run with every check switched off. The committed fixtures of
// this directory run the same way.
//
//===----------------------------------------------------------------------===//
#include "VGPUInstrInfo.h"
#include "VGPUInstructionValidatorChecks.h"
#include "VGPUTargetDesc.h"

#include "ScopedTempDir.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// One row of a table. writeFixture turns it into a .mir file and runFixture runs that file, so a
// row describes both the input and the outcome. The text members are bare pointers, so strings
// built at run time must outlive the runCases call.
struct Case {
  // Also the fixture's file name, and through it part of a shell command, so the rows keep to
  // letters, digits and hyphens. It must be unique within its table.
  const char *Name;
  const char *Triple; // chip name
  // Written as the second element of @__vorx_gShaderLang. The program-end rows show that it
  // matters: kind 4 passes without an END where kind 1 is rejected.
  unsigned Kind;      // shader kind
  // The first entry has to be a block label, because its indentation sets that of the whole YAML
  // text block. Lines such as "successors:" count as ordinary lines.
  std::vector<const char *> Body; // block lines; "bb.N:" starts a block
  // Matched as a whole line, spelling and spacing included, so a reworded validator message fails
  // its rows. It may hold {{.*}} for a part that varies.
  const char *Error;  // the message line; null when the function passes
  int InstNumber = 0; // the number after "In inst#"; -1 no line, 0 unchecked
  // Extra tool options, placed before -o in each command the fixture runs, so that a passing row
  // compares two runs that differ in -disable-vgpuiv.
  const char *Args = "";
};

std::string fixtureDir() {
  return std::string(VGLC_SOURCE_DIR) + "/tests/llvm/lib/Target/Pelix/validator/";
}

std::string tempDir() {
  // One folder a process, removed when it exits: ctest runs the cases side
  // by side, and cases of two programs write fixtures of the same name.
  static const vglc_test::ScopedTempDir Dir("vglc-validator");
  return Dir.path();
}

// The expected lines are FileCheck patterns: literal text (no message holds
// "{{" or "[["), with {{.*}} where a name or a path is left open.
std::string writeFixture(const Case &C) {
  std::ostringstream S;
  std::string Run = std::string("vgpu-llc -run-pass=VGPUInstructionValidator ") +
                    C.Args + " -o ";
  // A failing row needs both a non-zero exit, which "not" demands, and the message. The message is
  // read from standard error, hence the 2>&1 ahead of the pipe; the printed function goes to
  // /dev/null.
  if (C.Error) {
    S << "# RUN: not " << Run << "/dev/null %s 2>&1 | FileCheck %s\n";
    // The {{^}} and {{$}} anchors make the pattern cover the full line. Without them a longer
    // message containing the expected text would pass. CHECK-NEXT then requires the number on the
    // very next line, while CHECK-NOT searches the rest of the output.
    S << "# CHECK: {{^}}" << C.Error << "{{$}}\n";
    if (C.InstNumber > 0)
      S << "# CHECK-NEXT: {{^    In inst# " << C.InstNumber << ":  }}\n";
    else if (C.InstNumber < 0)
      S << "# CHECK-NOT: In inst#\n";
  } else {
    // Read-only: the text after the validator is the text without checks.
    S << "# RUN: " << Run << "%s.checked %s\n";
    S << "# RUN: " << Run << "%s.unchecked %s -disable-vgpuiv\n";
    S << "# RUN: cmp %s.checked %s.unchecked\n";
  }
  // The module holds just what the row varies, the chip in the triple and the shader kind, plus an
  // empty IR function for the machine function to attach to. LLVM's machine verifier leaves a
  // function marked failedISel alone, so malformed instructions reach the validator's own checks.
  S << "--- |\n  target triple = \"" << C.Triple << "-mobile-win32\"\n"
    << "  @__vorx_gShaderLang = constant <2 x i32> <i32 0, i32 " << C.Kind
    << ">\n  define void @main() { ret void }\n...\n---\nname: main\n"
    << "failedISel: true\nbody: |\n";
  // rfind with position 0 is a starts-with test. Labels get two spaces and other lines four; once
  // YAML strips the first line's two, labels stand at column 0 and instructions are indented below
  // them.
  for (const char *L : C.Body)
    S << (std::string(L).rfind("bb.", 0) == 0 ? "  " : "    ") << L << "\n";
  S << "...\n";
  std::string Path = tempDir() + "/" + C.Name + ".mir";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the path is handed to the tool.
  std::ofstream(Path) << S.str();
  return Path;
}

// Runs a fixture through the RUN-line script and reports the captured log on failure. It serves
// generated and committed fixtures alike, since both carry their own RUN lines.
void runFixture(const std::string &Path) {
  // Set before std::system, because the child shell inherits the environment as it stands at that
  // call.
  ASSERT_EQ(setenv("VGLC_LLC", VGPU_LLC_PATH, 1), 0);
  // Named after the fixture's last path component and placed in the temporary folder, also when
  // the fixture itself lies in the source tree.
  std::string LogPath =
      tempDir() + "/" + Path.substr(Path.rfind('/') + 1) + ".log";
  std::string Command = std::string("bash ") + VGLC_SOURCE_DIR +
                        "/cmake/run-filecheck.sh " + Path + " none " +
                        VGLC_FILECHECK_PATH + " none >" + LogPath + " 2>&1";
  // The result is a wait status, not a plain exit code. Zero still means that the script ran and
  // succeeded, and that is the sole value tested.
  int RC = std::system(Command.c_str());
  std::ifstream Log(LogPath);
  std::stringstream Text;
  Text << Log.rdbuf();
  // An EXPECT, so one failing row does not stop the rest of its table.
  EXPECT_EQ(RC, 0) << Path << "\n" << Text.str();
}

void runCases(const std::vector<Case> &Cases) {
  std::set<std::string> Names;
  for (const Case &C : Cases) {
    // A repeated name would overwrite the earlier fixture and blur the report, so the table stops
    // there. The set covers one call: "operand-count" stands in two tables, which do not run at
    // the same time within a process.
    ASSERT_TRUE(Names.insert(C.Name).second) << C.Name;
    SCOPED_TRACE(C.Name);
    runFixture(writeFixture(C));
  }
}

// Closes the program in most rows. Leaving it out of a row that should pass brings the missing
// program end error instead, except for kind 4 or a function that ends in RETn.
const char *const End = "END 0";

// Builds an FSAMr line with four destinations and eleven sources, of which the first is the
// caller's. The low bits of Flags are the write mask, so 15 writes four components and 3 writes
// two. The result is a new string that the caller must keep while a row points into it.
std::string sample(const char *Src0, unsigned Attrs, unsigned Flags) {
  return std::string("$r0_a, $r0_b, $r0_c, $r0_d = FSAMr ") + Src0 +
         ", $r4_b, $r4_c, $r4_d, $r5_a, $r5_b, $r5_c, $r5_d, $r6_a, $r6_b, "
         "$r6_c, 0, 0, " +
         std::to_string(Attrs) + ", 0, " + std::to_string(Flags);
}

} // namespace

// The pass: its option, the walk, the preamble and the per-checker count.
TEST(VGPUInstructionValidator, CommittedFixtures) {
  runFixture(fixtureDir() + "end-not-last.mir");
}

TEST(VGPUInstructionValidator, Walk) {
  // The repeat count sits in bits 14-16 of the flags: 65536 >> 14 is 4, one above the highest
  // count accepted. Both registers and the rest of the flags are valid, so this line breaks one
  // rule.
  const char *Bad = "$r0_a = FADDrr $r1_a, $r1_b, 65536";
  const char *Move = "$r0_a = FMOVri 0, 0";
  const char *Add = "$r0_a = FADDrr $r1_a, $r1_b, 0";
  // The three preamble rows work together. With -enable-preamble the bad instruction before SHPE
  // goes unreported; without the option the same body fails; and a bad instruction in the block
  // after SHPE fails even with the option. Its number is 1 there, as SHPE does not advance the
  // ALU2 count.
  runCases({
      {"disabled", "mk4kv2", 1, {"bb.0:", Bad, "NOP 0, 0"}, nullptr, 0,
       "-disable-vgpuiv"},
      // The third ALU2 instruction after ten moves is the ALU2 checker's 3.
      {"count-per-checker", "mk4kv2", 1,
       {"bb.0:", Move, Move, Move, Move, Move, Move, Move, Move, Move, Move,
        Add, Add, Bad, End},
       "RPTRangeError: Too large RPT. 4 must be < 3.", 3},
      // Only the first violation in walk order is reported.
      {"first-violation", "mk4kv2", 1,
       {"bb.0:", Bad, "$r0_a = IADDri $r1_a, 1024, 0", End},
       "RPTRangeError: Too large RPT. 4 must be < 3.", 1},
      {"preamble-skipped", "mk4kv2", 1,
       {"bb.0:", "successors: %bb.1", Bad, "SHPE 0", "bb.1:", End}, nullptr, 0,
       "-enable-preamble"},
      {"preamble-off", "mk4kv2", 1,
       {"bb.0:", "successors: %bb.1", Bad, "SHPE 0", "bb.1:", End},
       "RPTRangeError: Too large RPT. 4 must be < 3.", 1},
      {"after-preamble", "mk4kv2", 1,
       {"bb.0:", "successors: %bb.1", "SHPE 0", "bb.1:", Bad, End},
       "RPTRangeError: Too large RPT. 4 must be < 3.", 1, "-enable-preamble"},
      // Special functions and barriers have no checker.
      {"special-function", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FCOSr $cs0, 64", End}, nullptr},
  });
}

// The Mk3l revision 1 errata and no other chip.
TEST(VGPUInstructionValidator, Errata) {
  // FMULrr stands for the opcodes that the uGPR test covers; FADDrr, used further down, is the
  // exempt sub-opcode 0.
  const char *UMul = "$r0_a = FMULrr $ur0_a, $r1_b, 0";
  // The chip name runs one ahead of the revision: mk3lv2 is revision 1 and mk3lv3 is revision 2.
  // Rejected uGPR rows are paired with the same body on mk3lv3, which passes. FADDrr with a uGPR
  // passes at flags 0 and fails at 16384, which is a repeat count of 1.
  runCases({
      {"ugpr-mk3l-rev1", "mk3lv2", 1, {"bb.0:", UMul, End},
       "UGPRNotAllowedInMk3lV1Error: Mk3 HW errata #27/33", -1},
      {"ugpr-mk3l-rev2", "mk3lv3", 1, {"bb.0:", UMul, End}, nullptr},
      // Sub-opcode 0 is never subject to the uGPR test.
      {"ugpr-sub-opcode-0", "mk3lv2", 1,
       {"bb.0:", "$r0_a = FADDrr $ur0_a, $r1_b, 0", End}, nullptr},
      {"ugpr-repeat", "mk3lv2", 1,
       {"bb.0:", "$r0_a = FADDrr $ur0_a, $r1_b, 16384", End},
       "NoRepeatInALUWithUGPRInMk3lV1Error: Mk3 HW errata #33", 1},
      {"ugpr-repeat-rev2", "mk3lv3", 1,
       {"bb.0:", "$r0_a = FADDrr $ur0_a, $r1_b, 16384", End}, nullptr},
      {"swizzle-mk3l-rev1", "mk3lv2", 1,
       {"bb.0:", "$r0_a, $r0_b, $r0_c, $r0_d = FGATrr $r1_a, $r1_b, $r1_c, $r1_d, 0", End},
       "SwizzleMovNotAllowedInMk3lV1Error: Mk3 HW errata #5.", 1},
  });
}

// Register kinds, relative addressing and the generic immediate check.
TEST(ValidatorOperands, RegistersAndOffsets) {
  // Ranges are tested on both sides of an edge. A relative source takes -512 to 511 and rejects
  // 512. A relative destination takes -128 but not 128 on Mk4, and takes 0 and 255 but not -1 or
  // 256 on Mk5. The register kind matters too: a uGPR source or an sGPR destination is rejected
  // whatever the offset.
  runCases({
      {"src-rel-low", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDar $r1_a, $hw_a0, -512, $r2_a, 0", End}, nullptr},
      {"src-rel-511", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDar $r1_a, $hw_a0, 511, $r2_a, 0", End}, nullptr},
      {"src-rel-high", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDar $r1_a, $hw_a0, 512, $r2_a, 0", End},
       "SrcRegRelOffsetError: 512: out of range.The register relative "
       "offsetmust be within [-512,512).", 1},
      {"src-rel-ugpr", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDar $ur0_a, $hw_a0, 1, $r2_a, 0", End},
       "SrcRegRelNotAllowedError: UR0.X[A0+1]: Indirect register access not "
       "allowed for source", 1},
      {"dst-rel-mk4-low", "mk4kv2", 1,
       {"bb.0:", "IMOVar $r0_a, $hw_a0, -128, $r1_a, 0", End}, nullptr},
      {"dst-rel-mk4-high", "mk4kv2", 1,
       {"bb.0:", "IMOVar $r0_a, $hw_a0, 128, $r1_a, 0", End},
       "DstRegRelOffsetError: 128: out of range.The register relative "
       "offsetmust be within [-128,128) on Mk4- / [0, 256) on Mk5+", 1},
      {"dst-rel-mk5-0", "mk5bv1", 1,
       {"bb.0:", "IMOVar $r0_a, $hw_a0, 0, $r1_a, 0", End}, nullptr},
      {"dst-rel-mk5-255", "mk5bv1", 1,
       {"bb.0:", "IMOVar $r0_a, $hw_a0, 255, $r1_a, 0", End}, nullptr},
      {"dst-rel-mk5-neg", "mk5bv1", 1,
       {"bb.0:", "IMOVar $r0_a, $hw_a0, -1, $r1_a, 0", End},
       "DstRegRelOffsetError: -1: out of range.The register relative "
       "offsetmust be within [-128,128) on Mk4- / [0, 256) on Mk5+", 1},
      {"dst-rel-mk5-256", "mk5bv1", 1,
       {"bb.0:", "IMOVar $r0_a, $hw_a0, 256, $r1_a, 0", End},
       "DstRegRelOffsetError: 256: out of range.The register relative "
       "offsetmust be within [-128,128) on Mk4- / [0, 256) on Mk5+", 1},
      {"dst-rel-sgpr", "mk4kv2", 1,
       {"bb.0:", "IMOVar $sr0_a, $hw_a0, 1, $r1_a, 0", End},
       "DstRegRelNotAllowedError: SR0.X[A0+1]: Indirect register access not "
       "allowed for destination", 1},
      {"class-undefined", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDrr $ir0, $r1_b, 0", End},
       "RegClassUndefinedError:Undefined register class is used.", 1},
      {"dst-count", "mk4kv2", 1,
       {"bb.0:", "$r0_a, $r0_b, $r0_c = FGATrr $r1_a, $r1_b, $r1_c, $r1_d, 0", End},
       "NumRegsMismatchError: R0.X: # of regs is 3, but 4 registers are "
       "required.", 1},
      {"kind-names", "mk4kv2", 1,
       {"bb.0:", "$r0_a = UMULLrr $hr1_a, $r1_b, 0", End},
       "RegClassMismatchError: HR1.X: Half precision temporary: wrong "
       "register class. ?? is expected.", 1},
      {"imm-rule-108", "mk4kv2", 1,
       {"bb.0:", "FSTI32i $hr1_a, 0, $r2_a, $r2_b, $r2_c, $r2_d, 511, 0", End},
       nullptr},
      {"imm-rule-108-high", "mk4kv2", 1,
       {"bb.0:", "FSTI32i $hr1_a, 0, $r2_a, $r2_b, $r2_c, $r2_d, 512, 0", End},
       "UImmRangeError: 512 is out of range. The value must must be >= 0 and "
       "< 511.", 1},
      {"imm-rule-108-negative", "mk4kv2", 1,
       {"bb.0:", "FSTI32i $hr1_a, 0, $r2_a, $r2_b, $r2_c, $r2_d, -1, 0", End},
       "UImmRangeError: -1 is out of range. The value must must be >= 0 and "
       "< 511.", 1},
  });
}

// Repeat counts, immediates, operand counts, precisions and modifiers.
TEST(ValidatorALU, TwoSource) {
  // Flag values are sums of bit fields: 49152 is 3 << 14, a repeat of 3 and still accepted; 2048
  // is bit 11, saturation; 240 sets bits 4 to 7, both modifiers on both sources; 16 is negation of
  // source 0. Floating immediates are a fixed set and not a range: 0.5 passes while 0.25 and
  // negative zero fail, and of the half values 0xH3C01, or 1 + 1/1024, fails.
  runCases({
      {"rpt-3", "mk4kv2", 1, {"bb.0:", "$r0_a = FADDrr $r1_a, $r1_b, 49152", End},
       nullptr},
      {"fadd-half", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDri $r1_a, float 5.000000e-01, 0", End}, nullptr},
      {"fadd-quarter", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDri $r1_a, float 2.500000e-01, 0", End},
       "FImmRangeError: 2.500000e-01 is not allowed in the ISA spec.", 1},
      {"fadd-negative-zero", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDri $r1_a, float -0.000000e+00, 0", End},
       "FImmRangeError: -0.000000e+00 is not allowed in the ISA spec.", 1},
      {"hfadd-log2e-down", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = HFADDri $hr1_a, half 0xH3DC4, 0", End}, nullptr},
      {"hfadd-log2e-up", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = HFADDri $hr1_a, half 0xH3DC5, 0", End}, nullptr},
      {"hfadd-other", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = HFADDri $hr1_a, half 0xH3C01, 0", End},
       "FImmRangeError: 1.000977e+00 is not allowed in the ISA spec.", 1},
      {"iadd-1023", "mk4kv2", 1, {"bb.0:", "$r0_a = IADDri $r1_a, 1023, 0", End},
       nullptr},
      {"iadd-1024", "mk4kv2", 1, {"bb.0:", "$r0_a = IADDri $r1_a, 1024, 0", End},
       "SImmRangeError: 1024 is out of range. The valu must must be > -1024 "
       "and < 1024.", 1},
      {"uadd-negative", "mk4kv2", 1, {"bb.0:", "$r0_a = UADDri $r1_a, -5, 0", End},
       nullptr},
      {"uadd-1024", "mk4kv2", 1, {"bb.0:", "$r0_a = UADDri $r1_a, 1024, 0", End},
       "UImmRangeError: 1024 is out of range. The value must must be >= 0 "
       "and < 1024.", 1},
      {"two-constants", "mk4kv2", 1, {"bb.0:", "$r0_a = FADDrr $cs0, $cs1, 0", End},
       "NumConstRegsError: # of constant registers must be < 2.", 1},
      {"constant-and-imm", "mk4kv2", 1, {"bb.0:", "$r0_a = FADDri $cs0, 1, 0", End},
       "NumConstRegsOrImmsError: # of const regs or immediates must be < 2.", 1},
      {"mixed-precision", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDrr $r1_a, $hr1_b, 0", End},
       "SrcRegPrecisionMismatchError: Source registers have different "
       "precisions.", 1},
      {"umull-half-constant", "mk4kv2", 1,
       {"bb.0:", "$r0_a = UMULLrr $hcs0, $r1_b, 0", End},
       "RegClassMismatchError: HC0.x: Half precision constant: wrong register "
       "class. Full precision temporary is expected.", 1},
      {"fmul-conversion", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FMULrr $hr1_a, $hr1_b, 0", End}, nullptr},
      {"fmax-full", "mk4kv2", 1, {"bb.0:", "$r0_a = FMAXrr $r1_a, $r1_b, 2049", End},
       nullptr},
      // Compares carry a condition operand beyond the sources.
      {"icmp-condition", "mk4kv2", 1,
       {"bb.0:", "$r1_b = ICMP32ri $r1_a, 0, 2, 0", End}, nullptr},
      {"fmin-conversion", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FMINrr $hr1_a, $hr1_b, 0", End},
       "DstModNotAllowedError: DMOD.CVT is not allowed.", 1},
      {"imin-sat-mk2", "mk2", 1, {"bb.0:", "$r0_a = IMINrr $r1_a, $r1_b, 2048", End},
       "DstModNotAllowedError: DMOD.SAT is not allowed.", 1},
      {"imin-sat-mk4", "mk4", 1, {"bb.0:", "$r0_a = IMINrr $r1_a, $r1_b, 2048", End},
       "DstModNotAllowedError: DMOD.SAT is not allowed.", 1},
      // Source modifiers in bits 4-5 (source 0) and 6-7 (source 1).
      {"fadd-absneg", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDrr $r1_a, $r1_b, 240", End}, nullptr},
      {"isub-neg", "mk4kv2", 1, {"bb.0:", "$r0_a = ISUBrr $r1_a, $r1_b, 16", End},
       "SrcModNotAllowedError: SMOD.NEG is not allowed.", 1},
      {"bary-overlap", "mk4kv2", 1, {"bb.0:", "$r1_b = BARYi 0, $r1_a, 16384", End},
       "DstAndSrcHaveSameRegError: Destination register and source 1 register "
       "use the same register.", 1},
      {"bary-no-repeat", "mk4kv2", 1, {"bb.0:", "$r1_b = BARYi 0, $r1_a, 0", End},
       nullptr},
      // The count error names the instruction being checked.
      {"operand-count", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FADDrr $r1_a, $r1_b, 0", "$r0_b = FADDrr $r1_a, $r1_b, 0, 7", End},
       "NumOperandsError: # of MI operadns is 5, but # of  MI operands must be "
       "== 4.", 2},
  });
}

TEST(ValidatorALU, ThreeSource) {
  // The rules here concern operands in combination. Relative addressing on sources 0 and 2 passes
  // with temporaries and fails when both are constants. Saturation (2048) passes on FMAD32rrr and
  // fails on FSELECTrrr, so the permitted modifiers depend on the opcode as well as on the operand
  // count.
  runCases({
      {"fmad-relative", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FMAD32ara $r1_a, $hw_a0, 1, $r2_a, $r3_a, $hw_a0, 2, 0", End},
       nullptr},
      {"fmad-relative-constants", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FMAD32ara $cs0, $hw_a0, 1, $r2_a, $cs8, $hw_a0, 2, 0", End},
       "SrcRegRelNotAllowedError: If src0 and src2 are constant regs, no "
       "relative addressing on both", 1},
      {"fmad-scalar-pair-mk4", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FMAD32rrr $sr0_a, $ur0_a, $r1_a, 0", End}, nullptr},
      {"fmad-mixed-precision", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FMAD32rrr $r1_a, $hr1_a, $r1_a, 0", End},
       "RegClassMismatchError: HR1.X: Half precision temporary: wrong register "
       "class. {s,u}GPR or Full precision temporary is expected.", 1},
      {"umad16-half-destination", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = UMAD16rrr $r1_a, $r1_b, $r1_c, 0", End},
       "DstAndSrcRegPrecisionMismatchError: Source registers have different "
       "precisions.", 1},
      {"fmad-sat", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FMAD32rrr $r1_a, $r2_a, $r3_a, 2048", End}, nullptr},
      {"select-sat", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FSELECTrrr $r1_a, $r2_a, $r3_a, 2048", End},
       "DstModNotAllowedError: DMOD.SAT is not allowed.", 1},
  });
}

// Moves, conversions and memory instructions.
TEST(ValidatorMemory, MovesAndConversions) {
  // An immediate must have the precision of its move: FMOVri takes float, HFMOVri takes half, and
  // the reverse fails in both directions. Integer 0 is accepted by FMOVri, integer 1 is not. In
  // the conversions 260 is 1 * 256 + 4, source type 1 to destination type 4, and 256 is source
  // type 1 to destination type 0, which needs a half register.
  runCases({
      {"imov-min", "mk4kv2", 1, {"bb.0:", "$r0_a = IMOVri -2147483648, 0", End},
       nullptr},
      {"himov-65535", "mk4kv2", 1, {"bb.0:", "$hr0_a = HIMOVri 65535, 0", End},
       nullptr},
      {"himov-65536", "mk4kv2", 1, {"bb.0:", "$hr0_a = HIMOVri 65536, 0", End},
       "UImmRangeError: 65536 is out of range. The value must must be >= 0 "
       "and < 65535.", 1},
      {"fmov-three", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FMOVri float 3.000000e+00, 0", End}, nullptr},
      {"hfmov-one-and-half", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = HFMOVri half 0xH3E00, 0", End}, nullptr},
      {"hfmov-infinity", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = HFMOVri half 0xH7C00, 0", End}, nullptr},
      {"hfmov-single", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = HFMOVri float 1.000000e+00, 0", End},
       "FImmNotAllowedError: float 32 immediate operand is not allowed.", 1},
      {"fmov-half", "mk4kv2", 1, {"bb.0:", "$r0_a = FMOVri half 0xH3C00, 0", End},
       "FImmNotAllowedError: float 16 immediate operand is not allowed.", 1},
      {"fmov-int-0", "mk4kv2", 1, {"bb.0:", "$r0_a = FMOVri 0, 0", End}, nullptr},
      {"fmov-int-1", "mk4kv2", 1, {"bb.0:", "$r0_a = FMOVri 1, 0", End},
       "ImmUndefinedTypeError: Undefined imm type found.", 1},
      // Type immediates: destination in bits 0-7, source in bits 8-15.
      {"cvt-f32-s16-sat", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = CVTr $r1_a, 260, 2048", End}, nullptr},
      {"cvt-f32-f16-sat", "mk4kv2", 1,
       {"bb.0:", "$hr0_a = CVTr $r1_a, 256, 2048", End},
       "DstModNotAllowedError: DMOD.SAT is not allowed.", 1},
      {"cvt-f16-in-full", "mk4kv2", 1, {"bb.0:", "$r0_a = CVTr $r1_a, 256, 0", End},
       "OperandTypeError: The correct operand type is Half Register. The used "
       "operand is a register.", 1},
      {"cvt-f32-in-half", "mk4kv2", 1, {"bb.0:", "$hr0_a = CVTr $r1_a, 1, 0", End},
       "OperandTypeError: The correct operand type is Full Register. The used "
       "operand is a register.", 1},
      {"cvt-half-source-sgpr", "mk4kv2", 1,
       {"bb.0:", "$r0_a = CVTr $sr0_a, 1, 0", End}, nullptr},
      // R63 takes an sGPR without a destination rule.
      {"r63-from-sgpr", "mk4kv2", 1, {"bb.0:", "$hw_r63 = IMOVrr $sr0_a, 0", End},
       nullptr},
      {"r63-from-gpr", "mk4kv2", 1, {"bb.0:", "$hw_r63 = IMOVrr $r1_a, 0", End},
       "RegClassMismatchError: {{.*}}: ??: wrong register class. {s,u}GPR or "
       "Full precision temporary is expected.", 1},
      {"gather", "mk4kv2", 1,
       {"bb.0:", "$r0_a, $r0_b, $r0_c, $r0_d = FGATrr $r1_a, $r1_b, $r1_c, $r1_d, 0", End},
       nullptr},
  });
}

TEST(ValidatorMemory, LoadsStoresAndAtomics) {
  // Offsets and sizes are tested at their edges: a load takes offset 4095 and not 4096, FSTI32i
  // takes 0 to 255, a vector has at most 4 elements, and a prefetch takes 128 but neither 0 nor
  // 129. A load has five operands (destination, base, offset, count, flags), so the trailing 7
  // makes six and the second instruction is reported.
  runCases({
      {"load-4095", "mk4kv2", 1, {"bb.0:", "$r0_a = FLOADl $r1_a, 4095, 1, 0", End},
       nullptr},
      {"load-4096", "mk4kv2", 1, {"bb.0:", "$r0_a = FLOADl $r1_a, 4096, 1, 0", End},
       "AddrModeImmRangeError: M[R1.X + 4096]: 4096: Out of range. It must be "
       ">= -4096 < 4096.", 1},
      {"load-absolute", "mk4kv2", 1, {"bb.0:", "$r0_a = FLOADl $noreg, 0, 1, 0", End},
       "AddrModeNotAllowedError: M[ + 0]:  Unsupported addressing mode", 1},
      {"vector-load-4", "mk4kv2", 1,
       {"bb.0:", "$r0_a, $r0_b, $r0_c, $r0_d = VLOADl $r1_a, 0, 4, 0", End}, nullptr},
      {"vector-load-5", "mk4kv2", 1, {"bb.0:", "$r0_a = FLOADl $r1_a, 0, 5, 0", End},
       "LDSTClassVectorSizeError: 5: wrong vector size in LDST class. It must "
       "be < 4.", 1},
      {"prefetch-128", "mk4kv2", 1, {"bb.0:", "PREFETCH $r1_a, 0, 128, 0", End},
       nullptr},
      {"prefetch-129", "mk4kv2", 1, {"bb.0:", "PREFETCH $r1_a, 0, 129, 0", End},
       "LDSTClassVectorSizeError: 129: prefetch datasize must be between 0, 128",
       1},
      {"prefetch-0", "mk4kv2", 1, {"bb.0:", "PREFETCH $r1_a, 0, 0, 0", End},
       "LDSTClassVectorSizeError: 0: prefetch datasize must be between 0, 128", 1},
      {"store-size-0", "mk4kv2", 1,
       {"bb.0:", "FSTOREl $r1_a, 0, $r2_a, $r2_b, $r2_c, $r2_d, 0, 0", End},
       "LDSTClassVectorSizeError: 0: wrong vector size in LDST class. It must "
       "be < 4.", 1},
      {"sti-255", "mk4kv2", 1,
       {"bb.0:", "FSTI32i $hr1_a, 255, $r2_a, $r2_b, $r2_c, $r2_d, 0, 0", End},
       nullptr},
      {"sti-256", "mk4kv2", 1,
       {"bb.0:", "FSTI32i $hr1_a, 256, $r2_a, $r2_b, $r2_c, $r2_d, 0, 0", End},
       "AddrModeImmRangeError: M[HR1.X + 256]: 256: Out of range. It must be "
       ">= 0 < 256.", 1},
      {"sti-negative", "mk4kv2", 1,
       {"bb.0:", "FSTI32i $hr1_a, -1, $r2_a, $r2_b, $r2_c, $r2_d, 0, 0", End},
       "AddrModeImmRangeError: M[HR1.X + -1]: -1: Out of range. It must be "
       ">= 0 < 256.", 1},
      {"atomic-offset", "mk4kv2", 1,
       {"bb.0:", "$r0_a = AADDls32 $r1_a, $hw_null0, 4, $r2_a, 1, 0", End},
       "AddrModeOffsetNotAllowedError: M[R1.X + 4]: offset is not allowed.", 1},
      {"atomic", "mk4kv2", 1, {"bb.0:", "$r0_a = AADDls32 $r1_a, $hw_null0, 0, $r2_a, 1, 0", End},
       nullptr},
      // Taken before the count test: the report names the failing load.
      {"operand-count", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FLOADl $r1_a, 0, 1, 0", "$r0_b = FLOADl $r1_a, 0, 1, 0, 7",
        End},
       "NumOperandsError: # of MI operadns is 6, but # of  MI operands must be "
       "== 5.", 2},
  });
}

// Rows left out of the tables stay out: the opcode's old number is named.
TEST(ValidatorMemory, MissingRows) {
  // Kept in a named string because the row below stores a pointer into it, which has to stay valid
  // until runCases returns.
  std::string Line = "MIOpcodeUndefinedError: MI opcode " +
                     std::to_string(vgpu_iv::getOldOpcodeNumber(VGPU::FLOADTHRg64)) +
                     " in LDST class is undefined.";
  // Line is built with the same function the number comes from, so a wrong number could agree with
  // itself. Pinning 432 and 15 here tests the mapping independently of the message.
  EXPECT_EQ(vgpu_iv::getOldOpcodeNumber(VGPU::FLOADTHRg64), 432u);
  EXPECT_EQ(vgpu_iv::getOldOpcodeNumber(VGPU::AADDBAs32i), 15u);
  runCases({
      {"floadthrg64", "mk4kv2", 1,
       {"bb.0:", "$r0_a = FLOADTHRg64 $r1_a, $r1_b, 0, 1, 0", End}, Line.c_str(), 1},
  });
}

// The transcribed tables: their sizes and opcodes against the list of names.
TEST(ValidatorMemory, TablesMatchTheOpcodeList) {
  // These counts come from the validator's side, while the lists below come from the .def file
  // expanded in this test. Adding or removing a row means changing the count here and the name
  // list together.
  EXPECT_EQ(vgpu_iv::getNumMVnCVTSpecs(), 33u);
  EXPECT_EQ(vgpu_iv::getNumLDSTSpecs(), 243u);
  EXPECT_EQ(vgpu_iv::getNumTextureSpecs(), 120u);
  std::ifstream In(std::string(VGLC_SOURCE_DIR) +
                   "/tests/llvm/lib/Target/Pelix/validator-table-opcodes.txt");
  // Stops here when the list cannot be opened. Going on would compare the tables with an empty map
  // and bury the cause under a long difference.
  ASSERT_TRUE(In) << "no opcode list";
  std::map<std::string, std::vector<std::string>> Want;
  std::string Line;
  // In each line the first word names the checker and the remaining words are opcodes. Names are
  // appended, so a checker may continue over several lines, and their order is kept for the
  // comparison.
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    std::istringstream S(Line);
    std::string Checker, Name;
    S >> Checker;
    while (S >> Name)
      Want[Checker].push_back(Name);
  }
  std::map<std::string, std::vector<std::string>> Got;
// Each row of the .def file becomes a push_back of its opcode's spelling. #Opc turns the argument
// into text without expanding it, and the variadic part drops the other columns. The three macros
// must be defined before the #include and are undefined after it.
#define VGPU_MVNCVT_SPEC(Opc, ...) Got["MVnCVT"].push_back(#Opc);
#define VGPU_LDST_SPEC(Opc, ...) Got["LDST"].push_back(#Opc);
#define VGPU_TEXTURE_SPEC(Opc, ...) Got["Texture"].push_back(#Opc);
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_MVNCVT_SPEC
#undef VGPU_LDST_SPEC
#undef VGPU_TEXTURE_SPEC
  // Compares whole vectors by checker name, so a missing checker, a missing or doubled opcode, or
  // two opcodes in swapped order fails the test.
  EXPECT_EQ(Got, Want);
}

// Where the program end may stand, and the predicate instructions.
TEST(ValidatorFlow, ProgramEnd) {
  // END and RETn both count as a program end, which must stand in the last block; kind 4 is exempt
  // from having one and from having just one. The missing end is found after the walk, so an "In
  // inst#" line follows only where a checked instruction came before it: NOP alone gives none,
  // PREDT gives 1.
  runCases({
      {"end-in-middle-block", "mk4kv2", 1,
       {"bb.0:", "NOP 0, 0", "bb.1:", End, "bb.2:", "NOP 0, 0"},
       "InvalidProgramEndError: Basic block with END instruction is not the "
       "last basicblock", -1},
      {"no-end", "mk4kv2", 1, {"bb.0:", "NOP 0, 0"},
       "InvalidProgramEndError: No program end instruction", -1},
      {"no-end-kind-4", "mk4kv2", 4, {"bb.0:", "NOP 0, 0"}, nullptr},
      {"no-end-after-pred", "mk4kv2", 1, {"bb.0:", "PREDT $p0_a, 0", "NOP 0, 0"},
       "InvalidProgramEndError: No program end instruction", 1},
      {"ret-ends", "mk4kv2", 1, {"bb.0:", "RETn 0"}, nullptr},
      {"two-rets", "mk4kv2", 1, {"bb.0:", "RETn 0", "bb.1:", "RETn 0"},
       "InvalidProgramEndError: Basic block with END instruction is not the "
       "last basicblock", -1},
      {"two-rets-kind-4", "mk4kv2", 4, {"bb.0:", "RETn 0", "bb.1:", "RETn 0"},
       nullptr},
      {"predt-p0a", "mk4kv2", 1, {"bb.0:", "PREDT $p0_a, 0", End}, nullptr},
      {"predt-p0b", "mk4kv2", 1, {"bb.0:", "PREDT $p0_b, 0", End},
       "InternalError: Only P0 is allowed", 1},
      {"predt-gpr", "mk4kv2", 1, {"bb.0:", "PREDT $r0_a, 0", End},
       "RegClassMismatchError: R0.X: Full precision temporary: wrong register "
       "class. Predicate is expected.", 1},
  });
}

// The destination runs of the placeholders end in internal assertions.
TEST(ValidatorFlow, PlaceholderRuns) {
  // Shared by both placeholder rows. After four destinations (operands 0 to 3) come two registers
  // and a 0, which puts 15 at operand 7 and 31 at operand 8, the highest sampler and texture
  // accepted.
  const char *Tail = " = ITEX $r1_a, $r1_b, 0, 15, 31, 1, 0, 0, 0, 0, 15";
  // Placeholders may lead the run or stand inside it. In Inner, $r2_a and $r2_c keep the distance
  // they would have with $r2_b between them, so the destinations still form one run.
  std::string Leading = std::string("$hw_null0, $r2_a, $r2_b, $r2_c") + Tail;
  std::string Inner = std::string("$hw_null0, $r2_a, $hw_null1, $r2_c") + Tail;
  // Operand 7 holds the sampler (below 16), operand 8 the texture (below 32).
  const char *Sampler16 =
      "$r2_a, $r2_b, $r2_c, $r2_d = ITEX $r1_a, $r1_b, 0, 16, 31, 1, 0, 0, 0, 0, 15";
  const char *Texture32 =
      "$r2_a, $r2_b, $r2_c, $r2_d = ITEX $r1_a, $r1_b, 0, 15, 32, 1, 0, 0, 0, 0, 15";
  // These failures are assertions: the line starts with the tool's name, leaves the file open
  // through {{.*}}, and has no "In inst#" line, hence -1. A run counts components across
  // registers, so $r1_d and $r2_a (4 * 1 + 3 = 7 and 4 * 2 = 8) are neighbours, while $r2_a and
  // $r2_c leave a gap.
  runCases({
      {"itex-sampler-16", "mk4kv2", 1, {"bb.0:", Sampler16, End},
       "vgpu-llc: Assertion failed: sampler or texture of an initial texture load "
       "out of range, file {{.*}}", -1},
      {"itex-texture-32", "mk4kv2", 1, {"bb.0:", Texture32, End},
       "vgpu-llc: Assertion failed: sampler or texture of an initial texture load "
       "out of range, file {{.*}}", -1},
      {"itex-leading-placeholder", "mk4kv2", 1, {"bb.0:", Leading.c_str(), End},
       nullptr},
      {"itex-inner-placeholder", "mk4kv2", 1, {"bb.0:", Inner.c_str(), End},
       nullptr},
      {"ibary-gap", "mk4kv2", 1, {"bb.0:", "$r2_a, $r2_c = IBARY $r1_a, $r1_b, 0, 0, 0, 0, 16387", End},
       "vgpu-llc: Assertion failed: placeholder destinations are not one "
       "register run, file {{.*}}", -1},
      {"ibary-across-components", "mk4kv2", 1,
       {"bb.0:", "$r1_d, $r2_a = IBARY $r1_a, $r1_b, 0, 0, 0, 0, 16387", End}, nullptr},
      {"ibary-r16", "mk4kv2", 1, {"bb.0:", "$r16_a, $r16_b = IBARY $r1_a, $r1_b, 0, 0, 0, 0, 16387", End},
       "vgpu-llc: Assertion failed: placeholder destinations beyond R15, file "
       "{{.*}}", -1},
  });
}

// The texture unit: the Mk1 cube rule, the write mask and the sources.
TEST(ValidatorTexture, Samples) {
  // A line with four destinations and sixteen sources, shared by two opcodes. The %s is replaced
  // by the lambda below and never reaches a formatting function.
  const char *GP = "$r0_a, $r0_b, $r0_c, $r0_d = %s $r4_a, $r4_b, $r4_c, "
                   "$r4_d, $r5_a, $r5_b, $r5_c, $r5_d, $r6_a, $r6_b, $r6_c, "
                   "$r6_d, $r7_a, $r7_b, $r7_c, $r7_d, 0, 32, 0, 0, 0, 15";
  auto gp = [&](const char *Opc) {
    std::string S = GP;
    // Replaces the two characters of %s. The marker must be present: a failed find gives npos, and
    // replace then throws std::out_of_range.
    S.replace(S.find("%s"), 2, Opc);
    return S;
  };
  // The built lines are named locals because the rows hold pointers into them. A string that died
  // before runCases would leave a dangling pointer in Body.
  std::string FGP = gp("FSAMGPr"), IGP = gp("ISAMGPr");
  // Mask 0 writes no component and is rejected with 15 named as expected, yet mask 3 passes, so a
  // partial mask is allowed and an empty one is not.
  std::string Mask0 = sample("$r4_a", 0, 0), Mask3 = sample("$r4_a", 0, 3);
  std::string Const0 = sample("$cs0", 0, 15);
  std::string Src1Rule = sample("$r4_a", 4, 15);
  // The cube rule takes three rows: FSAMGPr fails on mk1, the same line passes on mk2, and ISAMGPr
  // passes on mk1, so the rule needs both that chip and that opcode. Source 0 must be a temporary,
  // which is why $cs0 is refused there.
  runCases({
      {"samgp-cube-mk1", "mk1", 1, {"bb.0:", FGP.c_str(), End},
       "InvalidTexAttrs: SAMGP cannot have LSA_IS_CUBE on Mk1", 1},
      {"samgp-cube-mk2", "mk2", 1, {"bb.0:", FGP.c_str(), End}, nullptr},
      {"isamgp-cube-mk1", "mk1", 1, {"bb.0:", IGP.c_str(), End}, nullptr},
      {"write-mask-0", "mk4kv2", 1, {"bb.0:", Mask0.c_str(), End},
       "InvalidTexDstMask: Expected 15 , Wrong mask: 0", 1},
      {"write-mask-3", "mk4kv2", 1, {"bb.0:", Mask3.c_str(), End}, nullptr},
      {"source-0-constant", "mk4kv2", 1, {"bb.0:", Const0.c_str(), End},
       "RegClassMismatchError: C0.x: Full precision constant: wrong register "
       "class. Temporary is expected.", 1},
      {"source-1-rule", "mk4kv2", 1, {"bb.0:", Src1Rule.c_str(), End}, nullptr},
      // A source of placeholders only is no operand.
      {"sample-placeholder-sources", "mk4kv2", 1,
       {"bb.0:", "$r0_a, $r0_b, $r0_c, $r0_d = FSAMr $r1_a, $r1_b, $hw_null0, "
                 "$hw_null0, $hw_null0, $hw_null0, $hw_null0, $hw_null0, "
                 "$hw_null0, $hr0_a, $hr0_b, 128, 0, 0, 4, 15", End},
       nullptr},
      {"getinfo-skipped", "mk4kv2", 1,
       {"bb.0:", "$r0_a, $r0_b, $r0_c, $r0_d = GETINFOi 0, 0, 0, 0, 0", End},
       nullptr},
  });
}
