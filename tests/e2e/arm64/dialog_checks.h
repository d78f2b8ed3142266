/* The checks that the cases share, as the C++ driver has them
 * (../dialog_checks.h): what the dialog shows after a lookup, what an error
 * box must be, and where the focus is. Each takes the site of its caller,
 * which its failures name after the case's row. */
#pragma once

#include "report.h"
#include "varnel_dialog.h"

/* What a lookup shows: the result field's text on success, otherwise the
 * one error box's text. */
typedef struct {
    BOOL succeeded;
    const wchar_t *text;
} Answer;

/* The system's text for a failure, which Wine words its own way
 * (../dialog_answers.h). */
typedef struct {
    const wchar_t *wineText;
    const wchar_t *windowsText;
} Failure;

extern const Failure noneMapped;
extern const Failure invalidSid;

Answer Shows(const wchar_t *result);
Answer FailsWith(const Failure *failure);

typedef enum { ClickOk, EnterKey, SpaceKey } Dismissal;

/* Clicks the button with the input field holding INPUT. On success the
 * result field holds the answer and no box is up; on failure exactly one
 * error box, owned by the disabled dialog, shows the answer's text with one
 * OK button, and once it is dismissed the dialog is enabled and the result
 * field is as it was. The input field is never changed. */
BOOL ExpectLookupAt(CaseRun *run, Site caller, Varnel *app, int button, const wchar_t *input, Answer answer,
                    Dismissal dismissal);
#define ExpectLookup(run, ...) ExpectLookupAt(run, HERE, __VA_ARGS__)

/* No error box, the result field still holding RESULT, the dialog enabled. */
BOOL ExpectNothingHappenedAt(CaseRun *run, Site caller, Varnel *app, const wchar_t *result);
#define ExpectNothingHappened(run, ...) ExpectNothingHappenedAt(run, HERE, __VA_ARGS__)

/* Tabs until control ID has the focus, and requires that it does. */
BOOL TabToAt(CaseRun *run, Site caller, Varnel *app, int id);
#define TabTo(run, ...) TabToAt(run, HERE, __VA_ARGS__)
