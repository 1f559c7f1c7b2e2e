//===- ConformanceCases.cpp - The shared conformance shader cases --------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "ConformanceCases.h"

#include "llvm/Support/JSON.h"

#include <fstream>
#include <sys/stat.h>

using namespace vglc_test;

std::string vglc_test::conformanceDir() {
  std::string Dir = std::string(VGLC_SHARED_DIR) + "/conformance";
  struct stat St;
  return ::stat((Dir + "/gles2.jsonl").c_str(), &St) == 0 ? Dir : "";
}

std::vector<ConformanceCase>
vglc_test::loadConformanceCases(const std::string &Path) {
  std::vector<ConformanceCase> Cases;
  std::ifstream In(Path);
  std::string Line;
  while (std::getline(In, Line)) {
    auto Parsed = llvm::json::parse(Line);
    if (!Parsed) {
      llvm::consumeError(Parsed.takeError());
      continue;
    }
    const llvm::json::Object *Obj = Parsed->getAsObject();
    if (!Obj)
      continue;
    ConformanceCase C;
    C.id = Obj->getString("id").value_or("").str();
    C.glslVersion = Obj->getString("glsl_version").value_or("100").str();
    C.expect = Obj->getString("expect").value_or("").str();
    if (const llvm::json::Array *Programs = Obj->getArray("programs")) {
      for (const llvm::json::Value &Program : *Programs) {
        ConformanceProgram P;
        const llvm::json::Object *PO = Program.getAsObject();
        const llvm::json::Object *Stages = PO ? PO->getObject("stages") : nullptr;
        if (Stages)
          for (const auto &Stage : *Stages)
            if (const llvm::json::Array *Texts = Stage.second.getAsArray())
              for (const llvm::json::Value &T : *Texts)
                if (auto S = T.getAsString())
                  P.stages[Stage.first.str()].push_back(S->str());
        C.programs.push_back(std::move(P));
      }
    }
    Cases.push_back(std::move(C));
  }
  return Cases;
}
