"""Control Flow Guard and the rest of the load configuration, judged from
the linked exe as Windows reads it: the guard's table from the exe's load
configuration, by Windows' rule of 16-byte slots, the functions that the
table must name from lld's link map, and every indirect call and jump of
the exe's code from the disassembly of its .text. Each rule is that of the
exe's own machine. The expected values of the other fields are those of the
PE format's load configuration layout."""
import functools
import re
import unittest

import pefile

import arm64_code
from built_files import arch, checked, exe, exe_instructions, is_64_bit, link_map, load_config, \
    object_symbols, pointer_at, section_at, source_name, tls_callbacks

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
# Windows' loader takes for an unseeded cookie, and replaces. Written out
# from the PE format's documentation on purpose, not read from startup/.
UNSEEDED_COOKIE = {True: 0x00002B992DDFA232, False: 0xBB40E64E}


def hexes(addresses):
    return "[" + ", ".join(f"{address:#x}" for address in addresses) + "]"


# Windows keeps 2 bits of its bitmap of valid targets for each 16 bytes.
SLOT_SIZE = 16
IMAGE_GUARD_FLAG_FID_SUPPRESSED = 0x1


def described(va):
    """The address, and the symbol of the link map that it lies in or at."""
    before = [symbol for symbol in link_map() if symbol.va <= va and section_at(symbol.va) is not None
              and section_at(symbol.va) == section_at(va)]
    if not before:
        return f"{va:#x}"
    nearest = max(before, key=lambda symbol: symbol.va)
    offset = va - nearest.va
    return f"{va:#x} ({nearest.name}{f'+{offset:#x}' if offset else ''})"


def valid_targets(table):
    """The addresses that Windows' bitmap makes valid targets, from the
    guard's function table: an entry at the start of a 16-byte slot makes
    its own address valid, an entry anywhere else the whole slot, and a
    suppressed entry nothing."""
    valid = set()
    for entry in table:
        if entry.flags & IMAGE_GUARD_FLAG_FID_SUPPRESSED:
            continue
        slot = entry.va - entry.va % SLOT_SIZE
        valid |= {entry.va} if entry.va == slot else set(range(slot, slot + SLOT_SIZE))
    return valid


def called_back():
    """What the system calls through the guard: the entry point (the
    loader), the dialog procedure (user32) and the TLS callbacks (the
    loader), by name."""
    machine = exe().FILE_HEADER.Machine
    targets = [("the entry point",
                {exe().OPTIONAL_HEADER.ImageBase + exe().OPTIONAL_HEADER.AddressOfEntryPoint}),
               ("LookupDlgProc", {symbol.va for symbol in link_map()
                                  if source_name(symbol.name, machine).startswith("_Z13LookupDlgProc")})]
    return targets + [(f"the TLS callback {described(callback)}", {callback})
                      for callback in tls_callbacks()]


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
        table = [entry.va for entry in load_config().guard_function_table]
        self.assertTrue(table, "the guard's function table is empty")
        self.assertEqual(table, sorted(set(table)),
                         "the table is not in strictly ascending order")

    def test_valid_targets_are_the_aligned_starts_of_what_the_system_calls(self):
        # Each valid target is one more place that a corrupted pointer may
        # send a call. A function that the system calls and the table leaves
        # out ends the exe on Windows the first time it is called; one
        # listed off a slot's start makes its neighbours valid too.
        expected = set()
        for target, addresses in called_back():
            with self.subTest(target=target):
                self.assertEqual(len(addresses), 1,
                                 f"expected one address of {target}, found "
                                 f"{[described(va) for va in sorted(addresses)]}")
                va = min(addresses)
                self.assertEqual(va % SLOT_SIZE, 0,
                                 f"{target} starts at {described(va)}, not at the start of a "
                                 "16-byte slot, so its slot's other addresses are valid too")
                expected.add(va)
        valid = valid_targets(load_config().guard_function_table)
        extra = sorted(valid - expected)
        if extra:
            slots = sorted({va - va % SLOT_SIZE for va in extra})
            self.fail("valid targets beyond the entry point, the dialog procedure and the TLS "
                      "callbacks, by slot: " + "; ".join(
                          f"{described(slot)}: "
                          f"{hexes(va for va in extra if va - va % SLOT_SIZE == slot)}"
                          for slot in slots))
        missing = sorted(expected - valid)
        if missing:
            self.fail("not valid targets: " + ", ".join(described(va) for va in missing))

    def test_guard_pointers_lie_in_a_read_only_section(self):
        # Writable, they would let an overwrite point the guard at a routine
        # that lets every call through.
        for field in guard_pointer_fields():
            with self.subTest(pointer=field):
                va = load_config().fields.get(field, 0)
                self.assertNotEqual(va, 0, f"{field} is not set")
                section = section_at(va)
                self.assertIsNotNone(section, f"{field} {va:#x} lies in no section")
                self.assertFalse(section.IMAGE_SCN_MEM_WRITE,
                                 f"{field} {va:#x} lies in the writable section "
                                 f"{section.Name.rstrip(bytes(1)).decode()}")

    def test_only_x64_has_a_dispatch_pointer(self):
        # x86 and ARM64 code calls the check alone and branches itself; a
        # dispatch pointer there names a routine that no code calls, whose
        # default would be one more branch that checks nothing.
        if arch() == "x64":
            self.skipTest("x64 code calls through the dispatch, whose pointer the test above checks")
        self.assertEqual(hex(load_config().fields.get("GuardCFCheckDispatch", 0)), hex(0),
                         "GuardCFCheckDispatch")

    def test_security_cookie_is_the_stack_protectors_unseeded_guard(self):
        guard = {symbol.va for symbol in link_map()
                 if source_name(symbol.name, exe().FILE_HEADER.Machine) == "__stack_chk_guard"}
        self.assertEqual(len(guard), 1,
                         f"expected one __stack_chk_guard in the link map, found {hexes(guard)}")
        cookie = load_config().fields.get("SecurityCookie", 0)
        self.assertEqual(hex(cookie), hex(min(guard)),
                         "SecurityCookie does not point at __stack_chk_guard")
        self.assertEqual(hex(pointer_at(cookie)), hex(UNSEEDED_COOKIE[is_64_bit()]),
                         "the guard's value in the file")
        # The loader writes the seed there.
        self.assertTrue(section_at(cookie).IMAGE_SCN_MEM_WRITE, "the guard is not writable")

    def test_imports_are_resolved_from_system32(self):
        self.assertEqual(hex(load_config().fields.get("DependentLoadFlags", 0)),
                         hex(LOAD_LIBRARY_SEARCH_SYSTEM32), "DependentLoadFlags")

    def test_load_config_has_the_sdks_size(self):
        self.assertEqual(hex(load_config().fields.get("Size", 0)),
                         hex(LOAD_CONFIG_SIZE[is_64_bit()]), "the load configuration's Size")

    def test_x64_is_cet_compatible(self):
        if arch() != "x64":
            self.skipTest("CET's shadow stack is x64's only")
        extended = [exe().get_dword_at_rva(entry.struct.AddressOfRawData)
                    for entry in getattr(exe(), "DIRECTORY_ENTRY_DEBUG", [])
                    if entry.struct.Type == IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS]
        self.assertEqual(len(extended), 1,
                         "expected one IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS debug entry")
        self.assertTrue(extended[0] & IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT,
                        f"CET_COMPAT is not set; the extended characteristics are "
                        f"{extended[0]:#x}")


class Instrumentation(unittest.TestCase):
    def test_every_object_is_compiled_for_the_guard(self):
        # A function of an object compiled without the guard calls through
        # pointers unchecked, and lld takes every function that the object
        # refers to as address-taken.
        for path in checked_code():
            with self.subTest(object=path):
                features = object_symbols(path).features
                self.assertTrue(features & FEATURE_GUARD_CF,
                                f"not compiled with -mguard=cf: @feat.00 is {features:#x}, "
                                f"expected bit {FEATURE_GUARD_CF:#x}")


def is_indirect(instruction):
    return instruction.mnemonic.startswith(("call", "jmp")) and instruction.operands.startswith("*")


def indirect_branches():
    """The exe's indirect calls and jumps, each with the instructions
    before it, nearest first."""
    listing = exe_instructions()
    return [(listing[at - 1::-1] if at else [], instruction)
            for at, instruction in enumerate(listing) if is_indirect(instruction)]


@functools.cache
def branch_targets():
    """Where the exe's direct jumps and calls go."""
    return {int(match[1], 16) for instruction in exe_instructions()
            if instruction.mnemonic.startswith(("j", "call"))
            for match in [re.match(r"0x([0-9a-f]+)\b", instruction.operands)] if match}


# What x86 code may do between the check of a target in ecx and the call of
# it: push the call's arguments and work out others, in instructions that
# write no register but the last operand they name, and neither branch nor
# call.
ARGUMENT_WORK = re.compile(r"mov[a-z]*|(push|lea|add|sub|and|or|xor|test|cmp)[bwl]?|nop[wl]?")
ECX = {"%ecx", "%cx", "%cl", "%ch"}


def writes_ecx(instruction):
    if instruction.mnemonic.startswith(("push", "test", "cmp", "nop")):
        return False
    return instruction.operands.split(",")[-1].strip() in ECX


def guard_pointer_fields():
    """The guard's pointers that the exe's code calls through: x64 calls the
    dispatch too."""
    return ["GuardCFCheckFunction"] + (["GuardCFCheckDispatch"] if arch() == "x64" else [])


def guard_pointers():
    return {load_config().fields.get(field, 0): field for field in guard_pointer_fields()}


def import_address_table():
    directory = exe().OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IAT"]]
    start = exe().OPTIONAL_HEADER.ImageBase + directory.VirtualAddress
    return range(start, start + directory.Size)


def memory_slot(instruction):
    """The address that a memory-indirect branch reads its target from, or
    None where that is not one fixed address."""
    if re.fullmatch(r"\*0x[0-9a-f]+\(%rip\)", instruction.operands):
        return instruction.address_read
    if match := re.fullmatch(r"\*(0x[0-9a-f]+)", instruction.operands):
        return int(match[1], 16)
    return None


def arm64_value(value):
    """What an ARM64 register was found to hold, in words."""
    if isinstance(value, arm64_code.Loaded):
        return f"a pointer read from {described(value.address)}"
    if isinstance(value, arm64_code.Unknown):
        return f"whatever {value.why} at {described(value.address)} left in x{value.register}"
    return str(value)


class Branches(unittest.TestCase):
    def test_memory_indirect_branches_read_the_import_table_or_a_guard_pointer(self):
        # Both are written by the loader and read-only afterwards; any other
        # pointer may have been overwritten, and the branch checks nothing.
        if arch() == "arm64":
            self.skipTest("ARM64 has no branch through memory: its register branches, checked "
                          "below, read the import table and the guard pointers")
        iat = import_address_table()
        self.assertTrue(iat, "the exe has no import address table")
        pointers = guard_pointers()
        through_memory = [branch for _, branch in indirect_branches()
                          if not branch.operands.startswith("*%")]
        self.assertTrue(through_memory, "found no branch through memory to check; the exe's calls "
                        "of its imports are such branches")
        for branch in through_memory:
            slot = memory_slot(branch)
            with self.subTest(branch=str(branch)):
                self.assertTrue(slot is not None and (slot in iat or slot in pointers),
                                f"{described(branch.address)}: {branch} reads its target from "
                                f"{'no fixed address' if slot is None else described(slot)}, "
                                f"outside the import address table {iat.start:#x}-{iat.stop - 1:#x} "
                                "and the guard pointers")

    def test_register_indirect_branches_follow_their_check(self):
        # x86 checks the target in ecx with a call through the check pointer
        # and then calls it; x64 hands it to the dispatch, which alone jumps
        # through a register, rax. ARM64 has only branches through registers,
        # judged by what each register holds (arm64_code.py).
        check = load_config().fields.get("GuardCFCheckFunction", 0)
        if arch() == "arm64":
            self.check_arm64_branches(check)
            return
        machine = exe().FILE_HEADER.Machine
        dispatch = {symbol.va for symbol in link_map()
                    if source_name(symbol.name, machine) == "DefaultGuardDispatch"}
        through_registers = [(before, branch) for before, branch in indirect_branches()
                             if branch.operands.startswith("*%")]
        self.assertTrue(through_registers, "found no branch through a register to check; the "
                        "exe's calls through its own pointers are such branches")
        for before, branch in through_registers:
            with self.subTest(branch=str(branch)):
                if arch() == "x64":
                    self.assertTrue(branch.address in dispatch and branch.mnemonic.startswith("jmp")
                                    and branch.operands == "*%rax",
                                    f"{described(branch.address)}: {branch} branches through a "
                                    "register outside the guard's default dispatch")
                else:
                    self.assertTrue(branch.operands == "*%ecx" and
                                    self.follows_check(before, branch, check),
                                    f"{described(branch.address)}: {branch} does not follow a "
                                    f"call through the check pointer {check:#x} of its target in "
                                    "ecx, with nothing but the call's arguments worked out "
                                    "between them")

    def check_arm64_branches(self, check):
        """Each br and blr branches to a pointer read from the import table
        or a guard pointer, or to a value that was in x15 at a call of the
        check and is unchanged since: what the check did not see may have
        been overwritten."""
        iat = import_address_table()
        self.assertTrue(iat, "the exe has no import address table")
        pointers = guard_pointers()
        branches = arm64_code.register_branches(check)
        self.assertTrue(branches, "found no br or blr to check; the exe's calls of its imports "
                        "are such branches")
        for branch in branches:
            with self.subTest(branch=f"{branch.instruction.address:#x} {branch.instruction}"):
                value = branch.value
                read = isinstance(value, arm64_code.Loaded) and (value.address in iat or
                                                                 value.address in pointers)
                self.assertTrue(read or isinstance(value, arm64_code.Checked),
                                f"{described(branch.instruction.address)}: {branch.instruction} "
                                f"branches to {arm64_value(value)}, which is neither read from "
                                f"the import address table {iat.start:#x}-{iat.stop - 1:#x} or a "
                                f"guard pointer nor a value that the check pointer {check:#x} "
                                "was called with in x15 and unchanged since")

    def follows_check(self, before, branch, check):
        """Whether the check call comes before the branch in a straight run
        of code that no other path enters and that leaves ecx as it is."""
        entered = branch.address
        for instruction in before:
            if entered in branch_targets():
                return False
            if instruction.mnemonic.startswith("call"):
                return is_indirect(instruction) and memory_slot(instruction) == check
            if not ARGUMENT_WORK.fullmatch(instruction.mnemonic) or writes_ecx(instruction):
                return False
            entered = instruction.address
        return False
