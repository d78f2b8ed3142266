/* Reading import tables and Wine's loader and relay traces. */
#include "loader_trace.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check.h"

namespace {

#ifdef _M_X64
// MappedImage reads headers through IMAGE_NT_HEADERS, whose layout differs between 32-bit and
// 64-bit builds, so only an exe of the driver's own machine type can be read.
const WORD driverMachine = IMAGE_FILE_MACHINE_AMD64;
#else
const WORD driverMachine = IMAGE_FILE_MACHINE_I386;
#endif

/* An exe mapped as the loader maps it, sections at their addresses, so that
 * an address relative to the image is an offset into the view. */
class MappedImage {
public:
    explicit MappedImage(const std::wstring &path)
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            FailCase("cannot open " + Shown(path) + ": error " + std::to_string(error));
        }
        // SEC_IMAGE places each section at its virtual address; a plain file mapping would keep
        // file offsets, and At() would then point at the wrong bytes.
        HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY | SEC_IMAGE, 0, 0, NULL);
        // The error is taken before CloseHandle, which may overwrite it. The view holds the
        // mapping open by itself, so both handles can be closed here and the destructor has only
        // the view to release.
        DWORD error = GetLastError();
        CloseHandle(file);
        Require(mapping != NULL, "cannot map " + Shown(path) + " as an image: error " + std::to_string(error));
        base_ = static_cast<const BYTE *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        error = GetLastError();
        CloseHandle(mapping);
        Require(base_ != NULL, "cannot map a view of " + Shown(path) + ": error " + std::to_string(error));
        // The machine field lies at the same offset in 32-bit and 64-bit headers, so it can be
        // read before the layouts are known to agree.
        Require(Headers().FileHeader.Machine == driverMachine, Shown(path) + " is not of the driver's architecture");
    }
    ~MappedImage() { UnmapViewOfFile(base_); }
    // A copy would unmap the same view a second time.
    MappedImage(const MappedImage &) = delete;
    MappedImage &operator=(const MappedImage &) = delete;

    const IMAGE_NT_HEADERS &Headers() const
    {
        const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base_);
        return *reinterpret_cast<const IMAGE_NT_HEADERS *>(base_ + dos->e_lfanew);
    }

    // The offset is not checked against the image's size, so callers pass addresses taken from the
    // image's own headers and tables.
    template <typename T> const T *At(DWORD rva) const { return reinterpret_cast<const T *>(base_ + rva); }

private:
    const BYTE *base_ = nullptr;
};

/* The hexadecimal number that starts TEXT, as Wine writes addresses. */
unsigned long long HexAt(const std::string &text, size_t at)
{
    // Parsing stops at the first character that is no hexadecimal digit: "7B600000: builtin" gives
    // 0x7B600000. Text without digits gives 0.
    return std::strtoull(text.c_str() + at, nullptr, 16);
}

std::string FileName(const std::string &path)
{
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // the name. Doubled backslashes do no harm, as the cut comes after the last one.
    return path.substr(path.find_last_of("\\/") + 1);
}

/* The lines of the trace that the process wrote, with its id taken off. */
std::vector<std::string> LinesOf(const std::string &trace, DWORD processId)
{
    char prefix[16];
    // Ids are padded to at least four digits, so 0x134 gives "0134:". The colon keeps that prefix
    // from matching a longer id such as 01345.
    std::snprintf(prefix, sizeof(prefix), "%04lx:", static_cast<unsigned long>(processId));
    std::vector<std::string> lines;
    for (size_t line = 0; line < trace.size();) {
        // A last line without a newline ends at the end of the trace.
        size_t end = std::min(trace.find('\n', line), trace.size());
        if (trace.compare(line, std::strlen(prefix), prefix) == 0)
            lines.push_back(trace.substr(line + std::strlen(prefix), end - line - std::strlen(prefix)));
        line = end + 1;
    }
    return lines;
}

/* Wine writes each load as
 *   0134:0138:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\user32.dll" at 7B600000: builtin
 * with the process and thread ids first and the path's backslashes doubled.
 * This is the loaded file's name and the line from the address on. */
bool ParseLoad(const std::string &line, std::wstring &name, std::string &rest)
{
    const std::string opening = "Loaded L\"";
    size_t at = line.find(opening);
    if (at == std::string::npos)
        return false;
    at += opening.size();
    // If the closing quote is missing, the name runs to the end of the line and the rest is empty;
    // the second clamp below keeps substr from throwing.
    size_t closing = std::min(line.find('"', at), line.size());
    std::string file = FileName(line.substr(at, closing - at));
    name = LowerCase(std::wstring(file.begin(), file.end()));
    rest = line.substr(std::min(closing + 1, line.size()));
    return true;
}

}

std::wstring LowerCase(std::wstring text)
{
    // Only A to Z change, whatever the locale, so names compare the same on every system.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; });
    return text;
}

std::set<std::wstring> ImportedDlls(const std::wstring &exe)
{
    MappedImage image(exe);
    const IMAGE_DATA_DIRECTORY &directory = image.Headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::set<std::wstring> names;
    // An address of zero means that the exe has no import table. Going on would read the DOS
    // header as import descriptors.
    if (directory.VirtualAddress == 0)
        return names;
    // The table carries no count; a descriptor with a zero Name ends it.
    for (const IMAGE_IMPORT_DESCRIPTOR *import = image.At<IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress);
         import->Name != 0; ++import) {
        std::string name = image.At<char>(import->Name);
        names.insert(LowerCase(std::wstring(name.begin(), name.end())));
    }
    return names;
}

std::vector<std::wstring> TracedLoads(const std::string &trace, DWORD processId)
{
    std::vector<std::wstring> names;
    for (const std::string &line : LinesOf(trace, processId)) {
        std::wstring name;
        std::string rest;
        if (!ParseLoad(line, name, rest))
            continue;
        // The size test keeps size() - 4 from wrapping below zero. The name is already in lower
        // case, and any exe is left out, not just the process's own.
        bool exe = name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0;
        // A linear search keeps the order of first loading, which a set would lose.
        if (!exe && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> TracedCallsOfExe(const std::string &trace, DWORD processId, const std::wstring &exe)
{
    std::wstring exeName = LowerCase(exe.substr(exe.find_last_of(L"\\/") + 1));
    // The temporary view is unmapped at the end of this statement, after the size has been copied
    // out.
    DWORD imageSize = MappedImage(exe).Headers().OptionalHeader.SizeOfImage;
    /* Relayed calls read
     *   0134:0138:Call KERNEL32.GetModuleHandleW(140007000 L"kernel32.dll") ret=14000107e
     * and the returns, "Ret  ...", the same. */
    const std::string call = ":Call ";
    const std::string returnTo = " ret=";
    unsigned long long base = 0;
    bool loaded = false;
    std::vector<std::string> calls;
    for (const std::string &line : LinesOf(trace, processId)) {
        std::wstring name;
        std::string rest;
        // The first load of the exe fixes the base. Calls traced before it are passed over, since
        // they cannot yet be placed inside or outside the image.
        if (!loaded && ParseLoad(line, name, rest) && name == exeName) {
            size_t address = rest.find(" at ");
            Require(address != std::string::npos, "Wine's trace of loading " + Shown(exeName) + " has no address");
            base = HexAt(rest, address + 4);
            loaded = true;
        }
        size_t at = line.find(call);
        // The search runs from the end because a string argument may itself contain " ret=".
        size_t returned = line.rfind(returnTo);
        if (!loaded || at == std::string::npos || returned == std::string::npos || returned < at)
            continue;
        unsigned long long address = HexAt(line, returned + returnTo.size());
        // A return address inside the image means that the exe's own code made the call. With base
        // 140000000, ret=14000107e is at offset 107e and counts if the image is larger than that.
        // Testing against base first keeps the unsigned subtraction from wrapping.
        if (address >= base && address - base < imageSize)
            calls.push_back(line.substr(at + call.size(), returned - at - call.size()));
    }
    // Without this check, a trace that lacks the load would look like an exe that made no calls.
    Require(loaded, "the trace does not show where " + Shown(exeName) + " was loaded");
    return calls;
}
