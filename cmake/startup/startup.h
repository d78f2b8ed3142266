/* The parts of the exe's start-up runtime, called from its entry point. */
#pragma once

/* Restricts the process's DLL search to System32, where the system offers it. */
void RestrictDllSearchToSystem32(void);

/* Replaces the stack guard's built-in value with one from the system's
 * random source, where the system offers it. */
void SeedStackGuard(void);
