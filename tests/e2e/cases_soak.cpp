/* Ten thousand lookups through one dialog, both buttons, successes and
 * failures with their boxes dismissed: the program's resident memory and
 * open handles must stay where they were after the first thousand. */
#include <windows.h>

#include <cstdio>

#include "cases.h"
#include "check.h"
#include "dialog_checks.h"
#include "process_usage.h"
#include "resource.h"
#include "user_input.h"

namespace {

const int lookups = 10000;
const int sampleEvery = 1000;

/* Growth allowed between the first thousand and the last: sixteen pages.
 * Losing the smallest block that the program allocates (a SID, with the
 * heap's overhead some 32 bytes) on each of the 3600 "Name" successes of
 * the last nine thousand lookups would be past it. */
const unsigned long long residentMarginKiB = 64;
const long handleMargin = 2;

struct Step {
    int button;
    const wchar_t *input;
};

/* Each success shows another text than the one before it, so a lookup that
 * did not run shows. */
const Step steps[] = {
    {IDC_SID, L"SYSTEM"},        {IDC_NAME, L"S-1-5-32-544"}, {IDC_SID, L"Administrators"},
    {IDC_NAME, L"garbage"},      {IDC_NAME, L"S-1-5-18"},     {IDC_SID, L"Everyone"},
    {IDC_SID, L"no-such-account-e2e"}, {IDC_NAME, L"S-1-1-0"}, {IDC_SID, L"Users"},
    {IDC_NAME, L"S-1-5-32-545"},
};

struct Sample {
    unsigned long long residentKiB;
    unsigned long handles;
};

/* Runs one lookup; returns what went wrong, or an empty string. */
std::string RunStep(VarnelApp &app, const Step &step, const SystemAnswer &answer)
{
    app.SetText(IDC_INPUT, step.input);
    app.Click(step.button);
    app.Flush();
    if (answer.succeeded) {
        std::wstring result = app.Text(IDC_RESULT);
        return result == answer.result ? "" : "result " + Shown(result) + ", expected " + Shown(answer.result);
    }
    std::vector<HWND> boxes = app.ErrorBoxes();
    if (boxes.size() != 1)
        return std::to_string(boxes.size()) + " error boxes, expected 1";
    PostMessageW(GetDlgItem(boxes[0], IDOK), BM_CLICK, 0, 0);
    /* Waiting for the box to go is enough here: what the next lookup sends
     * is handled once the program is back in its dialog. */
    DWORD start = GetTickCount();
    while (IsWindow(boxes[0]) && GetTickCount() - start < 5000)
        Sleep(1);
    return IsWindow(boxes[0]) ? "the error box stayed after OK" : "";
}

void TenThousandLookups(const Context &context)
{
    SystemAnswer answers[ARRAYSIZE(steps)];
    for (size_t i = 0; i < ARRAYSIZE(steps); ++i)
        answers[i] = AnswerFor(steps[i].button, steps[i].input);

    std::string tag = "varnel-e2e-soak-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    VarnelApp app(context.exe, {std::wstring(tag.begin(), tag.end())});
    ProcessUsage usage(app.Process(), app.ProcessId(), tag);

    std::vector<Sample> samples;
    int wrong = 0;
    for (int lookup = 1; lookup <= lookups; ++lookup) {
        size_t step = (lookup - 1) % ARRAYSIZE(steps);
        std::string fault = RunStep(app, steps[step], answers[step]);
        if (!fault.empty() && ++wrong <= 5)
            Expect(false, "lookup " + std::to_string(lookup) + " (" + ButtonName(steps[step].button) + " with " +
                              Shown(steps[step].input) + "): " + fault);
        if (lookup % sampleEvery == 0) {
            samples.push_back({usage.ResidentKiB(), usage.Handles()});
            std::printf("    after %5d lookups: resident %llu KiB, %lu handles\n", lookup, samples.back().residentKiB,
                        samples.back().handles);
            std::fflush(stdout);
        }
    }
    ExpectEqual(0, wrong, "lookups that went wrong");
    const Sample &first = samples.front();
    const Sample &last = samples.back();
    Expect(last.residentKiB <= first.residentKiB + residentMarginKiB,
           "resident memory grew from " + std::to_string(first.residentKiB) + " KiB to " +
               std::to_string(last.residentKiB) + " KiB, more than the " + std::to_string(residentMarginKiB) +
               " KiB allowed");
    Expect(static_cast<long>(last.handles) <= static_cast<long>(first.handles) + handleMargin,
           "open handles grew from " + std::to_string(first.handles) + " to " + std::to_string(last.handles));
    Expect(first.handles > 0, "no handles counted for the program: the count cannot show a leak");
    PressKey(VK_ESCAPE);
    ExpectEqual(0, app.WaitForExit(), "the exit code after the lookups");
}

}

std::vector<Case> SoakCases()
{
    return {{"ten-thousand-lookups", TenThousandLookups}};
}
