/* The driver's cases, in the groups of groups.h, which ctest runs one
 * process each; each group's cases are in the file named after it,
 * cases_GROUP.cpp (with `_` for `-`): here for the dialog, in tests/startup
 * for the start-up runtime. */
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

/* The builds whose exe a group is for, as groups.h names them. */
enum class Builds { any, mingw };

struct Group {
    const char *name;
    std::vector<Case> (*cases)();
    Builds builds;
};

#define E2E_GROUP(name, cases, builds) std::vector<Case> cases();
#include "groups.h"
#undef E2E_GROUP

/* The driver's test of itself, which is no group of the list: its cases fail
 * on purpose (self_test.sh). */
std::vector<Case> SelfTestCases();
