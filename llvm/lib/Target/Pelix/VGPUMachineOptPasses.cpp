//===- VGPUMachineOptPasses.cpp - Registration of machine-IR passes -------===//
//
// The rewriter, the simple dead-code elimination and the machine-IR
// converter, by class name in the factory table and in LLVM's registry.
//
//===----------------------------------------------------------------------===//

#include "VGPUMachineIRConverter.h"
#include "VGPURegRewriter.h"
#include "VGPUSimpleDCE.h"

#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

namespace llvm {
void registerVGPUMachineOptPasses();
void registerVGPUVectorPasses();
void registerVGPUMayVecConversion();
void registerVGPUCombiner();
void registerVGPUEarlyPreamble();
void registerVGPUUGPRPromote();

} // namespace llvm

template <typename PassT>
static void registerByName(const char *ClassName, const char *Name) {
  PassRegistry::getPassRegistry()->registerPass(
      *new PassInfo(Name, ClassName, &PassT::ID,
                    PassInfo::NormalCtor_t(callDefaultCtor<PassT>), false,
                    false));
}

void llvm::registerVGPUMachineOptPasses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    registerVGPURegRewriter();
    registerByName<VGPUSimpleDCE>("VGPUSimpleDCE", VGPUSimpleDCE::PassName);
    registerVGPUPassFactory("VGPUSimpleDCE", [](const VGPUPassArgs &) {
      return createVGPUSimpleDCEPass();
    });
    // The converter takes the driver's consumer word; none can be run.
    registerVGPUPassFactory("VGPUMachineIRConverter", [](const VGPUPassArgs &A) {
      return createVGPUMachineIRConverterPass(
          A.TM, static_cast<MachineIRConsumer *>(const_cast<void *>(A.ConverterArg)));
    });
    registerVGPUVectorPasses();
    registerVGPUMayVecConversion();
    registerVGPUCombiner();
    registerVGPUEarlyPreamble();
    registerVGPUUGPRPromote();

  });
}
