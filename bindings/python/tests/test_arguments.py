# SPDX-License-Identifier: Apache-2.0
"""Arguments the C calls cannot hold, or outside the library's limits, are
refused before anything is allocated or passed. Each case runs in a fresh
interpreter: one that crashes or allocates gigabytes would hide the next."""

import os
import subprocess
import sys

import pytest

from conftest import BUILT

# (call, exception, what its message names)
BAD_ARGUMENTS = {
    "length cut to 1024 by ctypes": ("read(0, -(2**32) + 1024)", "ValueError", "length", "0 to 1024"),
    "length cut to 5 by ctypes": ("read(0, 2**32 + 5)", "ValueError", "length", "0 to 1024"),
    "length of 10 GB": ("read(0, 10**10)", "ValueError", "length", "0 to 1024"),
    "length above 1024": ("read(0, 1025)", "ValueError", "length", "0 to 1024"),
    "negative length": ("read(0, -1)", "ValueError", "length", "0 to 1024"),
    "length as float": ("read(0, 8.5)", "TypeError", "length", "int"),
    "file id cut to 3": ("read(2**32 + 3, 8)", "ValueError", "file_id", "0 to 6"),
    "file id 7": ("read(7, 8)", "ValueError", "file_id", "0 to 6"),
    "file id as bool": ("read(True, 8)", "TypeError", "file_id", "bool"),
    "read param of 65 bits": ("read(0, 8, 2**64)", "ValueError", "read_param", "64-bit"),
    "check param of 71 bits": ("check(2**70)", "ValueError", "param", "64-bit"),
    "check param as float": ("check(1.0)", "TypeError", "param", "float"),
    "write value of 71 bits": ("write(2**70, 0, 0, 0)", "ValueError", "a", "64-bit"),
    "write value below intptr_t": ("write(0, 0, 0, -(2**63) - 1)", "ValueError", "d", "64-bit"),
    "support number of 41 bits": ("support(2**40)", "ValueError", "number", "32-bit"),
    "support number None": ("support(None)", "TypeError", "number", "NoneType"),
    "id words None": ("key_id(None)", "TypeError", "words", "NoneType"),
    "no id words": ("key_id(0)", "ValueError", "words", "1 to 64"),
    "bytes write of text": ("write_bytes(2, 0, 'Hello')", "TypeError", "data", "str"),
    "bytes write file id of 71 bits": ("write_bytes(2**70, 0, b'x')", "ValueError", "file_id", "64-bit"),
    "genuine check number of 33 bits": ("is_genuine(2**32)", "ValueError", "number", "32-bit"),
    "digest None": ("matches_digest(None)", "TypeError", "sha256_hex", "NoneType"),
}

CALLER = """
import resource, sys
if sys.argv[2] == "limit":
    # Whatever the binding allocates stays within 1 GiB.
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
import vornmanage
key = vornmanage.Library(sys.argv[1])
try:
    result = eval("key." + sys.argv[3])
except (TypeError, ValueError) as error:
    print(type(error).__name__, error)
    print("stored text:", repr(key.last_error))
else:
    print("accepted:", type(result).__name__)
"""


def run(library: str, call: str) -> subprocess.CompletedProcess:
    # A sanitized library reserves more address space than any limit.
    limit = "none" if os.environ.get("LD_PRELOAD") else "limit"
    return subprocess.run([sys.executable, "-c", CALLER, library, limit, call],
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("call, kind, argument, limits", BAD_ARGUMENTS.values(),
                         ids=BAD_ARGUMENTS.keys())
def test_bad_argument_is_refused_before_the_call(make_key, call, kind, argument, limits):
    key = make_key()
    done = run(key.path, call)
    assert done.returncode == 0, f"the interpreter died ({done.returncode}): {done.stderr[-2000:]}"
    words, stored = done.stdout.strip().split("\n")
    assert words.startswith(kind + " "), words
    assert words.split(" ", 2)[1] == argument, words
    assert limits in words, words
    assert stored == "stored text: ''", "the call reached the library"


@pytest.mark.parametrize("call", [
    "read(6, 1024)", "read(0, 0)", "check(-(2**63))", "check(2**64 - 1)",
    "support(-(2**31))", "support(2**31 - 1)", "key_id(64)", "is_genuine(2**31 - 1)",
    "write_bytes(2, 0, bytearray(b'Hi'))", "write_bytes(2, 1024, b'')",
])
def test_the_edges_of_each_range_are_taken(make_key, call):
    key = make_key()
    done = run(key.path, call)
    assert done.stdout.startswith("accepted:"), done.stdout + done.stderr[-2000:]
