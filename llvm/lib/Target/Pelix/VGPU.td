//===- VGPU.td - The GPU target description -------------------*- tablegen -*-===//
//
// Registers and classes, subtarget features and processors, and the
// instruction records generated from the opcode table.
//
//===----------------------------------------------------------------------===//

include "llvm/Target/Target.td"

// Features, named so that their alphabetical order gives their bits.
def FeatureClzWorkAround : SubtargetFeature<"ClzWorkAround", "HasClzWorkAround", "true",
                                            "Needs Clz Work-Around">;
def FeatureGenericAS : SubtargetFeature<"GenericAS", "HasGenericAS", "true",
                                        "Supports Generic Address Space">;
def FeatureInt16Div : SubtargetFeature<"Int16Div", "HasInt16Div", "true",
                                       "Supports 16-bit int div">;
def FeatureRNDRTEMode : SubtargetFeature<"RNDRTEMode", "HasRNDRTEMode", "true",
                                         "Supports RND RTE Mode">;
def FeatureSGPRSupport : SubtargetFeature<"SGPRSupport", "HasSGPRSupport", "true",
                                          "Support sGPRs">;
def FeatureSVM : SubtargetFeature<"SVM", "HasSVM", "true",
                                  "Supports Shared Virtual Memory">;
def FeatureSinglePoolRegFile : SubtargetFeature<"SinglePoolRegFile", "HasSinglePoolRegFile", "true",
                                                "Support single pool register file">;
def FeatureSupportInitialTexture : SubtargetFeature<"SupportInitialTexture", "HasInitialTexture", "true",
                                                    "Supports initial textures">;
def FeatureSupportsDX11 : SubtargetFeature<"SupportsDX11", "HasDX11", "true",
                                           "Supports DX11 specific features">;
def FeatureSupportsShare4Mode : SubtargetFeature<"SupportsShare4Mode", "HasShare4Mode", "true",
                                                 "Supports Share 4 mode for register uses">;
def FeatureTexSrc1InGPR : SubtargetFeature<"TexSrc1InGPR", "HasTexSrc1InGPR", "true",
                                           "Needs src1 of tex instr in GPR">;
def FeatureWorkDimReg : SubtargetFeature<"WorkDimReg", "HasWorkDimReg", "true",
                                         "Has dedicated CL work dim reg">;

defvar Mk2Features = [FeatureClzWorkAround, FeatureInt16Div, FeatureRNDRTEMode,
                      FeatureSupportsDX11, FeatureSupportsShare4Mode];
defvar Mk3Features = [FeatureClzWorkAround, FeatureGenericAS, FeatureInt16Div,
                      FeatureRNDRTEMode, FeatureSGPRSupport, FeatureSVM,
                      FeatureSinglePoolRegFile, FeatureSupportInitialTexture,
                      FeatureSupportsDX11, FeatureSupportsShare4Mode, FeatureWorkDimReg];

class VGPUProc<string name, list<SubtargetFeature> features>
    : Processor<name, NoItineraries, features>;

def : VGPUProc<"mk2", Mk2Features>;
foreach p = ["mk3", "mk4", "mk5", "mk6", "mk7"] in {
  def : VGPUProc<p, Mk3Features>;
  def : VGPUProc<p # "_64", Mk3Features>;
}
def : VGPUProc<"pelix", [FeatureTexSrc1InGPR]>;

include "VGPURegisterInfo.td"
include "VGPUInstrFormats.td"
include "VGPUGenInstrDefs.td"
include "VGPUInstrDAG.td"
include "VGPUCallingConv.td"

def VGPUInstrInfo : InstrInfo;

// Mnemonic suffixes are tokens of their own: "add.f" is "add" and ".f".
def VGPUAsmParserVariant : AsmParserVariant {
  let BreakCharacters = ".";
}
def VGPUAsmParser : AsmParser {
  let ShouldEmitMatchRegisterName = 0;
}

def VGPU : Target {
  let InstructionSet = VGPUInstrInfo;
  let AssemblyParsers = [VGPUAsmParser];
  let AssemblyParserVariants = [VGPUAsmParserVariant];
}
