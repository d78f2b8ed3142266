"""What each ARM64 branch through a register branches to, worked out from
llvm-objdump's disassembly of the exe, for the guard's checks.

ARM64 has no branch through memory: a call of an import loads the import
table's entry into a register (adrp for its page, then ldr) and branches
with blr or br, and one through a pointer of the program's goes through the
guard's check first, which clang calls with the target in x15 and a copy of
it kept in a register that the check leaves as it is. So the value in each
register is followed through the code: every block of it, entered at a
branch target or by falling through, starts with what all of its
predecessors agree on, and a block that starts a function (each symbol of
lld's link map, each target of a call) or that nothing branches to starts
knowing nothing: a function may be called from anywhere, and a callback
is called by the system."""
import re
from dataclasses import dataclass

from built_files import exe_instructions, link_map

# What a register can be known to hold.


@dataclass(frozen=True)
class Page:
    """The address that adrp wrote."""
    address: int


@dataclass(frozen=True)
class Loaded:
    """The pointer that was read from a fixed address."""
    address: int


@dataclass(frozen=True)
class Checked:
    """A value that was in x15 when the guard's check was called."""
    value: object


@dataclass(frozen=True)
class Unknown:
    """Whatever the instruction at an address (or the entry of a block, or
    a call) left there; two are the same value only where they are one."""
    address: int
    register: int
    why: str


# The registers that a call leaves as they were (x19-x29 and the stack
# pointer, by the Windows ARM64 calling convention), and those that the
# guard's check leaves too: its own convention keeps x0-x8 as well, for the
# arguments of the call that it checks.
KEPT_BY_CALL = set(range(19, 30))
KEPT_BY_CHECK = KEPT_BY_CALL | set(range(0, 9))
X15 = 15
# x0-x30; sp and the zero register are not followed.
REGISTERS = range(31)

# Instructions whose first operand is read, not written, or that write no
# register but a base register they update ("!", or a post-index offset).
WRITE_NOTHING = re.compile(r"st(n?p|r|ur|lr|xr|llr)[bh]?|stlxr[bh]?|cmp|cmn|tst|ccmp|ccmn|fcmp|fccmp|"
                           r"prfm|prfum|nop|hint|dmb|dsb|isb|msr|brk|udf|"
                           r"b|bl|br|blr|ret|b\..*|cbn?z|tbn?z")
PAIR_LOADS = re.compile(r"ldn?p|ldaxp|ldxp|ldpsw")
ENDS_FLOW = re.compile(r"b|br|ret|brk|udf|<unknown>")
CONDITIONAL = re.compile(r"b\..*|cbn?z|tbn?z")


def register_number(operand):
    """The number of the x or w register that the operand names, or None."""
    match = re.fullmatch(r"[xw](\d+)", operand.strip())
    if match:
        return int(match[1])
    return {"fp": 29, "lr": 30}.get(operand.strip())


def operands_of(instruction):
    """The operands, split at the commas outside brackets."""
    parts, depth, current = [], 0, ""
    for character in instruction.operands:
        depth += {"[": 1, "]": -1}.get(character, 0)
        if character == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += character
    if current.strip():
        parts.append(current.strip())
    return parts


def direct_target(instruction):
    """Where a direct branch or call goes, or None."""
    if not (instruction.mnemonic in ("b", "bl") or CONDITIONAL.fullmatch(instruction.mnemonic)):
        return None
    match = re.match(r"0x([0-9a-f]+)", operands_of(instruction)[-1])
    return int(match[1], 16) if match else None


def written_base(operands):
    """The base register that a pre- or post-indexed access updates."""
    for at, operand in enumerate(operands):
        if operand.startswith("[") and (operand.endswith("!") or at + 1 < len(operands)):
            return register_number(operand.strip("[]!").split(",")[0])
    return None


def loaded_address(state, operand):
    """The address that a load reads, where its base is a known page."""
    match = re.fullmatch(r"\[(\w+)(?:, #(-?0x[0-9a-f]+|-?\d+))?\]", operand)
    if not match:
        return None
    base = register_number(match[1])
    value = state.get(base) if base is not None else None
    if not isinstance(value, Page):
        return None
    return value.address + (int(match[2], 0) if match[2] else 0)


@dataclass(frozen=True)
class Branch:
    """A branch through a register, and what that register held."""
    instruction: object
    register: int
    value: object


def step(state, instruction, check_pointer, branches):
    """What the instruction leaves in the registers, from what they held
    before it; a branch through a register is recorded with its value."""
    mnemonic, operands = instruction.mnemonic, operands_of(instruction)
    after = dict(state)

    def unknown(register, why="an instruction"):
        after[register] = Unknown(instruction.address, register, why)

    if mnemonic in ("br", "blr"):
        register = register_number(operands[0])
        branches.append(Branch(instruction, register, state.get(register)))
    if mnemonic in ("bl", "blr"):
        is_check = mnemonic == "blr" and state.get(register_number(operands[0])) == Loaded(check_pointer)
        kept = KEPT_BY_CHECK if is_check else KEPT_BY_CALL
        checked = state.get(X15)
        for register in REGISTERS:
            if register not in kept:
                unknown(register, "a call")
            elif is_check and checked is not None and state.get(register) == checked:
                after[register] = checked if isinstance(checked, Checked) else Checked(checked)
        return after
    base = written_base(operands)
    if base is not None:
        unknown(base)
    if WRITE_NOTHING.fullmatch(mnemonic) or not operands:
        return after
    target = register_number(operands[0])
    if target is None:
        return after
    if mnemonic == "mov" and operands[0].startswith("x") and register_number(operands[1]) is not None \
            and operands[1].startswith("x"):
        after[target] = state.get(register_number(operands[1]))
    elif mnemonic == "adrp" and operands[0].startswith("x"):
        after[target] = Page(int(operands[1].split()[0], 16))
    elif mnemonic == "ldr" and operands[0].startswith("x") and len(operands) == 2 and \
            (address := loaded_address(state, operands[1])) is not None:
        after[target] = Loaded(address)
    else:
        unknown(target)
    if PAIR_LOADS.fullmatch(mnemonic) and (second := register_number(operands[1])) is not None:
        unknown(second)
    return after


def blocks():
    """The exe's code split into blocks at branch targets, at function
    starts and after every branch, with each block's predecessors; None for
    a block that starts a function."""
    listing = exe_instructions()
    functions = {direct_target(instruction) for instruction in listing if instruction.mnemonic == "bl"}
    functions |= {symbol.va for symbol in link_map()}
    starts_of_blocks = functions | {target for instruction in listing
                                    if (target := direct_target(instruction))}
    starts, current = [], None
    for at, instruction in enumerate(listing):
        if current is None or instruction.address in starts_of_blocks:
            current = at
            starts.append(at)
        if ENDS_FLOW.fullmatch(instruction.mnemonic) or CONDITIONAL.fullmatch(instruction.mnemonic) or \
                instruction.mnemonic in ("bl", "blr"):
            current = None
    ranges = [listing[start:end] for start, end in zip(starts, starts[1:] + [len(listing)])]
    by_address = {block[0].address: number for number, block in enumerate(ranges)}
    predecessors = {number: set() for number in range(len(ranges))}
    for number, block in enumerate(ranges):
        last = block[-1]
        if last.mnemonic != "bl" and (target := direct_target(last)) in by_address:
            predecessors[by_address[target]].add(number)
        if not ENDS_FLOW.fullmatch(last.mnemonic) and number + 1 < len(ranges):
            predecessors[number + 1].add(number)
    for address in functions:
        if address in by_address:
            predecessors[by_address[address]] = None
    return ranges, predecessors


def register_branches(check_pointer):
    """Every br and blr of the exe, each with what its register held, the
    guard's check being the call through the pointer at check_pointer."""
    ranges, predecessors = blocks()
    entry = [None] * len(ranges)
    exit_states = [None] * len(ranges)
    merged = [set() for _ in ranges]
    changed = True
    while changed:
        changed = False
        for number, block in enumerate(ranges):
            known = [exit_states[p] for p in predecessors[number] or () if exit_states[p] is not None]
            state = {}
            for register in REGISTERS:
                values = {other.get(register) for other in known}
                entering = Unknown(block[0].address, register, "entering the block")
                before = entry[number][register] if entry[number] else entering
                if predecessors[number] is None or not known:
                    state[register] = entering
                elif len(values) == 1 and register not in merged[number] and \
                        before in (entering, *values):
                    state[register] = values.pop()
                else:
                    # Once the paths disagree, or a value has changed, they
                    # stay so: each register's state changes at most twice,
                    # so the states settle.
                    merged[number].add(register)
                    state[register] = Unknown(block[0].address, register,
                                              "paths that disagree, entering the block")
            if state == entry[number]:
                continue
            entry[number], changed = state, True
            for instruction in block:
                state = step(state, instruction, check_pointer, [])
            exit_states[number] = state
    branches = []
    for number, block in enumerate(ranges):
        state = entry[number]
        for instruction in block:
            state = step(state, instruction, check_pointer, branches)
    return branches
