#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A C driver on the kit, built in the unpacked vornmanage-<version>-win64/ folder with
# MinGW-w64 (the package tests build key_example.c as key_mine.c so; -s strips it).
set -e
x86_64-w64-mingw32-gcc -shared -O2 -s -Wall -Iinclude key_mine.c -Llib -lvorn_driver_kit -o vorndll/key_mine.dll
