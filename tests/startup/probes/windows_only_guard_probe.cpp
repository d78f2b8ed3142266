/* A probe built as varnel.exe is, with its flags, start-up runtime and load
 * configuration, that makes one indirect call through the guard that
 * Windows' loader installs, and ends with what the call returned:
 *
 *   windows_only_guard_probe listed     a function of the guard's table
 *   windows_only_guard_probe middle     16 bytes into that function
 *   windows_only_guard_probe unlisted   a function that no table lists
 *
 * A guarded Windows ends the last two with fast-fail before the target runs. */
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include "load_config_layout.h"
#include "probe_exit_codes.h"

/* The listed target, whose address the probe takes in C so that the linker
 * lists it; a second way into it in the next 16-byte slot; and a function
 * of its own in the slot after that, which the probe reaches only by its
 * distance from the first, worked out by the assembler, so that nothing
 * lists it either. The guard's bitmap marks whole 16-byte slots. */
extern "C" int ListedTarget(void);
extern "C" const uint32_t MiddleOffset;
extern "C" const uint32_t UnlistedOffset;
/* clang-format off */
__asm__(".text\n"
        ".globl " ASM_NAME(ListedTarget) "\n"
        ".p2align 4\n"
        ASM_NAME(ListedTarget) ":\n"
        "  movl $" ASM_EXPAND(GUARD_PROBE_LISTED_RAN) ", %eax\n"
        "  ret\n"
        ".p2align 4\n"
        "1:\n"
        "  movl $" ASM_EXPAND(GUARD_PROBE_MIDDLE_RAN) ", %eax\n"
        "  ret\n"
        ".p2align 4\n"
        "2:\n"
        "  movl $" ASM_EXPAND(GUARD_PROBE_UNLISTED_RAN) ", %eax\n"
        "  ret\n"
        ".section .rdata,\"dr\"\n"
        ".p2align 2\n"
        ".globl " ASM_NAME(MiddleOffset) "\n"
        ASM_NAME(MiddleOffset) ":\n"
        "  .long 1b - " ASM_NAME(ListedTarget) "\n"
        ".globl " ASM_NAME(UnlistedOffset) "\n"
        ASM_NAME(UnlistedOffset) ":\n"
        "  .long 2b - " ASM_NAME(ListedTarget) "\n"
        ".text\n");
/* clang-format on */

namespace {

/* Through a pointer that the optimiser cannot see through, so that the
 * call is an instrumented indirect one. */
int CallThrough(uintptr_t target)
{
    int (*const volatile function)(void) = reinterpret_cast<int (*)(void)>(target);
    return function();
}

}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    uintptr_t listed = reinterpret_cast<uintptr_t>(ListedTarget);
    if (strcmp(commandLine, "listed") == 0)
        return CallThrough(listed);
    if (strcmp(commandLine, "middle") == 0)
        return CallThrough(listed + MiddleOffset);
    if (strcmp(commandLine, "unlisted") == 0)
        return CallThrough(listed + UnlistedOffset);
    return 2;
}
