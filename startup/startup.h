/* The parts of the exe's start-up runtime, called from its entry points. */
#pragma once

#include <stdint.h>
#include <wchar.h>

/* The stack protector's guard, which is also the exe's security cookie. */
extern uintptr_t __stack_chk_guard;

/* Restricts the DLL search, then seeds the stack guard where it could. */
void PrepareProcess(void);

/* Restricts the process's DLL search to System32; nonzero where the system
 * offers that and it was done. */
int RestrictDllSearchToSystem32(void);

/* Replaces the stack guard's built-in value with one from the system's
 * random source, where the system offers it. Only with the DLL search
 * restricted. */
void SeedStackGuard(void);

/* Any function, cast to its own type before it is called. */
typedef void (*AnyFunction)(void);

/* The function NAME of the loaded DLL, or NULL where either is missing. */
AnyFunction LoadedFunction(const wchar_t *dll, const char *name);
