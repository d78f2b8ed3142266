/* The ARM64 driver's groups of cases, one entry each, named as the C++
 * driver's groups whose cases they port:
 *
 *   ARM64_GROUP("name", CasesFunction)
 *
 * The process-start groups are the start-up runtime's, whose cases are in
 * ../../startup/arm64/ and run the start-up probe in place of varnel.exe.
 *
 * The driver runs each from this list (driver.c), and CMake reads it for a
 * test of each group (CMakeLists.txt here). The includer defines
 * ARM64_GROUP, which is why this header has no include guard. */
ARM64_GROUP("lookup", LookupCases)
ARM64_GROUP("failures", FailureCases)
ARM64_GROUP("limits", LimitCases)
ARM64_GROUP("keyboard", KeyboardCases)
ARM64_GROUP("closing", ClosingCases)
ARM64_GROUP("process-start-faults", ProcessStartFaultCases)
ARM64_GROUP("process-start-guard", ProcessStartGuardCases)
ARM64_GROUP("process-start-guard-check", ProcessStartGuardCheckCases)
ARM64_GROUP("process-start-winmain", ProcessStartWinMainCases)
