# SPDX-License-Identifier: Apache-2.0
"""The VornManage key library from Python: its seven calls through ctypes.

    import vornmanage

    key = vornmanage.Library()          # the installed library
    try:
        words = key.key_id()            # [0x564f524e, 0x4b455931]
        data = key.read(0, 22)
    except vornmanage.VornError as error:
        print(error.code, error.text)

A result other than 0 raises VornError with the library's code and its
text for that request. An argument the C call cannot hold, or outside the
library's limits, raises TypeError or ValueError before anything is passed.
"""

from __future__ import annotations

import ctypes
import operator
import os
import sys
import threading
from typing import Any, Dict, List, Optional

__all__ = ["Library", "VornError", "LIBRARY_NAME", "HOST_KIT_NAME"]

#: The file name the loader finds the installed library under.
LIBRARY_NAME = "VornManage.dll" if sys.platform == "win32" else "libVornManage.so.1"
#: The host kit as a shared object, installed beside the library.
HOST_KIT_NAME = "VornHostKit.dll" if sys.platform == "win32" else "libVornHostKit.so.1"

# A platform wheel carries the library, the host kit and the software key.
_PACKAGED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib", LIBRARY_NAME)

#: Room for more id words than any key writes: the library cannot tell how
#: many the driver fills.
_ID_WORDS_MAX = 64
#: More than the longest answer ManagerSupport gives for a path it can read.
_SUPPORT_ROOM = 1024
#: The library's limits of ManagerReadKey.
_FILE_IDS = range(0, 7)
_FILE_LENGTHS = range(0, 1025)

# vorn_value is pointer-sized (intptr_t) on every platform; an id word is
# 32 bits on every platform; int is 32 bits.
_Value = ctypes.c_ssize_t
_IdWord = ctypes.c_uint32
_VALUE_BITS = 8 * ctypes.sizeof(_Value)
_INT = range(-(2**31), 2**31)
# A pass-through value holds intptr_t; an address as ctypes gives it
# (unsigned) is taken too and passed as the same bits.
_VALUE = range(-(2 ** (_VALUE_BITS - 1)), 2**_VALUE_BITS)

# A request and the fetch of its error text run as one, so the text a
# VornError carries is its own request's even with several threads. A fork
# waits for the request in flight, so the child's lock (and the library's)
# is free.
_request_lock = threading.Lock()
if hasattr(os, "register_at_fork"):
    os.register_at_fork(before=_request_lock.acquire,
                        after_in_parent=_request_lock.release,
                        after_in_child=_request_lock.release)


class VornError(Exception):
    """A request whose result was not 0: ``code`` and the library's ``text``
    (without its closing line break; ``raw_text`` is the text as stored)."""

    def __init__(self, code: int, text: str) -> None:
        self.code = code
        self.raw_text = text
        self.text = text[:-2] if text.endswith("\r\n") else text
        super().__init__(f"VornManage result {code}: {self.text}")


def _decode(raw: bytes) -> str:
    # Texts are in the active ANSI code page on Windows, bytes on Linux.
    if sys.platform == "win32":
        return raw.decode("mbcs", "replace")
    return os.fsdecode(raw)


def _checked(name: str, value: object, allowed: range, what: str) -> int:
    """``value`` as an int within ``allowed``, else TypeError or ValueError
    naming the argument: ctypes would cut it to its C type silently."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int ({what}), not bool")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an int ({what}), not {type(value).__name__}") from None
    if number not in allowed:
        raise ValueError(f"{name} must be {what}: {allowed.start} to {allowed.stop - 1}, not {number}")
    return number


def _int(name: str, value: object) -> int:
    return _checked(name, value, _INT, "a 32-bit signed int")


def _value(name: str, value: object) -> int:
    number = _checked(name, value, _VALUE, f"a {_VALUE_BITS}-bit value")
    return number - 2**_VALUE_BITS if number >= 2 ** (_VALUE_BITS - 1) else number


# Each export's result and argument types, declared when first called, so a
# module that lacks some (an impostor) can still be asked the others.
_SIGNATURES = {
    "ManagerGetKeyID": (ctypes.c_int, [ctypes.POINTER(_IdWord), _Value]),
    "ManagerCheckKey": (ctypes.c_int, [_Value]),
    "ManagerReadKey": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int, _Value, ctypes.c_int]),
    "ManagerWriteKey": (ctypes.c_int, [_Value, _Value, _Value, _Value]),
    "ManagerSupport": (None, [ctypes.c_int, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]),
    "ManageReset": (ctypes.c_int, []),
    "GetLastErrStr": (None, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]),
}
_KIT_SIGNATURES = {
    "VornLibraryIsGenuine": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
    "VornLibraryMatchesDigest": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
}


class Library:
    """One loaded VornManage library.

    ``path`` names the library file; without it, ``VORNMANAGE_LIBRARY`` when
    set, else the one a platform wheel carries, else the installed library
    (``LIBRARY_NAME``, found by the loader).
    ``host_kit`` names the shared host kit for ``is_genuine`` and
    ``matches_digest``; without it, the kit beside the library file, else
    the installed one (``HOST_KIT_NAME``). Calls may come from several
    threads, as the library's may.
    """

    def __init__(self, path: Optional[str] = None, host_kit: Optional[str] = None) -> None:
        if path is None:
            path = os.environ.get("VORNMANAGE_LIBRARY") or (
                _PACKAGED if os.path.exists(_PACKAGED) else LIBRARY_NAME)
        self.path = path
        self._library = ctypes.CDLL(path)
        self._functions: Dict[str, Any] = {}
        if host_kit is None:
            beside = os.path.join(os.path.dirname(path), HOST_KIT_NAME)
            host_kit = beside if os.path.dirname(path) and os.path.exists(beside) else HOST_KIT_NAME
        self._host_kit_path = host_kit
        self._host_kit: Optional[ctypes.CDLL] = None

    def _call(self, name: str) -> Any:
        function = self._functions.get(name)
        if function is None:
            function = getattr(self._library, name)
            function.restype, function.argtypes = _SIGNATURES[name]
            self._functions[name] = function
        return function

    def _kit(self, name: str) -> Any:
        if self._host_kit is None:
            self._host_kit = ctypes.CDLL(self._host_kit_path)
        function = getattr(self._host_kit, name)
        function.restype, function.argtypes = _KIT_SIGNATURES[name]
        return function

    def _request(self, name: str, *args: object) -> None:
        with _request_lock:
            result = self._call(name)(*args)
            if result != 0:
                raise VornError(result, self.last_error)

    def key_id(self, words: int = 2) -> List[int]:
        """The key's identifier: its first ``words`` 32-bit words (1-64)."""
        count = _checked("words", words, range(1, _ID_WORDS_MAX + 1), "a count of id words")
        buffer = (_IdWord * _ID_WORDS_MAX)()
        self._request("ManagerGetKeyID", buffer, 0)
        return list(buffer[:count])

    def check(self, param: int = 0) -> None:
        """Checks the key; ``param`` goes to the driver unchanged."""
        self._request("ManagerCheckKey", _value("param", param))

    def read(self, file_id: int, length: int, read_param: int = 0) -> bytes:
        """Key file ``file_id`` (0-6), ``length`` bytes (0-1024).

        Served from the cache shared by every process once read, until
        ``reset``.
        """
        file_id = _checked("file_id", file_id, _FILE_IDS, "a key file id")
        length = _checked("length", length, _FILE_LENGTHS, "a key file length")
        read_param = _value("read_param", read_param)
        buffer = ctypes.create_string_buffer(max(length, 1))
        self._request("ManagerReadKey", buffer, length, read_param, file_id)
        return buffer.raw[:length]

    def write(self, a: int, b: int, c: int, d: int) -> None:
        """Writes to the key; the four values go to the driver unchanged.

        A value the driver takes as an address is passed as an int, for
        example ``ctypes.addressof(buffer)``, and must stay valid for the
        call: a made-up address crashes the process, as it would in C. For
        a driver of the software key's convention, ``write_bytes`` passes
        the address itself. Does not refresh a cached file: call ``reset``
        before reading it again.
        """
        values = [_value(name, value) for name, value in zip("abcd", (a, b, c, d))]
        self._request("ManagerWriteKey", *values)

    def write_bytes(self, file_id: int, offset: int, data: bytes) -> None:
        """Writes ``data`` at ``offset`` of key file ``file_id``, in the
        software key's convention: ``write(file_id, offset, address of the
        bytes, their length)``. The four values mean what host and driver
        agree; use this only with a driver that takes them so.
        """
        file_id = _value("file_id", file_id)
        offset = _value("offset", offset)
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"data must be bytes, not {type(data).__name__}")
        data = bytes(data)
        buffer = ctypes.create_string_buffer(data, max(len(data), 1))
        self._request("ManagerWriteKey", file_id, offset, ctypes.addressof(buffer), len(data))

    def support(self, number: int) -> str:
        """The library's proof of authenticity for ``number`` (32-bit)."""
        number = _int("number", number)
        answer = ctypes.create_string_buffer(_SUPPORT_ROOM)
        size = ctypes.c_int(_SUPPORT_ROOM)
        with _request_lock:
            self._call("ManagerSupport")(number, answer, ctypes.byref(size))
            if size.value == 0:
                raise VornError(0, self.last_error)
        return answer.value.decode("ascii")

    def reset(self) -> int:
        """Marks every cached key file as needing the key again; returns 1."""
        with _request_lock:
            return int(self._call("ManageReset")())

    @property
    def last_error(self) -> str:
        """The text of the last failure, whole (line break included)."""
        size = ctypes.c_int(0)
        self._call("GetLastErrStr")(None, ctypes.byref(size))
        text = ctypes.create_string_buffer(max(size.value, 1))
        self._call("GetLastErrStr")(text, ctypes.byref(size))
        return _decode(text.value)

    def is_genuine(self, number: int) -> bool:
        """Whether this library answers ``number`` as the genuine one would.

        The host kit's own rule (``VornLibraryIsGenuine``), through its
        shared object. Pick a number of your own, new each run, so no
        recorded answer can be replayed.
        """
        number = _int("number", number)
        with _request_lock:
            return self._kit("VornLibraryIsGenuine")(self._library._handle, number) == 1

    def matches_digest(self, sha256_hex: str) -> bool:
        """Whether the file this library was loaded from has the SHA-256
        digest ``sha256_hex`` (64 hex digits, as ``vornkey digest`` prints
        it and the release notes list it): the host kit's
        ``VornLibraryMatchesDigest``, through its shared object.
        """
        if not isinstance(sha256_hex, str):
            raise TypeError(f"sha256_hex must be a str, not {type(sha256_hex).__name__}")
        if "\0" in sha256_hex or not sha256_hex.isascii():
            return False
        with _request_lock:
            matches = self._kit("VornLibraryMatchesDigest")
            return matches(self._library._handle, sha256_hex.encode("ascii")) == 1
