#!/bin/sh
# A C driver on the kit, built with the .deb installed (the package tests
# build key_example.c as key_mine.c so); copy key_mine.so into
# /usr/lib/vorndll as root.
set -e
gcc -shared -fPIC -O2 -s -Wall key_mine.c -lvorn_driver_kit -o key_mine.so
