"""Control Flow Guard and the rest of the load configuration, read from the
exe as a PE checker reads them, and the guard's instrumentation, read from
the disassembly of the program's and the runtime's objects. The expected
values are those of the PE format's load configuration layout."""
import re
import unittest

import pefile

from built_files import checked, exe, instructions, is_x64, link_map, load_config, \
    object_machine, object_symbols, placed_addresses, pointer_at, section_at, source_name, \
    tls_callbacks, address_taken_functions

IMAGE_GUARD_CF_INSTRUMENTED = 0x100
IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400
IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20
IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT = 0x1
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
# The bit of an object's @feat.00 that says it was compiled for the guard.
FEATURE_GUARD_CF = 0x800

# The load configuration's size in Windows' current SDK, which the loader
# and the checkers compare with it.
LOAD_CONFIG_SIZE = {True: 0x148, False: 0xC4}
# The stack protector's guard as it stands in the file: the value that
# Windows' loader takes for an unseeded cookie, and replaces.
UNSEEDED_COOKIE = {True: 0x00002B992DDFA232, False: 0xBB40E64E}

GUARD_CHECK = "__guard_check_icall_fptr"
GUARD_DISPATCH = "__guard_dispatch_icall_fptr"


def hexes(addresses):
    return "[" + ", ".join(f"{address:#x}" for address in addresses) + "]"


def names_at(va):
    """The address, and what the link map names there."""
    names = sorted({symbol.name for symbol in link_map() if symbol.va == va})
    return f"{va:#x} ({', '.join(names) or 'nothing in the link map'})"


def checked_code():
    """The objects of the program's and the runtime's own code."""
    return checked.objects + checked.startup_objects


class Guard(unittest.TestCase):
    def test_dll_characteristics_ask_for_the_guard(self):
        characteristics = exe().OPTIONAL_HEADER.DllCharacteristics
        self.assertTrue(characteristics &
                        pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_GUARD_CF"],
                        f"GUARD_CF is not set; DllCharacteristics are {characteristics:#x}")

    def test_guard_flags_say_instrumented_with_a_function_table(self):
        flags = load_config().fields.get("GuardFlags")
        self.assertIsNotNone(flags, "the exe has no load configuration with guard flags")
        for name, bit in [("CF_INSTRUMENTED", IMAGE_GUARD_CF_INSTRUMENTED),
                          ("CF_FUNCTION_TABLE_PRESENT", IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT)]:
            with self.subTest(flag=name):
                self.assertTrue(flags & bit, f"{name} is not set; the guard flags are {flags:#x}")

    def test_function_table_is_sorted(self):
        # The loader looks targets up in it by binary search.
        table = load_config().guard_function_table
        self.assertTrue(table, "the guard's function table is empty")
        self.assertEqual(table, sorted(set(table)),
                         "the table is not in strictly ascending order")

    def test_function_table_holds_what_the_system_calls(self):
        # A target missing from the table ends the exe on Windows the first
        # time it is called through the guard: the entry point by the
        # loader, the TLS callbacks by the loader, LookupDlgProc by user32,
        # and any other function whose address the program or the runtime
        # takes, as their objects list it for the linker.
        targets = [("the entry point",
                    {exe().OPTIONAL_HEADER.ImageBase + exe().OPTIONAL_HEADER.AddressOfEntryPoint}),
                   ("LookupDlgProc",
                    {symbol.va for symbol in link_map()
                     if source_name(symbol.name, exe().FILE_HEADER.Machine)
                     .startswith("_Z13LookupDlgProc")})]
        targets += [(f"the TLS callback {names_at(callback)}", {callback})
                    for callback in tls_callbacks()]
        targets += [(f"{name}, whose address {path} takes", placed_addresses(name, path))
                    for path in checked_code() for name in address_taken_functions(path)]
        table = load_config().guard_function_table
        for target, addresses in targets:
            with self.subTest(target=target):
                self.assertEqual(len(addresses), 1,
                                 f"expected one address of {target} in the link map, found "
                                 f"{hexes(addresses)}")
                self.assertIn(f"{min(addresses):#x}", [f"{va:#x}" for va in table],
                              f"{target} is not in the guard's function table")

    def test_guard_pointers_lie_in_a_read_only_section(self):
        # Writable, they would let an overwrite point the guard at a routine
        # that lets every call through.
        pointers = ["GuardCFCheckFunction"] + (["GuardCFCheckDispatch"] if is_x64() else [])
        for field in pointers:
            with self.subTest(pointer=field):
                va = load_config().fields.get(field, 0)
                self.assertNotEqual(va, 0, f"{field} is not set")
                section = section_at(va)
                self.assertIsNotNone(section, f"{field} {va:#x} lies in no section")
                self.assertFalse(section.IMAGE_SCN_MEM_WRITE,
                                 f"{field} {va:#x} lies in the writable section "
                                 f"{section.Name.rstrip(bytes(1)).decode()}")

    def test_security_cookie_is_the_stack_protectors_unseeded_guard(self):
        guard = {symbol.va for symbol in link_map()
                 if source_name(symbol.name, exe().FILE_HEADER.Machine) == "__stack_chk_guard"}
        self.assertEqual(len(guard), 1,
                         f"expected one __stack_chk_guard in the link map, found {hexes(guard)}")
        cookie = load_config().fields.get("SecurityCookie", 0)
        self.assertEqual(hex(cookie), hex(min(guard)),
                         "SecurityCookie does not point at __stack_chk_guard")
        self.assertEqual(hex(pointer_at(cookie)), hex(UNSEEDED_COOKIE[is_x64()]),
                         "the guard's value in the file")
        # The loader writes the seed there.
        self.assertTrue(section_at(cookie).IMAGE_SCN_MEM_WRITE, "the guard is not writable")

    def test_imports_are_resolved_from_system32(self):
        self.assertEqual(hex(load_config().fields.get("DependentLoadFlags", 0)),
                         hex(LOAD_LIBRARY_SEARCH_SYSTEM32), "DependentLoadFlags")

    def test_load_config_has_the_sdks_size(self):
        self.assertEqual(hex(load_config().fields.get("Size", 0)),
                         hex(LOAD_CONFIG_SIZE[is_x64()]), "the load configuration's Size")

    def test_x64_is_cet_compatible(self):
        if not is_x64():
            self.skipTest("CET's shadow stack is x64's only")
        extended = [exe().get_dword_at_rva(entry.struct.AddressOfRawData)
                    for entry in getattr(exe(), "DIRECTORY_ENTRY_DEBUG", [])
                    if entry.struct.Type == IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS]
        self.assertEqual(len(extended), 1,
                         "expected one IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS debug entry")
        self.assertTrue(extended[0] & IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT,
                        f"CET_COMPAT is not set; the extended characteristics are "
                        f"{extended[0]:#x}")


# The instructions that may lie between a guard's check, or the load of a
# guard pointer, and the indirect call or jump that it covers: none of them
# writes a register that it does not name.
PLAIN = re.compile(r"mov[a-z]*|(push|lea|add|sub|and|or|xor|test|cmp)[bwlq]?|nop[wlq]?")
BRANCH_TARGET = re.compile(r"0x([0-9a-f]+) <")


def register_family(register):
    """The names under which an instruction may touch a general register."""
    name = register[1:]
    if numbered := re.fullmatch(r"r(\d+)[dwb]?", name):
        return {f"%r{numbered[1]}{size}" for size in ("", "d", "w", "b")}
    core = re.sub(r"^[re]|[xlh]$", "", name)
    if len(core) == 1:
        return {f"%r{core}x", f"%e{core}x", f"%{core}x", f"%{core}l", f"%{core}h"}
    return {f"%r{core}", f"%e{core}", f"%{core}", f"%{core}l"}


def is_indirect(instruction):
    return instruction.mnemonic.startswith(("call", "jmp")) and \
        instruction.operands.startswith("*")


class Instrumentation(unittest.TestCase):
    def test_every_object_is_compiled_for_the_guard(self):
        # A function of an object compiled without the guard calls through
        # pointers unchecked, and hands out addresses that the table may
        # leave out.
        for path in checked_code():
            with self.subTest(object=path):
                features = object_symbols(path).features
                self.assertTrue(features & FEATURE_GUARD_CF,
                                f"not compiled with -mguard=cf: @feat.00 is {features:#x}, "
                                f"expected bit {FEATURE_GUARD_CF:#x}")

    def test_no_indirect_call_or_jump_bypasses_the_guard(self):
        for path in checked_code():
            machine = object_machine(path)
            listing = instructions(path)
            for at, instruction in enumerate(listing):
                if is_indirect(instruction) and not self.guarded(listing, at, machine):
                    self.fail(f"{path}: {instruction.function}: {instruction} calls or jumps "
                              "without the guard; expected only calls through the guard's "
                              "pointers, the checked register or the import table")

    def guarded(self, listing, at, machine):
        instruction = listing[at]
        names = [source_name(name, machine) for name in instruction.relocations]
        if not instruction.operands.startswith("*%"):
            # Through memory: only a guard pointer itself, or an import table
            # entry, which is written by the loader and read-only afterwards.
            plain_address = re.fullmatch(r"\*(0x[0-9a-f]+|(0x[0-9a-f]+)?\(%rip\))",
                                         instruction.operands)
            return bool(plain_address) and (
                GUARD_CHECK in names or GUARD_DISPATCH in names or
                any(name.startswith("__imp_") for name in instruction.relocations))
        register = instruction.operands[1:]
        # The guard's own default dispatch passes the call on to the target
        # that the instrumented code has put in rax.
        if source_name(instruction.function, machine) == "DefaultGuardDispatch":
            return register == "%rax"
        return self.loaded_or_checked(listing, at, machine, register)

    def loaded_or_checked(self, listing, at, machine, register):
        """Whether the register holds a guard pointer, loaded in the same
        straight run of code, or, on x86, the target in ecx that the check
        has just passed."""
        function = listing[at].function
        targets = {int(match[1], 16) for instruction in listing
                   if instruction.function == function and instruction.mnemonic.startswith("j")
                   for match in [BRANCH_TARGET.match(instruction.operands)] if match}
        family = register_family(register)
        for before in range(at - 1, -1, -1):
            instruction = listing[before]
            if instruction.function != function or listing[before + 1].offset in targets:
                return False
            names = [source_name(name, machine) for name in instruction.relocations]
            operands = [operand.strip() for operand in instruction.operands.split(",")]
            if instruction.mnemonic.startswith("mov") and operands[-1] == register and \
                    (GUARD_CHECK in names or GUARD_DISPATCH in names):
                return True
            if is_indirect(instruction):
                return register == "%ecx" and GUARD_CHECK in names and \
                    self.guarded(listing, before, machine)
            if not PLAIN.fullmatch(instruction.mnemonic) or family & set(re.findall(r"%\w+",
                                                                                 instruction.operands)):
                return False
        return False
