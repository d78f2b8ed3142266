/* Checks shared by the cases: what the dialog must show after a lookup,
 * what an error box must be, and where the focus is. */
#pragma once

#include <string>

#include "answers.h"
#include "dialog_answers.h"
#include "check.h"
#include "varnel_app.h"

const wchar_t earlierResult[] = EARLIER_RESULT;

enum class Dismissal { ClickOk, EnterKey, SpaceKey };

/* Each check below is a macro that passes on its caller's site, so that a
 * failure inside it names the case's line first (check.h). */

/* After the button has run and Flush has returned: on success the result
 * field holds the answer and no box is up; on failure exactly one proper
 * error box shows the answer's text, the dialog is disabled while it is up,
 * and once it is dismissed both fields are as they were. */
void ExpectShownAt(CheckSite caller, VarnelApp &app, const Answer &answer, const std::wstring &inputBefore,
                   const std::wstring &resultBefore, Dismissal dismissal = Dismissal::ClickOk);
#define ExpectShown(...) ExpectShownAt(CHECK_SITE, __VA_ARGS__)

/* Clicks the button with the input field holding the text, and checks. */
void ExpectLookupAt(CheckSite caller, VarnelApp &app, int button, const std::wstring &input, const Answer &answer,
                    Dismissal dismissal = Dismissal::ClickOk);
#define ExpectLookup(...) ExpectLookupAt(CHECK_SITE, __VA_ARGS__)

/* No error box, the result field still holding its text, the dialog enabled. */
void ExpectNothingHappenedAt(CheckSite caller, VarnelApp &app, const std::wstring &resultBefore,
                             const std::string &after);
#define ExpectNothingHappened(...) ExpectNothingHappenedAt(CHECK_SITE, __VA_ARGS__)

std::string ButtonName(int button);

/* Requires the focus on control ID; WHEN says after what. */
void ExpectFocusAt(CheckSite caller, const VarnelApp &app, int id, const std::string &when);
#define ExpectFocus(...) ExpectFocusAt(CHECK_SITE, __VA_ARGS__)

/* Tabs until control ID has the focus, and requires that it does. */
void TabToAt(CheckSite caller, const VarnelApp &app, int id);
#define TabTo(...) TabToAt(CHECK_SITE, __VA_ARGS__)
