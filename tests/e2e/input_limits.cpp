/* The inputs and the check that the limits and foreign-text cases share. */
#include "input_limits.h"

#include <windows.h>

#include "check.h"
#include "dialog_checks.h"
#include "resource.h"

// Builds inputs of an exact length, and checks that a lookup past a button's limit gives the
// expected answer and leaves the same running program able to resolve SYSTEM.
std::wstring PaddedSid(const std::wstring &head, const std::wstring &last, size_t length)
{
    // The length must cover head and last, as the subtraction is unsigned. For SYSTEM at 12, 12 -
    // 6 - 2 gives four zeros: S-1-5-000018.
    std::wstring sid = head + std::wstring(length - head.size() - last.size(), L'0') + last;
    Require(sid.size() == length, "padded SID of the wrong length");
    return sid;
}

std::wstring PaddedSystemSid(size_t length)
{
    return PaddedSid(L"S-1-5-", L"18", length);
}

std::wstring RepeatedTo(const std::wstring &piece, size_t length)
{
    std::wstring text;
    while (text.size() < length)
        text += piece;
    // Cuts the overshoot: a two-unit piece at length 5 grows to 6, then loses half of its last
    // copy.
    text.resize(length);
    return text;
}

void ExpectCutAt(CheckSite caller, const Context &context, int button, const std::wstring &input, const Answer &answer)
{
    CallerSite site(caller);
    Require(input.size() > (button == IDC_SID ? nameLimit : sidLimit), "the input is not past the limit");
    VarnelApp app(context.exe);
    ExpectLookup(app, button, input, answer);
    ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
}

Answer AnswerToNeither(int button)
{
    return FailsWith(button == IDC_SID ? noneMapped : invalidSid);
}
