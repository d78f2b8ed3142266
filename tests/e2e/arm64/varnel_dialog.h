/* One running varnel.exe, started by the driver and driven through its
 * dialog as the C++ driver does it (../varnel_app.h): the driver's thread
 * shares the program's input state, so that it can tell when the program
 * has taken every event sent so far (Flush). Every wait is bounded. */
#pragma once

#include <windows.h>

#include "report.h"

/* The most text that the cases read back from a control, and type: more than
 * the longest input; two of these in one frame stay under the 4 KiB that a
 * frame may take without the stack probe that no runtime provides here. */
#define TEXT_CAPACITY 700

typedef struct {
    PROCESS_INFORMATION process;
    HWND dialog;
    BOOL attached;
} Varnel;

/* Starts the exe and waits for its dialog to be up, in front and sharing
 * its input state; false, with the failure reported, where it is not. */
BOOL OpenVarnel(CaseRun *run, const wchar_t *exe, Varnel *app);
/* Ends the program where it still runs, and lets go of it. */
void CloseVarnel(Varnel *app);

HWND Control(const Varnel *app, int id);
/* Returns once the program has handled every key and posted message sent
 * to it so far, and any error box that they raise is up. */
BOOL Flush(CaseRun *run, const Varnel *app);
/* Window text by WM_GETTEXT, which reaches another process's control. */
BOOL ReadText(CaseRun *run, HWND window, wchar_t *text, int capacity);
BOOL WriteText(CaseRun *run, HWND window, const wchar_t *text);
/* BM_CLICK is posted: sent, it would not return while an error box is up. */
BOOL Click(CaseRun *run, const Varnel *app, int id);
/* The program's top-level windows titled "Error", up to CAPACITY of them;
 * the count of all. */
int ErrorBoxes(const Varnel *app, HWND *boxes, int capacity);
/* The same, once there is at least one or the answer's time is up. */
int AwaitErrorBoxes(const Varnel *app, HWND *boxes, int capacity);
/* Names a top-level window of any process by its title and class, as a
 * failure's line of its own. */
void PrintWindowName(HWND window);
/* The control that has the program's keyboard focus. */
HWND Focus(const Varnel *app);

BOOL PressKey(CaseRun *run, WORD key);
/* Presses the keys in order and lets them go in reverse. */
BOOL PressChord(CaseRun *run, const WORD *keys, int count);

/* The program's exit code once it has ended; false if it has not in time. */
BOOL WaitForExit(CaseRun *run, Varnel *app, DWORD *code);

BOOL UnderWine(void);
