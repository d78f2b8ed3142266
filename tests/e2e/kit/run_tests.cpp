/* The Windows test kit's runner: from the kit's unpacked folder, on a
 * Windows command prompt, in PowerShell or under Wine,
 *
 *   run-tests.exe [GROUP...]
 *   run-tests.exe --except GROUP...
 *   run-tests.exe --any-build
 *   run-tests.exe --bench [PAIRS]
 *
 * runs every group of the end-to-end driver beside it, the groups named,
 * every group but those named, or the groups for every build's exe (for an
 * exe that MinGW did not build, which has not the start-up runtime and load
 * configuration that the others are about), on the varnel.exe beside it,
 * one driver process a group, shows what the driver writes, and ends with
 * one line, "N passed, N failed, N skipped". It writes results\junit.xml
 * and the pictures of the cases under results\, beside itself, and exits 1
 * when a case failed or a group did not run to its end.
 *
 * With --bench it measures varnel.exe against the floor beside it instead,
 * as bench/run does under Wine: PAIRS pairs of runs (30 unless named) from
 * start to the idle dialog, after a warm-up pair, each pair one run of each
 * in turn, which goes first alternating from pair to pair; each figure is
 * judged by the median of its per-pair ratios and the sign test's interval
 * (bench/pair_ratios.h). It prints the table and writes it to
 * results\bench.md, and exits 1 only when it could not measure.
 *
 * Everything that it uses is in the kit. */
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "../driver_output.h"
#include "pair_ratios.h"
#include "start_retry.h"

namespace {

const wchar_t driverName[] = L"e2e_driver.exe";
const wchar_t varnelName[] = L"varnel.exe";
const wchar_t floorName[] = L"varnel_floor.exe";
const wchar_t measureName[] = L"varnel_measure.exe";

struct CaseResult {
    std::string name;     // group.case
    std::string outcome;  // "OK", "FAIL" or "SKIP"
    std::string output;   // what the driver wrote for it
    double seconds;
};

struct GroupResult {
    std::string name;
    std::vector<CaseResult> cases;
    /* What the driver wrote outside a case, and whether it ended well. */
    std::string output;
    bool completed;
};

std::wstring OwnFolder()
{
    WCHAR path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameW(NULL, path, ARRAYSIZE(path));
    if (length == 0 || length >= ARRAYSIZE(path))
        return L".";
    std::wstring exe(path, length);
    return exe.substr(0, exe.find_last_of(L"\\/"));
}

std::wstring Wide(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

/* Runs the command line with its standard output and error into a pipe,
 * hands each line that it writes to ON_LINE as it comes, and returns its
 * exit code, or -1 when it could not be started. */
template <typename OnLine> long RunCapturing(std::wstring commandLine, OnLine onLine)
{
    SECURITY_ATTRIBUTES inherited = {sizeof(inherited), NULL, TRUE};
    HANDLE readEnd = NULL;
    HANDLE writeEnd = NULL;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        return -1;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process = {};
    BOOL started = FALSE;
    for (int attempt = 1;; ++attempt) {
        started = CreateProcessW(NULL, &commandLine[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
        if (started || !StartMayBeRetried(GetLastError(), attempt))
            break;
        PauseBeforeRetry(attempt);
    }
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return -1;
    }
    CloseHandle(process.hThread);
    std::string pending;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, chunk, sizeof(chunk), &read, NULL) && read > 0) {
        pending.append(chunk, read);
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            onLine(pending.substr(0, end > 0 && pending[end - 1] == '\r' ? end - 1 : end));
    }
    if (!pending.empty())
        onLine(pending);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

void Show(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<std::string> GroupNames(const std::wstring &driver, bool anyBuild)
{
    std::vector<std::string> names;
    long code = RunCapturing(L"\"" + driver + L"\" --list" + (anyBuild ? L" any" : L""), [&](const std::string &line) {
        if (!line.empty())
            names.push_back(line);
    });
    if (code != 0)
        names.clear();
    return names;
}

/* A case's closing line (driver_output.h). */
bool ClosingLine(const std::string &line, CaseResult &result)
{
    for (const OutcomeMark &outcome : outcomeMarks) {
        std::string mark = outcome.mark;
        if (line.compare(0, mark.size(), mark) != 0)
            continue;
        size_t open = line.rfind(" (");
        if (open == std::string::npos || open < mark.size())
            return false;
        result.name = line.substr(mark.size(), open - mark.size());
        result.outcome = outcome.word;
        result.seconds = std::strtod(line.c_str() + open + 2, nullptr) / 1000.0;
        return true;
    }
    return false;
}

GroupResult RunGroup(const std::wstring &folder, const std::string &group, const std::wstring &pictures)
{
    GroupResult result = {group, {}, "", false};
    std::string caseOutput;
    bool inCase = false;
    std::wstring commandLine = L"\"" + folder + L"\\" + driverName + L"\" " + Wide(group) + L" \"" + folder + L"\\" +
                               varnelName + L"\" \"" + pictures + L"\"";
    long code = RunCapturing(commandLine, [&](const std::string &line) {
        Show(line);
        CaseResult closed = {};
        if (line.compare(0, std::strlen(caseStartMark), caseStartMark) == 0) {
            inCase = true;
            caseOutput.clear();
        } else if (inCase && ClosingLine(line, closed)) {
            closed.output = caseOutput;
            result.cases.push_back(closed);
            inCase = false;
        } else if (inCase) {
            caseOutput += line + "\n";
        } else {
            result.output += line + "\n";
        }
    });
    if (inCase)
        result.output += caseOutput;
    result.completed = code == 0 || (code == 1 && !result.cases.empty());
    if (code == -1)
        result.output += "cannot start " + std::string(driverName, driverName + wcslen(driverName)) + "\n";
    else if (!result.completed)
        result.output += "the driver ended with exit code " + std::to_string(code) + "\n";
    return result;
}

std::string Escaped(const std::string &text)
{
    std::string escaped;
    for (unsigned char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            /* XML 1.0 allows no other control characters. */
            if (c >= 0x20 || c == '\n' || c == '\t')
                escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

/* The line that says why a case was skipped (driver_output.h). */
std::string SkipReason(const std::string &output)
{
    const std::string mark = skipReasonMark;
    size_t at = output.rfind(mark);
    if (at == std::string::npos)
        return "";
    size_t end = output.find('\n', at);
    return output.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
}

bool WriteJUnit(const std::wstring &path, const std::vector<GroupResult> &groups)
{
    FILE *file = _wfopen(path.c_str(), L"wb");
    if (file == NULL)
        return false;
    std::fprintf(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"varnel\">\n");
    for (const GroupResult &group : groups) {
        int failures = group.completed ? 0 : 1;
        int skipped = 0;
        for (const CaseResult &result : group.cases) {
            failures += result.outcome == "FAIL";
            skipped += result.outcome == "SKIP";
        }
        size_t tests = group.cases.size() + (group.completed ? 0 : 1);
        std::fprintf(file, "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%d\" skipped=\"%d\">\n",
                     Escaped(group.name).c_str(), tests, failures, skipped);
        for (const CaseResult &result : group.cases) {
            std::fprintf(file, "    <testcase classname=\"%s\" name=\"%s\" time=\"%.3f\">", Escaped(group.name).c_str(),
                         Escaped(result.name).c_str(), result.seconds);
            if (result.outcome == "FAIL")
                std::fprintf(file, "<failure message=\"failed\">%s</failure>", Escaped(result.output).c_str());
            if (result.outcome == "SKIP")
                std::fprintf(file, "<skipped message=\"%s\"/>", Escaped(SkipReason(result.output)).c_str());
            std::fprintf(file, "<system-out>%s</system-out></testcase>\n", Escaped(result.output).c_str());
        }
        if (!group.completed)
            std::fprintf(file,
                         "    <testcase classname=\"%s\" name=\"%s\"><failure message=\"the group did not run to "
                         "its end\">%s</failure></testcase>\n",
                         Escaped(group.name).c_str(), Escaped(group.name).c_str(), Escaped(group.output).c_str());
        std::fprintf(file, "  </testsuite>\n");
    }
    std::fprintf(file, "</testsuites>\n");
    return std::fclose(file) == 0;
}

/* One run of the measuring program on EXE: its figures by name ("startup_us",
 * "rss_started"), or none where it failed, having shown why. */
std::map<std::string, double> MeasureOnce(const std::wstring &folder, const wchar_t *exe, int run)
{
    /* The measuring program's tag, which the programs ignore: under Wine it
     * finds the program's Linux process by it. */
    std::wstring tag = L"varnel-bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(run);
    std::wstring commandLine =
        L"\"" + folder + L"\\" + measureName + L"\" \"" + folder + L"\\" + exe + L"\" SYSTEM 0 " + tag;
    std::map<std::string, double> figures;
    std::string output;
    long code = RunCapturing(commandLine, [&](const std::string &line) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos && blank > 0)
            figures[line.substr(0, blank)] = std::strtod(line.c_str() + blank + 1, nullptr);
        output += line + "\n";
    });
    if (code != 0) {
        Show("measuring " + std::string(exe, exe + wcslen(exe)) + " failed (exit code " + std::to_string(code) +
             "): " + output);
        figures.clear();
    }
    return figures;
}

/* A figure of the table: what the measuring program calls it, how it is
 * shown, and which goal it is judged by. */
struct BenchFigure {
    const char *key;
    const char *label;
    double divisor;
    int digits;
    double goal;
};

const BenchFigure benchFigures[] = {
    {"startup_us", "Start-up to the drawn, idle dialog (ms)", 1000, 1, startUpGoal},
    {"rss_started", "Resident memory after start (KiB)", 1, 0, memoryGoal},
};

std::string Formatted(const char *format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

int Bench(const std::wstring &folder, const std::wstring &results, int pairs)
{
    const wchar_t *const programs[] = {varnelName, floorName};
    std::map<std::string, std::vector<std::pair<double, double>>> measured;
    int run = 0;
    for (int pair = 0; pair <= pairs; ++pair) {
        std::map<std::string, double> figures[2];
        for (int turn = 0; turn < 2; ++turn) {
            int program = (turn + pair) % 2;
            figures[program] = MeasureOnce(folder, programs[program], ++run);
            if (figures[program].empty())
                return 1;
        }
        if (pair == 0)
            continue;
        for (const BenchFigure &figure : benchFigures) {
            if (figures[0].count(figure.key) == 0 || figures[1].count(figure.key) == 0 || figures[1][figure.key] <= 0) {
                Show(std::string("the measuring program gave no figure ") + figure.key + " above zero");
                return 1;
            }
            measured[figure.key].push_back({figures[0][figure.key], figures[1][figure.key]});
        }
    }
    std::string table = "| Figure | Pairs | varnel.exe: median | Floor: median | Ratio: median (interval) | Goal | "
                        "Verdict |\n|---|---|---|---|---|---|---|\n";
    for (const BenchFigure &figure : benchFigures) {
        const std::vector<std::pair<double, double>> &figurePairs = measured[figure.key];
        std::vector<double> program;
        std::vector<double> floor;
        for (const auto &pair : figurePairs) {
            program.push_back(pair.first / figure.divisor);
            floor.push_back(pair.second / figure.divisor);
        }
        PairRatios ratios = RatiosOfPairs(figurePairs);
        std::string interval =
            ratios.interval ? Formatted(" (%.3f–%.3f, %.1f %%)", ratios.low, ratios.high, 100 * ratios.confidence)
                            : std::string(" (no interval)");
        table += Formatted("| %s | %zu | %.*f | %.*f | %.3f%s | ≤ %.2f | %s |\n", figure.label, ratios.pairs,
                           figure.digits, Median(program), figure.digits, Median(floor), ratios.median,
                           interval.c_str(), figure.goal, Verdict(ratios, figure.goal));
    }
    Show(table);
    FILE *file = _wfopen((results + L"\\bench.md").c_str(), L"wb");
    bool written = file != NULL && std::fputs(table.c_str(), file) >= 0;
    if (file != NULL)
        written = std::fclose(file) == 0 && written;
    if (!written) {
        Show("cannot write results\\bench.md");
        return 1;
    }
    return 0;
}

std::string Narrow(const wchar_t *text)
{
    std::wstring wide = text;
    return std::string(wide.begin(), wide.end());
}

}

int wmain(int argc, wchar_t **argv)
{
    std::wstring folder = OwnFolder();
    std::wstring results = folder + L"\\results";
    std::wstring pictures = results + L"\\pictures";
    CreateDirectoryW(results.c_str(), NULL);
    CreateDirectoryW(pictures.c_str(), NULL);

    if (argc >= 2 && Narrow(argv[1]) == "--bench") {
        wchar_t *end = nullptr;
        long pairs = argc == 3 ? std::wcstol(argv[2], &end, 10) : 30;
        if (argc > 3 || pairs < 1 || (end != nullptr && *end != L'\0')) {
            Show("usage: run-tests.exe --bench [PAIRS]");
            return 2;
        }
        return Bench(folder, results, static_cast<int>(pairs));
    }
    bool anyBuild = argc == 2 && Narrow(argv[1]) == "--any-build";
    std::vector<std::string> names = GroupNames(folder + L"\\" + driverName, anyBuild);
    bool except = argc >= 2 && Narrow(argv[1]) == "--except";
    if (argc > 1 && !anyBuild && !names.empty()) {
        std::vector<std::string> named;
        for (int i = except ? 2 : 1; i < argc; ++i)
            named.push_back(Narrow(argv[i]));
        if (except) {
            for (const std::string &name : named) {
                auto found = std::find(names.begin(), names.end(), name);
                if (found == names.end()) {
                    Show("the driver has no group " + name);
                    return 2;
                }
                names.erase(found);
            }
        } else {
            names = named;
        }
    }
    if (names.empty()) {
        Show("cannot list the groups of the driver beside the runner");
        return 1;
    }
    std::vector<GroupResult> groups;
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const std::string &name : names) {
        Show("=== " + name);
        groups.push_back(RunGroup(folder, name, pictures));
        const GroupResult &group = groups.back();
        if (!group.completed) {
            Show("the group " + name + " did not run to its end");
            ++failed;
        }
        for (const CaseResult &result : group.cases) {
            passed += result.outcome == "OK";
            failed += result.outcome == "FAIL";
            skipped += result.outcome == "SKIP";
        }
    }
    std::wstring junit = results + L"\\junit.xml";
    if (!WriteJUnit(junit, groups)) {
        Show("cannot write results\\junit.xml");
        ++failed;
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    return failed == 0 ? 0 : 1;
}
