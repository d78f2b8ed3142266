/* One running varnel.exe, started by the driver as a process of its own and
 * driven through its dialog. The driver's thread shares the program's input
 * state while it runs, so that it can tell when the program has handled
 * every event sent so far (Flush). */
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "child_process.h"

class VarnelApp {
public:
    /* Starts the exe as the options say and waits for its dialog to be up
     * and in the foreground. */
    explicit VarnelApp(const std::wstring &exe, const ChildOptions &options = {});
    ~VarnelApp();
    VarnelApp(const VarnelApp &) = delete;
    VarnelApp &operator=(const VarnelApp &) = delete;

    HWND Dialog() const { return dialog_; }
    HWND Control(int id) const;
    DWORD ProcessId() const { return process_.dwProcessId; }
    HANDLE Process() const { return process_.hProcess; }

    /* The control that has the program's keyboard focus. */
    HWND Focus() const;

    /* Returns once the program has handled every key, mouse event and posted
     * message sent to it so far, and any error box that they raise is up. */
    void Flush() const;

    std::wstring Text(int id) const;
    void SetText(int id, const std::wstring &text) const;

    /* BM_CLICK is posted: sent, it would not return while an error box is up. */
    void Click(int id) const;

    /* The program's top-level windows titled "Error", whoever owns them. */
    std::vector<HWND> ErrorBoxes() const;
    /* The same, once there is at least one or the answer's time is up: on a
     * busy machine a box can come up a moment after the program has taken
     * the input that follows the click. */
    std::vector<HWND> AwaitErrorBoxes() const;

    /* The program's exit code, or a failed case if it has not ended in time. */
    DWORD WaitForExit(DWORD milliseconds = 5000);

private:
    /* Waits for the dialog, brings it to the front and shares its input
     * state; ends the program. */
    void Open();
    void End();

    PROCESS_INFORMATION process_ = {};
    HWND dialog_ = NULL;
    bool attached_ = false;
    bool ended_ = false;
};

/* Window text read with WM_GETTEXT, which reaches a control of another
 * process; GetWindowTextW would not ask it. */
std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);

/* A window as a failure message names it: a control by its id. */
std::string WindowName(HWND window);
void ExpectSameWindow(HWND expected, HWND actual, const std::string &what);

/* Windows of a process, top-level only, in z-order. */
std::vector<HWND> TopLevelWindows(DWORD processId);
