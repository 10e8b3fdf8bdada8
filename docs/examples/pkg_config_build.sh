#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A host's build line against the installed library (the package test
# builds host.c with it).
set -e
gcc -Wall host.c $(pkg-config --cflags --libs vornmanage) -o host
