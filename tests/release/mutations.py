# Mutated copies of a signed release's exe and zip through
# tools/verify-release's own steps, in this process: first every byte of the
# exe changed in turn, then a bounded run of random changes to both.
#   mutations.py VERIFIER SIGNED_ZIP UNSIGNED_EXE COUNT SEED
# The exe with the download's certificate table pasted on may equal the
# download only when every change lies inside that table and the checksum is
# the one that its bytes give, as signing writes it: a change to any other
# byte is a mismatch or a refusal, checksum or not, and a changed byte inside
# the table with its checksum is a match, the table being pasted as it is. No
# copy may raise anything but a refusal, or take longer than a few seconds;
# and a zip that is read at all must give back the genuine entries, every
# other change being left to the comparison of the zip's bytes with its
# entries zipped again.
import functools
import importlib.machinery
import random
import signal
import struct
import sys
import time
import traceback

import pefile

verifier_path, signed_zip, unsigned_exe, count, seed = sys.argv[1:6]
verifier = importlib.machinery.SourceFileLoader("verify_release", verifier_path).load_module()
with open(signed_zip, "rb") as file:
    genuine_zip = file.read()
with open(unsigned_exe, "rb") as file:
    rebuilt = file.read()
genuine_entries = verifier.read_entries(genuine_zip, "genuine")
genuine_exe = genuine_entries["varnel.exe"]
table = len(genuine_exe) - len(verifier.certificate_table(genuine_exe, "genuine"))
# The checksum, the entry that points at the table, the headers, the table,
# and then anywhere: where the random changes go.
layout = verifier.pe_layout(genuine_exe, "genuine")
regions = [(layout["checksum"], layout["checksum"] + 4), (layout["entry"], layout["entry"] + 8),
           (0, layout["image_end"]), (table, len(genuine_exe)), (0, len(genuine_exe))]
checksum = range(layout["checksum"], layout["checksum"] + 4)
# Most changes leave the table as it is: it is pasted once for each table.
pasted = functools.lru_cache(maxsize=64)(lambda found: verifier.signed_as_signing_does(rebuilt, found))


def with_checksum(exe):
    """EXE with the checksum that its bytes give, as a careful forger writes
    it: the verifier's sum, which pefile's agrees with (checked below)."""
    data = bytearray(exe)
    struct.pack_into("<L", data, layout["checksum"], 0)
    struct.pack_into("<L", data, layout["checksum"], verifier.pe_checksum(data))
    return bytes(data)


def pefile_checksum(exe):
    return pefile.PE(data=exe, fast_load=True).generate_checksum()


class Hang(Exception):
    pass


def on_alarm(number, frame):
    raise Hang()


def exe_verdict(exe):
    found = verifier.certificate_table(exe, "mutated")
    return "MATCH" if (rebuilt if found is None else pasted(found)) == exe else "MISMATCH"


def zip_verdict(data):
    entries = verifier.read_entries(data, "mutated")
    verifier.check_buildinfo(entries["BUILDINFO"], "mutated", *genuine_names, genuine_lines)
    return "read" if entries == genuine_entries else "other entries"


def verdict(target, data):
    """The verdict on DATA, 'refused', or a failure's description."""
    signal.setitimer(signal.ITIMER_REAL, 5)
    try:
        return exe_verdict(data) if target == "exe" else zip_verdict(data)
    except verifier.Refused:
        return "refused"
    except Hang:
        return "hang: no verdict after 5 seconds"
    except Exception:
        return "exception: " + traceback.format_exc()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)


def mutated(data, target, rng):
    """DATA changed at random, and the offsets of the changes."""
    data = bytearray(data)
    kind = rng.random()
    if kind < 0.1:
        cut = rng.randrange(len(data))
        return bytes(data[:cut]), set(range(cut, len(data)))
    if kind < 0.15:
        return bytes(data) + rng.randbytes(rng.randint(1, 64)), {len(data)}
    changed = set()
    for _ in range(rng.choice((1, 1, 2, 3))):
        start, end = rng.choice(regions) if target == "exe" else (0, len(data))
        offset = rng.randrange(start, end)
        data[offset] ^= rng.randint(1, 255)
        changed.add(offset)
    return bytes(data), changed


def judged(target, data, changed, failures, tally, match_inside=False):
    """Counts the verdict on DATA, changed at the offsets CHANGED, and notes
    a failure: an exe may match only when every change lies inside the
    certificate table, and with MATCH_INSIDE must match then."""
    found = verdict(target, data)
    where = f"changed at {sorted(changed)[:8]}"
    # A checksum that its bytes give is what signing writes for the table,
    # as a random change to the checksum and the table now and then writes.
    own_checksum = len(data) >= checksum.stop and with_checksum(data) == data
    inside = all(table <= offset < len(genuine_exe) or offset in checksum and own_checksum for offset in changed)
    if found.startswith(("hang", "exception")):
        failures.append(f"{target} {where}: {found}")
    elif target == "exe" and (found == "MATCH" and not inside or match_inside and inside and found != "MATCH"):
        failures.append(f"exe {where}: {found}, though the changes lie {'in' if inside else 'out'}side the table")
    elif found == "other entries":
        failures.append(f"zip {where}: read without a refusal, but not as the genuine entries")
    tally[target, found] = tally.get((target, found), 0) + 1


# The genuine BUILDINFO's lines that name its release, and what they name.
named = {line.split(b": ", 1)[0]: line.decode() for line in genuine_entries["BUILDINFO"].split(b"\n")
         if line.startswith((b"Version: ", b"Commit: ", b"Architecture: "))}
genuine_names = [named[field].split(": ", 1)[1] for field in (b"Version", b"Architecture", b"Commit")]
genuine_lines = "\n".join(named.values())
assert exe_verdict(genuine_exe) == "MATCH", "the genuine exe does not match: the run would prove nothing"
assert zip_verdict(genuine_zip) == "read", "the genuine zip is not read: the run would prove nothing"
signal.signal(signal.SIGALRM, on_alarm)
failures, tally, start = [], {}, time.monotonic()
for offset in (None, layout["image_end"] - 1, table + 16):
    data = bytearray(genuine_exe)
    if offset is not None:
        data[offset] ^= 0xFF
    assert with_checksum(data)[checksum.start:checksum.stop] == struct.pack("<L", pefile_checksum(bytes(data))), \
        f"the checksum of the exe changed at {offset} is not pefile's: the copies with it would prove nothing"
for offset in range(len(genuine_exe)):
    for flip in (0x01, 0xFF):
        data = bytearray(genuine_exe)
        data[offset] ^= flip
        judged("exe", bytes(data), {offset}, failures, tally)
        if offset not in checksum:
            judged("exe", with_checksum(data), {offset}, failures, tally, match_inside=True)

rng = random.Random(int(seed))
for number in range(int(count)):
    target = "exe" if number % 2 == 0 else "zip"
    data, changed = mutated(genuine_exe if target == "exe" else genuine_zip, target, rng)
    judged(target, data, changed, failures, tally)
print(f"every byte of the {len(genuine_exe)}-byte exe changed twice, with and without its checksum, and {count}"
      f" random mutations,"
      f" in {time.monotonic() - start:.1f} s:",
      ", ".join(f"{target} {found} {n}" for (target, found), n in sorted(tally.items())))
for failure in failures[:10]:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
