/* What the process-start groups share (process_start.h). Each group, in the
 * file named after it, holds the start-up runtime to one concern of
 * docs/startup.md, seen from outside, through probes built beside the
 * driver. */
#include "process_start.h"

#include "check.h"
#include "probes/probe_exit_codes.h"

std::wstring Quoted(const std::wstring &text)
{
    return L"\"" + text + L"\"";
}

std::string Listed(const std::vector<std::wstring> &names)
{
    std::string list;
    for (const std::wstring &name : names)
        list += (list.empty() ? "" : ", ") + Shown(name);
    return list.empty() ? "none" : list;
}

std::string ProbeExit(DWORD code)
{
    const struct {
        DWORD code;
        const char *meaning;
    } meanings[] = {
        {STARTUP_PROBE_SURVIVED_FAULT,
         "the probe came back from its fault: the check let it through or the failure routine returned"},
        {STARTUP_PROBE_HANDLER_RAN, "a handler of the probe's ran"},
        {STARTUP_PROBE_UNCHECKED_CALL, "the call did not go through the probe's check"},
        {STARTUP_PROBE_MIDDLE_CALL_RAN, "the call into the slot after a listed function's ran"},
        {STARTUP_PROBE_ALIGNED_SLOT_CALL_RAN, "the call into a listed function's slot, past its start, ran"},
    };
    for (const auto &meaning : meanings) {
        if (meaning.code == code)
            return Hex(code) + " (" + meaning.meaning + ")";
    }
    return Hex(code);
}
