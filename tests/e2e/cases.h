/* The driver's cases, in groups that ctest runs one process each. */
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
};

struct Group {
    const char *name;
    std::vector<Case> (*cases)();
};

std::vector<Case> StartCases();
std::vector<Case> LookupCases();
std::vector<Case> FailureCases();
std::vector<Case> LimitCases();
std::vector<Case> KeyboardCases();
std::vector<Case> ClosingCases();
std::vector<Case> ForeignTextCases();
std::vector<Case> SoakCases();
std::vector<Case> StartupCases();
std::vector<Case> WindowsOnlyCases();
std::vector<Case> SelfTestCases();
