/* Runs the checks of a built varnel.exe:
 *   varnel_exe_checks [gtest options] --exe <varnel.exe>
 *       --objects <a.obj;b.obj;...> --startup-objects <a.obj;b.obj;...>
 *       --fortify-probe <probe.obj>
 * The objects come as ;-separated lists, as CMake hands a list over. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "checked_files.h"

namespace {

// Filled in by main before the tests run; they read it through Checked() and get only const
// access.
CheckedFiles files;

// Empty pieces are dropped, so "a.obj;;b.obj;" gives two paths and an empty string gives an empty
// list, which main then refuses.
std::vector<std::string> SplitList(const std::string &list)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    // After a trailing separator start equals the size: the search finds nothing, the empty piece
    // is skipped and start moves past the size, which ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

} // namespace

const CheckedFiles &Checked()
{
    return files;
}

int main(int argc, char **argv)
{
    // This must come before the loop, because it removes the options that GoogleTest recognises
    // from argv and the loop refuses any option it does not know.
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return 2;
        }
        if (std::strcmp(argv[i], "--exe") == 0) {
            files.exe = argv[i + 1];
        } else if (std::strcmp(argv[i], "--objects") == 0) {
            files.objects = SplitList(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--startup-objects") == 0) {
            files.startupObjects = SplitList(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--fortify-probe") == 0) {
            files.fortifyProbe = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // All four inputs are required. The status 2 tells a bad command line from failed tests, for
    // which RUN_ALL_TESTS gives 1.
    if (files.exe.empty() || files.objects.empty() || files.startupObjects.empty() ||
        files.fortifyProbe.empty()) {
        std::fprintf(stderr, "usage: %s [gtest options] --exe <varnel.exe> "
                             "--objects <a.obj;b.obj;...> --startup-objects <a.obj;b.obj;...> "
                             "--fortify-probe <probe.obj>\n",
                     argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
