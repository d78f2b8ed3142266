/* Scratch folders, reading and copying files. */
#include "files.h"

#include <windows.h>

#include "check.h"

// Ties a case's temporary files to the lifetime of an object, and adds the file operations around
// it. The constructor makes the folder and keeps its path in path_, from which File builds the
// paths inside, and the destructor empties and removes it. Failed set-up and copying are reported
// through Require or FailCase, but failed reading and removal are silent.
ScratchFolder::ScratchFolder(const std::wstring &name)
{
    WCHAR temporary[MAX_PATH + 1];
    DWORD length = GetTempPathW(ARRAYSIZE(temporary), temporary);
    // A buffer too small gives the size needed, not zero, so both ends are checked.
    Require(length > 0 && length < ARRAYSIZE(temporary), "GetTempPathW failed");
    /* Wine reuses process ids from one session to the next, and a folder
     * that a hung child kept from being removed may still be there. */
    path_ = std::wstring(temporary, length) + L"varnel-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount()) + L"-" + name;
    // This fails on an existing folder too, so no case starts with another's leftovers.
    if (!CreateDirectoryW(path_.c_str(), NULL)) {
        DWORD error = GetLastError();
        FailCase("cannot make " + Shown(path_) + ": error " + std::to_string(error));
    }
}

ScratchFolder::~ScratchFolder()
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(File(L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Skips "." and ".." as well; a real subfolder would stay and keep the folder from
            // being removed.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(File(found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        // An open search would hold the folder and block its removal.
        FindClose(search);
    }
    RemoveDirectoryW(path_.c_str());
}

std::wstring ScratchFolder::File(const std::wstring &name) const
{
    return path_ + L"\\" + name;
}

bool FileExists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FileBytes(const std::wstring &path)
{
    // Sharing for writing admits a file that a child still has open to write.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &read, NULL) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

void CopyInto(const std::wstring &from, const std::wstring &to)
{
    // TRUE refuses to overwrite an existing target.
    if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) {
        DWORD error = GetLastError();
        FailCase("cannot copy " + Shown(from) + " to " + Shown(to) + ": error " + std::to_string(error));
    }
}

std::wstring DriverFolder()
{
    WCHAR path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameW(NULL, path, ARRAYSIZE(path));
    Require(length > 0 && length < ARRAYSIZE(path), "GetModuleFileNameW failed");
    std::wstring exe(path, length);
    // C:\kit\driver.exe gives C:\kit, without the backslash, which Probe adds.
    return exe.substr(0, exe.find_last_of(L"\\/"));
}

std::wstring Probe(const wchar_t *name)
{
    return DriverFolder() + L"\\" + name;
}
