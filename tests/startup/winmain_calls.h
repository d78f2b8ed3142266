/* What WinMain receives, as the platform's own start-up passes it, one
 * entry each, for both drivers' process-start-winmain cases:
 *
 *   WINMAIN_CALL("name", commandLine, startupFlags, showWindow, commandLineSeen, showSeen)
 *
 * The start-up probe is started with commandLine, its whole command line,
 * name included, and with startupFlags and showWindow in its start-up
 * information; its WinMain must receive commandLineSeen, the command line
 * after the program's name (up to its closing quote when it starts with
 * one, else up to the first blank) and the blanks after it, and showSeen,
 * the show value when the flags say to use it, else SW_SHOWDEFAULT. Wine starts a
 * child whose command line is empty with its quoted path instead. The
 * includer defines WINMAIN_CALL as a row of its own table, which is why this
 * header has no include guard; a row made where it is written here names
 * this line. */
WINMAIN_CALL("unquoted", L"startup_probe.exe one two", 0, 0, L"one two", SW_SHOWDEFAULT)
WINMAIN_CALL("unquoted-with-spaces", L"C:\\a folder\\startup_probe.exe one", 0, 0, L"folder\\startup_probe.exe one",
             SW_SHOWDEFAULT)
WINMAIN_CALL("quoted", L"\"startup_probe.exe\" one two", 0, 0, L"one two", SW_SHOWDEFAULT)
WINMAIN_CALL("quoted-with-spaces", L"\"C:\\a folder\\startup probe.exe\"  one  two ", 0, 0, L"one  two ",
             SW_SHOWDEFAULT)
WINMAIN_CALL("quote-ends-name", L"\"startup_probe.exe\"one", 0, 0, L"one", SW_SHOWDEFAULT)
WINMAIN_CALL("unterminated-quote", L"\"startup probe.exe one", 0, 0, L"", SW_SHOWDEFAULT)
WINMAIN_CALL("tab-ends-name", L"startup_probe.exe\tone two", 0, 0, L"one two", SW_SHOWDEFAULT)
WINMAIN_CALL("tabs", L"startup_probe.exe\t \tone\ttwo\t", 0, 0, L"one\ttwo\t", SW_SHOWDEFAULT)
WINMAIN_CALL("quoted-arguments", L"startup_probe.exe \"one two\" three", 0, 0, L"\"one two\" three", SW_SHOWDEFAULT)
WINMAIN_CALL("name-only", L"startup_probe.exe", 0, 0, L"", SW_SHOWDEFAULT)
WINMAIN_CALL("blanks-only", L"startup_probe.exe \t ", 0, 0, L"", SW_SHOWDEFAULT)
WINMAIN_CALL("empty", L"", 0, 0, L"", SW_SHOWDEFAULT)
WINMAIN_CALL("show-window", L"startup_probe.exe x", STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, L"x", SW_SHOWMINNOACTIVE)
WINMAIN_CALL("show-window-hide", L"startup_probe.exe x", STARTF_USESHOWWINDOW, SW_HIDE, L"x", SW_HIDE)
WINMAIN_CALL("show-window-unflagged", L"startup_probe.exe x", 0, SW_SHOWMINNOACTIVE, L"x", SW_SHOWDEFAULT)
