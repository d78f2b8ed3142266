/* The start-up probe of ARM64, in C with nothing but the start-up runtime,
 * since Debian has no C or C++ runtime for Windows on ARM64 to build the
 * x64 and x86 probe (../probes/startup_probe.cpp) with. Built as
 * varnel.exe is, with the same options and runtime, for what that runtime
 * must do before and after the program's own code:
 *
 *   startup_probe stack-cookie MARKER EVENT
 *                          installs a vectored handler and an
 *                          unhandled-exception filter, sets the named
 *                          EVENT, and fills a 16-byte stack array through
 *                          its guard; whichever handler runs writes its
 *                          name into MARKER and ends the process with
 *                          STARTUP_PROBE_HANDLER_RAN. The failed check must
 *                          reach neither, nor return to the probe.
 *   startup_probe call-into-middle MARKER EVENT
 *                          the same, with the probe's own guard check
 *                          installed, for an indirect call into the slot
 *                          after a listed function's
 *   startup_probe call-into-aligned-slot MARKER EVENT
 *                          the same, for an indirect call into a listed
 *                          function's slot, past its start
 *   startup_probe call-listed
 *                          calls a function of the guard's table through a
 *                          pointer, with the probe's check installed, and
 *                          ends with what it returned, or with
 *                          STARTUP_PROBE_UNCHECKED_CALL where the call did
 *                          not ask the check about its target
 *   startup_probe call-into-unaligned-slot
 *                          the same for the start of the 16-byte slot of a
 *                          function that the table lists four bytes into
 *                          it (the least that ARM64's instructions allow),
 *                          which Windows' rule makes valid
 *   startup_probe guard FILE
 *                          writes its stack guard to FILE, in hex
 *
 * Paths are taken up to the next space: the driver's hold none.
 *
 * With the variable STARTUP_PROBE_WINMAIN_VARIABLE (probe_exit_codes.h)
 * set to a file's path, whatever its command line, it writes there, a line
 * each, the show flag that WinMain receives, in decimal, the instance that
 * it receives and the image's own base, in hex, and then the command line
 * that it receives, and ends. */
#include <windows.h>

#include <stdint.h>

#include "../probes/probe_exit_codes.h"
#include "load_config_layout.h"

extern uintptr_t __stack_chk_guard;

/* The image's own base address, and the guard pointer that its
 * instrumented indirect calls go through. The runtime defines the pointer
 * const, which it is to the program; declared so here, the compiler would
 * drop the probe's write. */
extern IMAGE_DOS_HEADER __ImageBase;
extern void *volatile __guard_check_icall_fptr;

/* A function whose address the probe takes, so that the linker lists it in
 * the guard's table at the start of a 16-byte slot; a second way into it
 * eight bytes on, in the same slot; and a third 16 bytes on, in the next
 * slot, which the table lists nothing in. Each returns its own exit code. */
extern int GuardedTarget(void);
extern const uint32_t GuardedTargetSlotOffset;
extern const uint32_t GuardedTargetMiddleOffset;
/* A listed function four bytes into its slot, whose start runs on into it. */
extern int UnalignedTarget(void);
extern const uint32_t UnalignedTargetSlotOffset;
/* clang-format off */
__asm__(".text\n"
        ".globl GuardedTarget\n"
        ".p2align 4\n"
        "GuardedTarget:\n"
        "  mov w0, #" ASM_EXPAND(STARTUP_PROBE_LISTED_CALL_RAN) "\n"
        "  ret\n"
        "1:\n"
        "  mov w0, #" ASM_EXPAND(STARTUP_PROBE_ALIGNED_SLOT_CALL_RAN) "\n"
        "  ret\n"
        ".p2align 4\n"
        "2:\n"
        "  mov w0, #" ASM_EXPAND(STARTUP_PROBE_MIDDLE_CALL_RAN) "\n"
        "  ret\n"
        ".p2align 4\n"
        "3:\n"
        "  nop\n"
        ".globl UnalignedTarget\n"
        "UnalignedTarget:\n"
        "  mov w0, #" ASM_EXPAND(STARTUP_PROBE_UNALIGNED_SLOT_CALL_RAN) "\n"
        "  ret\n"
        /* The rest of the last slot, so that no listed function that
         * follows shares it. */
        ".p2align 4\n"
        ".section .rdata,\"dr\"\n"
        ".p2align 2\n"
        ".globl GuardedTargetSlotOffset\n"
        "GuardedTargetSlotOffset:\n"
        "  .long 1b - GuardedTarget\n"
        ".globl GuardedTargetMiddleOffset\n"
        "GuardedTargetMiddleOffset:\n"
        "  .long 2b - GuardedTarget\n"
        ".globl UnalignedTargetSlotOffset\n"
        "UnalignedTargetSlotOffset:\n"
        "  .long UnalignedTarget - 3b\n"
        ".text\n");
/* clang-format on */

/* The guard's function table, read from the image's load configuration at
 * run time as Windows' kernel reads it: each entry is an address relative
 * to the image, followed by as many bytes of flags as the guard flags say. */
typedef struct {
    const BYTE *entries;
    uintptr_t count;
    uintptr_t stride;
    uintptr_t imageSize;
} FunctionTable;

#define FUNCTION_TABLE_STRIDE_MASK  0xF0000000u /* IMAGE_GUARD_CF_FUNCTION_TABLE_SIZE_MASK */
#define FUNCTION_TABLE_STRIDE_SHIFT 28
/* IMAGE_GUARD_FLAG_FID_SUPPRESSED, in an entry's first byte of flags. */
#define SUPPRESSED_ENTRY 0x1
/* Windows' bitmap of valid targets keeps 2 bits for each 16 bytes. */
#define SLOT_SIZE 16

/* The little-endian value of SIZE bytes at AT, without the memcpy that no
 * runtime provides. */
static uintptr_t ReadBytes(const BYTE *at, int size)
{
    uintptr_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

static void ReadOwnFunctionTable(FunctionTable *own)
{
    const BYTE *image = (const BYTE *)&__ImageBase;
    const IMAGE_NT_HEADERS *headers = (const IMAGE_NT_HEADERS *)(image + __ImageBase.e_lfanew);
    const BYTE *config =
        image + headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG].VirtualAddress;
    uintptr_t flags = ReadBytes(config + LOAD_CONFIG_GUARD_FLAGS, sizeof(DWORD));
    own->entries = (const BYTE *)ReadBytes(config + LOAD_CONFIG_GUARD_FUNCTION_TABLE, sizeof(uintptr_t));
    own->count = ReadBytes(config + LOAD_CONFIG_GUARD_FUNCTION_COUNT, sizeof(uintptr_t));
    own->stride = sizeof(DWORD) + ((flags & FUNCTION_TABLE_STRIDE_MASK) >> FUNCTION_TABLE_STRIDE_SHIFT);
    own->imageSize = headers->OptionalHeader.SizeOfImage;
}

/* The target that the check was last asked about, for the calls that it
 * must let through: one that did not ask it was not checked. */
static volatile uintptr_t checkedTarget;

/* The probe's check of an indirect call's target, by Windows' rule: an
 * entry of the table at the start of a 16-byte slot makes that address
 * valid, an entry anywhere else in a slot makes the whole slot valid, and a
 * suppressed entry makes nothing valid. Any other target of the image
 * fast-fails the process as Windows' check does. A target in another module
 * is that module's affair; Wine's DLLs carry no guard tables. */
void CheckCallTarget(uintptr_t target)
{
    checkedTarget = target;
    FunctionTable table;
    ReadOwnFunctionTable(&table);
    uintptr_t offset = target - (uintptr_t)&__ImageBase;
    if (offset >= table.imageSize)
        return;
    for (uintptr_t i = 0; i < table.count; ++i) {
        const BYTE *at = table.entries + i * table.stride;
        uintptr_t entry = ReadBytes(at, sizeof(DWORD));
        if (table.stride > sizeof(DWORD) && (at[sizeof(DWORD)] & SUPPRESSED_ENTRY))
            continue;
        BOOL aligned = entry % SLOT_SIZE == 0;
        if (aligned ? entry == offset : entry / SLOT_SIZE == offset / SLOT_SIZE)
            return;
    }
    register unsigned int code __asm__("w0") = GUARD_CHECK_FAST_FAIL_CODE;
    __asm__ __volatile__("brk #0xF003" : : "r"(code) : "memory");
    __builtin_unreachable();
}

/* The check routine that the guard pointer names, around CheckCallTarget:
 * clang's instrumented call passes the target in x15 and keeps nothing
 * across the check but what the call itself carries, so the routine keeps
 * every integer register below x16 and the return address (the probe's
 * targets take no floating-point arguments). */
extern void ProbeGuardCheck(void);
/* clang-format off */
__asm__(".text\n"
        ".globl ProbeGuardCheck\n"
        "ProbeGuardCheck:\n"
        "  stp x29, x30, [sp, #-144]!\n"
        "  mov x29, sp\n"
        "  stp x0, x1, [sp, #16]\n  stp x2, x3, [sp, #32]\n  stp x4, x5, [sp, #48]\n"
        "  stp x6, x7, [sp, #64]\n  stp x8, x9, [sp, #80]\n  stp x10, x11, [sp, #96]\n"
        "  stp x12, x13, [sp, #112]\n  stp x14, x15, [sp, #128]\n"
        "  mov x0, x15\n"
        "  bl CheckCallTarget\n"
        "  ldp x0, x1, [sp, #16]\n  ldp x2, x3, [sp, #32]\n  ldp x4, x5, [sp, #48]\n"
        "  ldp x6, x7, [sp, #64]\n  ldp x8, x9, [sp, #80]\n  ldp x10, x11, [sp, #96]\n"
        "  ldp x12, x13, [sp, #112]\n  ldp x14, x15, [sp, #128]\n"
        "  ldp x29, x30, [sp], #144\n"
        "  ret\n");
/* clang-format on */

/* From here on every instrumented indirect call goes through the probe's
 * check; the pointer lies in a read-only section. */
static void InstallGuardCheck(void)
{
    void **pointer = (void **)&__guard_check_icall_fptr;
    DWORD protection = 0;
    if (!VirtualProtect(pointer, sizeof(*pointer), PAGE_READWRITE, &protection))
        ExitProcess(3);
    *(void *volatile *)pointer = (void *)ProbeGuardCheck;
    if (!VirtualProtect(pointer, sizeof(*pointer), protection, &protection))
        ExitProcess(3);
}

/* Through a pointer that the optimiser cannot see through. */
static int CallThrough(uintptr_t target)
{
    int (*volatile function)(void) = (int (*)(void))target;
    return function();
}

/* A call that the check must let through, and what it returned. */
static int CallAllowed(uintptr_t target)
{
    InstallGuardCheck();
    checkedTarget = 0;
    int ran = CallThrough(target);
    return checkedTarget == target ? ran : STARTUP_PROBE_UNCHECKED_CALL;
}

static int CallListed(void)
{
    return CallAllowed((uintptr_t)GuardedTarget);
}

static int CallIntoUnalignedSlot(void)
{
    return CallAllowed((uintptr_t)UnalignedTarget - UnalignedTargetSlotOffset);
}

static void CallIntoMiddle(void)
{
    InstallGuardCheck();
    ExitProcess((UINT)CallThrough((uintptr_t)GuardedTarget + GuardedTargetMiddleOffset));
}

static void CallIntoAlignedSlot(void)
{
    InstallGuardCheck();
    ExitProcess((UINT)CallThrough((uintptr_t)GuardedTarget + GuardedTargetSlotOffset));
}

/* The words of WinMain's command line, each cut at MAX_PATH. */
typedef struct {
    char text[3][MAX_PATH];
    int count;
} Words;

/* No runtime provides the memset and memcpy that zeroing or returning the
 * buffers would take. */
static void SplitWords(const char *line, Words *words)
{
    words->count = 0;
    while (*line != '\0' && words->count < (int)ARRAYSIZE(words->text)) {
        while (*line == ' ')
            ++line;
        if (*line == '\0')
            break;
        char *word = words->text[words->count++];
        int length = 0;
        for (; *line != '\0' && *line != ' '; ++line) {
            if (length < MAX_PATH - 1)
                word[length++] = *line;
        }
        word[length] = '\0';
    }
}

static BOOL IsWord(const char *word, const char *name)
{
    while (*word != '\0' && *word == *name) {
        ++word;
        ++name;
    }
    return *word == *name;
}

static DWORD LengthOf(const char *text)
{
    DWORD length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

/* The COUNT TEXTS, one after another, as the whole file at PATH. */
static BOOL WriteTexts(const char *path, const char *const *texts, int count)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL wrote = TRUE;
    for (int i = 0; wrote && i < count; ++i) {
        DWORD written = 0;
        wrote = WriteFile(file, texts[i], LengthOf(texts[i]), &written, NULL) && written == LengthOf(texts[i]);
    }
    return CloseHandle(file) && wrote;
}

static BOOL WriteWholeFile(const char *path, const char *text)
{
    return WriteTexts(path, &text, 1);
}

/* Where a handler finds the marker's path: it has no argument to be told
 * it by. */
#define MARKER_VARIABLE "VARNEL_PROBE_MARKER"

static void HandlerRan(const char *which)
{
    char marker[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(MARKER_VARIABLE, marker, ARRAYSIZE(marker));
    if (length > 0 && length < ARRAYSIZE(marker))
        WriteWholeFile(marker, which);
    TerminateProcess(GetCurrentProcess(), STARTUP_PROBE_HANDLER_RAN);
}

static LONG WINAPI OnFirstChance(EXCEPTION_POINTERS *exception)
{
    (void)exception;
    HandlerRan("vectored handler");
    return EXCEPTION_CONTINUE_SEARCH;
}

static LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *exception)
{
    (void)exception;
    HandlerRan("unhandled-exception filter");
    return EXCEPTION_EXECUTE_HANDLER;
}

/* The stack array and the guard right above it, and not what lies above
 * that: a failure routine that returned would come back to the probe,
 * which then ends with STARTUP_PROBE_SURVIVED_FAULT. */
#define ARRAY_LENGTH    16
#define OVERFLOW_LENGTH (ARRAY_LENGTH + sizeof(uintptr_t))

/* Out of line and out of the optimiser's sight, so that nothing knows the
 * size of what it fills. */
__attribute__((noinline, optnone)) static void Fill(char *target, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        target[i] = 'A';
}

__attribute__((noinline, optnone)) static void Keep(const char *buffer)
{
    (void)buffer;
}

__attribute__((noinline, optnone)) static void OverflowCookie(void)
{
    char buffer[ARRAY_LENGTH];
    Fill(buffer, OVERFLOW_LENGTH);
    Keep(buffer);
}

static int Cause(void (*fault)(void), const char *marker, const char *event)
{
    HANDLE faulting = OpenEventA(EVENT_MODIFY_STATE, FALSE, event);
    if (faulting == NULL || !SetEnvironmentVariableA(MARKER_VARIABLE, marker))
        return 1;
    AddVectoredExceptionHandler(1, OnFirstChance);
    SetUnhandledExceptionFilter(OnUnhandled);
    SetEvent(faulting);
    fault();
    return STARTUP_PROBE_SURVIVED_FAULT;
}

/* Room for a uintptr_t in any base from 10 up: fewer than three digits for
 * each byte. */
#define NUMBER_CAPACITY (3 * sizeof(uintptr_t) + 1)

/* VALUE in BASE, with lower-case digits and no leading zeros, at the end of
 * TEXT, which holds NUMBER_CAPACITY; returns where it starts. */
static const char *FormatNumber(uintptr_t value, unsigned base, char *text)
{
    int start = NUMBER_CAPACITY - 1;
    text[start] = '\0';
    do {
        text[--start] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    return text + start;
}

static int WriteGuard(const char *path)
{
    char hex[NUMBER_CAPACITY];
    return WriteWholeFile(path, FormatNumber(__stack_chk_guard, 16, hex)) ? 0 : 1;
}

/* What WinMain receives, for the case that starts the probe with a command
 * line and start-up information of its own. */
static int WriteWinMainArguments(const char *path, HINSTANCE instance, const char *commandLine, int show)
{
    char showText[NUMBER_CAPACITY];
    char instanceText[NUMBER_CAPACITY];
    char baseText[NUMBER_CAPACITY];
    const char *const texts[] = {
        FormatNumber((uintptr_t)show, 10, showText),
        "\n",
        FormatNumber((uintptr_t)instance, 16, instanceText),
        "\n",
        FormatNumber((uintptr_t)&__ImageBase, 16, baseText),
        "\n",
        commandLine,
    };
    return WriteTexts(path, texts, (int)ARRAYSIZE(texts)) ? 0 : 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)previous;
    char report[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(STARTUP_PROBE_WINMAIN_VARIABLE, report, ARRAYSIZE(report));
    if (length > 0 && length < ARRAYSIZE(report))
        return WriteWinMainArguments(report, instance, commandLine, show);
    Words words;
    SplitWords(commandLine, &words);
    if (words.count == 2 && IsWord(words.text[0], "guard"))
        return WriteGuard(words.text[1]);
    if (words.count == 3 && IsWord(words.text[0], "stack-cookie"))
        return Cause(OverflowCookie, words.text[1], words.text[2]);
    if (words.count == 3 && IsWord(words.text[0], "call-into-middle"))
        return Cause(CallIntoMiddle, words.text[1], words.text[2]);
    if (words.count == 3 && IsWord(words.text[0], "call-into-aligned-slot"))
        return Cause(CallIntoAlignedSlot, words.text[1], words.text[2]);
    if (words.count == 1 && IsWord(words.text[0], "call-listed"))
        return CallListed();
    if (words.count == 1 && IsWord(words.text[0], "call-into-unaligned-slot"))
        return CallIntoUnalignedSlot();
    return 2;
}
