# SPDX-License-Identifier: Apache-2.0
"""A minimal Python host: reads the key's identifier and file 0 through the
installed library, and prints the library's text on failure."""
import sys
import time

import vornmanage

key = vornmanage.Library()
try:
    words = key.key_id(2)
    data = key.read(0, 22)
except vornmanage.VornError as error:
    print(f"failed with {error.code}:\n{error.text}")
    sys.exit(1)
print("key id", " ".join(f"{word:08x}" for word in words))
print("file 0:", data.rstrip(b"\0").decode())
print("genuine library" if key.is_genuine(int(time.time()) % 100000) else "not the genuine library")
