# SPDX-License-Identifier: Apache-2.0
"""A child forked while another thread is inside a call: the fork waits for
that call to end, so neither the binding's lock nor the library's is held in
the child."""

import multiprocessing
import threading

import pytest

import vornmanage

FORKS = 20


def use_the_inherited_library(key: vornmanage.Library) -> None:
    key.reset()
    assert key.read(0, 11) == b"VornSoftKey"
    assert key.key_id() == [0x564F524E, 0x4B455931]


def test_a_child_forked_during_a_call_can_call(make_key):
    key = make_key()
    stop = threading.Event()
    calls = []

    def keep_calling():
        while not stop.is_set():
            key.reset()
            key.read(0, 22)
            calls.append(1)

    caller = threading.Thread(target=keep_calling)
    caller.start()
    fork = multiprocessing.get_context("fork")
    try:
        for number in range(FORKS):
            child = fork.Process(target=use_the_inherited_library, args=(key,))
            child.start()
            child.join(10)
            if child.is_alive():
                child.kill()
                child.join()
                pytest.fail(f"child {number} hung: it inherited a lock held by the calling thread")
            assert child.exitcode == 0, f"child {number}"
    finally:
        stop.set()
        caller.join()
    assert calls, "the other thread made no call"
