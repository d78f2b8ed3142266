/* What the limits and foreign-text cases share: the program's limits as the
 * user sees them, the texts that they type and paste, and the check of a
 * lookup past a limit. */
#pragma once

#include <string>

#include "answers.h"
#include "cases.h"
#include "check.h"
#include "dialog_answers.h"

/* The most characters of the input field that each button reads (dialog_answers.h). */
const size_t nameLimit = NAME_LIMIT;
const size_t sidLimit = SID_LIMIT;

const std::wstring grinningFace = L"\U0001F600";  // a surrogate pair
const std::wstring japanese = L"\u65E5\u672C\u8A9E\u30E6\u30FC\u30B6\u30FC";

/* The SID HEAD followed by LAST, with leading zeros on LAST to the length. */
std::wstring PaddedSid(const std::wstring &head, const std::wstring &last, size_t length);
/* The SID of SYSTEM, S-1-5-18, written with leading zeros to the length. */
std::wstring PaddedSystemSid(size_t length);

/* PIECE repeated, and cut to LENGTH. */
std::wstring RepeatedTo(const std::wstring &piece, size_t length);

/* A long input's case: the dialog shows the answer to what the program
 * reads, and still works afterwards. A macro that passes on its caller's
 * site (check.h). */
void ExpectCutAt(CheckSite caller, const Context &context, int button, const std::wstring &input, const Answer &answer);
#define ExpectCut(...) ExpectCutAt(CHECK_SITE, __VA_ARGS__)

/* What each button answers to text that is neither an account name nor a SID. */
Answer AnswerToNeither(int button);
