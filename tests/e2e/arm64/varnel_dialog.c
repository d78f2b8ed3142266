/* Starting, reading and driving one varnel.exe. */
#include "varnel_dialog.h"

#include "start_retry.h"

/* A key that the program and its dialog leave alone, pressed only to see
 * when the program has taken every event before it from the queue. */
#define SENTINEL_KEY VK_F24

/* Emulated, Wine takes seconds where it takes a fraction of one. */
#define START_TIMEOUT  60000
/* Limits in milliseconds. A wait that sends several messages can run longer, since each message
   has this limit to itself. */
#define ANSWER_TIMEOUT 30000

/* Carries the arguments and the result of TopLevelWindows through the one LPARAM that EnumWindows
   hands to its callback. */
typedef struct {
    DWORD processId;
    HWND *windows;
    int capacity;
    int count;
} WindowList;

/* Keeps the windows that belong to the wanted process; the owner stays 0 where the window has gone
   meanwhile, so it is passed over. */
static BOOL CALLBACK CollectWindow(HWND window, LPARAM list)
{
    WindowList *found = (WindowList *)list;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == found->processId) {
        /* Counting goes on when the array is full: with 40 windows and a capacity of 32, count
           ends at 40 and the last 8 are not stored. */
        if (found->count < found->capacity)
            found->windows[found->count] = window;
        ++found->count;
    }
    /* FALSE would end the enumeration at this window. */
    return TRUE;
}

/* The result may exceed the capacity, so a caller bounds its loop by both. */
static int TopLevelWindows(DWORD processId, HWND *windows, int capacity)
{
    WindowList found = {processId, windows, capacity, 0};
    EnumWindows(CollectWindow, (LPARAM)&found);
    return found.count;
}

/* The text of a window, or an empty text where it does not answer. */
static void TextOf(HWND window, wchar_t *text, int capacity)
{
    DWORD_PTR copied = 0;
    text[0] = L'\0';
    /* The timeout keeps a hung window from holding up the driver. The text is cleared again on
       failure, as the buffer's content is then not to be relied on. */
    if (SendMessageTimeoutW(window, WM_GETTEXT, (WPARAM)capacity, (LPARAM)text, SMTO_ABORTIFHUNG, ANSWER_TIMEOUT,
                            &copied) == 0)
        text[0] = L'\0';
}

static BOOL HasClass(HWND window, const wchar_t *name)
{
    wchar_t className[64];
    return GetClassNameW(window, className, COUNT_OF(className)) > 0 && SameText(className, name);
}

/* Asks for title, class and visibility together, so that a window still being set up is not taken
   for the dialog. NULL means not yet, and OpenVarnel asks again. */
static HWND FindDialog(DWORD processId)
{
    HWND windows[32];
    int count = TopLevelWindows(processId, windows, COUNT_OF(windows));
    for (int i = 0; i < count && i < COUNT_OF(windows); ++i) {
        wchar_t title[64];
        TextOf(windows[i], title, COUNT_OF(title));
        if (SameText(title, L"Varnel Tool") && HasClass(windows[i], L"#32770") && IsWindowVisible(windows[i]))
            return windows[i];
    }
    return NULL;
}

/* A wait of zero milliseconds only polls: the process handle is signalled once the process has
   ended. */
static BOOL Running(const Varnel *app)
{
    return WaitForSingleObject(app->process.hProcess, 0) == WAIT_TIMEOUT;
}

/* After a failure past the start, the process is left running and its handles open, so CloseVarnel
   must follow in either case. */
BOOL OpenVarnel(CaseRun *run, const wchar_t *exe, Varnel *app)
{
    STARTUPINFOW startup = {0};
    startup.cb = sizeof(startup);
    app->dialog = NULL;
    app->attached = FALSE;
    /* Room for two quotes, MAX_PATH - 1 characters and the terminator. For C:\a.exe the path fills
       1 to 8, the closing quote is at 9 and the terminator at 10. It is an array because
       CreateProcessW may write to its command line. */
    wchar_t commandLine[MAX_PATH + 2];
    int length = 0;
    commandLine[length++] = L'"';
    for (; exe[length - 1] != L'\0' && length < MAX_PATH; ++length)
        commandLine[length] = exe[length - 1];
    commandLine[length++] = L'"';
    commandLine[length] = L'\0';
    BOOL started = FALSE;
    /* The error is read directly after the call, before printing or pausing can replace it.
       StartMayBeRetried ends the loop by refusing an error or an attempt. */
    for (int attempt = 1; !started; ++attempt) {
        started = CreateProcessW(exe, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &app->process);
        DWORD error = GetLastError();
        if (started || !StartMayBeRetried(error, attempt))
            break;
        Print("    varnel.exe did not start (error 1359); trying again\n");
        PauseBeforeRetry(attempt);
    }
    if (!Expect(run, started, "cannot start varnel.exe")) {
        /* Tells CloseVarnel that there is nothing to end or close. */
        app->process.hProcess = NULL;
        return FALSE;
    }
    DWORD start = GetTickCount();
    /* A program that ends early stops the wait at once. The unsigned difference of ticks stays
       right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms. */
    while (app->dialog == NULL && Running(app) && GetTickCount() - start < START_TIMEOUT) {
        app->dialog = FindDialog(app->process.dwProcessId);
        Sleep(10);
    }
    if (!Expect(run, app->dialog != NULL, "no visible dialog \"Varnel Tool\" of class #32770 in time"))
        return FALSE;
    /* Wine grants every request to come to the front; the thread needs a
     * message queue before it can share another thread's input state. */
    MSG message;
    PeekMessageW(&message, NULL, 0, 0, PM_NOREMOVE);
    SetForegroundWindow(app->dialog);
    start = GetTickCount();
    while (GetForegroundWindow() != app->dialog && GetTickCount() - start < ANSWER_TIMEOUT)
        Sleep(10);
    if (!Expect(run, GetForegroundWindow() == app->dialog, "the dialog did not come to the foreground"))
        return FALSE;
    /* From here on GetKeyState in the driver follows the program's thread, on which KeyDown and so
       Flush depend. */
    app->attached = AttachThreadInput(GetCurrentThreadId(), app->process.dwThreadId, TRUE);
    if (!Expect(run, app->attached, "cannot share the program's input state"))
        return FALSE;
    return Flush(run, app);
}

/* The handles are closed last, since polling, ending and waiting all need them. */
void CloseVarnel(Varnel *app)
{
    if (app->process.hProcess == NULL)
        return;
    if (app->attached && Running(app))
        AttachThreadInput(GetCurrentThreadId(), app->process.dwThreadId, FALSE);
    if (Running(app)) {
        TerminateProcess(app->process.hProcess, 1);
        /* TerminateProcess returns before the process is gone, so its end is awaited, though not
           for ever. */
        WaitForSingleObject(app->process.hProcess, 10000);
    }
    CloseHandle(app->process.hThread);
    CloseHandle(app->process.hProcess);
    /* Makes a second call do nothing. */
    app->process.hProcess = NULL;
}

HWND Control(const Varnel *app, int id)
{
    return GetDlgItem(app->dialog, id);
}

/* The event enters the system's input queue and goes to whatever window has the focus, which is
   why OpenVarnel brings the dialog to the front first. */
static BOOL SendKeyEvent(CaseRun *run, WORD key, BOOL release)
{
    INPUT event = {0};
    event.type = INPUT_KEYBOARD;
    event.ki.wVk = key;
    event.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    return Expect(run, SendInput(1, &event, sizeof(event)) == 1, "SendInput refused a key");
}

/* For Shift and Tab: Shift down, Tab down, Tab up, Shift up. The first refused event ends the
   sending. */
BOOL PressChord(CaseRun *run, const WORD *keys, int count)
{
    BOOL sent = TRUE;
    for (int i = 0; i < count; ++i)
        sent = sent && SendKeyEvent(run, keys[i], FALSE);
    for (int i = count; i > 0; --i)
        sent = sent && SendKeyEvent(run, keys[i - 1], TRUE);
    return sent;
}

BOOL PressKey(CaseRun *run, WORD key)
{
    return PressChord(run, &key, 1);
}

/* The key's state as the program's thread last took it from the queue,
 * which the driver's thread shares. */
static BOOL KeyDown(WORD key)
{
    /* The high bit says that the key is down; the low bit is only its toggle state. */
    return (GetKeyState(key) & 0x8000) != 0;
}

/* Takes the sentinel through up, down, up and waits for each state to show in the shared key
   state. The first step passes at once where the key is already up; the last leaves it up for the
   next call. */
BOOL Flush(CaseRun *run, const Varnel *app)
{
    /* Wine's X11 driver sets the key state back to what the X server says
     * is pressed whenever the display's focus moves, which can undo the
     * sentinel's press before the driver sees it: the press is sent again
     * until it is seen. Any press that is seen came after every earlier
     * event. */
    const BOOL releases[] = {TRUE, FALSE, TRUE};
    /* One time limit covers all three steps. */
    DWORD start = GetTickCount();
    for (int step = 0; step < COUNT_OF(releases); ++step) {
        BOOL release = releases[step];
        BOOL taken = FALSE;
        while (!taken && GetTickCount() - start < ANSWER_TIMEOUT) {
            if (!Expect(run, Running(app), "the program has ended"))
                return FALSE;
            /* An event is sent only while the key is still in the opposite state, so a press
               already seen is not repeated. */
            if (KeyDown(SENTINEL_KEY) == release && !SendKeyEvent(run, SENTINEL_KEY, release))
                return FALSE;
            /* Each event gets 200 ms to show before the outer loop looks again and resends it. */
            DWORD sent = GetTickCount();
            while (!(taken = KeyDown(SENTINEL_KEY) != release) && GetTickCount() - sent < 200)
                Sleep(1);
        }
        if (!Expect(run, taken, "the program did not take its input in time"))
            return FALSE;
    }
    return TRUE;
}

BOOL ReadText(CaseRun *run, HWND window, wchar_t *text, int capacity)
{
    DWORD_PTR copied = 0;
    text[0] = L'\0';
    return Expect(run,
                  SendMessageTimeoutW(window, WM_GETTEXT, (WPARAM)capacity, (LPARAM)text, SMTO_ABORTIFHUNG,
                                      ANSWER_TIMEOUT, &copied) != 0,
                  "a window did not answer WM_GETTEXT");
}

/* Two things can fail: a zero return means that no answer came, a zero in done that the window
   refused the text. */
BOOL WriteText(CaseRun *run, HWND window, const wchar_t *text)
{
    DWORD_PTR done = 0;
    return Expect(run,
                  SendMessageTimeoutW(window, WM_SETTEXT, 0, (LPARAM)text, SMTO_ABORTIFHUNG, ANSWER_TIMEOUT, &done) !=
                          0 &&
                      done != FALSE,
                  "WM_SETTEXT failed");
}

/* Success means only that the click is queued; a Flush afterwards waits until it has been taken. */
BOOL Click(CaseRun *run, const Varnel *app, int id)
{
    return Expect(run, PostMessageW(Control(app, id), BM_CLICK, 0, 0), "cannot post BM_CLICK");
}

/* Counts past the capacity too, so boxes holds only the smaller of the result and the capacity. */
int ErrorBoxes(const Varnel *app, HWND *boxes, int capacity)
{
    HWND windows[32];
    int count = TopLevelWindows(app->process.dwProcessId, windows, COUNT_OF(windows));
    int found = 0;
    for (int i = 0; i < count && i < COUNT_OF(windows); ++i) {
        wchar_t title[64];
        TextOf(windows[i], title, COUNT_OF(title));
        if (windows[i] != app->dialog && SameText(title, L"Error")) {
            if (found < capacity)
                boxes[found] = windows[i];
            ++found;
        }
    }
    return found;
}

/* Returns 0 when the time runs out and reports nothing; judging that is left to the caller. */
int AwaitErrorBoxes(const Varnel *app, HWND *boxes, int capacity)
{
    DWORD start = GetTickCount();
    int found = 0;
    while ((found = ErrorBoxes(app, boxes, capacity)) == 0 && GetTickCount() - start < ANSWER_TIMEOUT)
        Sleep(10);
    return found;
}

void PrintWindowName(HWND window)
{
    wchar_t title[64];
    wchar_t className[64];
    TextOf(window, title, COUNT_OF(title));
    if (GetClassNameW(window, className, COUNT_OF(className)) == 0)
        className[0] = L'\0';
    Print("      window \"");
    PrintWide(title);
    Print("\" of class \"");
    PrintWide(className);
    Print("\"\n");
}

HWND Focus(const Varnel *app)
{
    GUITHREADINFO info = {0};
    /* GetGUIThreadInfo fails unless the size is set. */
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(app->process.dwThreadId, &info) ? info.hwndFocus : NULL;
}

/* The code is read only after the end, since a running process gives STILL_ACTIVE instead. The
   handles stay open for CloseVarnel. */
BOOL WaitForExit(CaseRun *run, Varnel *app, DWORD *code)
{
    if (!Expect(run, WaitForSingleObject(app->process.hProcess, ANSWER_TIMEOUT) == WAIT_OBJECT_0,
                "the program did not end in time"))
        return FALSE;
    return Expect(run, GetExitCodeProcess(app->process.hProcess, code), "GetExitCodeProcess failed");
}

/* Wine's ntdll.dll exports this function and Windows' does not. The module is loaded in every
   process, so its handle needs no LoadLibrary. */
BOOL UnderWine(void)
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != NULL;
}
