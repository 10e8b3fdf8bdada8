#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A C driver on the kit, built with libvornmanage-dev installed (the package tests
# build key_example.c as key_mine.c so); copy key_mine.so into
# /usr/lib/x86_64-linux-gnu/vorndll as root.
set -e
gcc -shared -fPIC -O2 -s -Wall key_mine.c -lvorn_driver_kit -o key_mine.so
