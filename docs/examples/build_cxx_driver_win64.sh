#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A C++ driver on the C++ kit, built in the unpacked vornmanage-<version>-win64/
# folder with the win32-threads MinGW-w64 compiler, its runtime linked in and
# the result stripped (the tests build key_cxx_example.cpp as key_mine.cpp so).
set -e
x86_64-w64-mingw32-g++-win32 -shared -O2 -s -Wall -Iinclude key_mine.cpp -Llib -lvorn_cxx_driver_kit -static-libgcc -static-libstdc++ -o vorndll/key_mine.dll
