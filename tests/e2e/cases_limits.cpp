/* Input at and past the program's limits: the program cuts what it reads,
 * does not crash, and goes on working. */
#include <windows.h>

#include "cases.h"
#include "input_limits.h"
#include "resource.h"

std::vector<Case> LimitCases()
{
    const Answer system = Shows(L"NT AUTHORITY\\SYSTEM");
    return {
        /* A SID that fills the limit, followed by more: what the limit holds
         * converts, where the whole text is no SID. */
        {"sid.padding-after-255",
         [system](const Context &context) {
             ExpectCut(context, IDC_NAME, PaddedSystemSid(sidLimit) + L"-1-2-garbage" + std::wstring(100, L'x'),
                       system);
         }},
        /* A SID one character past the limit loses its last digit: S-1-5-18
         * is read as S-1-5-1. */
        {"sid.cut-inside",
         [](const Context &context) {
             ExpectCut(context, IDC_NAME, PaddedSystemSid(sidLimit + 1), Shows(L"NT AUTHORITY\\DIALUP"));
         }},
        /* Another SID than the other cases', so that what the program reads
         * of the long text is read by no other case. Long padding is
         * Japanese: Wine's edit control lays out a long line of Latin text in
         * time that grows with its square. */
        {"sid.100000-characters",
         [](const Context &context) {
             ExpectCut(context, IDC_NAME,
                       PaddedSid(L"S-1-5-32-", L"544", sidLimit) + RepeatedTo(japanese, 100000 - sidLimit),
                       Shows(L"BUILTIN\\Administrators"));
         }},
        /* No name as long as the limit resolves, so a name's cut does not show
         * in the answer: the dialog must still fail on it as on any unknown name. */
        {"name.past-511",
         [](const Context &context) {
             ExpectCut(context, IDC_SID, std::wstring(nameLimit, L'a') + std::wstring(89, L'b'),
                       AnswerToNeither(IDC_SID));
         }},
        {"name.100000-characters",
         [](const Context &context) {
             ExpectCut(context, IDC_SID, L"SYSTEM" + RepeatedTo(japanese + grinningFace, 100000 - 6),
                       AnswerToNeither(IDC_SID));
         }},
    };
}
