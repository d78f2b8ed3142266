/* The system's message texts (kernel32's FormatMessageW) over the tables that
 * a test sets: the user's default language, and the thread's, which Windows
 * looks in first when no language is named. */
#include <algorithm>

#include "state.h"

using namespace sim::detail;

namespace {

/* The table for a language id, or NULL for a language the system lacks. */
const std::map<DWORD, std::wstring> *TextsIn(DWORD languageId, DWORD messageId)
{
    State &s = state();
    if (languageId == 0 && s.threadMessages.count(messageId) != 0)
        return &s.threadMessages;
    if (languageId == 0 || languageId == MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT))
        return &s.messages;
    return NULL;
}

}  // namespace

/* The source is not read for a system text, nor are the arguments, since
 * the simulation fills no inserts. */
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD minimumSize,
                            va_list *)
{
    CallRecord call(sim::Op::FormatMessageW);
    call->code = messageId;

    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) != 0 || buffer == NULL) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (call.FailAsInjected())
        return 0;

    const std::map<DWORD, std::wstring> *texts = TextsIn(languageId, messageId);
    if (texts == NULL) {
        call.Fail(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    /* A code has a text or none: an empty one would look like a failure. */
    auto found = texts->find(messageId);
    if (found == texts->end() || found->second.empty()) {
        call.Fail(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }

    const std::wstring &text = found->second;
    if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) == 0 && text.find(L'%') != std::wstring::npos)
        AddViolation("FormatMessageW asked to fill inserts, which the simulation does not do");

    LPWSTR target = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        /* The buffer argument is then the address of the pointer to set. */
        std::size_t characters = std::max<std::size_t>(text.size() + 1, minimumSize);
        target = (LPWSTR)AllocateBlock(characters * sizeof(WCHAR));
        *(LPWSTR *)buffer = target;
        call->block = target;
    } else if (minimumSize < text.size() + 1) {
        call.Fail(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), target);
    target[text.size()] = L'\0';
    call->text = text;
    return (DWORD)text.size();
}

namespace sim {

void SetMessageText(DWORD code, const std::wstring &text)
{
    state().messages[code] = text;
}

void SetThreadLanguageText(DWORD code, const std::wstring &text)
{
    state().threadMessages[code] = text;
}

}  // namespace sim
