/* When the dialog of a program being measured is up: visible, drawn, and
 * its thread back waiting for messages. The start-up is timed to there by
 * both measuring programs, bench/measure.cpp and, with no C runtime,
 * bench/arm64/measure.c, so this is C as well as C++. */
#pragma once

#include <windows.h>

/* Long enough for a start or an answer that Wine serves slowly, and for one
 * in emulation, which takes seconds; short enough that an error box, which
 * never lets a click return, fails the run instead of hanging it. */
static const DWORD startTimeout = 30000; /* milliseconds */
static const UINT replyTimeout = 10000;  /* milliseconds */

typedef struct {
    DWORD processId;
    HWND dialog;
} DialogSearch;

static inline BOOL CALLBACK MatchDialog(HWND window, LPARAM lParam)
{
    DialogSearch *search = (DialogSearch *)lParam;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    WCHAR className[16];
    if (processId != search->processId || !IsWindowVisible(window) ||
        GetClassNameW(window, className, ARRAYSIZE(className)) == 0 || lstrcmpW(className, L"#32770") != 0)
        return TRUE;
    search->dialog = window;
    return FALSE;
}

/* The process's visible dialog, or NULL while it has none. */
static inline HWND FindDialog(DWORD processId)
{
    DialogSearch search = {processId, NULL};
    EnumWindows(MatchDialog, (LPARAM)&search);
    return search.dialog;
}

static inline BOOL CALLBACK MatchUnpainted(HWND child, LPARAM lParam)
{
    if (!GetUpdateRect(child, NULL, FALSE))
        return TRUE;
    *(BOOL *)lParam = FALSE;
    return FALSE;
}

/* A sent message is handled before pending paints, so that an answer to one
 * does not show that the dialog has been drawn: each control keeps its own
 * update region until it has painted. */
static inline BOOL IsPainted(HWND dialog)
{
    if (GetUpdateRect(dialog, NULL, FALSE))
        return FALSE;
    BOOL painted = TRUE;
    EnumChildWindows(dialog, MatchUnpainted, (LPARAM)&painted);
    return painted;
}

/* Waits until the process's dialog is up, for at most startTimeout to become
 * idle and as long again to be drawn, and gives it in *DIALOG. Returns NULL
 * once it is up, or else what went wrong, with the platform's error in
 * *ERROR where a call failed (ERROR_SUCCESS where none did). */
static inline const char *WaitForDialog(const PROCESS_INFORMATION *process, HWND *dialog, DWORD *error)
{
    *error = ERROR_SUCCESS;
    if (WaitForInputIdle(process->hProcess, startTimeout) != 0) {
        *error = GetLastError();
        return "the program did not become idle";
    }
    ULONGLONG deadline = GetTickCount64() + startTimeout;
    for (;;) {
        *dialog = FindDialog(process->dwProcessId);
        DWORD_PTR reply;
        if (*dialog && IsPainted(*dialog) &&
            SendMessageTimeoutW(*dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, replyTimeout, &reply))
            return NULL;
        if (WaitForSingleObject(process->hProcess, 0) == WAIT_OBJECT_0)
            return "the program ended before its dialog was up";
        if (GetTickCount64() > deadline)
            return "the dialog did not come up";
        Sleep(1);
    }
}
