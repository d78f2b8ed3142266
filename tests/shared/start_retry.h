/* When a start of a program under test is tried again, for the driver and
 * the benchmark alike. On a busy machine Wine sometimes fails a process
 * creation with ERROR_INTERNAL_ERROR before the new process has run any of
 * its code; such a start is tried again a few times, after a pause that
 * grows with each try. Any other failure, and anything after a creation
 * that succeeded, is the caller's to report. C as well as C++, for the
 * ARM64 driver. */
#pragma once

#include <windows.h>

static const int startAttempts = 5;

/* Whether creation try ATTEMPT (from 1), which failed with ERROR, may be
 * followed by another. */
static inline BOOL StartMayBeRetried(DWORD error, int attempt)
{
    return error == ERROR_INTERNAL_ERROR && attempt < startAttempts;
}

/* The pause before the try after ATTEMPT. */
static inline void PauseBeforeRetry(int attempt)
{
    const DWORD retryDelay = 200;  // ms
    Sleep(retryDelay * attempt);
}
