/* What the program may touch: the exe's import table, and the symbols that
 * the program's own objects leave for the linker. The program calls the
 * platform operations of its dialog, account and message services and a
 * few standard wide text routines; everything else in the exe is the
 * runtime's, and is listed below as such. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "checked_files.h"
#include "coff_object.h"
#include "pe_image.h"

namespace {

enum class Target { kBoth, kX86, kX64 };

struct AllowedImport {
    const char *dll;
    const char *function;
    Target target;
};

/* The platform operations that the program calls. */
const AllowedImport kPlatformOperations[] = {
    {"USER32.dll", "DialogBoxParamW", Target::kBoth},
    {"USER32.dll", "EndDialog", Target::kBoth},
    {"USER32.dll", "GetDlgItem", Target::kBoth},
    {"USER32.dll", "GetWindowTextW", Target::kBoth},
    {"USER32.dll", "SetWindowTextW", Target::kBoth},
    {"USER32.dll", "MessageBoxW", Target::kBoth},
    {"USER32.dll", "wsprintfW", Target::kBoth},
    {"ADVAPI32.dll", "LookupAccountNameW", Target::kBoth},
    {"ADVAPI32.dll", "LookupAccountSidW", Target::kBoth},
    {"ADVAPI32.dll", "ConvertSidToStringSidW", Target::kBoth},
    {"ADVAPI32.dll", "ConvertStringSidToSidW", Target::kBoth},
    {"KERNEL32.dll", "GetLastError", Target::kBoth},
    {"KERNEL32.dll", "FormatMessageW", Target::kBoth},
    {"KERNEL32.dll", "LocalFree", Target::kBoth},
};

/* The standard text routines that the translations use. MinGW defines
 * wmemset inline, so it is allowed but not expected in the exe. */
const AllowedImport kTextRoutines[] = {
    {"msvcrt.dll", "wcslen", Target::kBoth},
    {"msvcrt.dll", "wcsncat", Target::kBoth},
    {"msvcrt.dll", "wmemset", Target::kBoth},
};

/* The runtime's own imports, none of them called by the program: MinGW's
 * start-up code (crt2.o and libmingw32: the command line and start-up
 * information for WinMain, the pseudo-relocations, thread-local storage,
 * the exit handlers and the unhandled-exception filter), on x86 libgcc's
 * registration of its unwind tables, and the project's start-up runtime
 * (the DLL search restriction and the random source, both looked up by
 * name, and the end of the process on a failed stack check). Found by
 * building both targets and reading their import tables. */
const AllowedImport kRuntimeImports[] = {
    {"KERNEL32.dll", "DeleteCriticalSection", Target::kBoth},
    {"KERNEL32.dll", "EnterCriticalSection", Target::kBoth},
    {"KERNEL32.dll", "GetCurrentProcess", Target::kBoth},
    {"KERNEL32.dll", "GetModuleHandleW", Target::kBoth},
    {"KERNEL32.dll", "GetProcAddress", Target::kBoth},
    {"KERNEL32.dll", "GetStartupInfoA", Target::kBoth},
    {"KERNEL32.dll", "IsProcessorFeaturePresent", Target::kBoth},
    {"KERNEL32.dll", "InitializeCriticalSection", Target::kBoth},
    {"KERNEL32.dll", "LeaveCriticalSection", Target::kBoth},
    {"KERNEL32.dll", "SetUnhandledExceptionFilter", Target::kBoth},
    {"KERNEL32.dll", "Sleep", Target::kBoth},
    {"KERNEL32.dll", "TerminateProcess", Target::kBoth},
    {"KERNEL32.dll", "TlsGetValue", Target::kBoth},
    {"KERNEL32.dll", "VirtualProtect", Target::kBoth},
    {"KERNEL32.dll", "VirtualQuery", Target::kBoth},
    {"KERNEL32.dll", "__C_specific_handler", Target::kX64},
    {"KERNEL32.dll", "FreeLibrary", Target::kX86},
    {"KERNEL32.dll", "GetModuleHandleA", Target::kX86},
    {"KERNEL32.dll", "LoadLibraryA", Target::kX86},
    {"msvcrt.dll", "__getmainargs", Target::kBoth},
    {"msvcrt.dll", "__initenv", Target::kBoth},
    {"msvcrt.dll", "__set_app_type", Target::kBoth},
    {"msvcrt.dll", "__setusermatherr", Target::kBoth},
    {"msvcrt.dll", "_amsg_exit", Target::kBoth},
    {"msvcrt.dll", "_cexit", Target::kBoth},
    {"msvcrt.dll", "_initterm", Target::kBoth},
    {"msvcrt.dll", "_onexit", Target::kBoth},
    {"msvcrt.dll", "abort", Target::kBoth},
    {"msvcrt.dll", "calloc", Target::kBoth},
    {"msvcrt.dll", "exit", Target::kBoth},
    {"msvcrt.dll", "fprintf", Target::kBoth},
    {"msvcrt.dll", "free", Target::kBoth},
    {"msvcrt.dll", "fwrite", Target::kBoth},
    {"msvcrt.dll", "malloc", Target::kBoth},
    {"msvcrt.dll", "memcpy", Target::kBoth},
    {"msvcrt.dll", "signal", Target::kBoth},
    {"msvcrt.dll", "strlen", Target::kBoth},
    {"msvcrt.dll", "strncmp", Target::kBoth},
    {"msvcrt.dll", "vfprintf", Target::kBoth},
    {"msvcrt.dll", "_acmdln", Target::kX64},
    {"msvcrt.dll", "_commode", Target::kX64},
    {"msvcrt.dll", "_fmode", Target::kX64},
    {"msvcrt.dll", "__iob_func", Target::kX64},
    {"msvcrt.dll", "__p__acmdln", Target::kX86},
    {"msvcrt.dll", "__p__commode", Target::kX86},
    {"msvcrt.dll", "__p__fmode", Target::kX86},
    {"msvcrt.dll", "_iob", Target::kX86},
};

/* What the exe must never import. libssp's guard set-up asks a crypto
 * provider for its seed, which loads one (rsaenh.dll, and more under Wine)
 * into every start. The random source is looked up after the DLL search is
 * restricted: imported, advapi32's forwarder of it to cryptbase.dll would
 * be resolved through the exe's folder while the process loads, and so
 * would those of the Crypt functions to cryptsp.dll. */
const AllowedImport kForbiddenImports[] = {
    {"ADVAPI32.dll", "CryptAcquireContextA", Target::kBoth},
    {"ADVAPI32.dll", "CryptGenRandom", Target::kBoth},
    {"ADVAPI32.dll", "CryptReleaseContext", Target::kBoth},
    {"ADVAPI32.dll", "SystemFunction036", Target::kBoth},
};

/* What -fstack-protector-strong adds to the program's own objects. */
const char *const kStackProtectorSymbols[] = {"__stack_chk_fail", "__stack_chk_guard"};

/* The system's own DLLs; msvcrt.dll is the system's C runtime. */
const char *const kSystemDlls[] = {"ADVAPI32.dll", "KERNEL32.dll", "USER32.dll", "msvcrt.dll"};

/* DLL names are not case-sensitive. */
bool SameDll(const std::string &a, const std::string &b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool AppliesTo(Target target, bool isPe32Plus)
{
    return target == Target::kBoth || (target == Target::kX64) == isPe32Plus;
}

template <std::size_t N>
bool Lists(const AllowedImport (&table)[N], const pe::Import &import, bool isPe32Plus)
{
    return std::any_of(std::begin(table), std::end(table), [&](const AllowedImport &allowed) {
        return AppliesTo(allowed.target, isPe32Plus) && SameDll(allowed.dll, import.dll) &&
               import.function == allowed.function;
    });
}

std::string Describe(const pe::Import &import)
{
    return import.dll + "!" +
           (import.function.empty() ? "#" + std::to_string(import.ordinal) : import.function);
}

TEST(Imports, ComeOnlyFromTheSystemsDlls)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    std::vector<pe::Import> imports = pe::ReadImports(image);
    ASSERT_FALSE(imports.empty()) << "the exe has no import table";
    for (const pe::Import &import : imports) {
        EXPECT_TRUE(std::any_of(std::begin(kSystemDlls), std::end(kSystemDlls),
                                [&](const char *dll) { return SameDll(dll, import.dll); }))
            << Describe(import) << " is imported from a DLL that is not the system's";
    }
}

TEST(Imports, AreThePlatformOperationsTextRoutinesAndRuntime)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    for (const pe::Import &import : pe::ReadImports(image)) {
        bool allowed = Lists(kPlatformOperations, import, image.isPe32Plus) ||
                       Lists(kTextRoutines, import, image.isPe32Plus) ||
                       Lists(kRuntimeImports, import, image.isPe32Plus);
        EXPECT_TRUE(allowed) << Describe(import)
                             << " is imported, but is neither a platform operation of the "
                                "program, one of its text routines, nor the runtime's";
    }
}

/* By name, whatever the DLL: a forwarder's target DLL exports it too. */
TEST(Imports, LeaveOutTheCryptoProviderAndTheRandomSource)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    for (const pe::Import &import : pe::ReadImports(image)) {
        for (const AllowedImport &forbidden : kForbiddenImports)
            EXPECT_NE(import.function, forbidden.function)
                << Describe(import) << " is imported; the start-up must not load a crypto provider "
                                       "or resolve a forwarder before the DLL search is restricted";
    }
}

TEST(Imports, IncludeEveryPlatformOperation)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    std::vector<pe::Import> imports = pe::ReadImports(image);
    for (const AllowedImport &operation : kPlatformOperations) {
        bool imported = std::any_of(imports.begin(), imports.end(), [&](const pe::Import &import) {
            return SameDll(operation.dll, import.dll) && import.function == operation.function;
        });
        EXPECT_TRUE(imported) << operation.dll << "!" << operation.function << " is not imported";
    }
}

/* Each name that the program's objects leave unresolved among themselves,
 * with the first object that references it. */
std::map<std::string, std::string> ExternalReferences()
{
    std::set<std::string> defined;
    std::map<std::string, std::string> referenced;
    for (const std::string &path : Checked().objects) {
        coff::ObjectSymbols symbols = coff::ReadObjectSymbols(path);
        for (const std::string &symbol : symbols.defined)
            defined.insert(coff::SourceName(symbol, symbols.header.machine));
        for (const std::string &symbol : symbols.undefined)
            referenced.emplace(coff::SourceName(symbol, symbols.header.machine), path);
    }
    for (const std::string &name : defined)
        referenced.erase(name);
    return referenced;
}

TEST(Objects, AreForTheExesMachine)
{
    pe::Image image = pe::ReadImage(Checked().exe);
    for (const std::string &path : Checked().objects)
        EXPECT_EQ(coff::ReadObjectSymbols(path).header.machine, image.header.machine) << path;
}

TEST(Objects, ReferenceOnlyThePlatformOperationsAndTextRoutines)
{
    for (const auto &reference : ExternalReferences()) {
        const std::string &name = reference.first;
        const std::string &object = reference.second;
        auto named = [&](const AllowedImport &allowed) { return name == allowed.function; };
        bool allowed =
            std::any_of(std::begin(kPlatformOperations), std::end(kPlatformOperations), named) ||
            std::any_of(std::begin(kTextRoutines), std::end(kTextRoutines), named) ||
            std::find(std::begin(kStackProtectorSymbols), std::end(kStackProtectorSymbols),
                      name) != std::end(kStackProtectorSymbols);
        EXPECT_TRUE(allowed) << object << " references " << name
                             << ", which is neither a platform operation of the program nor "
                                "one of its text routines";
    }
}

TEST(Objects, ReferenceEveryPlatformOperation)
{
    std::map<std::string, std::string> references = ExternalReferences();
    for (const AllowedImport &operation : kPlatformOperations)
        EXPECT_EQ(references.count(operation.function), 1u)
            << "no object of the program references " << operation.function;
}

} // namespace
