/* How the ARM64 driver's random-source cases hand the weak-random probe
 * (scripted_random.c) what its random source gives: in this environment
 * variable, as SCRIPTED_RANDOM_DIGITS lower-case hex digits, highest first. */
#pragma once

#include <stdint.h>

#define SCRIPTED_RANDOM_VARIABLE "VARNEL_PROBE_RANDOM"
#define SCRIPTED_RANDOM_DIGITS   (2 * sizeof(uintptr_t))
