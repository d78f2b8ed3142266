/* The value that the loader (Windows' and Wine's) takes for an unseeded
 * stack guard, the security cookie: for the cases that check that a start
 * does not keep it. Written here from the loader's behaviour, not read from
 * the runtime under test. */
#pragma once

#ifdef _WIN64
const unsigned long long unseededGuard = 0x00002B992DDFA232ull;
#else
const unsigned long long unseededGuard = 0xBB40E64Eull;
#endif
