/* The end-to-end driver: runs varnel.exe as a user would and holds what it
 * shows to the answers that the system gives for well-known accounts and
 * failures, written out in the cases. Run under Wine or on Windows as
 *
 *   e2e_driver GROUP[.CASE] VARNEL_EXE [PICTURES_DIR]
 *
 * It exits 0 when every case of the group passed. */
#include <windows.h>

#include <cstdio>
#include <string>

#include "cases.h"
#include "check.h"

namespace {

const Group groups[] = {
    {"start", StartCases},
    {"lookup", LookupCases},
    {"failures", FailureCases},
    {"limits", LimitCases},
    {"keyboard", KeyboardCases},
    {"closing", ClosingCases},
    {"foreign-text", ForeignTextCases},
    {"soak", SoakCases},
    {"startup", StartupCases},
};

int Usage()
{
    std::fprintf(stderr, "usage: e2e_driver GROUP[.CASE] VARNEL_EXE [PICTURES_DIR]\ngroups:");
    for (const Group &group : groups)
        std::fprintf(stderr, " %s", group.name);
    std::fprintf(stderr, "\n");
    return 2;
}

std::string Narrow(const wchar_t *text)
{
    std::string narrow;
    for (; *text; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

/* Runs one case and says how it went; returns true if it passed. */
bool Run(const std::string &name, const Case &testCase, const Context &context)
{
    std::printf("[ RUN  ] %s\n", name.c_str());
    std::fflush(stdout);
    DWORD start = GetTickCount();
    try {
        testCase.run(context);
    } catch (const CaseAborted &) {
        /* Already reported where it happened. */
    } catch (const std::exception &error) {
        Expect(false, std::string("unexpected exception: ") + error.what());
    }
    bool passed = TakeFailureCount() == 0;
    std::printf("[ %s ] %s (%lu ms)\n", passed ? " OK " : "FAIL", name.c_str(),
                static_cast<unsigned long>(GetTickCount() - start));
    std::fflush(stdout);
    return passed;
}

}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3 || argc > 4)
        return Usage();
    std::string wanted = Narrow(argv[1]);
    Context context{argv[2], argc == 4 ? argv[3] : L"."};
    std::string groupName = wanted.substr(0, wanted.find('.'));

    for (const Group &group : groups) {
        if (groupName != group.name)
            continue;
        int run = 0;
        int failed = 0;
        for (const Case &testCase : group.cases()) {
            std::string name = groupName + "." + testCase.name;
            if (wanted != groupName && wanted != name)
                continue;
            ++run;
            failed += !Run(name, testCase, context);
        }
        if (run == 0) {
            std::fprintf(stderr, "no case %s\n", wanted.c_str());
            return 2;
        }
        std::printf("%d of %d cases passed\n", run - failed, run);
        return failed == 0 ? 0 : 1;
    }
    return Usage();
}
