/* Ten thousand lookups through one dialog, both buttons, successes and
 * failures with their boxes dismissed: the program's resident memory and
 * open handles must stay where they were after the first thousand. */
#include <windows.h>

#include <algorithm>
#include <cmath>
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

/* Growth allowed from the first sample to the last, by the samples' trend:
 * eight pages. Without a leak the memory judged here moves by a page or two
 * from one sample to the next, and its trend by less. Losing the SID on each
 * failed LookupAccountSidW of the last nine thousand lookups (818 of them,
 * one step in eleven) grows it by 80 to 145 KiB under Wine. */
const double residentMarginKiB = 32;
const long handleMargin = 2;

struct Step {
    int button;
    const wchar_t *input;
    const wchar_t *result;  // NULL for a lookup that fails
};

/* Each success shows another text than the one before it, so a lookup that
 * did not run shows. */
const Step steps[] = {
    {IDC_SID, L"SYSTEM", L"S-1-5-18"},
    {IDC_NAME, L"S-1-5-32-544", L"BUILTIN\\Administrators"},
    {IDC_SID, L"Administrators", L"S-1-5-32-544"},
    {IDC_NAME, L"garbage", NULL},
    {IDC_NAME, L"S-1-5-18", L"NT AUTHORITY\\SYSTEM"},
    {IDC_SID, L"Everyone", L"S-1-1-0"},
    {IDC_SID, L"no-such-account-e2e", NULL},
    {IDC_NAME, L"S-1-1-0", L"\\Everyone"},
    {IDC_SID, L"Users", L"S-1-5-32-545"},
    {IDC_NAME, L"S-1-5-32-545", L"BUILTIN\\Users"},
    /* The most sub-authorities a SID can have, and no account: it fails in
     * LookupAccountSidW, after the program has allocated the SID. */
    {IDC_NAME, L"S-1-5-21-1-2-3-4-5-6-7-8-9-10-11-12-13-14", NULL},
};

struct Sample {
    unsigned long long residentKiB;
    unsigned long handles;
};

/* How much the samples grew from the first to the last, as their trend
 * shows it: the Theil-Sen slope (the median of the slopes between every two
 * samples) times their span. A noisy sample is in too few of those slopes to
 * move their median far, where it alone decides a comparison of the last
 * sample with the first. */
double TrendGrowth(const std::vector<double> &values)
{
    std::vector<double> slopes;
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = i + 1; j < values.size(); ++j)
            slopes.push_back((values[j] - values[i]) / static_cast<double>(j - i));
    std::sort(slopes.begin(), slopes.end());
    size_t middle = slopes.size() / 2;
    double median = slopes.size() % 2 ? slopes[middle] : (slopes[middle - 1] + slopes[middle]) / 2;
    return median * static_cast<double>(values.size() - 1);
}

std::string KiB(double value)
{
    return std::to_string(std::llround(value)) + " KiB";
}

std::string Listed(const std::vector<double> &values)
{
    std::string list;
    for (double value : values)
        list += (list.empty() ? "" : ", ") + KiB(value);
    return list;
}

/* Runs one lookup; returns what went wrong, or an empty string. */
std::string RunStep(VarnelApp &app, const Step &step)
{
    app.SetText(IDC_INPUT, step.input);
    app.Click(step.button);
    app.Flush();
    if (step.result != NULL) {
        std::wstring result = app.Text(IDC_RESULT);
        return result == step.result ? "" : "result " + Shown(result) + ", expected " + Shown(step.result);
    }
    std::vector<HWND> boxes = app.AwaitErrorBoxes();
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
    std::string tag = "varnel-e2e-soak-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    VarnelApp app(context.exe, {std::wstring(tag.begin(), tag.end())});
    ProcessUsage usage(app.Process(), app.ProcessId(), tag);

    std::vector<Sample> samples;
    int wrong = 0;
    for (int lookup = 1; lookup <= lookups; ++lookup) {
        size_t step = (lookup - 1) % ARRAYSIZE(steps);
        std::string fault = RunStep(app, steps[step]);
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
    std::vector<double> resident;
    for (const Sample &sample : samples)
        resident.push_back(static_cast<double>(sample.residentKiB));
    double growth = TrendGrowth(resident);
    Expect(growth <= residentMarginKiB, "resident memory grew by " + KiB(growth) + " by its trend, more than the " +
                                            KiB(residentMarginKiB) + " allowed (samples " + Listed(resident) + ")");
    const Sample &first = samples.front();
    const Sample &last = samples.back();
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
