/* Checks shared by the cases: what the dialog must show after a lookup,
 * what an error box must be, and where the focus is. */
#pragma once

#include <string>

#include "answers.h"
#include "varnel_app.h"

/* A previous result, so that a lookup's effect on the field shows. */
const wchar_t earlierResult[] = L"earlier result, longer than any answer to the cases";

enum class Dismissal { ClickOk, EnterKey, SpaceKey };

/* After the button has run and Flush has returned: on success the result
 * field holds the answer and no box is up; on failure exactly one proper
 * error box shows the answer's text, the dialog is disabled while it is up,
 * and once it is dismissed both fields are as they were. */
void ExpectShown(VarnelApp &app, const Answer &answer, const std::wstring &inputBefore,
                 const std::wstring &resultBefore, Dismissal dismissal = Dismissal::ClickOk);

/* Clicks the button with the input field holding the text, and checks. */
void ExpectLookup(VarnelApp &app, int button, const std::wstring &input, const Answer &answer,
                  Dismissal dismissal = Dismissal::ClickOk);

/* No error box, the result field still holding its text, the dialog enabled. */
void ExpectNothingHappened(VarnelApp &app, const std::wstring &resultBefore, const std::string &after);

std::string ButtonName(int button);

/* Requires the focus on control ID; WHEN says after what. */
void ExpectFocus(const VarnelApp &app, int id, const std::string &when);

/* Tabs until control ID has the focus, and requires that it does. */
void TabTo(const VarnelApp &app, int id);
