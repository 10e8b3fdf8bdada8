"""The Python binding against the real library and the software key."""

import ctypes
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
    assert raised.value.text == key.last_error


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


@pytest.mark.parametrize("file_id, length, text", [
    (7, 16, "param of 4 int fileId out of range\r\n"),
    (0, 1025, "param of 2 int fileLength out of range\r\n"),
], ids=["file id", "length"])
def test_failed_read_raises_258_with_its_text(make_key, file_id, length, text):
    key = make_key()
    with pytest.raises(vornmanage.VornError) as raised:
        key.read(file_id, length)
    assert (raised.value.code, raised.value.text) == (258, text)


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
    failures = []

    def run(file_id, length, text):
        for _ in range(200):
            try:
                key.read(file_id, length)
                failures.append("no error")
            except vornmanage.VornError as error:
                if error.text != text:
                    failures.append(error.text)
            key.key_id()

    threads = [threading.Thread(target=run, args=(7, 4, "param of 4 int fileId out of range\r\n")),
               threading.Thread(target=run, args=(0, -1, "param of 2 int fileLength out of range\r\n"))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
