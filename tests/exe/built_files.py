"""The built files under check, as the command line names them, and every
reading of them, each done by a tool that reads the format for a living:
pefile for the exe's headers and directories, llvm-readobj for its load
configuration, lld's link map for where the stripped exe's symbols are,
llvm-objdump for the exe's code, and llvm-nm for the objects."""
import argparse
import functools
import re
import subprocess
from dataclasses import dataclass, field

import pefile

MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664
MACHINE_ARM64 = 0xAA64
# The machines that the checks know the rules of, by the project's name of
# each arch.
ARCHES = {MACHINE_I386: "x86", MACHINE_AMD64: "x64", MACHINE_ARM64: "arm64"}


@dataclass
class CheckedFiles:
    exe: str
    link_map: str
    # The compiled C++ sources of the program.
    objects: list
    # The compiled sources of the exe's start-up runtime, its entry among them.
    startup_objects: list
    # An object compiled with the program's options; see hardening_test.py.
    fortify_probe: str
    readobj: str
    objdump: str
    nm: str
    # The .def files that the exe's import libraries are made from, where
    # the build makes its own (ARM64).
    import_definitions: list


checked = None


def parse_command_line(argv):
    """Sets `checked` from the files' options and returns what is left for
    unittest. The objects come as ;-separated lists, as CMake hands a list
    over."""
    global checked
    parser = argparse.ArgumentParser()
    split = lambda value: [item for item in value.split(";") if item]
    for option in ("exe", "link-map", "fortify-probe", "readobj", "objdump", "nm"):
        parser.add_argument("--" + option, required=True)
    for option in ("objects", "startup-objects"):
        parser.add_argument("--" + option, required=True, type=split)
    parser.add_argument("--import-definitions", default=[], type=split)
    options, rest = parser.parse_known_args(argv[1:])
    checked = CheckedFiles(**vars(options))
    return argv[:1] + rest


def run(tool, *arguments):
    result = subprocess.run([tool, *arguments], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{tool} {' '.join(arguments)} failed:\n{result.stderr}")
    return result.stdout


def source_name(symbol, machine):
    """The name that the source gives a symbol: without the import table's
    prefix and, on x86 alone, without the C prefix and the stdcall suffix."""
    name = symbol.removeprefix("__imp_")
    if machine != MACHINE_I386:
        return name
    return re.sub(r"@\d+$", "", name.removeprefix("_"))


# The exe, read by pefile.

@functools.cache
def exe():
    return pefile.PE(checked.exe)


def arch():
    """The exe's arch, as the project names it; an exe for any other machine
    stops the checks, whose rules are those of these three."""
    machine = exe().FILE_HEADER.Machine
    if machine not in ARCHES:
        raise RuntimeError(f"{checked.exe} is for the machine {machine:#x}, which the checks "
                           "know no rules of")
    return ARCHES[machine]


def is_64_bit():
    return arch() != "x86"


def pointer_size():
    return 8 if is_64_bit() else 4


def section_at(va):
    """The exe's section that holds the address, or None."""
    return exe().get_section_by_rva(va - exe().OPTIONAL_HEADER.ImageBase)


def pointer_at(va):
    rva = va - exe().OPTIONAL_HEADER.ImageBase
    return exe().get_qword_at_rva(rva) if is_64_bit() else exe().get_dword_at_rva(rva)


def tls_callbacks():
    """The addresses in the TLS directory's null-terminated list of
    callbacks; none when the exe has no TLS directory."""
    if not hasattr(exe(), "DIRECTORY_ENTRY_TLS"):
        return []
    callbacks = []
    at = exe().DIRECTORY_ENTRY_TLS.struct.AddressOfCallBacks
    while at and (callback := pointer_at(at)):
        callbacks.append(callback)
        at += pointer_size()
    return callbacks


def imports():
    """(DLL, function) of every import; an import by ordinal has '#n' as its
    function."""
    return [(entry.dll.decode(), item.name.decode() if item.name else f"#{item.ordinal}")
            for entry in getattr(exe(), "DIRECTORY_ENTRY_IMPORT", [])
            for item in entry.imports]


# The exe's load configuration, read by llvm-readobj.

@dataclass(frozen=True)
class GuardEntry:
    va: int
    # The entry's byte of flags, where the table has one.
    flags: int = 0


@dataclass
class LoadConfig:
    # Each field by the name llvm-readobj gives it; GuardFlags by its value.
    fields: dict = field(default_factory=dict)
    # The entries of Control Flow Guard's function table, in file order.
    guard_function_table: list = field(default_factory=list)


@functools.cache
def load_config():
    config = LoadConfig()
    block = None
    for line in run(checked.readobj, "--coff-load-config", checked.exe).splitlines():
        if line in ("LoadConfig [", "GuardFidTable ["):
            block = line
        elif line == "]":
            block = None
        elif block == "LoadConfig [" and (match := re.fullmatch(
                r"  (\w+): (?:.*\()?(0x[0-9A-F]+|\d+)\)?", line)):
            config.fields[match[1]] = int(match[2], 0)
        elif block == "LoadConfig [" and (match := re.fullmatch(r"  GuardFlags \[ \((0x[0-9A-F]+)\)",
                                                                line)):
            config.fields["GuardFlags"] = int(match[1], 16)
        elif block == "GuardFidTable [":
            # An entry's flags follow its address, as "flags" and their value.
            words = line.split()
            config.guard_function_table.append(
                GuardEntry(int(words[0], 16), int(words[2], 16) if len(words) > 2 else 0))
    return config


# Where lld put each symbol: its link map, written beside the exe.

@dataclass(frozen=True)
class PlacedSymbol:
    va: int
    object: str
    name: str


@functools.cache
def link_map():
    """Every symbol the map lists, with the object (or archive member) that
    defines it, its path as the linker was given it."""
    image_base = exe().OPTIONAL_HEADER.ImageBase
    placed = []
    current_object = None
    with open(checked.link_map) as lines:
        next(lines)  # the column heads
        for line in lines:
            match = re.fullmatch(r"([0-9a-f]+) [0-9a-f]+ +\d+ ( *)(.+)\n", line)
            if not match:
                continue
            depth = len(match[2])
            if depth == 8:
                current_object = match[3].rpartition(":(")[0]
            elif depth == 16:
                placed.append(PlacedSymbol(image_base + int(match[1], 16), current_object,
                                           match[3]))
    return placed


# The objects, read by llvm-nm and llvm-readobj.

@dataclass
class ObjectSymbols:
    defined: list
    undefined: list
    # The value of @feat.00, which carries the object's compile-time features.
    features: int


@functools.cache
def object_symbols(path):
    """The object's external names (a common block counts as defined: the
    linker allocates it) and its feature bits."""
    symbols = ObjectSymbols([], [], 0)
    for line in run(checked.nm, path).splitlines():
        parts = line.split()
        if len(parts) < 2 or len(parts[-2]) != 1:
            continue
        kind, name = parts[-2], parts[-1]
        if name == "@feat.00":
            symbols.features = int(parts[0], 16)
        elif kind in "Uw":
            symbols.undefined.append(name)
        elif kind.isupper():
            symbols.defined.append(name)
    return symbols


def object_machine(path):
    header = run(checked.readobj, "--file-headers", path)
    return int(re.search(r"Machine: \S+ \((0x[0-9A-F]+)\)", header)[1], 16)


# The exe's code, read by llvm-objdump.

@dataclass
class Instruction:
    address: int
    mnemonic: str
    operands: str
    # The address that llvm-objdump works out for a RIP-relative operand, in
    # its comment after " # " (an ARM64 immediate is "#" and its value).
    address_read: int = None

    def __str__(self):
        return f"{self.mnemonic} {self.operands}".strip()


@functools.cache
def exe_instructions():
    """The instructions of the exe's code sections, in order."""
    listing = []
    for line in run(checked.objdump, "-d", "--no-show-raw-insn", checked.exe).splitlines():
        if match := re.fullmatch(r"\s*([0-9a-f]+):\s+(\S+)(?:\s+(.*?))?(?:\s+#\s+(0x[0-9a-f]+)?.*)?\s*",
                                 line):
            listing.append(Instruction(int(match[1], 16), match[2], match[3] or "",
                                       int(match[4], 16) if match[4] else None))
    return listing
