# A bounded run of randomly mutated copies of a signed release's exe and zip
# through tools/verify-release's own checks, in this process:
#   mutations.py VERIFIER SIGNED_ZIP UNSIGNED_EXE COUNT SEED
# No copy may raise anything but a refusal or a mismatch, or take longer
# than a few seconds; no exe may match when a byte outside its signature
# changed; and a zip that is read at all must give back the genuine entries,
# every other change being left to the comparison of the zip's bytes with
# its entries zipped again.
import importlib.machinery
import warnings
import random
import signal
import sys
import time
import traceback

verifier_path, signed_zip, unsigned_exe, count, seed = sys.argv[1:6]
verifier = importlib.machinery.SourceFileLoader("verify_release", verifier_path).load_module()
warnings.simplefilter("ignore")
with open(signed_zip, "rb") as file:
    genuine_zip = file.read()
with open(unsigned_exe, "rb") as file:
    rebuilt = file.read()
genuine_entries = verifier.read_entries(genuine_zip, "genuine")
genuine_exe = genuine_entries["varnel.exe"]
layout = verifier.pe_layout(genuine_exe)
table = layout["table"]
# Where the rules are: the checksum, the entry that points at the
# signature, the headers and the signature, and then anywhere.
regions = [(layout["checksum"], layout["checksum"] + 4), (layout["entry"], layout["entry"] + 8),
           (0, layout["headers"]), (table, len(genuine_exe)), (0, len(genuine_exe))]


class Hang(Exception):
    pass


def on_alarm(number, frame):
    raise Hang()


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


def exe_verdict(exe):
    signature, unsigned = verifier.read_exe(exe)
    return "MATCH" if unsigned == rebuilt and signature else "MISMATCH"


def zip_verdict(data):
    entries = verifier.read_entries(data, "mutated")
    verifier.parse_buildinfo(entries["BUILDINFO"])
    return "read" if entries == genuine_entries else "other entries"


assert exe_verdict(genuine_exe) == "MATCH", "the genuine exe does not match: the run would prove nothing"
signal.signal(signal.SIGALRM, on_alarm)
rng = random.Random(int(seed))
failures, tally, start = [], {}, time.monotonic()
for number in range(int(count)):
    target = "exe" if number % 2 == 0 else "zip"
    data, changed = mutated(genuine_exe if target == "exe" else genuine_zip, target, rng)
    signal.setitimer(signal.ITIMER_REAL, 5)
    try:
        verdict = exe_verdict(data) if target == "exe" else zip_verdict(data)
    except (verifier.Refused, verifier.Mismatch):
        verdict = "refused"
    except Hang:
        verdict = "hang"
        failures.append(f"{target} {number}: no verdict after 5 seconds (changed at {sorted(changed)[:8]})")
    except Exception:
        verdict = "exception"
        failures.append(f"{target} {number} (changed at {sorted(changed)[:8]}):\n{traceback.format_exc()}")
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    outside = any(offset < table or offset >= len(genuine_exe) for offset in changed)
    if verdict == "MATCH" and outside:
        failures.append(f"exe {number}: MATCH with bytes changed outside the signature at {sorted(changed)[:8]}")
    if verdict == "other entries":
        failures.append(f"zip {number}: read without a refusal, but not as the genuine entries"
                        f" (changed at {sorted(changed)[:8]})")
    tally[target, verdict] = tally.get((target, verdict), 0) + 1
print(f"{count} mutations in {time.monotonic() - start:.1f} s:",
      ", ".join(f"{target} {verdict} {n}" for (target, verdict), n in sorted(tally.items())))
for failure in failures[:10]:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
