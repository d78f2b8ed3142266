/* Input at and past the program's limits, text outside ASCII and outside
 * the Basic Multilingual Plane, and very long pasted text: the program cuts
 * what it reads, does not crash, and goes on working. */
#include <windows.h>

#include "cases.h"
#include "check.h"
#include "clipboard.h"
#include "dialog_checks.h"
#include "resource.h"
#include "user_input.h"

namespace {

/* The most characters of the input field that each button reads. They are
 * stated here, as the user sees them, and on purpose not taken from the
 * program: the cases are an oracle of what the user sees, and hold the
 * program to them. */
const size_t nameLimit = 511;
const size_t sidLimit = 255;

const std::wstring grinningFace = L"\U0001F600";  // a surrogate pair
const std::wstring japanese = L"\u65E5\u672C\u8A9E\u30E6\u30FC\u30B6\u30FC";

/* The SID of SYSTEM, S-1-5-18, written with leading zeros to the length. */
std::wstring PaddedSystemSid(size_t length)
{
    std::wstring head = L"S-1-5-";
    std::wstring sid = head + std::wstring(length - head.size() - 2, L'0') + L"18";
    Require(sid.size() == length, "padded SID of the wrong length");
    return sid;
}

/* A long input's case: the dialog shows the answer to what the program
 * reads, and still works afterwards. */
void ExpectCut(const Context &context, int button, const std::wstring &input, const Answer &answer)
{
    Require(input.size() > (button == IDC_SID ? nameLimit : sidLimit), "the input is not past the limit");
    VarnelApp app(context.exe);
    ExpectLookup(app, button, input, answer);
    ExpectLookup(app, IDC_SID, L"SYSTEM", Shows(L"S-1-5-18"));
}

/* What each button answers to text that is neither an account name nor a SID. */
Answer AnswerToNeither(int button)
{
    return FailsWith(button == IDC_SID ? noneMapped : invalidSid);
}

/* Both buttons, in turn, fail on the INPUT that the input field holds. */
void ExpectNeitherButtonAnswers(VarnelApp &app, const std::wstring &input)
{
    std::wstring resultBefore = app.Text(IDC_RESULT);
    for (int button : {IDC_SID, IDC_NAME}) {
        app.Click(button);
        app.Flush();
        ExpectShown(app, AnswerToNeither(button), input, resultBefore);
        resultBefore = app.Text(IDC_RESULT);
    }
}

/* Typed as a user types, each UTF-16 unit a key event: the field holds
 * exactly what was typed, and both buttons fail on it. */
void TypedText(const Context &context, const std::wstring &text)
{
    VarnelApp app(context.exe);
    TypeText(text);
    app.Flush();
    ExpectEqual(text, app.Text(IDC_INPUT), "the input field after typing");
    ExpectNeitherButtonAnswers(app, text);
    ExpectLookup(app, IDC_NAME, L"S-1-5-18", Shows(L"NT AUTHORITY\\SYSTEM"));
}

std::wstring RepeatedTo(const std::wstring &piece, size_t length)
{
    std::wstring text;
    while (text.size() < length)
        text += piece;
    text.resize(length);
    return text;
}

/* Pasted with Ctrl+V: the edit field keeps as much as it allows, which is
 * the field's business; the program reads its limit of that. */
void PastedText(const Context &context)
{
    std::wstring pasted = RepeatedTo(japanese + grinningFace + L"a", 100000);
    SetClipboardText(pasted);
    VarnelApp app(context.exe);
    PressChord({VK_CONTROL, 'V'});
    app.Flush();
    std::wstring held = app.Text(IDC_INPUT);
    Require(!held.empty(), "nothing was pasted");
    Expect(pasted.compare(0, held.size(), held) == 0, "the input field holds other text than the start of the paste");
    ExpectNeitherButtonAnswers(app, held);
    ExpectLookup(app, IDC_SID, L"Administrators", Shows(L"S-1-5-32-544"));
}

}

std::vector<Case> LimitCases()
{
    const Answer system = Shows(L"NT AUTHORITY\\SYSTEM");
    return {
        /* A SID that fills the limit, followed by more: what the limit holds
         * converts, where the whole text is no SID. */
        {"sid.padding-after-255", [system](const Context &context) {
             ExpectCut(context, IDC_NAME, PaddedSystemSid(sidLimit) + L"-1-2-garbage" + std::wstring(100, L'x'), system);
         }},
        /* A SID one character past the limit loses its last digit: S-1-5-18
         * is read as S-1-5-1. */
        {"sid.cut-inside", [](const Context &context) {
             ExpectCut(context, IDC_NAME, PaddedSystemSid(sidLimit + 1), Shows(L"NT AUTHORITY\\DIALUP"));
         }},
        /* Long padding is Japanese: Wine's edit control lays out a long
         * line of Latin text in time that grows with its square. */
        {"sid.100000-characters", [system](const Context &context) {
             ExpectCut(context, IDC_NAME, PaddedSystemSid(sidLimit) + RepeatedTo(japanese, 100000 - sidLimit), system);
         }},
        /* No name as long as the limit resolves, so a name's cut does not show
         * in the answer: the dialog must still fail on it as on any unknown name. */
        {"name.past-511", [](const Context &context) {
             ExpectCut(context, IDC_SID, std::wstring(nameLimit, L'a') + std::wstring(89, L'b'), AnswerToNeither(IDC_SID));
         }},
        {"name.100000-characters", [](const Context &context) {
             ExpectCut(context, IDC_SID, L"SYSTEM" + RepeatedTo(japanese + grinningFace, 100000 - 6),
                       AnswerToNeither(IDC_SID));
         }},
    };
}

std::vector<Case> ForeignTextCases()
{
    return {
        {"japanese-typed", [](const Context &context) { TypedText(context, japanese); }},
        {"surrogate-pairs-typed",
         [](const Context &context) { TypedText(context, L"\U00020BB7\u91CE\u5BB6" + grinningFace); }},
        {"japanese-sid-typed", [](const Context &context) { TypedText(context, L"\uFF33-1-5-18"); }},
        /* The cut leaves the first half of a surrogate pair alone at the end. */
        {"pair-across-name-cut", [](const Context &context) {
             ExpectCut(context, IDC_SID, std::wstring(nameLimit - 1, L'a') + grinningFace + L"b", AnswerToNeither(IDC_SID));
         }},
        {"pair-across-sid-cut", [](const Context &context) {
             ExpectCut(context, IDC_NAME, PaddedSystemSid(sidLimit - 1) + grinningFace, AnswerToNeither(IDC_NAME));
         }},
        {"pasted-100000-characters", PastedText},
    };
}
