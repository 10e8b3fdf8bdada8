# SPDX-License-Identifier: Apache-2.0
# Turns a text file into a C++ raw string constant: -DINPUT=... -DOUTPUT=...
file(READ "${INPUT}" content)
file(WRITE "${OUTPUT}" "constexpr const char kDesVectorsText[] = R\"vectors(${content})vectors\";\n")
