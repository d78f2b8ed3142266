/* Reading import tables and Wine's loader trace. */
#include "loader_trace.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "check.h"
#include "files.h"

namespace {

/* The file's bytes as the image would lay them out, reached by RVA: each
 * section's raw data at its offset in the file. */
class ImageFile {
public:
    explicit ImageFile(const std::wstring &path) : path_(path), bytes_(FileBytes(path))
    {
        IMAGE_DOS_HEADER dos = At<IMAGE_DOS_HEADER>(0);
        Require(dos.e_magic == IMAGE_DOS_SIGNATURE, Shown(path_) + " is no PE file");
        ntOffset_ = static_cast<size_t>(dos.e_lfanew);
        Require(At<DWORD>(ntOffset_) == IMAGE_NT_SIGNATURE, Shown(path_) + " has no PE header");
        file_ = At<IMAGE_FILE_HEADER>(ntOffset_ + sizeof(DWORD));
    }

    /* The import directory's RVA, from whichever optional header the image has. */
    DWORD ImportsRva() const
    {
        size_t optional = ntOffset_ + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
        if (At<WORD>(optional) == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            return At<IMAGE_OPTIONAL_HEADER64>(optional).DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
        return At<IMAGE_OPTIONAL_HEADER32>(optional).DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    }

    size_t Offset(DWORD rva) const
    {
        size_t sections = ntOffset_ + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) + file_.SizeOfOptionalHeader;
        for (WORD i = 0; i < file_.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section = At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        }
        Fail("RVA " + std::to_string(rva) + " is in no section of " + Shown(path_));
    }

    template <typename T>
    T At(size_t offset) const
    {
        Require(offset <= bytes_.size() && bytes_.size() - offset >= sizeof(T), Shown(path_) + " is cut short");
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    std::string Text(size_t offset) const
    {
        size_t end = bytes_.find('\0', offset);
        Require(offset < bytes_.size() && end != std::string::npos, Shown(path_) + " is cut short");
        return bytes_.substr(offset, end - offset);
    }

private:
    std::wstring path_;
    std::string bytes_;
    size_t ntOffset_ = 0;
    IMAGE_FILE_HEADER file_ = {};
};

}

std::wstring LowerCase(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; });
    return text;
}

std::set<std::wstring> ImportedDlls(const std::wstring &exe)
{
    ImageFile image(exe);
    std::set<std::wstring> names;
    DWORD rva = image.ImportsRva();
    if (rva == 0)
        return names;
    for (size_t entry = image.Offset(rva);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor = image.At<IMAGE_IMPORT_DESCRIPTOR>(entry);
        if (descriptor.Name == 0)
            return names;
        std::string name = image.Text(image.Offset(descriptor.Name));
        names.insert(LowerCase(std::wstring(name.begin(), name.end())));
    }
}

std::vector<std::wstring> TracedLoads(const std::string &trace, DWORD processId)
{
    /* Wine writes each load as
     *   0134:0138:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\user32.dll" at ...: builtin
     * with the process and thread ids first and the path's backslashes doubled. */
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "%04lx:", static_cast<unsigned long>(processId));
    const std::string opening = "Loaded L\"";
    std::vector<std::wstring> names;
    for (size_t line = 0; line < trace.size();) {
        size_t end = std::min(trace.find('\n', line), trace.size());
        size_t at = trace.find(opening, line);
        if (trace.compare(line, std::strlen(prefix), prefix) == 0 && at < end) {
            at += opening.size();
            size_t closing = trace.find('"', at);
            std::string path = trace.substr(at, std::min(closing, end) - at);
            std::string file = path.substr(path.find_last_of("\\/") + 1);
            std::wstring name = LowerCase(std::wstring(file.begin(), file.end()));
            bool exe = name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0;
            if (!exe && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        line = end + 1;
    }
    return names;
}
