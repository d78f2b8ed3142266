/* The end-to-end driver: runs varnel.exe as a user would and holds what it
 * shows to the answers that the system gives for well-known accounts and
 * failures, written out in the cases. Run under Wine or on Windows as
 *
 *   e2e_driver GROUP[.CASE] VARNEL_EXE [PICTURES_DIR]
 *   e2e_driver --list [any]              lists the groups, one a line; with
 *                                        any, those for every build's exe
 *
 * Each case starts and ends with a line of its own, and a skipped case says
 * why, as driver_output.h has them for the Windows kit's runner, which
 * reads them. A case marked as Wine's (cases.h) says on the line before its
 * last how it went under Wine. It exits 0 when no case of the group failed. */
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "cases.h"
#include "check.h"
#include "driver_output.h"
#include "under_wine.h"

namespace {

const Group groups[] = {
#define E2E_GROUP(name, cases, builds) {name, cases, Builds::builds},
#include "groups.h"
#undef E2E_GROUP
};

/* A group added here by hand would run in the kit but have no test of
 * CMake's. */
constexpr std::size_t listedGroups = 0
#define E2E_GROUP(name, cases, builds) +1
#include "groups.h"
#undef E2E_GROUP
    ;
static_assert(std::size(groups) == listedGroups, "the driver's groups are those of groups.h alone");

/* The driver's test of itself: its cases fail on purpose, so it is not
 * among the groups that --list lists and the kit's runner runs. */
const Group selfTest = {"self-test", SelfTestCases, Builds::any};

int Usage()
{
    std::fprintf(stderr, "usage: e2e_driver GROUP[.CASE] VARNEL_EXE [PICTURES_DIR]\ngroups:");
    for (const Group &group : groups)
        std::fprintf(stderr, " %s", group.name);
    std::fprintf(stderr, "\n");
    return 2;
}

/* The argument as the ASCII of the group and case names, which it is matched
 * against: any other character matches none. It is shown by Shown. */
std::string Narrow(const wchar_t *text)
{
    std::string narrow;
    for (; *text; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

/* Runs one case and says how it went. A case that failed a check before it
 * was skipped has failed. */
Outcome Run(const std::string &name, const Case &testCase, const Context &context)
{
    std::printf("%s%s\n", caseStartMark, name.c_str());
    std::fflush(stdout);
    DWORD start = GetTickCount();
    try {
        testCase.run(context);
    } catch (const CaseAborted &) {
        /* Already reported where it happened. */
    } catch (const CaseSkipped &) {
        /* The reason is taken below. */
    } catch (const std::exception &error) {
        Expect(false, std::string("unexpected exception: ") + error.what());
    }
    std::string reason = TakeSkipReason();
    bool skipped = !reason.empty();
    if (skipped)
        std::printf("    %s%s\n", skipReasonMark, reason.c_str());
    int failures = TakeFailureCount();
    if (testCase.wineFault != nullptr && UnderWine() && !skipped) {
        if (failures != 0)
            std::printf("    known under Wine, not counted (%d failures): %s\n", failures, testCase.wineFault);
        else
            std::printf("    passed under Wine, which is marked as failing it: %s\n", testCase.wineFault);
        failures = 0;
    }
    Outcome outcome = failures != 0 ? Outcome::failed : skipped ? Outcome::skipped : Outcome::passed;
    std::printf("%s%s (%lu ms)\n", outcomeMarks[static_cast<int>(outcome)].mark, name.c_str(),
                static_cast<unsigned long>(GetTickCount() - start));
    std::fflush(stdout);
    return outcome;
}

}

int wmain(int argc, wchar_t **argv)
{
    if ((argc == 2 || argc == 3) && Narrow(argv[1]) == "--list") {
        bool anyBuild = argc == 3 && Narrow(argv[2]) == "any";
        if (argc == 3 && !anyBuild)
            return Usage();
        for (const Group &group : groups) {
            if (!anyBuild || group.builds == Builds::any)
                std::printf("%s\n", group.name);
        }
        return 0;
    }
    if (argc < 3 || argc > 4)
        return Usage();
    std::string wanted = Narrow(argv[1]);
    Context context{argv[2], argc == 4 ? argv[3] : L"."};
    std::string groupName = wanted.substr(0, wanted.find('.'));

    std::vector<Group> known(std::begin(groups), std::end(groups));
    known.push_back(selfTest);
    for (const Group &group : known) {
        if (groupName != group.name)
            continue;
        int run = 0;
        int failed = 0;
        int skipped = 0;
        for (const Case &testCase : group.cases()) {
            std::string name = groupName + "." + testCase.name;
            if (wanted != groupName && wanted != name)
                continue;
            ++run;
            Outcome outcome = Run(name, testCase, context);
            failed += outcome == Outcome::failed;
            skipped += outcome == Outcome::skipped;
        }
        if (run == 0) {
            std::fprintf(stderr, "no case %s\n", Shown(argv[1]).c_str());
            return 2;
        }
        std::printf("%d of %d cases passed, %d skipped\n", run - failed - skipped, run, skipped);
        return failed == 0 ? 0 : 1;
    }
    return Usage();
}
