/* What a failed stack check or a failed fortified copy does: end the
 * process at once, as Windows' own compilers do. Past a smashed guard the
 * stack is known to be corrupt, so nothing is written or shown and no
 * exception filter, handler or error reporting of the process's own is
 * given the chance to run on it. Fast-fail ends the process in the kernel
 * with STATUS_STACK_BUFFER_OVERRUN and the reason's code, which a debugger
 * and the system's crash report see; where an x86 or x64 processor or the
 * system lacks it, TerminateProcess gives the same exit code. */
#include <windows.h>

#include "startup.h"

typedef BOOL(WINAPI *IsProcessorFeaturePresentFunction)(DWORD);

static __attribute__((noreturn)) void EndProcessOnStackBufferOverrun(unsigned int fastFailCode)
{
#ifdef __aarch64__
    /* __fastfail(code): the code goes in x0. Every Windows on ARM64 has it,
     * and Wine executes it as Windows does while its feature bit says that
     * it has not, so nothing is asked first and nothing falls back. */
    register unsigned int code __asm__("w0") = fastFailCode;
    __asm__ __volatile__("brk #0xF003" : : "r"(code) : "memory");
#else
    /* Looked up like the runtime's other questions to the system, so that
     * one answer of "missing" runs the fallback. */
    IsProcessorFeaturePresentFunction isProcessorFeaturePresent =
        (IsProcessorFeaturePresentFunction)LoadedFunction(L"kernel32.dll", "IsProcessorFeaturePresent");
    if (isProcessorFeaturePresent != NULL && isProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        /* __fastfail(code): the code goes in ecx. */
        __asm__ __volatile__("int $0x29" : : "c"(fastFailCode) : "memory");
    }
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
#endif
    __builtin_unreachable();
}

/* Called by a protected function whose guard was overwritten. */
__attribute__((noreturn)) void __stack_chk_fail(void)
{
    EndProcessOnStackBufferOverrun(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
}

/* Called by the fortified routines when a copy would overrun its buffer. */
__attribute__((noreturn)) void __chk_fail(void)
{
    EndProcessOnStackBufferOverrun(FAST_FAIL_RANGE_CHECK_FAILURE);
}
