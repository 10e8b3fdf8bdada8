"""The VornManage key library from Python: its seven calls through ctypes.

    import vornmanage

    key = vornmanage.Library()          # the installed library
    try:
        words = key.key_id()            # [0x564f524e, 0x4b455931]
        data = key.read(0, 22)
    except vornmanage.VornError as error:
        print(error.code, error.text)

A result other than 0 raises VornError with the library's code and its
text for that request.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Any, Dict, List, Optional

__all__ = ["Library", "VornError", "LIBRARY_NAME", "HOST_KIT_NAME"]

#: The file name the loader finds the installed library under.
LIBRARY_NAME = "VornManage.dll" if sys.platform == "win32" else "libVornManage.so.1"
#: The host kit as a shared object, installed beside the library.
HOST_KIT_NAME = "VornHostKit.dll" if sys.platform == "win32" else "libVornHostKit.so.1"

#: Room for more id words than any key writes: the library cannot tell how
#: many the driver fills.
_ID_WORDS_MAX = 64
#: More than the longest answer ManagerSupport gives for a path it can read.
_SUPPORT_ROOM = 1024

# vorn_value is pointer-sized (intptr_t) on every platform; an id word is
# 32 bits on every platform.
_Value = ctypes.c_ssize_t
_IdWord = ctypes.c_uint32

# A request and the fetch of its error text run as one, so the text a
# VornError carries is its own request's even with several threads.
_request_lock = threading.Lock()


class VornError(Exception):
    """A request whose result was not 0: ``code`` and the library's ``text``."""

    def __init__(self, code: int, text: str) -> None:
        super().__init__(f"VornManage result {code}: {text.strip()}")
        self.code = code
        self.text = text


def _decode(raw: bytes) -> str:
    # Texts are in the active ANSI code page on Windows, bytes on Linux.
    if sys.platform == "win32":
        return raw.decode("mbcs", "replace")
    return os.fsdecode(raw)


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


class Library:
    """One loaded VornManage library.

    ``path`` names the library file; without it, ``VORNMANAGE_LIBRARY`` when
    set, else the installed library (``LIBRARY_NAME``, found by the loader).
    ``host_kit`` names the shared host kit for ``is_genuine``; without it, the
    kit beside the library file, else the installed one (``HOST_KIT_NAME``).
    Calls may come from several threads, as the library's may.
    """

    def __init__(self, path: Optional[str] = None, host_kit: Optional[str] = None) -> None:
        if path is None:
            path = os.environ.get("VORNMANAGE_LIBRARY") or LIBRARY_NAME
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

    def _request(self, name: str, *args: object) -> None:
        with _request_lock:
            result = self._call(name)(*args)
            if result != 0:
                raise VornError(result, self.last_error)

    def key_id(self, words: int = 2) -> List[int]:
        """The key's identifier: its first ``words`` 32-bit words."""
        if not 1 <= words <= _ID_WORDS_MAX:
            raise ValueError(f"words must be 1-{_ID_WORDS_MAX}")
        buffer = (_IdWord * _ID_WORDS_MAX)()
        self._request("ManagerGetKeyID", buffer, 0)
        return list(buffer[:words])

    def check(self, param: int = 0) -> None:
        """Checks the key; ``param`` goes to the driver unchanged."""
        self._request("ManagerCheckKey", param)

    def read(self, file_id: int, length: int, read_param: int = 0) -> bytes:
        """Key file ``file_id`` (0-6), ``length`` bytes (0-1024).

        Served from the cache shared by every process once read, until
        ``reset``.
        """
        buffer = ctypes.create_string_buffer(max(length, 1))
        self._request("ManagerReadKey", buffer, length, read_param, file_id)
        return buffer.raw[:length]

    def write(self, a: int, b: int, c: int, d: int) -> None:
        """Writes to the key; the four values go to the driver unchanged.

        A pointer the driver reads (the software key's data) is passed as an
        int, for example ``ctypes.addressof(buffer)``. Does not refresh a
        cached file: call ``reset`` before reading it again.
        """
        self._request("ManagerWriteKey", a, b, c, d)

    def support(self, number: int) -> str:
        """The library's proof of authenticity for ``number``."""
        answer = ctypes.create_string_buffer(_SUPPORT_ROOM)
        size = ctypes.c_int(_SUPPORT_ROOM)
        with _request_lock:
            self._call("ManagerSupport")(number, answer, ctypes.byref(size))
            if size.value == 0:
                raise VornError(0, self.last_error)
        return answer.value.decode("ascii")

    def reset(self) -> int:
        """Marks every cached key file as needing the key again; returns 1."""
        return int(self._call("ManageReset")())

    @property
    def last_error(self) -> str:
        """The text of the last failure, whole."""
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
        if self._host_kit is None:
            kit = ctypes.CDLL(self._host_kit_path)
            kit.VornLibraryIsGenuine.argtypes = [ctypes.c_void_p, ctypes.c_int]
            kit.VornLibraryIsGenuine.restype = ctypes.c_int
            self._host_kit = kit
        return self._host_kit.VornLibraryIsGenuine(self._library._handle, number) == 1
