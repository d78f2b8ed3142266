"""What the program may touch: the exe's import table, and the symbols that
the program's own objects leave for the linker. The program calls the
platform operations of its dialog, account and message services and a few
standard wide text routines; everything else in the exe is the runtime's,
and is listed below as such."""
import pathlib
import re
import unittest
from dataclasses import dataclass

from built_files import arch, checked, imports, object_machine, object_symbols, source_name

# Which exes may import a function: every arch's, or one arch's by its name.
ALL = "all"

OPERATIONS_LIST = pathlib.Path(__file__).resolve().parents[2] / "src" / "platform" / "operations.h"


@dataclass(frozen=True)
class ListedOperation:
    dll: str
    function: str
    convention: str
    # The parameters as the entry writes them, without the parentheses.
    parameters: str


def listed_operations():
    """The entries of the platform operations' list, in its order."""
    text = re.sub(r"/\*.*?\*/", "", OPERATIONS_LIST.read_text(), flags=re.S)
    entries = re.findall(r"PLATFORM_OPERATION\(\s*(\w+)\s*,\s*[^,]+,\s*(\w+)\s*,\s*(\w+)\s*,"
                         r"\s*\((.*?)\)\s*\)", text, flags=re.S)
    if len(entries) != text.count("PLATFORM_OPERATION("):
        raise RuntimeError(f"an entry of {OPERATIONS_LIST} is not in the form PLATFORM_OPERATION("
                           "dll, result, convention, name, (parameters))")
    return [ListedOperation(dll, function, convention, " ".join(parameters.split()))
            for dll, convention, function, parameters in entries]


LISTED_OPERATIONS = listed_operations()

# The platform operations that the program calls, as (DLL, function, target).
PLATFORM_OPERATIONS = [(operation.dll + ".dll", operation.function, ALL)
                       for operation in LISTED_OPERATIONS]

# The standard text routines that the translations use. MinGW defines
# wmemset inline, so it is allowed but not expected in the exe.
TEXT_ROUTINES = [
    ("msvcrt.dll", "wcslen", ALL),
    ("msvcrt.dll", "wcsncat", ALL),
    ("msvcrt.dll", "wmemset", ALL),
]

# The fallback where fast-fail is missing, which every ARM64 Windows has.
FAST_FAIL_FALLBACK = ("x86", "x64")

# The start-up runtime's own imports, none of them called by the program
# (why each, docs/startup.md), written out on purpose rather than read from
# startup/: the list is the oracle of what the runtime may import.
RUNTIME_IMPORTS = [
    ("KERNEL32.dll", "GetCommandLineA", ALL),
    ("KERNEL32.dll", "GetCurrentProcess", FAST_FAIL_FALLBACK),
    ("KERNEL32.dll", "GetModuleHandleW", ALL),
    ("KERNEL32.dll", "GetProcAddress", ALL),
    ("KERNEL32.dll", "GetStartupInfoA", ALL),
    ("KERNEL32.dll", "TerminateProcess", FAST_FAIL_FALLBACK),
    ("msvcrt.dll", "exit", ALL),
]

# What the exe must never import, by name whatever the DLL, since a
# forwarder's target DLL exports it too: a crypto provider's set-up, and the
# random source, which the runtime looks up once the DLL search is
# restricted (why, docs/startup.md).
FORBIDDEN_IMPORTS = ["CryptAcquireContextA", "CryptGenRandom", "CryptReleaseContext",
                     "SystemFunction036"]

# What -fstack-protector-strong adds to the program's own objects.
STACK_PROTECTOR_SYMBOLS = ["__stack_chk_fail", "__stack_chk_guard"]

# The system's own DLLs: those of the platform operations, and kernel32.dll
# and msvcrt.dll, the system's C runtime, for the runtime's imports and the
# text routines.
SYSTEM_DLLS = sorted({dll.lower() for dll, _, _ in PLATFORM_OPERATIONS + RUNTIME_IMPORTS + TEXT_ROUTINES})


def listed(table, dll, function):
    """DLL names are not case-sensitive."""
    return any(dll.lower() == listed_dll.lower() and function == listed_function and
               (target == ALL or arch() in target)
               for listed_dll, listed_function, target in table)


def named(table, name):
    return any(name == function for _, function, _ in table)


class Imports(unittest.TestCase):
    def test_come_only_from_the_systems_dlls(self):
        self.assertTrue(imports(), "the exe has no import table")
        for dll, function in imports():
            self.assertIn(dll.lower(), SYSTEM_DLLS,
                          f"{dll}!{function} is imported from a DLL that is not the system's")

    def test_are_the_platform_operations_text_routines_and_runtime(self):
        for dll, function in imports():
            self.assertTrue(any(listed(table, dll, function) for table in
                                (PLATFORM_OPERATIONS, TEXT_ROUTINES, RUNTIME_IMPORTS)),
                            f"{dll}!{function} is imported, but is neither a platform operation "
                            "of the program, one of its text routines, nor the runtime's")

    def test_leave_out_the_crypto_provider_and_the_random_source(self):
        for dll, function in imports():
            self.assertNotIn(function, FORBIDDEN_IMPORTS,
                             f"{dll}!{function} is imported; the start-up must not load a crypto "
                             "provider or resolve a forwarder before the DLL search is restricted")


def import_definitions():
    """(DLL, function) of each function that the .def files list: a file
    names its DLL (LIBRARY), then lists one function a line (EXPORTS); a
    comment runs from ";" to the end of its line."""
    listed = []
    for path in checked.import_definitions:
        dll, exports = None, False
        for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
            line = line.partition(";")[0].strip()
            if match := re.fullmatch(r"LIBRARY\s+(\S+)", line):
                dll = match[1]
            elif line == "EXPORTS":
                exports = True
            elif line and (not exports or dll is None or not re.fullmatch(r"\w+", line)):
                raise RuntimeError(f"{path}:{number}: not a LIBRARY, EXPORTS or function line: {line}")
            elif line:
                listed.append((dll.lower(), line))
    return listed


class ImportDefinitions(unittest.TestCase):
    def test_list_what_the_exe_imports_and_nothing_else(self):
        # A function that the exe no longer calls would otherwise stay
        # listed, ready to link again unseen; one imported but not listed
        # came from another library than the project's own.
        if not checked.import_definitions:
            self.skipTest(f"the {arch()} exe links MinGW's import libraries")
        listed = import_definitions()
        self.assertEqual(len(listed), len(set(listed)), f"a function is listed twice: {listed}")
        imported = {(dll.lower(), function) for dll, function in imports()}
        self.assertEqual(sorted(imported - set(listed)), [],
                         "imported, but in none of the .def files")
        self.assertEqual(sorted(set(listed) - imported), [],
                         "listed in the .def files, but not imported")


def external_references():
    """Each name that the program's objects leave unresolved among
    themselves, with the first object that references it."""
    defined, referenced = set(), {}
    for path in checked.objects:
        machine = object_machine(path)
        defined |= {source_name(name, machine) for name in object_symbols(path).defined}
        for name in object_symbols(path).undefined:
            referenced.setdefault(source_name(name, machine), path)
    return {name: path for name, path in referenced.items() if name not in defined}


class Objects(unittest.TestCase):
    def test_reference_only_the_platform_operations_and_text_routines(self):
        for name, path in external_references().items():
            self.assertTrue(named(PLATFORM_OPERATIONS, name) or named(TEXT_ROUTINES, name) or
                            name in STACK_PROTECTOR_SYMBOLS,
                            f"{path} references {name}, which is neither a platform operation "
                            "of the program nor one of its text routines")

    # Read from the objects rather than the import table, where an import
    # of the runtime's would stand in for a call that the program lost.
    def test_reference_every_platform_operation(self):
        references = external_references()
        for _, function, _ in PLATFORM_OPERATIONS:
            self.assertIn(function, references,
                          f"no object of the program references {function}")


def stack_bytes(parameters):
    """What a call with these parameters, none of them wider than a
    pointer, puts on the x86 stack; None for a variadic one."""
    if "..." in parameters:
        return None
    return 0 if parameters == "void" else 4 * len(parameters.split(","))


class OperationList(unittest.TestCase):
    """The list is what the native build declares the operations by, but a
    Windows build takes them from the system's headers. On x86 the headers'
    declaration shows in the name that a call of it leaves in the program's
    objects, through the import table or a thunk of the import library: a
    WINAPI (stdcall) call is _NAME@N, N the bytes of its parameters, and a
    WINAPIV (cdecl) one plain _NAME. So the list's convention and its number
    of parameters must be the headers'."""

    def test_conventions_and_parameters_are_the_system_headers(self):
        if arch() != "x86":
            self.skipTest(f"{arch()} has one calling convention, and its names show none")
        referenced = {name.removeprefix("__imp_") for path in checked.objects
                      for name in object_symbols(path).undefined}
        for operation in LISTED_OPERATIONS:
            with self.subTest(operation=operation.function):
                size = stack_bytes(operation.parameters)
                self.assertTrue(operation.convention == "WINAPIV" or size is not None,
                                "a variadic operation must be WINAPIV")
                expected = (f"_{operation.function}" +
                            ("" if operation.convention == "WINAPIV" else f"@{size}"))
                found = {name for name in referenced
                         if re.fullmatch(rf"_{operation.function}(@\d+)?", name)}
                self.assertEqual(found, {expected},
                                 f"the list has {operation.convention} {operation.function}"
                                 f"({operation.parameters})")
