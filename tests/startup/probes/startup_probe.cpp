/* A probe built as varnel.exe is, with the same options and start-up
 * runtime, for what that runtime and the exe's guards must do before and
 * after the program's own code:
 *
 *   startup_probe FAULT MARKER EVENT   causes FAULT: stack-cookie (a 16-byte
 *                                      stack array filled through its guard),
 *                                      fortified-copy (copied into it with a
 *                                      fortified memcpy), call-into-middle
 *                                      (an indirect call into the slot after
 *                                      a listed function's), or
 *                                      call-into-aligned-slot (into a listed
 *                                      function's slot, past its start),
 *                                      each call with the probe's own guard
 *                                      check installed
 *   startup_probe call-listed          calls a function of the guard's table
 *                                      through a pointer, with the probe's
 *                                      check installed
 *   startup_probe call-into-unaligned-slot
 *                                      calls the start of the 16-byte slot
 *                                      of a function that the table lists one
 *                                      byte into it, which Windows' rule
 *                                      makes valid, with the check installed
 *   startup_probe guard FILE           writes its stack guard to FILE, in hex
 *   startup_probe exit                 ends at once
 *
 * With the variable STARTUP_PROBE_WINMAIN_VARIABLE (probe_exit_codes.h)
 * set to a file's path, whatever its command line, it writes there, a line
 * each, the show flag that WinMain receives, in decimal, the instance that
 * it receives and the image's own base, in hex, and then the command line
 * that it receives, and ends.
 *
 * Before a fault it installs a vectored handler and an unhandled-exception
 * filter, and sets the named EVENT; whichever handler runs writes its name
 * into MARKER and ends the process with STARTUP_PROBE_HANDLER_RAN. A failed check must
 * reach neither, nor return to the probe.
 *
 * The same source, linked with other parts of the runtime, makes the
 * unseeded and old-Windows probes (see ../tests.cmake). */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "load_config_layout.h"
#include "probe_exit_codes.h"

extern "C" uintptr_t __stack_chk_guard;

/* The image's own base address, and the guard pointers that its
 * instrumented indirect calls go through. The runtime defines them const,
 * which they are to the program; declared so here, the compiler would drop
 * the probe's writes. */
extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" void *volatile __guard_check_icall_fptr;
#ifdef _M_X64
extern "C" void *volatile __guard_dispatch_icall_fptr;
#endif

namespace {

const char *marker = "";

}

/* A function whose address the probe takes, so that the linker lists it in
 * the guard's table at the start of a 16-byte slot; a second way into it two
 * bytes on, in the same slot; and a third 16 bytes on, in the next slot,
 * which no table lists. Each returns its own exit code. */
extern "C" int GuardedTarget(void);
extern "C" const uint32_t GuardedTargetSlotOffset;
extern "C" const uint32_t GuardedTargetMiddleOffset;
/* A listed function one byte into its slot, whose start runs on into it. */
extern "C" int UnalignedTarget(void);
extern "C" const uint32_t UnalignedTargetSlotOffset;
/* clang-format off */
__asm__(".text\n"
        ".globl " ASM_NAME(GuardedTarget) "\n"
        ".p2align 4\n"
        ASM_NAME(GuardedTarget) ":\n"
        "  jmp 2f\n"
        "1:\n"
        "  movl $" ASM_EXPAND(STARTUP_PROBE_ALIGNED_SLOT_CALL_RAN) ", %eax\n"
        "  ret\n"
        "2:\n"
        "  movl $" ASM_EXPAND(STARTUP_PROBE_LISTED_CALL_RAN) ", %eax\n"
        "  ret\n"
        ".p2align 4\n"
        "3:\n"
        "  movl $" ASM_EXPAND(STARTUP_PROBE_MIDDLE_CALL_RAN) ", %eax\n"
        "  ret\n"
        ".p2align 4\n"
        "4:\n"
        "  nop\n"
        ".globl " ASM_NAME(UnalignedTarget) "\n"
        ASM_NAME(UnalignedTarget) ":\n"
        "  movl $" ASM_EXPAND(STARTUP_PROBE_UNALIGNED_SLOT_CALL_RAN) ", %eax\n"
        "  ret\n"
        ".section .rdata,\"dr\"\n"
        ".p2align 2\n"
        ".globl " ASM_NAME(GuardedTargetSlotOffset) "\n"
        ASM_NAME(GuardedTargetSlotOffset) ":\n"
        "  .long 1b - " ASM_NAME(GuardedTarget) "\n"
        ".globl " ASM_NAME(GuardedTargetMiddleOffset) "\n"
        ASM_NAME(GuardedTargetMiddleOffset) ":\n"
        "  .long 3b - " ASM_NAME(GuardedTarget) "\n"
        ".globl " ASM_NAME(UnalignedTargetSlotOffset) "\n"
        ASM_NAME(UnalignedTargetSlotOffset) ":\n"
        "  .long " ASM_NAME(UnalignedTarget) " - 4b\n"
        ".text\n");
/* clang-format on */

namespace {

/* The guard's function table, read from the image's load configuration at
 * run time as Windows' kernel reads it: each entry is an address relative
 * to the image, followed by as many bytes of flags as the guard flags say. */
struct FunctionTable {
    const BYTE *entries = nullptr;
    size_t count = 0;
    size_t stride = 0;
    uintptr_t imageSize = 0;
};
FunctionTable guardTable;
unsigned checkedCalls = 0;

const DWORD functionTableStrideMask = 0xF0000000;  // IMAGE_GUARD_CF_FUNCTION_TABLE_SIZE_MASK
const int functionTableStrideShift = 28;
const BYTE suppressedEntry = 0x1;  // IMAGE_GUARD_FLAG_FID_SUPPRESSED, in an entry's first byte of flags
/* Windows' bitmap of valid targets keeps 2 bits for each 16 bytes. */
const uintptr_t slotSize = 16;

FunctionTable OwnFunctionTable()
{
    const BYTE *image = reinterpret_cast<const BYTE *>(&__ImageBase);
    const IMAGE_NT_HEADERS *headers = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + __ImageBase.e_lfanew);
    const BYTE *config =
        image + headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG].VirtualAddress;
    uintptr_t table = 0;
    uintptr_t count = 0;
    DWORD flags = 0;
    memcpy(&table, config + LOAD_CONFIG_GUARD_FUNCTION_TABLE, sizeof(table));
    memcpy(&count, config + LOAD_CONFIG_GUARD_FUNCTION_COUNT, sizeof(count));
    memcpy(&flags, config + LOAD_CONFIG_GUARD_FLAGS, sizeof(flags));
    FunctionTable own;
    own.entries = reinterpret_cast<const BYTE *>(table);
    own.count = count;
    own.stride = sizeof(DWORD) + ((flags & functionTableStrideMask) >> functionTableStrideShift);
    own.imageSize = headers->OptionalHeader.SizeOfImage;
    return own;
}

}

/* The probe's check of an indirect call's target, by Windows' rule: an
 * entry of the table at the start of a 16-byte slot makes that address
 * valid, an entry anywhere else in a slot makes the whole slot valid, and a
 * suppressed entry makes nothing valid. Any other target of the image
 * fast-fails the process as Windows' check does. A target in another module
 * is that module's affair; Wine's DLLs carry no guard tables. */
extern "C" void CheckCallTarget(uintptr_t target)
{
    ++checkedCalls;
    uintptr_t offset = target - reinterpret_cast<uintptr_t>(&__ImageBase);
    if (offset >= guardTable.imageSize)
        return;
    for (size_t i = 0; i < guardTable.count; ++i) {
        const BYTE *at = guardTable.entries + i * guardTable.stride;
        DWORD entry = 0;
        memcpy(&entry, at, sizeof(entry));
        if (guardTable.stride > sizeof(entry) && (at[sizeof(entry)] & suppressedEntry))
            continue;
        bool aligned = entry % slotSize == 0;
        if (aligned ? entry == offset : entry / slotSize == offset / slotSize)
            return;
    }
    __asm__ __volatile__("int $0x29" : : "c"(GUARD_CHECK_FAST_FAIL_CODE) : "memory");
    __builtin_unreachable();
}

/* The check and dispatch routines that the guard pointers name, around
 * CheckCallTarget: each keeps every register that carries the call's
 * arguments or target (the probe's targets take no floating-point
 * arguments). The check takes the target in ecx or rcx and returns; the
 * dispatch (x64) takes it in rax and jumps to it. */
extern "C" void ProbeGuardCheck(void);
#ifdef _M_X64
extern "C" void ProbeGuardDispatch(void);
/* clang-format off */
__asm__(".text\n"
        ".globl ProbeGuardCheck\n"
        "ProbeGuardCheck:\n"
        "  pushq %rax\n  pushq %rcx\n  pushq %rdx\n  pushq %r8\n  pushq %r9\n  pushq %r10\n  pushq %r11\n"
        "  subq $32, %rsp\n"
        "  callq CheckCallTarget\n"
        "  addq $32, %rsp\n"
        "  popq %r11\n  popq %r10\n  popq %r9\n  popq %r8\n  popq %rdx\n  popq %rcx\n  popq %rax\n"
        "  retq\n"
        ".globl ProbeGuardDispatch\n"
        "ProbeGuardDispatch:\n"
        "  pushq %rax\n  pushq %rcx\n  pushq %rdx\n  pushq %r8\n  pushq %r9\n  pushq %r10\n  pushq %r11\n"
        "  movq %rax, %rcx\n"
        "  subq $32, %rsp\n"
        "  callq CheckCallTarget\n"
        "  addq $32, %rsp\n"
        "  popq %r11\n  popq %r10\n  popq %r9\n  popq %r8\n  popq %rdx\n  popq %rcx\n  popq %rax\n"
        "  jmpq *%rax\n");
/* clang-format on */
#else
/* clang-format off */
__asm__(".text\n"
        ".globl _ProbeGuardCheck\n"
        "_ProbeGuardCheck:\n"
        "  pushl %eax\n  pushl %ecx\n  pushl %edx\n"
        "  pushl %ecx\n"
        "  calll _CheckCallTarget\n"
        "  addl $4, %esp\n"
        "  popl %edx\n  popl %ecx\n  popl %eax\n"
        "  retl\n");
/* clang-format on */
#endif

namespace {

/* Points a guard pointer, which lies in a read-only section, at ROUTINE. */
bool Redirect(void *volatile *pointer, void (*routine)(void))
{
    DWORD protection = 0;
    if (!VirtualProtect(const_cast<void **>(pointer), sizeof(*pointer), PAGE_READWRITE, &protection))
        return false;
    *pointer = reinterpret_cast<void *>(routine);
    return VirtualProtect(const_cast<void **>(pointer), sizeof(*pointer), protection, &protection) != 0;
}

/* From here on every instrumented indirect call goes through the probe's check. */
void InstallGuardCheck()
{
    guardTable = OwnFunctionTable();
    bool installed = Redirect(&__guard_check_icall_fptr, ProbeGuardCheck);
#ifdef _M_X64
    installed = installed && Redirect(&__guard_dispatch_icall_fptr, ProbeGuardDispatch);
#endif
    if (!installed)
        ExitProcess(3);
}

/* Through a pointer that the optimiser cannot see through. */
int CallThrough(uintptr_t target)
{
    int (*const volatile function)(void) = reinterpret_cast<int (*)(void)>(target);
    return function();
}

/* A call that the check must let through, and what it returned. */
int CallAllowed(uintptr_t target)
{
    InstallGuardCheck();
    int ran = CallThrough(target);
    return checkedCalls > 0 ? ran : STARTUP_PROBE_UNCHECKED_CALL;
}

int CallListed()
{
    return CallAllowed(reinterpret_cast<uintptr_t>(GuardedTarget));
}

int CallIntoUnalignedSlot()
{
    return CallAllowed(reinterpret_cast<uintptr_t>(UnalignedTarget) - UnalignedTargetSlotOffset);
}

void CallIntoMiddle()
{
    InstallGuardCheck();
    ExitProcess(CallThrough(reinterpret_cast<uintptr_t>(GuardedTarget) + GuardedTargetMiddleOffset));
}

void CallIntoAlignedSlot()
{
    InstallGuardCheck();
    ExitProcess(CallThrough(reinterpret_cast<uintptr_t>(GuardedTarget) + GuardedTargetSlotOffset));
}

void HandlerRan(const char *which)
{
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    WriteFile(file, which, static_cast<DWORD>(strlen(which)), &written, NULL);
    CloseHandle(file);
    TerminateProcess(GetCurrentProcess(), STARTUP_PROBE_HANDLER_RAN);
}

LONG WINAPI OnFirstChance(EXCEPTION_POINTERS *)
{
    HandlerRan("vectored handler");
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *)
{
    HandlerRan("unhandled-exception filter");
    return EXCEPTION_EXECUTE_HANDLER;
}

/* The stack array and the guard right above it, and not the return
 * address above that: a failure routine that returned would come back to
 * Cause, whose tripwire ends the probe with STARTUP_PROBE_SURVIVED_FAULT. */
const size_t arrayLength = 16;
const size_t overflowLength = arrayLength + sizeof(uintptr_t);

/* Out of line and out of the optimiser's sight, so that nothing knows the
 * size of what it fills and no fortified routine checks it. */
__attribute__((noinline, optnone)) void Fill(char *target, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        target[i] = 'A';
}

__attribute__((noinline, optnone)) void Keep(const char *) {}

/* Clang ends each call of a failure routine with a breakpoint, so one that
 * returned would stop there, at code that nothing else reaches, rather than
 * run on into the next function and its own failure routine. */
__attribute__((noinline, optnone)) void OverflowCookie()
{
    char buffer[arrayLength];
    Fill(buffer, overflowLength);
    Keep(buffer);
}

__attribute__((noinline, optnone)) void OverflowCopy()
{
    static const char source[overflowLength] = {'A'};
    char buffer[arrayLength];
    volatile size_t length = overflowLength;
    memcpy(buffer, source, length);
    Keep(buffer);
}

struct Fault {
    const char *name;
    void (*cause)();
};

const Fault faults[] = {
    {"stack-cookie", OverflowCookie},
    {"fortified-copy", OverflowCopy},
    {"call-into-middle", CallIntoMiddle},
    {"call-into-aligned-slot", CallIntoAlignedSlot},
};

int Cause(const Fault &fault, const char *event)
{
    HANDLE faulting = OpenEventA(EVENT_MODIFY_STATE, FALSE, event);
    if (faulting == NULL)
        return 1;
    AddVectoredExceptionHandler(1, OnFirstChance);
    SetUnhandledExceptionFilter(OnUnhandled);
    SetEvent(faulting);
    fault.cause();
    return STARTUP_PROBE_SURVIVED_FAULT;
}

int WriteGuard(const char *path)
{
    FILE *file = fopen(path, "w");
    if (file == NULL)
        return 1;
    fprintf(file, "%llx", static_cast<unsigned long long>(__stack_chk_guard));
    return fclose(file) == 0 ? 0 : 1;
}

}

/* The C runtime's parse of the command line, which MinGW's start-up would
 * have made; varnel.exe's start-up has none. */
struct StartupInfo {
    int newMode;
};
extern "C" int __cdecl __getmainargs(int *argc, char ***argv, char ***environment, int expandWildcards,
                                     StartupInfo *startupInfo);

/* What WinMain receives, for the case that starts the probe with a command
 * line and start-up information of its own. */
int WriteWinMainArguments(const char *path, HINSTANCE instance, const char *commandLine, int show)
{
    FILE *file = fopen(path, "wb");
    if (file == NULL)
        return 1;
    fprintf(file, "%d\n%llx\n%llx\n%s", show, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(instance)),
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&__ImageBase)), commandLine);
    return fclose(file) == 0 ? 0 : 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
    char report[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(STARTUP_PROBE_WINMAIN_VARIABLE, report, ARRAYSIZE(report));
    if (length > 0 && length < ARRAYSIZE(report))
        return WriteWinMainArguments(report, instance, commandLine, show);
    int argc = 0;
    char **argv = nullptr;
    char **environment = nullptr;
    StartupInfo startupInfo = {0};
    if (__getmainargs(&argc, &argv, &environment, 0, &startupInfo) != 0)
        return 2;
    if (argc == 2 && strcmp(argv[1], "exit") == 0)
        return 0;
    if (argc == 2 && strcmp(argv[1], "call-listed") == 0)
        return CallListed();
    if (argc == 2 && strcmp(argv[1], "call-into-unaligned-slot") == 0)
        return CallIntoUnalignedSlot();
    if (argc == 3 && strcmp(argv[1], "guard") == 0)
        return WriteGuard(argv[2]);
    if (argc == 4) {
        marker = argv[2];
        for (const Fault &fault : faults) {
            if (strcmp(argv[1], fault.name) == 0)
                return Cause(fault, argv[3]);
        }
    }
    return 2;
}
