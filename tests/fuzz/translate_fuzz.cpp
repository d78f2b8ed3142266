/* libFuzzer target: one press of "SID" or "Name", running the program's own
 * TranslateNameToSid or TranslateSidToName (and through them ShowErrorBox) on
 * the simulated platform, in the situation that the fuzzer's bytes describe
 * (see fuzz_case.h). After the press it checks what the program did against
 * what the user must see and what the platform must get back, and aborts with
 * a message and the call log on the first difference; AddressSanitizer and
 * UndefinedBehaviorSanitizer watch the run itself.
 *
 * The oracle takes the platform's facts from the simulation itself (which
 * account a name or a SID resolves to, the SID's string form, the blocks
 * still live), since they are the platform's answers that the program must
 * pass on; the program's own facts, the capacities, from translate.h; and
 * states the error box's format for a code without text on its own. */
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "fuzz_case.h"
#include "shown.h"
#include "simulation.h"
#include "translate.h"

namespace {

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
        Fail(std::string(what) + ": expected " + Shown(expected) + ", got " + Shown(actual) + " (" +
             std::to_string(expected.size()) + " and " + std::to_string(actual.size()) + " characters)");
}

void ExpectNumber(const char *what, unsigned long expected, unsigned long actual)
{
    if (actual != expected)
        Fail(std::string(what) + ": expected " + std::to_string(expected) + ", got " + std::to_string(actual));
}

bool IsAccountService(sim::Op op)
{
    return op == sim::Op::LookupAccountNameW || op == sim::Op::LookupAccountSidW ||
           op == sim::Op::ConvertSidToStringSidW || op == sim::Op::ConvertStringSidToSidW;
}

bool AnyFailed(sim::Op op)
{
    for (const sim::Call &call : sim::Calls(op)) {
        if (call.failed)
            return true;
    }
    return false;
}

/* Every block that the platform handed out is released, and only once; a
 * LocalFree that was made to fail leaves its block live, and the program
 * rightly ignores that. */
void CheckBlocks()
{
    std::size_t failedReleases = 0;
    for (const sim::Call &call : sim::Calls(sim::Op::LocalFree))
        failedReleases += call.failed;
    ExpectNumber("blocks left live", failedReleases, sim::LiveBlocks());
    if (!sim::Violations().empty())
        Fail("the platform's rules were broken");
}

/* What the error box must say for the code: the system's text, or, when it
 * has none, the code itself. The program's own format is written here again
 * on purpose, as the unit tests write it, and not taken from the program. */
std::wstring BoxText(const std::map<DWORD, std::wstring> &messages, DWORD code)
{
    auto found = messages.find(code);
    if (found != messages.end() && !found->second.empty() && !AnyFailed(sim::Op::FormatMessageW))
        return found->second;
    wchar_t text[32];
    std::swprintf(text, 32, L"Error %u (0x%08X)", unsigned(code), unsigned(code));
    return text;
}

/* The box reports the code that the failed account service left, and is
 * modal to the dialog. A code read late is another call's, and so shows
 * another text. */
void CheckErrorBox(const std::map<DWORD, std::wstring> &messages)
{
    DWORD code = 0;
    for (const sim::Call &call : sim::Log()) {
        if (IsAccountService(call.op) && call.failed) {
            code = call.error;
            break;
        }
    }
    std::vector<sim::Call> boxes = sim::Calls(sim::Op::MessageBoxW);
    ExpectNumber("MessageBoxW calls after a failed lookup or conversion", 1, boxes.size());
    ExpectText("error box text", BoxText(messages, code), boxes[0].text.value_or(L""));
    if (!boxes[0].failed) {
        const sim::Box &shown = sim::Boxes().at(0);
        if (shown.dialogEnabled)
            Fail("the dialog took input while the error box was up");
        ExpectText("error box caption", L"Error", shown.caption);
        ExpectNumber("error box type", MB_OK | MB_ICONERROR, shown.type);
    }
}

/* The text that the result field must show after a translation that
 * succeeded: the account that the simulated system resolves the input to,
 * as it writes the account. */
std::wstring ExpectedResult(bool nameButton, const std::wstring &read)
{
    const sim::Account *account = nameButton ? sim::AccountWithSid(read) : sim::AccountNamed(read);
    if (account == NULL)
        Fail("the translation succeeded, but no account matches the input " + Shown(read));
    return nameButton ? account->domain + L"\\" + account->name : sim::SidString(sim::SidBytes(account->sid));
}

/* The text reaches the account services exactly as read. */
void CheckTextPassedOn(bool nameButton, const std::wstring &read)
{
    sim::Op first = nameButton ? sim::Op::ConvertStringSidToSidW : sim::Op::LookupAccountNameW;
    for (const sim::Call &call : sim::Calls(first))
        ExpectText(nameButton ? "SID string converted" : "name looked up", read, call.text.value_or(L""));
}

void Check(const fuzz::FuzzCase &fuzzCase, const std::map<DWORD, std::wstring> &messages, const std::wstring &input,
           const std::wstring &resultBefore)
{
    CheckBlocks();
    ExpectText("input field", input, sim::Text(IDC_INPUT));

    std::vector<sim::Call> reads = sim::Calls(sim::Op::GetWindowTextW);
    if (reads.empty())
        Fail("the input field was not read");
    std::size_t capacity = fuzzCase.nameButton ? SID_INPUT_CAPACITY : NAME_INPUT_CAPACITY;
    /* The program takes the text up to the first zero of what was read. */
    std::wstring read = reads[0].failed ? L"" : input.substr(0, capacity - 1);
    read = read.substr(0, read.find(L'\0'));

    std::wstring result = sim::Text(IDC_RESULT);
    if (read.empty()) {
        ExpectNumber("MessageBoxW calls after an empty input", 0, sim::CallCount(sim::Op::MessageBoxW));
        ExpectText("result field after an empty input", resultBefore, result);
        return;
    }

    CheckTextPassedOn(fuzzCase.nameButton, read);

    bool serviceFailed = false;
    for (const sim::Call &call : sim::Log())
        serviceFailed = serviceFailed || (IsAccountService(call.op) && call.failed);
    if (serviceFailed) {
        CheckErrorBox(messages);
        ExpectText("result field after a failure", resultBefore, result);
        return;
    }

    ExpectNumber("MessageBoxW calls after a success", 0, sim::CallCount(sim::Op::MessageBoxW));
    std::wstring expected = ExpectedResult(fuzzCase.nameButton, read);
    /* A result field that cannot be reached or written keeps its text. */
    bool written = !AnyFailed(sim::Op::GetDlgItem) && !AnyFailed(sim::Op::SetWindowTextW);
    ExpectText("result field after a success", written ? expected : resultBefore, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzCase fuzzCase = fuzz::Decode(data, size);

    sim::Reset();
    for (const fuzz::AccountPattern &account : fuzzCase.accounts)
        sim::AddAccount(fuzz::MakeAccount(account));
    std::map<DWORD, std::wstring> messages;
    for (const fuzz::MessagePattern &message : fuzzCase.messages) {
        messages[message.code] = fuzz::MakeText(message.text, false);
        sim::SetMessageText(message.code, messages[message.code]);
    }
    for (const fuzz::InjectedFailure &failure : fuzzCase.failures)
        sim::FailCall(failure.op, failure.callNumber, failure.code);

    std::wstring input = fuzz::MakeInput(fuzzCase);
    std::wstring resultBefore = fuzz::MakeText(fuzzCase.result, true);
    sim::SetText(IDC_INPUT, input);
    sim::SetText(IDC_RESULT, resultBefore);

    if (fuzzCase.nameButton)
        TranslateSidToName(sim::Dialog());
    else
        TranslateNameToSid(sim::Dialog());

    Check(fuzzCase, messages, input, resultBefore);
    return 0;
}
