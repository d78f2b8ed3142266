/* The exe's load configuration directory, which the linker finds by the
 * name _load_config_used and Windows' loader and PE checkers read:
 *  - Control Flow Guard: the guard's check and dispatch pointers, and lld's
 *    table of the functions that an indirect call may reach. The loader
 *    replaces each pointer's default, which only passes the call on, with
 *    its own check against the table; a Windows or a process without the
 *    guard keeps the default.
 *  - SecurityCookie: the stack protector's guard. The loader fills it from
 *    its own random source before the exe's first instruction when it still
 *    holds the value that the loader takes for unseeded.
 *  - DependentLoadFlags: the DLLs that the exe imports are looked for in
 *    System32 only (Windows 10 1607 and later).
 * Debian's MinGW-w64 10 runtime has neither the structure nor the guard's
 * defaults, and its headers declare only the structure's first fields, so
 * the layout is written out here in full, as Windows' current SDK has it. */

#include "load_config_layout.h"

#ifdef _WIN64
#define POINTER           ".quad "
#define POINTER_ALIGNMENT ".p2align 3\n"
#else
#define POINTER           ".long "
#define POINTER_ALIGNMENT ".p2align 2\n"
#endif

/* The guard's defaults and the pointers that instrumented code calls
 * through, in assembly: C that took the defaults' addresses would list them
 * in the guard's table, and the default dispatch, an indirect jump to
 * wherever rax points, would then be a valid target that passes any call
 * on. Each default must leave every register as the call through the guard
 * has it. The check takes the target in ecx, rcx or (ARM64) x15 and
 * returns; the dispatch (x64) is called in place of the target, which it
 * finds in rax. ARM64 code calls the check alone, so it has no dispatch.
 * The pointers are read-only, like the import table, so no overwrite can
 * turn the guard off: the loader changes the protection of their page to
 * write its own routines there, and back. */
/* clang-format off */
__asm__(".text\n"
        ".globl " ASM_NAME(DefaultGuardCheck) "\n"
        ASM_NAME(DefaultGuardCheck) ":\n"
        "  ret\n"
#ifdef __x86_64__
        ".globl DefaultGuardDispatch\n"
        "DefaultGuardDispatch:\n"
        "  jmp *%rax\n"
#endif
        ".section .00cfg,\"dr\"\n"
        POINTER_ALIGNMENT
        ".globl " ASM_NAME(__guard_check_icall_fptr) "\n"
        ASM_NAME(__guard_check_icall_fptr) ":\n"
        "  " POINTER ASM_NAME(DefaultGuardCheck) "\n"
#ifdef __x86_64__
        ".globl __guard_dispatch_icall_fptr\n"
        "__guard_dispatch_icall_fptr:\n"
        "  " POINTER "DefaultGuardDispatch\n"
#endif
        ".text\n");
/* clang-format on */

/* The directory itself is written in assembly: on x64 the guard flags, a
 * 32-bit field, are the value of a symbol that lld defines, which C cannot
 * truncate in an initializer. Offsets are those of the 64-bit layout (x64
 * and ARM64), then the 32-bit one; addresses and sizes are pointer-sized,
 * and the two heap fields swap places between the layouts. The size is that
 * of Windows' current SDK, which the loader and the checkers compare with
 * it. */
#ifdef _WIN64
#define HEAP_FIELDS POINTER "0\n .long 0\n" /* ProcessAffinityMask, ProcessHeapFlags */
#else
#define HEAP_FIELDS ".long 0\n" POINTER "0\n" /* ProcessHeapFlags, ProcessAffinityMask */
#endif
#define ADDRESS(name) POINTER ASM_NAME(name) "\n"
#define VALUE(name)   ".long " ASM_NAME(name) "\n"

/* A probe of the runtime's own seeding is built with LOADER_SEEDS_GUARD=0:
 * with no cookie named, no loader touches its guard. */
#ifndef LOADER_SEEDS_GUARD
#define LOADER_SEEDS_GUARD 1
#endif
#if LOADER_SEEDS_GUARD
#define SECURITY_COOKIE ADDRESS(__stack_chk_guard)
#else
#define SECURITY_COOKIE POINTER "0\n"
#endif

/* clang-format off */
__asm__(".section .rdata,\"dr\"\n"
        ".globl " ASM_NAME(_load_config_used) "\n"
        ".p2align 3\n"
        ASM_NAME(_load_config_used) ":\n"
        "  .long " ASM_EXPAND(LOAD_CONFIG_SIZE) "\n" /* 0x00 Size */
        "  .long 0\n"                         /* 0x04 TimeDateStamp */
        "  .short 0, 0\n"                     /* 0x08 MajorVersion, MinorVersion */
        "  .long 0, 0, 0\n"                   /* 0x0C GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout */
        "  " POINTER "0, 0, 0, 0, 0\n"        /* 0x18 DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold, LockPrefixTable,
                                                 MaximumAllocationSize, VirtualMemoryThreshold */
        "  " HEAP_FIELDS                      /* 0x40 0x2C */
        "  .short 0\n"                        /* 0x4C 0x34 CSDVersion */
        "  .short 0x800\n"                    /* 0x4E 0x36 DependentLoadFlags: LOAD_LIBRARY_SEARCH_SYSTEM32 */
        "  " POINTER "0\n"                    /* 0x50 0x38 EditList */
        "  " SECURITY_COOKIE                   /* 0x58 0x3C SecurityCookie */
        "  " POINTER "0, 0\n"                 /* 0x60 0x40 SEHandlerTable, SEHandlerCount */
        "  " ADDRESS(__guard_check_icall_fptr) /* 0x70 0x48 GuardCFCheckFunctionPointer */
#ifdef __x86_64__
        "  " ADDRESS(__guard_dispatch_icall_fptr) /* 0x78 GuardCFDispatchFunctionPointer */
#else
        "  " POINTER "0\n"                    /* 0x78 (ARM64) 0x4C */
#endif
        /* At LOAD_CONFIG_GUARD_FUNCTION_TABLE and the two after it. */
        "  " ADDRESS(__guard_fids_table)      /* 0x80 0x50 GuardCFFunctionTable */
        "  " ADDRESS(__guard_fids_count)      /* 0x88 0x54 GuardCFFunctionCount */
        "  " VALUE(__guard_flags)             /* 0x90 0x58 GuardFlags */
        "  .short 0, 0\n  .long 0, 0\n"       /* 0x94 0x5C CodeIntegrity */
        "  " ADDRESS(__guard_iat_table)       /* 0xA0 0x68 GuardAddressTakenIatEntryTable */
        "  " ADDRESS(__guard_iat_count)       /* 0xA8 0x6C GuardAddressTakenIatEntryCount */
        "  " ADDRESS(__guard_longjmp_table)   /* 0xB0 0x70 GuardLongJumpTargetTable */
        "  " ADDRESS(__guard_longjmp_count)   /* 0xB8 0x74 GuardLongJumpTargetCount */
        "  " POINTER "0, 0, 0, 0\n"           /* 0xC0 0x78 DynamicValueRelocTable, CHPEMetadataPointer,
                                                 GuardRFFailureRoutine, GuardRFFailureRoutineFunctionPointer */
        "  .long 0\n  .short 0, 0\n"          /* 0xE0 0x88 DynamicValueRelocTableOffset, DynamicValueRelocTableSection,
                                                 Reserved2 */
        "  " POINTER "0\n"                    /* 0xE8 0x90 GuardRFVerifyStackPointerFunctionPointer */
        "  .long 0, 0\n"                      /* 0xF0 0x94 HotPatchTableOffset, Reserved3 */
        "  " POINTER "0, 0\n"                 /* 0xF8 0x9C EnclaveConfigurationPointer, VolatileMetadataPointer */
        "  " ADDRESS(__guard_eh_cont_table)   /* 0x108 0xA4 GuardEHContinuationTable */
        "  " ADDRESS(__guard_eh_cont_count)   /* 0x110 0xA8 GuardEHContinuationCount */
        "  " POINTER "0, 0, 0, 0, 0, 0\n"     /* 0x118 0xAC GuardXFGCheckFunctionPointer, GuardXFGDispatchFunctionPointer,
                                                 GuardXFGTableDispatchFunctionPointer, CastGuardOsDeterminedFailureMode,
                                                 GuardMemcpyFunctionPointer, UmaFunctionPointers */
        "  .text\n");
/* clang-format on */
