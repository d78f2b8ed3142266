# Runs COMMAND and prints the peak resident memory, in KiB, of the largest
# process that it started, as the kernel counts it; exits as COMMAND did.
#   peak_memory.py COMMAND...
import resource
import subprocess
import sys

status = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)
