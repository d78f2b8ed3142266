/* The driver's groups of cases, one entry each:
 *
 *   E2E_GROUP("name", CasesFunction, builds)
 *
 * where builds is `any` for a group that every build runs, and `mingw` for
 * one whose probes only a MinGW build makes. This list is the only place
 * that names the groups: the driver declares and runs each from it (cases.h,
 * main.cpp) and lists them, or those that every build runs, for the Windows
 * kit's runner, and CMake reads it for a test of each group (CMakeLists.txt
 * here), so the two cannot differ. The case files are compiled so that a
 * group's function with no entry here fails to build, and a group whose
 * file, cases_GROUP.cpp, is not among the driver's sources fails to
 * configure (CMakeLists.txt). The includer defines E2E_GROUP, which is why
 * this header has no include guard. */
E2E_GROUP("opening", OpeningCases, any)
E2E_GROUP("lookup", LookupCases, any)
E2E_GROUP("failures", FailureCases, any)
E2E_GROUP("limits", LimitCases, any)
E2E_GROUP("keyboard", KeyboardCases, any)
E2E_GROUP("closing", ClosingCases, any)
E2E_GROUP("foreign-text", ForeignTextCases, any)
E2E_GROUP("soak", SoakCases, any)
E2E_GROUP("process-start-faults", ProcessStartFaultCases, mingw)
E2E_GROUP("process-start-guard", ProcessStartGuardCases, mingw)
E2E_GROUP("process-start-guard-check", ProcessStartGuardCheckCases, mingw)
E2E_GROUP("process-start-winmain", ProcessStartWinMainCases, mingw)
E2E_GROUP("process-start-loads", ProcessStartLoadCases, mingw)
E2E_GROUP("windows-only", WindowsOnlyCases, mingw)
