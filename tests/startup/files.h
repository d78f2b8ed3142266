/* Files for the cases: a scratch folder for what a case makes for its
 * children, and the few file operations that the cases need. */
#pragma once

#include <string>

/* A folder of the case's own under the temporary folder, removed with what
 * it holds when the case is done. */
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring &name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    /* The path of a file in the folder. */
    std::wstring File(const std::wstring &name) const;

private:
    std::wstring path_;
};

bool FileExists(const std::wstring &path);

/* The file's bytes; none if it cannot be read. */
std::string FileBytes(const std::wstring &path);

/* The copy is a failed case if it cannot be made. */
void CopyInto(const std::wstring &from, const std::wstring &to);

/* The folder that the driver's exe is in, where the probes are built. */
std::wstring DriverFolder();

/* The probe NAME beside the driver. */
std::wstring Probe(const wchar_t *name);
