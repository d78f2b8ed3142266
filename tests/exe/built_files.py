"""The built files under check, as the command line names them, and every
reading of them, each done by a tool that reads the format for a living:
pefile for the exe's headers and directories, llvm-readobj for its load
configuration, lld's link map for where the stripped exe's symbols are, and
llvm-nm and llvm-objdump for the objects."""
import argparse
import functools
import os
import re
import subprocess
from dataclasses import dataclass, field

import pefile

MACHINE_AMD64 = 0x8664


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
    prefix and, on x86, without the C prefix and the stdcall suffix."""
    name = symbol.removeprefix("__imp_")
    if machine == MACHINE_AMD64:
        return name
    return re.sub(r"@\d+$", "", name.removeprefix("_"))


# The exe, read by pefile.

@functools.cache
def exe():
    return pefile.PE(checked.exe)


def is_x64():
    return exe().FILE_HEADER.Machine == MACHINE_AMD64


def section_at(va):
    """The exe's section that holds the address, or None."""
    return exe().get_section_by_rva(va - exe().OPTIONAL_HEADER.ImageBase)


def pointer_at(va):
    rva = va - exe().OPTIONAL_HEADER.ImageBase
    return exe().get_qword_at_rva(rva) if is_x64() else exe().get_dword_at_rva(rva)


def tls_callbacks():
    """The addresses in the TLS directory's null-terminated list of
    callbacks; none when the exe has no TLS directory."""
    if not hasattr(exe(), "DIRECTORY_ENTRY_TLS"):
        return []
    callbacks = []
    at = exe().DIRECTORY_ENTRY_TLS.struct.AddressOfCallBacks
    while at and (callback := pointer_at(at)):
        callbacks.append(callback)
        at += 8 if is_x64() else 4
    return callbacks


def imports():
    """(DLL, function) of every import; an import by ordinal has '#n' as its
    function."""
    return [(entry.dll.decode(), item.name.decode() if item.name else f"#{item.ordinal}")
            for entry in getattr(exe(), "DIRECTORY_ENTRY_IMPORT", [])
            for item in entry.imports]


# The exe's load configuration, read by llvm-readobj.

@dataclass
class LoadConfig:
    # Each field by the name llvm-readobj gives it; GuardFlags by its value.
    fields: dict = field(default_factory=dict)
    # The addresses in Control Flow Guard's function table, in file order.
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
            config.guard_function_table.append(int(line.split()[0], 16))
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


def same_object(map_path, object_path):
    """The map names objects relative to the folder the exe is linked in,
    which is the one the map is written to."""
    return os.path.normpath(os.path.join(os.path.dirname(checked.link_map), map_path)) == \
        os.path.normpath(object_path)


def placed_addresses(name, object_path=None):
    """The addresses of a symbol in the exe: of the one that the object
    defines when it is given and defines one, or else of any object's."""
    named = [symbol for symbol in link_map() if symbol.name == name]
    own = [symbol for symbol in named
           if object_path is not None and same_object(symbol.object, object_path)]
    return {symbol.va for symbol in own or named}


# The objects, read by llvm-nm and llvm-objdump.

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


@functools.cache
def address_taken_functions(path):
    """The functions whose address the object takes, as a CFG-compiled
    object lists them for the linker: its .gfids$y section holds their
    indices in its symbol table. Empty when the object has no such section."""
    names = {}
    for line in run(checked.objdump, "-t", path).splitlines():
        if match := re.match(r"\[ *(\d+)\]\(sec +-?\d+\).* 0x[0-9a-f]+ (\S+)$", line):
            names[int(match[1])] = match[2]
    dump = run(checked.readobj, "--hex-dump=.gfids$y", path)
    # Each line: the offset, then up to 16 bytes in 4 groups, then the text.
    data = b"".join(bytes.fromhex(line[11:46]) for line in dump.splitlines()
                    if re.match(r"0x[0-9a-f]{8} ", line))
    return [names[int.from_bytes(data[at:at + 4], "little")] for at in range(0, len(data), 4)]


@dataclass
class Instruction:
    function: str
    offset: int
    mnemonic: str
    operands: str
    # The symbols that the object's relocations in this instruction name.
    relocations: list = field(default_factory=list)

    def __str__(self):
        targets = "".join(f" <{name}>" for name in self.relocations)
        return f"{self.offset:#x}: {self.mnemonic} {self.operands}{targets}"


@functools.cache
def instructions(path):
    """The object's code, function by function, in order."""
    listing = []
    function = None
    for line in run(checked.objdump, "-d", "-r", "--no-show-raw-insn", path).splitlines():
        if match := re.fullmatch(r"[0-9a-f]+ <(.+)>:", line):
            function = match[1]
        elif match := re.fullmatch(r"\s+[0-9a-f]+:\s+IMAGE_REL_\w+\s+(\S+)", line):
            listing[-1].relocations.append(match[1])
        elif match := re.fullmatch(r"\s+([0-9a-f]+):\s+(\S+)(?:\s+([^#]*?))?\s*(?:#.*)?", line):
            listing.append(Instruction(function, int(match[1], 16), match[2], match[3] or ""))
    return listing
