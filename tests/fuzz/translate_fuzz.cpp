/* libFuzzer target: one press of "SID" or "Name", running the program's own
 * TranslateNameToSid or TranslateSidToName (and through them ShowErrorBox) on
 * the simulated platform, in the situation that the fuzzer's bytes describe
 * (see fuzz_case.h). After the press it checks what the program did against
 * what the user must see and what the platform must get back, and aborts with
 * a message and the call log on the first difference; AddressSanitizer and
 * UndefinedBehaviorSanitizer watch the run itself. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_case.h"
#include "simulation.h"
#include "translate.h"

namespace {

/* The two input buffers hold 511 and 255 characters and a terminator. */
constexpr DWORD kNameInputCapacity = 512;
constexpr DWORD kSidInputCapacity = 256;
/* Both lookups get 256: bytes for the SID, characters for names. */
constexpr DWORD kLookupCapacity = 256;
constexpr UINT kErrorBoxType = MB_OK | MB_ICONERROR;

std::string Shown(const std::wstring &text)
{
    std::ostringstream out;
    out << '"';
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            out << char(c);
        else
            out << "\\x" << std::hex << (unsigned long)c << std::dec;
    }
    out << "\" (" << text.size() << " characters)";
    return out.str();
}

[[noreturn]] void Fail(const std::string &what)
{
    std::cerr << "varnel_fuzz: " << what << "\ncalls:\n";
    for (const sim::Call &call : sim::Log())
        std::cerr << "  " << call << '\n';
    for (const std::string &violation : sim::Violations())
        std::cerr << "violation: " << violation << '\n';
    std::abort();
}

void ExpectText(const char *what, const std::wstring &expected, const std::wstring &actual)
{
    if (actual != expected)
        Fail(std::string(what) + ": expected " + Shown(expected) + ", got " + Shown(actual));
}

void ExpectNumber(const char *what, unsigned long expected, unsigned long actual)
{
    if (actual != expected)
        Fail(std::string(what) + ": expected " + std::to_string(expected) + ", got " +
             std::to_string(actual));
}

bool IsAccountService(sim::Op op)
{
    return op == sim::Op::LookupAccountNameW || op == sim::Op::LookupAccountSidW ||
           op == sim::Op::ConvertSidToStringSidW || op == sim::Op::ConvertStringSidToSidW;
}

bool Allocates(sim::Op op)
{
    return op == sim::Op::ConvertSidToStringSidW || op == sim::Op::ConvertStringSidToSidW ||
           op == sim::Op::FormatMessageW;
}

int CountCalls(sim::Op op)
{
    return int(sim::Calls(op).size());
}

bool AnyFailed(sim::Op op)
{
    for (const sim::Call &call : sim::Calls(op)) {
        if (call.failed)
            return true;
    }
    return false;
}

/* Every block that a call handed out is released once, after it was handed
 * out, and nothing else is released. A LocalFree that was made to fail
 * still counts: the program ignores its result, as it must. */
void CheckBlocks()
{
    std::vector<const void *> live;
    for (const sim::Call &call : sim::Log()) {
        if (Allocates(call.op) && !call.failed && call.block != NULL)
            live.push_back(call.block);
        if (call.op == sim::Op::LocalFree) {
            auto found = std::find(live.begin(), live.end(), call.block);
            if (found == live.end()) {
                std::ostringstream what;
                what << "LocalFree of " << call.block << ", which is not a live block";
                Fail(what.str());
            }
            live.erase(found);
        }
    }
    if (!live.empty())
        Fail(std::to_string(live.size()) + " block(s) handed out and never released");
    if (!sim::Violations().empty())
        Fail("the platform's rules were broken");
}

/* The account that the simulated system resolves the name to: the first whose
 * name or domain\name equals it, whatever the case. */
const sim::Account *AccountNamed(const std::vector<sim::Account> &accounts, const std::wstring &name)
{
    auto same = [](const std::wstring &a, const std::wstring &b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::towlower(a[i]) != std::towlower(b[i]))
                return false;
        }
        return true;
    };
    for (const sim::Account &account : accounts) {
        if (same(name, account.name) || same(name, account.domain + L"\\" + account.name))
            return &account;
    }
    return NULL;
}

/* The account that a SID string names: the first with the same binary SID. */
const sim::Account *AccountWithSid(const std::vector<sim::Account> &accounts,
                                   const std::wstring &sidString)
{
    std::vector<BYTE> sid = sim::SidBytes(sidString);
    for (const sim::Account &account : accounts) {
        if (!sid.empty() && sim::SidBytes(account.sid) == sid)
            return &account;
    }
    return NULL;
}

/* What the error box must say for the code: the system's text, or, when it
 * has none, the code itself. */
std::wstring BoxText(const std::map<DWORD, std::wstring> &messages, DWORD code)
{
    auto found = messages.find(code);
    if (found != messages.end() && !found->second.empty() && !AnyFailed(sim::Op::FormatMessageW))
        return found->second;
    wchar_t text[32];
    std::swprintf(text, 32, L"Error %u (0x%08X)", unsigned(code), unsigned(code));
    return text;
}

/* A failed account service is followed at once by GetLastError, and its code
 * is the one that the box reports. */
void CheckErrorBox(const std::map<DWORD, std::wstring> &messages)
{
    const std::vector<sim::Call> &log = sim::Log();
    std::size_t failed = 0;
    while (!(IsAccountService(log[failed].op) && log[failed].failed))
        ++failed;
    if (failed + 1 >= log.size() || log[failed + 1].op != sim::Op::GetLastError)
        Fail(std::string("the call after the failed ") + sim::OpName(log[failed].op) +
             " is not GetLastError");
    DWORD code = log[failed + 1].code;

    ExpectNumber("MessageBoxW calls after a failed lookup or conversion", 1,
                 CountCalls(sim::Op::MessageBoxW));
    std::vector<sim::Call> formats = sim::Calls(sim::Op::FormatMessageW);
    ExpectNumber("FormatMessageW calls", 1, formats.size());
    ExpectNumber("code asked of FormatMessageW", code, formats[0].code);

    sim::Call box = sim::Calls(sim::Op::MessageBoxW)[0];
    ExpectText("error box text", BoxText(messages, code), box.text);
    if (!box.failed) {
        const sim::Box &shown = sim::Boxes().at(0);
        if (shown.owner != sim::Dialog())
            Fail("the error box is not owned by the dialog");
        ExpectText("error box caption", L"Error", shown.caption);
        ExpectNumber("error box type", kErrorBoxType, shown.type);
    }
}

/* The text that the result field must show after a translation that
 * succeeded, worked out from the account that the input names. */
std::wstring ExpectedResult(bool nameButton, const std::vector<sim::Account> &accounts,
                            const std::wstring &read)
{
    const sim::Account *account =
        nameButton ? AccountWithSid(accounts, read) : AccountNamed(accounts, read);
    if (account == NULL)
        Fail("the translation succeeded, but no account matches the input " + Shown(read));
    return nameButton ? account->domain + L"\\" + account->name : account->sid;
}

void CheckLookupArguments(bool nameButton, const std::wstring &read)
{
    for (const sim::Call &call : sim::Log()) {
        switch (call.op) {
        case sim::Op::LookupAccountNameW:
        case sim::Op::LookupAccountSidW:
            if (call.systemName)
                Fail(std::string(sim::OpName(call.op)) + " was given a system name");
            ExpectNumber("first capacity given to the lookup", kLookupCapacity, call.capacity[0]);
            ExpectNumber("domain capacity given to the lookup", kLookupCapacity, call.capacity[1]);
            if (call.op == sim::Op::LookupAccountNameW)
                ExpectText("name looked up", read, call.text);
            break;
        case sim::Op::ConvertStringSidToSidW:
            ExpectText("SID string converted", read, call.text);
            break;
        default:
            break;
        }
    }
    /* The second service is asked only once the first has answered; the
     * other button's services not at all. */
    sim::Op first = nameButton ? sim::Op::ConvertStringSidToSidW : sim::Op::LookupAccountNameW;
    sim::Op second = nameButton ? sim::Op::LookupAccountSidW : sim::Op::ConvertSidToStringSidW;
    ExpectNumber("calls of the first account service", 1, CountCalls(first));
    ExpectNumber("calls of the second account service", AnyFailed(first) ? 0 : 1, CountCalls(second));
    for (sim::Op other : {sim::Op::LookupAccountNameW, sim::Op::LookupAccountSidW,
                          sim::Op::ConvertSidToStringSidW, sim::Op::ConvertStringSidToSidW}) {
        if (other != first && other != second && CountCalls(other) != 0)
            Fail(std::string("the other button's ") + sim::OpName(other) + " was called");
    }
}

void Check(const fuzz::FuzzCase &fuzzCase, const std::vector<sim::Account> &accounts,
           const std::map<DWORD, std::wstring> &messages, const std::wstring &input,
           const std::wstring &resultBefore)
{
    CheckBlocks();

    ExpectText("input field", input, sim::Text(sim::kInputId));
    for (const sim::Call &call : sim::Calls(sim::Op::SetWindowTextW)) {
        if (call.window == sim::Control(sim::kInputId))
            Fail("the input field was written");
    }

    std::vector<sim::Call> reads = sim::Calls(sim::Op::GetWindowTextW);
    ExpectNumber("GetWindowTextW calls", 1, reads.size());
    DWORD capacity = fuzzCase.nameButton ? kSidInputCapacity : kNameInputCapacity;
    ExpectNumber("capacity given to GetWindowTextW", capacity, reads[0].capacity[0]);
    /* The program takes the text up to the first zero of what was read. */
    std::wstring read = reads[0].failed ? L"" : input.substr(0, capacity - 1);
    read = read.substr(0, read.find(L'\0'));

    std::wstring result = sim::Text(sim::kResultId);
    if (read.empty()) {
        for (const sim::Call &call : sim::Log()) {
            if (call.op != sim::Op::GetDlgItem && call.op != sim::Op::GetWindowTextW)
                Fail(std::string("an empty input went on to ") + sim::OpName(call.op));
        }
        ExpectText("result field after an empty input", resultBefore, result);
        return;
    }

    CheckLookupArguments(fuzzCase.nameButton, read);

    bool serviceFailed = false;
    for (const sim::Call &call : sim::Log())
        serviceFailed = serviceFailed || (IsAccountService(call.op) && call.failed);
    if (serviceFailed) {
        CheckErrorBox(messages);
        ExpectText("result field after a failure", resultBefore, result);
        return;
    }

    ExpectNumber("MessageBoxW calls after a success", 0, CountCalls(sim::Op::MessageBoxW));
    std::wstring expected = ExpectedResult(fuzzCase.nameButton, accounts, read);
    /* A result field that cannot be reached or written keeps its text. */
    bool written = !AnyFailed(sim::Op::GetDlgItem) && !AnyFailed(sim::Op::SetWindowTextW);
    ExpectText("result field after a success", written ? expected : resultBefore, result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzCase fuzzCase = fuzz::Decode(data, size);

    sim::Reset();
    std::vector<sim::Account> accounts;
    for (const fuzz::AccountSpec &spec : fuzzCase.accounts) {
        accounts.push_back(fuzz::MakeAccount(spec));
        sim::AddAccount(accounts.back());
    }
    std::map<DWORD, std::wstring> messages;
    for (const fuzz::MessageSpec &spec : fuzzCase.messages) {
        messages[spec.code] = fuzz::MakeText(spec.text, false);
        sim::SetMessageText(spec.code, messages[spec.code]);
    }
    for (const fuzz::FailureSpec &failure : fuzzCase.failures)
        sim::FailCall(failure.op, failure.callNumber, failure.code);

    std::wstring input = fuzz::MakeInput(fuzzCase);
    std::wstring resultBefore = fuzz::MakeText(fuzzCase.result, true);
    sim::SetText(sim::kInputId, input);
    sim::SetText(sim::kResultId, resultBefore);

    if (fuzzCase.nameButton)
        TranslateSidToName(sim::Dialog());
    else
        TranslateNameToSid(sim::Dialog());

    Check(fuzzCase, accounts, messages, input, resultBefore);
    return 0;
}
