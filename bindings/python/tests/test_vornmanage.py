# SPDX-License-Identifier: Apache-2.0
"""The Python binding against the real library and the software key."""

import ctypes
import hashlib
import os
import threading

import pytest

import vornmanage
from conftest import BUILT

DEFAULT_ID = [0x564F524E, 0x4B455931]


def file_bytes(file_id: int, length: int) -> bytes:
    text = f"VornSoftKey file {file_id}".encode()
    return (text + bytes(length))[:length]


@pytest.mark.parametrize("words", [DEFAULT_ID, [1, 0xFFFFFFFF, 0x80000000, 4]],
                         ids=["two words", "four words"])
def test_key_id_is_32_bit_words(make_key, words):
    key = make_key(id_words=words)
    assert key.key_id(len(words)) == words
    # Nothing beyond the key's own words.
    assert key.key_id(len(words) + 2)[len(words):] == [0, 0]


def test_check_passes_on_a_good_key(make_key):
    make_key().check()


def test_failing_check_carries_the_driver_text(make_key):
    key = make_key(check=7)
    with pytest.raises(vornmanage.VornError) as raised:
        key.check(5)
    assert raised.value.code == 7
    assert "check code 7" in raised.value.text
    assert raised.value.raw_text == key.last_error
    assert raised.value.raw_text == raised.value.text + "\r\n"
    assert not raised.value.text.endswith(("\r", "\n"))
    assert str(raised.value) == "VornManage result 7: " + raised.value.text


def test_read_gives_the_file(make_key):
    key = make_key()
    assert key.read(0, 22) == file_bytes(0, 22)
    assert key.read(6, 0) == b""


def test_write_is_seen_only_after_reset(make_key):
    key = make_key()
    assert key.read(2, 8) == file_bytes(2, 8)
    data = ctypes.create_string_buffer(b"Hello", 5)
    key.write(2, 0, ctypes.addressof(data), 5)
    assert key.read(2, 8) == file_bytes(2, 8), "a write does not refresh the cache"
    assert key.reset() == 1
    assert key.read(2, 8) == b"Hello" + file_bytes(2, 8)[5:]


@pytest.mark.parametrize("data", [b"Hello", bytearray(b"\0\xffA"), memoryview(b"xyz")],
                         ids=["bytes", "bytearray", "memoryview"])
def test_bytes_write_is_read_back_after_reset(make_key, data):
    key = make_key()
    assert key.read(2, 8) == file_bytes(2, 8)
    key.write_bytes(2, 1, data)
    assert key.reset() == 1
    written = bytes(data)
    assert key.read(2, 8) == (file_bytes(2, 1) + written + file_bytes(2, 8)[1 + len(written):])[:8]


def test_bytes_write_of_nothing_changes_nothing(make_key):
    key = make_key()
    key.write_bytes(2, 0, b"")
    key.reset()
    assert key.read(2, 8) == file_bytes(2, 8)


def test_bytes_write_past_the_file_is_the_driver_s_error(make_key):
    key = make_key()
    with pytest.raises(vornmanage.VornError) as raised:
        key.write_bytes(2, 1020, b"Hello")
    assert raised.value.code == 1004
    assert raised.value.text.endswith("ends past the file's 1024 bytes")


def test_driver_failure_of_write_raises_its_code(make_key):
    key = make_key()
    with pytest.raises(vornmanage.VornError) as raised:
        key.write(9, 0, 0, 0)
    assert raised.value.code == 1001
    assert "fileId 9 is out of range" in raised.value.text


def test_support_and_the_genuine_check(make_key):
    key = make_key()
    kit = ctypes.CDLL(BUILT["HOST_KIT"])
    expected = ctypes.create_string_buffer(1024)
    size = ctypes.c_int(1024)
    assert kit.VornExpectedSupport(os.path.realpath(key.path).encode(), 4711,
                                   expected, ctypes.byref(size)) == 1
    assert key.support(4711) == expected.value.decode()
    assert key.support(-3) != key.support(3)
    assert key.is_genuine(4711)


def sha256_of(path) -> str:
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def test_digest_pins_the_genuine_file(make_key):
    key = make_key()
    digest = sha256_of(key.path)
    assert key.matches_digest(digest)
    assert key.matches_digest(digest.upper())
    for wrong in (digest[:-1], digest + "0", "", digest[:10] + "\0" + digest[11:],
                  digest[:-1] + "\u00e9", ("1" if digest[0] == "0" else "0") + digest[1:]):
        assert not key.matches_digest(wrong), repr(wrong)


def test_digest_tells_a_one_byte_changed_copy(make_key, tmp_path):
    genuine = make_key()
    digest = sha256_of(genuine.path)
    changed = tmp_path / "changed" / os.path.basename(genuine.path)
    changed.parent.mkdir()
    content = bytearray(open(genuine.path, "rb").read())
    # A byte of the compiler's note: the copy still loads and runs.
    at = content.index(b"GCC: (") + 1
    content[at] ^= 0x20
    changed.write_bytes(bytes(content))
    copy = vornmanage.Library(str(changed), BUILT["HOST_KIT"])
    assert copy.support(4711)
    assert not copy.matches_digest(digest)
    assert copy.matches_digest(sha256_of(changed))
    assert genuine.matches_digest(digest)


def test_an_impostor_is_not_genuine():
    assert not vornmanage.Library(BUILT["IMPOSTOR"], BUILT["HOST_KIT"]).is_genuine(4711)


def test_default_names_are_the_build_s(monkeypatch, make_key):
    assert vornmanage.LIBRARY_NAME == os.path.basename(BUILT["LIBRARY"])
    assert vornmanage.HOST_KIT_NAME == os.path.basename(BUILT["HOST_KIT"])
    chosen = make_key()
    monkeypatch.setenv("VORNMANAGE_LIBRARY", chosen.path)
    key = vornmanage.Library()
    assert key.path == chosen.path and key.key_id() == DEFAULT_ID


def test_each_error_is_its_own_request_s_across_threads(make_key):
    key = make_key()
    own = []
    failures = []

    def run(file_id, offset, text):
        try:
            for _ in range(200):
                try:
                    key.write_bytes(file_id, offset, b"x")
                    failures.append("no error")
                except vornmanage.VornError as error:
                    (own if error.text.startswith(text) else failures).append(error.text)
                key.key_id()
        except Exception as error:  # a thread's death would pass unseen
            failures.append(repr(error))

    threads = [threading.Thread(target=run, args=(9, 0, "key_soft: WriteHardKey fileId 9 is out of range (0-6)")),
               threading.Thread(target=run, args=(2, 2000, "key_soft: WriteHardKey offset 2000"))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == [] and len(own) == 400
