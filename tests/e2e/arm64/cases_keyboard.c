/* The dialog from the keyboard: keys go in through the system's input
 * queue, to whatever has the focus. */
#include "cases.h"
#include "dialog_answers.h"
#include "dialog_checks.h"
#include "resource.h"

/* The control that Tab must reach before the key goes in, and the virtual key that is then pressed
   on it. */
typedef struct {
    int control;
    WORD key;
} KeyOnControl;

/* Enter is the dialog's IDOK, which the program does not act on: no lookup
 * runs, though the input would resolve, and the program goes on. */
static void EnterInFieldDoesNothing(CaseRun *run, const void *data, const wchar_t *exe)
{
    const KeyOnControl *row = data;
    Varnel app;
    /* Each step runs only if the ones before it worked, so the checks below never judge a dialog
       that was not set up. The earlier result is there to be overwritten: a lookup of SYSTEM would
       replace it. */
    if (OpenVarnel(run, exe, &app) && WriteText(run, Control(&app, IDC_INPUT), L"SYSTEM") &&
        WriteText(run, Control(&app, IDC_RESULT), EARLIER_RESULT) && TabTo(run, &app, row->control) &&
        PressKey(run, row->key) && Flush(run, &app)) {
        ExpectNothingHappened(run, &app, EARLIER_RESULT);
        Expect(run, Focus(&app) == Control(&app, row->control), "the focus moved on Enter");
        /* A wait of 0 ms only asks for the state: WAIT_TIMEOUT means that the process handle is
           not signalled, so the program still runs. */
        Expect(run, WaitForSingleObject(app.process.hProcess, 0) == WAIT_TIMEOUT, "Enter ended the program");
    }
    CloseVarnel(&app);
}

/* The focused button runs on the key, and runs again on the next press. */
static void KeyRunsFocusedButton(CaseRun *run, const void *data, const wchar_t *exe)
{
    const KeyOnControl *row = data;
    /* Pairs of input and answer, one for each press. The two answers differ, so the second cannot
       be passed by what the first press left in the result field. */
    const wchar_t *const bySid[][2] = {{L"SYSTEM", L"S-1-5-18"}, {L"Administrators", L"S-1-5-32-544"}};
    const wchar_t *const byName[][2] = {{L"S-1-5-18", L"NT AUTHORITY\\SYSTEM"},
                                        {L"S-1-5-32-544", L"BUILTIN\\Administrators"}};
    Varnel app;
    /* The button is tabbed to once, before the first press. The second press relies on the focus
       having stayed there, through the lookup and through the new input text. */
    BOOL going = OpenVarnel(run, exe, &app) && TabTo(run, &app, row->control);
    for (int press = 0; going && press < 2; ++press) {
        /* IDC_SID takes its pairs from bySid and the other button from byName: for IDC_NAME the
           second press types S-1-5-32-544 and expects BUILTIN\Administrators. */
        const wchar_t *const *lookup = row->control == IDC_SID ? bySid[press] : byName[press];
        wchar_t result[TEXT_CAPACITY];
        going = WriteText(run, Control(&app, IDC_INPUT), lookup[0]) && PressKey(run, row->key) && Flush(run, &app) &&
                ReadText(run, Control(&app, IDC_RESULT), result, COUNT_OF(result));
        if (going) {
            /* A wrong answer or focus is counted as a failure but does not clear going, so the
               second press is still tried. */
            ExpectText(run, lookup[1], result, "the result field after the key");
            Expect(run, Focus(&app) == Control(&app, row->control), "the focus left the button that ran");
        }
    }
    CloseVarnel(&app);
}

/* Tab goes through the controls in the template's order, from the input
 * field where the dialog starts, and Shift+Tab goes back. */
static void TabCyclesInOrder(CaseRun *run, const void *data, const wchar_t *exe)
{
    (void)data;
    /* The control expected after each press. Four presses come round to the input field again, so
       the backward walk starts where the forward one did, and its first step goes from the input
       field to the last control. */
    const int forwards[] = {IDC_RESULT, IDC_NAME, IDC_SID, IDC_INPUT};
    const int backwards[] = {IDC_SID, IDC_NAME, IDC_RESULT, IDC_INPUT};
    const WORD shiftTab[] = {VK_SHIFT, VK_TAB};
    Varnel app;
    BOOL going = OpenVarnel(run, exe, &app);
    for (int i = 0; going && i < COUNT_OF(forwards); ++i) {
        going = PressKey(run, VK_TAB) && Flush(run, &app);
        /* A wrong control ends this walk and skips the next, as every later step would start from
           the wrong place. */
        going = going && ExpectNumber(run, (unsigned long)forwards[i], (unsigned long)GetDlgCtrlID(Focus(&app)),
                                      "the control with the focus after Tab");
    }
    for (int i = 0; going && i < COUNT_OF(backwards); ++i) {
        going = PressChord(run, shiftTab, COUNT_OF(shiftTab)) && Flush(run, &app);
        going = going && ExpectNumber(run, (unsigned long)backwards[i], (unsigned long)GetDlgCtrlID(Focus(&app)),
                                      "the control with the focus after Shift+Tab");
    }
    CloseVarnel(&app);
}

/* Returns how many cases there are, which can be more than CAPACITY: AddCase goes on counting when
   the table is full, and the driver refuses a count that is too large. */
int KeyboardCases(Case *table, int capacity)
{
    /* The table's entries point into these rows and are run after this function has returned, so
       the rows must be static. */
    static const struct {
        const char *name;
        Site row;
        void (*run)(CaseRun *, const void *, const wchar_t *);
        KeyOnControl keyOnControl;
    } rows[] = {
        {"enter-in-input", ROW_SITE, EnterInFieldDoesNothing, {IDC_INPUT, VK_RETURN}},
        {"enter-in-result", ROW_SITE, EnterInFieldDoesNothing, {IDC_RESULT, VK_RETURN}},
        {"space-runs-sid", ROW_SITE, KeyRunsFocusedButton, {IDC_SID, VK_SPACE}},
        {"enter-runs-sid", ROW_SITE, KeyRunsFocusedButton, {IDC_SID, VK_RETURN}},
        {"space-runs-name", ROW_SITE, KeyRunsFocusedButton, {IDC_NAME, VK_SPACE}},
        {"enter-runs-name", ROW_SITE, KeyRunsFocusedButton, {IDC_NAME, VK_RETURN}},
    };
    int count = 0;
    for (int i = 0; i < COUNT_OF(rows); ++i)
        AddCase(table, capacity, &count, (Case){rows[i].name, rows[i].row, rows[i].run, &rows[i].keyOnControl, NULL});
    AddCase(table, capacity, &count, (Case){"tab-order", HERE, TabCyclesInOrder, NULL, NULL});
    return count;
}
