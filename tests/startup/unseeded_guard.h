/* The value that the loader (Windows' and Wine's) takes for an unseeded
 * stack guard, the security cookie: for the cases that check that a start
 * does not keep it. Written here from the loader's behaviour, not read from
 * the runtime under test. Static, since in C a constant at file scope is
 * external, and each C file that includes it would define it again. */
#pragma once

#ifdef _WIN64
static const unsigned long long unseededGuard = 0x00002B992DDFA232ull;
#else
static const unsigned long long unseededGuard = 0xBB40E64Eull;
#endif
