//===- VGPUFastISelTables.cpp - Tables of the fast selector ---------------===//
//
// Memory opcodes by element family and address form; the compute system
// values with the shader and generation classes they apply to.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISelTables.h"

#include "VGPUInstrInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/ADT/SmallVector.h"

using namespace llvm;

unsigned VGPU::getSyncScopeCode(const LLVMContext &Ctx, SyncScope::ID ID) {
  SmallVector<StringRef, 8> Names;
  Ctx.getSyncScopeNames(Names);
  if (ID >= Names.size())
    return 0;
  for (const SyncScopeRow &R : SyncScopeRows)
    if (Names[ID] == R.Name)
      return R.Code;
  return 0;
}

const char *const VGPU::MemFormSuffixes[VGPU::NumMemForms] = {
    "p", "c", "l", "lw", "gen", "gen64", "THRg", "THRg64", "Xg", "g", "g64"};

const VGPU::MemFamilyRow VGPU::MemFamilies[VGPU::NumMemFamilies] = {
    {"BLOADS8",
     "HISTORE8",
     {VGPU::BLOADS8p, 0, VGPU::BLOADS8l, VGPU::BLOADS8lw, VGPU::BLOADS8gen,
      VGPU::BLOADS8gen64, VGPU::BLOADS8THRg, VGPU::BLOADS8THRg64,
      VGPU::BLOADS8Xg, VGPU::BLOADS8g, VGPU::BLOADS8g64},
     {VGPU::HISTORE8p, VGPU::HISTORE8c, VGPU::HISTORE8l, VGPU::HISTORE8lw,
      VGPU::HISTORE8gen, VGPU::HISTORE8gen64, VGPU::HISTORE8THRg,
      VGPU::HISTORE8THRg64, VGPU::HISTORE8Xg, VGPU::HISTORE8g,
      VGPU::HISTORE8g64}},
    {"HILOAD",
     "HISTORE",
     {VGPU::HILOADp, 0, VGPU::HILOADl, VGPU::HILOADlw, VGPU::HILOADgen,
      VGPU::HILOADgen64, VGPU::HILOADTHRg, VGPU::HILOADTHRg64, VGPU::HILOADXg,
      VGPU::HILOADg, VGPU::HILOADg64},
     {VGPU::HISTOREp, VGPU::HISTOREc, VGPU::HISTOREl, VGPU::HISTORElw,
      VGPU::HISTOREgen, VGPU::HISTOREgen64, VGPU::HISTORETHRg,
      VGPU::HISTORETHRg64, VGPU::HISTOREXg, VGPU::HISTOREg, VGPU::HISTOREg64}},
    {"ILOAD",
     "ISTORE",
     {VGPU::ILOADp, 0, VGPU::ILOADl, VGPU::ILOADlw, VGPU::ILOADgen,
      VGPU::ILOADgen64, VGPU::ILOADTHRg, VGPU::ILOADTHRg64, VGPU::ILOADXg,
      VGPU::ILOADg, VGPU::ILOADg64},
     {VGPU::ISTOREp, VGPU::ISTOREc, VGPU::ISTOREl, VGPU::ISTORElw,
      VGPU::ISTOREgen, VGPU::ISTOREgen64, VGPU::ISTORETHRg, VGPU::ISTORETHRg64,
      VGPU::ISTOREXg, VGPU::ISTOREg, VGPU::ISTOREg64}},
    {"HFLOAD",
     "HFSTORE",
     {VGPU::HFLOADp, 0, VGPU::HFLOADl, VGPU::HFLOADlw, VGPU::HFLOADgen,
      VGPU::HFLOADgen64, VGPU::HFLOADTHRg, VGPU::HFLOADTHRg64, VGPU::HFLOADXg,
      VGPU::HFLOADg, VGPU::HFLOADg64},
     {VGPU::HFSTOREp, VGPU::HFSTOREc, VGPU::HFSTOREl, VGPU::HFSTORElw,
      VGPU::HFSTOREgen, VGPU::HFSTOREgen64, VGPU::HFSTORETHRg,
      VGPU::HFSTORETHRg64, VGPU::HFSTOREXg, VGPU::HFSTOREg, VGPU::HFSTOREg64}},
    {"FLOAD",
     "FSTORE",
     {VGPU::FLOADp, 0, VGPU::FLOADl, VGPU::FLOADlw, VGPU::FLOADgen,
      VGPU::FLOADgen64, VGPU::FLOADTHRg, VGPU::FLOADTHRg64, VGPU::FLOADXg,
      VGPU::FLOADg, VGPU::FLOADg64},
     {VGPU::FSTOREp, VGPU::FSTOREc, VGPU::FSTOREl, VGPU::FSTORElw,
      VGPU::FSTOREgen, VGPU::FSTOREgen64, VGPU::FSTORETHRg, VGPU::FSTORETHRg64,
      VGPU::FSTOREXg, VGPU::FSTOREg, VGPU::FSTOREg64}},
};

// Name, symbol kind, count, shader classes, generations, extra condition,
// register index. Kind 7 lives in constant registers, 8 and 22 in general
// registers, 28 in uniform registers.
const VGPU::SystemValueRow VGPU::SystemValueRows[VGPU::NumSystemValueRows] = {
    /*  0 */ {"_CL_SP", 8, 1, SysK7 | SysK14 | SysK11, SysAllGens, 0, 3},
    /*  1 */
    {"_CL_local_id", 8, 3, SysK7 | SysK14 | SysK11 | SysK15, SysAllGens, 0, 0},
    /*  2 */ {"_CL_local_linear_id", 8, 1, SysK7, SysAllGens, 0, 4},
    /*  3 */
    {"_CL_combined_global_size", 7, 3, SysK7 | SysK14, SysAllGens, 0, 0},
    /*  4 */
    {"_CL_divided_global_size", 7, 3, SysK7 | SysK14, SysAllGens, 0, 3},
    /*  5 */
    {"_CL_combined_global_offset", 7, 3, SysK7 | SysK14, SysAllGens, 0, 8},
    /*  6 */
    {"_CL_divided_global_offset", 7, 3, SysK7 | SysK14, SysAllGens, 0, 11},
    /*  7 */
    {"_CL_divided_global_offset", 28, 3, SysK11 | SysK15, SysMk3Up, 0, 12},
    /*  8 */ {"_CL_local_size", 7, 4, SysK7 | SysK14, SysBelowMk3, 0, 15},
    /*  9 */
    {"_CL_local_size", 28, 3, SysK7 | SysK14 | SysK11 | SysK15, SysMk3Up, 0, 0},
    /* 10 */ {"_CL_work_dim", 7, 1, SysK7 | SysK14, SysMk3Up, 0, 18},
    /* 11 */
    {"_CL_combined_num_groups", 7, 3, SysK7 | SysK14, SysAllGens, 0, 20},
    /* 12 */
    {"_CL_divided_num_groups", 7, 3, SysK7 | SysK14, SysAllGens, 0, 24},
    /* 13 */ {"_CL_group_id_offset", 7, 3, SysK7 | SysK14, SysAllGens, 0, 28},
    /* 14 */ {"_CL_divided_group_id", 7, 3, SysK7 | SysK14, SysBelowMk3, 0, 31},
    /* 15 */ {"_CL_divided_group_id", 28, 3, SysK7 | SysK14, SysMk3Up, 0, 15},
    /* 16 */ {"_CL_local_offset", 7, 3, SysK7 | SysK14, SysBelowMk3, 0, 34},
    /* 17 */ {"_CL_local_offset", 28, 3, SysK7 | SysK14, SysMk3Up, 0, 12},
    /* 18 */ {"_CL_group_id", 7, 3, SysK11 | SysK15, SysBelowMk3, 0, 20},
    /* 19 */ {"_CL_group_id", 28, 3, SysK11 | SysK15, SysMk3Up, 0, 15},
    /* 20 */ {"$DX_empty_vec4", 7, 4, SysK11 | SysK15, SysBelowMk3, 0, 28},
    /* 21 */ {"$DX_empty_vec4", 28, 4, SysK11 | SysK15, SysMk3Up, 0, 18},
    /* 22 */ {"_CL_printf_buffer_reg", 7, 0, SysK7, SysAllGens, SysPrintf, 40},
    /* 23 */
    {"__vorx_rs_local_rand_seed", 22, 1, SysK14, SysAllGens, SysRandSeed, 24},
    /* 24 */ {"_CL_gpu_ex_lock_ptr", 7, 2, SysK7, SysMk3Up, 0, 44},
    /* 25 */ {"_CL_gpu_atomic_lock_ptr", 7, 2, SysK7, SysMk3Up, 0, 46},
    /* 26 */ {"_CL_private_mem_base", 7, 2, SysK7 | SysK14, SysMk3Up, 0, 48},
    /* 27 */ {"_CL_private_mem_end", 7, 2, SysK7 | SysK14, SysMk3Up, 0, 50},
    /* 28 */ {"_CL_local_mem_base", 7, 2, SysK7 | SysK14, SysMk3Up, 0, 52},
    /* 29 */ {"_CL_local_mem_end", 7, 2, SysK7 | SysK14, SysMk3Up, 0, 54},
    /* 30 */ {"_CL_num_groups", 7, 3, SysK15, SysAllGens, 0, 24},
    /* 31 */
    {"_CL_globalatomic_log2OfWaveSize", 7, 1, SysK7 | SysK14, SysAllGens, 0,
     56},
    /* 32 */
    {"_CL_globalatomic_WaveSizeMinusOne", 7, 1, SysK7 | SysK14, SysAllGens, 0,
     60},
    /* 33 */ {"_CL_yield_context_baseaddr", 7, 1, SysK7, SysMk3Up, 0, 61},
    /* 34 */ {"_CL_device_queue_reg", 7, 2, SysK7, SysMk3Up, 0, 64},
    /* 35 */ {"_CL_event_queue_reg", 7, 2, SysK7, SysMk3Up, 0, 66},
    /* 36 */ {"_CL_profiling_buffer_reg", 7, 2, SysK7, SysMk3Up, 0, 68},
    /* 37 */ {"_CL_enqueued_local_size", 7, 3, SysK7, SysMk3Up, 0, 72},
    /* 38 */ {"_CL_scratch_LM_reg", 7, 2, SysK7, SysMk3Up, 0, 76},
};
