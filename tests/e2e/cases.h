/* The driver's cases, in groups that ctest runs one process each; each
 * group's cases are in the file named after it, cases_GROUP.cpp. */
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Context {
    std::wstring exe;          // varnel.exe
    std::wstring picturesDir;  // where pictures for review are written
};

struct Case {
    std::string name;
    std::function<void(const Context &)> run;
    /* For a case that Windows passes and Wine cannot, what Wine does wrong.
     * Such a case runs everywhere; under Wine its failures are reported as
     * Wine's and do not fail it, and a pass is reported too, so that a Wine
     * that has been fixed shows. Everywhere else it must pass. */
    const char *wineFault = nullptr;
};

struct Group {
    const char *name;
    std::vector<Case> (*cases)();
};

std::vector<Case> OpeningCases();
std::vector<Case> LookupCases();
std::vector<Case> FailureCases();
std::vector<Case> LimitCases();
std::vector<Case> KeyboardCases();
std::vector<Case> ClosingCases();
std::vector<Case> ForeignTextCases();
std::vector<Case> SoakCases();
std::vector<Case> ProcessStartCases();
std::vector<Case> WindowsOnlyCases();
std::vector<Case> SelfTestCases();
