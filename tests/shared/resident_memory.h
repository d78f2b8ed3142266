/* A running program's resident memory, as the soak and the benchmark both
 * judge it. On Windows it is the working set. Under Wine it is VmRSS of the
 * program's Linux process less RssShmem: the shared memory counted there is
 * the window surfaces that the process shares with the X server, which come
 * and go by up to a hundred KiB with what is on screen, and are not the
 * program's to keep or leak. Failures come back as text, so that a caller
 * reports them its own way. */
#pragma once

#include <windows.h>

#include <string>

/* Under Wine, the status file of the Linux process whose first argument is
 * the tag, which only the program was given (a process that started it with
 * the tag further along its command line is not it); on Windows, none.
 * Returns what went wrong, or an empty string. */
std::string FindLinuxStatusFile(const std::string &tag, std::wstring &statusFile);

/* In KiB, from the status file that FindLinuxStatusFile gave. Returns what
 * went wrong, or an empty string. */
std::string ReadResidentKiB(HANDLE process, const std::wstring &statusFile, unsigned long long &kib);
