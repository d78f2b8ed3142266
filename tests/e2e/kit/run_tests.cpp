/* The Windows test kit's runner: from the kit's unpacked folder, on a
 * Windows command prompt, in PowerShell or under Wine,
 *
 *   run-tests.exe [GROUP...]
 *
 * runs every group of the end-to-end driver beside it, or the groups named,
 * on the varnel.exe beside it, one driver process a group, shows what the driver writes, and
 * ends with one line, "N passed, N failed, N skipped". It writes
 * results\junit.xml and the pictures of the cases under results\, beside
 * itself, and exits 1 when a case failed or a group did not run to its end.
 * Everything that it uses is in the kit. */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "../driver_output.h"

namespace {

const wchar_t driverName[] = L"e2e_driver.exe";
const wchar_t varnelName[] = L"varnel.exe";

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
    BOOL started = CreateProcessW(NULL, &commandLine[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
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

std::vector<std::string> GroupNames(const std::wstring &driver)
{
    std::vector<std::string> names;
    long code = RunCapturing(L"\"" + driver + L"\" --list", [&](const std::string &line) {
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

}

int wmain(int argc, wchar_t **argv)
{
    std::wstring folder = OwnFolder();
    std::wstring results = folder + L"\\results";
    std::wstring pictures = results + L"\\pictures";
    CreateDirectoryW(results.c_str(), NULL);
    CreateDirectoryW(pictures.c_str(), NULL);

    std::vector<std::string> names = GroupNames(folder + L"\\" + driverName);
    if (argc > 1 && !names.empty()) {
        std::vector<std::string> wanted;
        for (int i = 1; i < argc; ++i) {
            std::wstring name = argv[i];
            wanted.push_back(std::string(name.begin(), name.end()));
        }
        names = wanted;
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
