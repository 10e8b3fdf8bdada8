# SPDX-License-Identifier: Apache-2.0
"""check_doc_blocks.py SOURCE: every C, C++, C#, Python, CMake and shell block in the
guides names the file it comes from ("<!-- from PATH -->" on the line
before it) and is a run of that file's lines, so the guides show only code
the tests compile and run."""
import pathlib
import re
import sys

LANGUAGES = {"c", "cpp", "csharp", "python", "cmake", "sh"}
source = pathlib.Path(sys.argv[1])
faults = []
checked = 0
for guide in sorted((source / "docs").glob("*-guide.md")):
    lines = guide.read_text().split("\n")
    i = 0
    while i < len(lines):
        fence = re.fullmatch(r"```(\w+)", lines[i])
        if not fence:
            i += 1
            continue
        end = lines.index("```", i + 1)
        block = lines[i + 1:end]
        where = f"{guide.name}:{i + 1}"
        marker = re.fullmatch(r"<!-- from (\S+) -->", lines[i - 1]) if i else None
        if fence.group(1) in LANGUAGES:
            checked += 1
            if not marker:
                faults.append(f"{where}: a {fence.group(1)} block names no file")
            else:
                path = source / marker.group(1)
                text = path.read_text().split("\n") if path.is_file() else []
                if not any(text[k:k + len(block)] == block
                           for k in range(len(text) - len(block) + 1)):
                    faults.append(f"{where}: the block is not a run of {marker.group(1)}'s lines")
        i = end + 1
for fault in faults:
    print(fault)
print(f"{checked} blocks checked, {len(faults)} not from their files")
sys.exit(1 if faults or checked == 0 else 0)
