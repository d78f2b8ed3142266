/* The stack guard is seeded in every byte that its seeding sets, by each
 * rule of the seeding, and left to the loader where the system offers no
 * restriction of the DLL search. */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

#include "files.h"
#include "loader_trace.h"

#include "check.h"
#include "process_start.h"

namespace {

unsigned long long ProbeGuard(const std::wstring &probe, const ScratchFolder &scratch, int run,
                              const std::vector<std::pair<std::wstring, std::wstring>> &variables = {})
{
    std::wstring file = scratch.File(L"guard-" + std::to_wstring(run));
    Child child(probe, {L"guard " + Quoted(file), variables});
    ExpectEqual(0, child.Wait(probeTimeout, "the guard probe"), "the guard probe's exit code");
    std::string text = FileBytes(file);
    char *end = nullptr;
    unsigned long long guard = std::strtoull(text.c_str(), &end, 16);
    Require(end != text.c_str() && *end == '\0',
            "the guard probe wrote " + Shown(std::wstring(text.begin(), text.end())));
    return guard;
}

/* Which bytes of the guard a probe's seeding sets, low byte first; the rest
 * stay zero. */
struct Seeding {
    const char *name;
    const wchar_t *probe;
    bool importsAdvapi32;
    unsigned seededBytes;
};

const Seeding seedings[] = {
    /* Wine's loader, like Windows', keeps the top 16 bits of a 64-bit cookie
     * clear (seen in runs of the probe: every guard below 2^48). */
    {"by-loader", startupProbe, true, sizeof(void *) == 8 ? 6 : 4},
    /* RtlGenRandom fills the whole guard, from an advapi32 that the runtime
     * loads itself. */
    {"by-runtime", unseededProbe, false, sizeof(void *)},
};

/* The guard that WinMain sees, over several starts: no start keeps the
 * unseeded value, every byte that the seeding sets takes more than one
 * value (a seeding one byte short leaves a byte that does not), and the
 * bytes that it does not set are zero. Six starts leave a seeded byte the
 * same in all of them once in 2^40. */
void GuardSeededInBytes(const std::wstring &probe, unsigned seededBytes)
{
    const int starts = 6;
    ScratchFolder scratch(L"guard");
    unsigned long long guards[starts];
    std::string seen;
    for (int run = 0; run < starts; ++run) {
        guards[run] = ProbeGuard(probe, scratch, run);
        seen += (run == 0 ? "" : ", ") + Hex(guards[run]);
    }
    Expect(std::count(std::begin(guards), std::end(guards), unseededGuard) == 0,
           "a start kept the unseeded guard: " + seen);
    for (unsigned byte = 0; byte < sizeof(void *); ++byte) {
        std::set<unsigned> values;
        for (unsigned long long guard : guards)
            values.insert(static_cast<unsigned>(guard >> (8 * byte)) & 0xFF);
        if (byte < seededBytes)
            Expect(values.size() > 1,
                   "byte " + std::to_string(byte) + " of the guard is the same in every start: " + seen);
        else
            Expect(values == std::set<unsigned>{0},
                   "byte " + std::to_string(byte) + " of the guard is not zero: " + seen);
    }
}

void GuardSeededInEveryByte(const Seeding &seeding)
{
    bool importsAdvapi32 = ImportedDlls(Probe(seeding.probe)).count(L"advapi32.dll") == 1;
    Require(importsAdvapi32 == seeding.importsAdvapi32,
            Shown(seeding.probe) + (importsAdvapi32 ? " imports" : " does not import") + " advapi32.dll");
    GuardSeededInBytes(Probe(seeding.probe), seeding.seededBytes);
}

/* The runtime's rules for a guard that no loader has touched, each seen in
 * a copy of the unseeded probe whose guard starts at another value than
 * the unseeded one (which the by-runtime case starts from): it keeps any
 * value but, on x86, one whose high 16 bits are zero, which it seeds again
 * in every byte, since some loaders seeded only the low half. */
struct StartingGuard {
    const char *name;
    unsigned long long start;
    bool seededAgain;
};

const bool x86 = sizeof(void *) == 4;
const StartingGuard startingGuards[] = {
    {"high-half-zero", 0x0000A5C3, x86},
    {"zero", 0, x86},
    {"low-half-zero", 0x5EED0000, false},
};

void WriteFileBytes(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    Require(file != INVALID_HANDLE_VALUE, "cannot create " + Shown(path));
    DWORD written = 0;
    BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
    Require(wrote && written == bytes.size(), "cannot write " + Shown(path));
}

/* A copy of the unseeded probe in which the one pointer-sized unseeded
 * value of its writable sections, its guard, is replaced with START. */
std::wstring UnseededProbeStartingAt(const ScratchFolder &scratch, unsigned long long start)
{
    std::string bytes = FileBytes(Probe(unseededProbe));
    Require(bytes.size() > sizeof(IMAGE_DOS_HEADER), Shown(unseededProbe) + " cannot be read");
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data());
    const IMAGE_NT_HEADERS *headers = reinterpret_cast<const IMAGE_NT_HEADERS *>(bytes.data() + dos->e_lfanew);
    const IMAGE_SECTION_HEADER *sections = IMAGE_FIRST_SECTION(headers);
    const uintptr_t unseeded = static_cast<uintptr_t>(unseededGuard);
    std::vector<size_t> found;
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER &section = sections[i];
        if (!(section.Characteristics & IMAGE_SCN_MEM_WRITE))
            continue;
        size_t end = std::min<size_t>(bytes.size(), section.PointerToRawData + section.SizeOfRawData);
        for (size_t at = section.PointerToRawData; at + sizeof(unseeded) <= end; at += sizeof(unseeded)) {
            if (std::memcmp(&bytes[at], &unseeded, sizeof(unseeded)) == 0)
                found.push_back(at);
        }
    }
    Require(found.size() == 1, Shown(unseededProbe) + "'s writable sections hold the unseeded guard " +
                                   std::to_string(found.size()) + " times, expected once");
    const uintptr_t value = static_cast<uintptr_t>(start);
    std::memcpy(&bytes[found[0]], &value, sizeof(value));
    std::wstring copy = scratch.File(unseededProbe);
    WriteFileBytes(copy, bytes);
    return copy;
}

void GuardFromStart(const StartingGuard &starting)
{
    ScratchFolder scratch(L"starting-guard");
    std::wstring probe = UnseededProbeStartingAt(scratch, starting.start);
    if (starting.seededAgain) {
        GuardSeededInBytes(probe, sizeof(void *));
        return;
    }
    for (int run = 0; run < 2; ++run) {
        unsigned long long guard = ProbeGuard(probe, scratch, run);
        Expect(guard == starting.start,
               "the guard is " + Hex(guard) + ", expected the value it started at, " + Hex(starting.start));
    }
}

/* What the runtime's seeding makes of each value that its random source
 * may give, as Windows' own compilers make their cookie of it: a strong one
 * is the guard; a high half of zero is filled from the low half, ORed with
 * 0x4711 so that a zero low half still fills it; the unseeded value is
 * moved off by one. Each is handed to it by the weak-random probe. */
struct RandomValue {
    const char *name;
    unsigned long long random;
    unsigned long long guard;
};

const RandomValue randomValues[] = {
#ifdef _WIN64
    {"strong", 0x0123456789ABCDEFull, 0x0123456789ABCDEFull},
    {"high-half-zero", 0x00000000DEADA5C3ull, 0xDEADE7D3DEADA5C3ull},
    {"zero", 0, 0x0000471100000000ull},
#else
    {"strong", 0x12345678, 0x12345678},
    {"high-half-zero", 0x0000A5C3, 0xE7D3A5C3},
    {"zero", 0, 0x47110000},
#endif
    {"unseeded", unseededGuard, unseededGuard + 1},
};

void GuardFromRandom(const RandomValue &value)
{
    ScratchFolder scratch(L"weak-random");
    char random[24];
    std::snprintf(random, sizeof(random), "%llx", value.random);
    unsigned long long guard =
        ProbeGuard(Probe(weakRandomProbe), scratch, 0,
                   {{L"VARNEL_PROBE_RANDOM", std::wstring(random, random + std::strlen(random))}});
    Expect(guard == value.guard, "with " + Hex(value.random) + " from the random source the guard is " + Hex(guard) +
                                     ", expected " + Hex(value.guard));
}

/* Without SetDefaultDllDirectories the runtime loads nothing: it leaves the
 * guard as the loader left it, here unseeded, and the probe loads what the
 * loader loads for its imports. */
void OldWindowsLeavesGuardToLoader(const Context &)
{
    ScratchFolder scratch(L"old-windows-guard");
    unsigned long long guard = ProbeGuard(Probe(oldWindowsProbe), scratch, 1);
    Expect(guard == unseededGuard, "the guard is " + Hex(guard) + ", expected the unseeded " + Hex(unseededGuard));
}

}

std::vector<Case> ProcessStartGuardCases()
{
    std::vector<Case> cases;
    for (const Seeding &seeding : seedings)
        cases.push_back(
            {std::string("guard.") + seeding.name, [&seeding](const Context &) { GuardSeededInEveryByte(seeding); }});
    for (const StartingGuard &starting : startingGuards)
        cases.push_back({std::string("guard.starting-") + starting.name,
                         [&starting](const Context &) { GuardFromStart(starting); }});
    for (const RandomValue &value : randomValues)
        cases.push_back(
            {std::string("guard.random-") + value.name, [&value](const Context &) { GuardFromRandom(value); }});
    cases.push_back({"guard.old-windows", OldWindowsLeavesGuardToLoader});
    return cases;
}
