/* The exit codes by which the probes say what ran, the fast-fail code
 * that one raises, and the variable through which one is told where to
 * report, for the probes and the cases that read them. Macros, since the probes' assembly writes some of
 * them. */
#pragma once

/* startup_probe: names the file where, whatever its command line, it writes
 * what its WinMain received. */
#define STARTUP_PROBE_WINMAIN_VARIABLE "VARNEL_PROBE_WINMAIN"

/* startup_probe: a handler of its own ran; it came back from its fault
 * (the check let it through, or the failure routine returned); a call
 * that the check must see did not go through it. */
#define STARTUP_PROBE_HANDLER_RAN    0xBAD
#define STARTUP_PROBE_SURVIVED_FAULT 0xF0
#define STARTUP_PROBE_UNCHECKED_CALL 0x13
/* startup_probe: what its targets return, through each way in. */
#define STARTUP_PROBE_LISTED_CALL_RAN         0x11
#define STARTUP_PROBE_MIDDLE_CALL_RAN         0x12
#define STARTUP_PROBE_UNALIGNED_SLOT_CALL_RAN 0x14
#define STARTUP_PROBE_ALIGNED_SLOT_CALL_RAN   0x15
/* The fast-fail code with which a guard check fails a call, Windows' own
 * and startup_probe's, which does as Windows does:
 * FAST_FAIL_GUARD_ICALL_CHECK_FAILURE, which MinGW-w64 10's headers lack. */
#define GUARD_CHECK_FAST_FAIL_CODE 10

/* windows_only_guard_probe: what each of its targets returns. */
#define GUARD_PROBE_LISTED_RAN   0x21
#define GUARD_PROBE_MIDDLE_RAN   0x22
#define GUARD_PROBE_UNLISTED_RAN 0x23

/* windows_only_dependent_load_probe: the version.dll that it has is not
 * System32's. */
#define DEPENDENT_LOAD_PROBE_OTHER_VERSION_DLL 0x30

/* windows_only_shadow_stack_probe: its overwritten return ran; its process
 * keeps no shadow stack; it could not read its policy. */
#define SHADOW_STACK_PROBE_RETURN_RAN      0x41
#define SHADOW_STACK_PROBE_NO_SHADOW_STACK 0x42
#define SHADOW_STACK_PROBE_POLICY_UNREAD   0x43
