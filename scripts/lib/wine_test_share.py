#!/usr/bin/env python3
"""How many tests ran under Wine, and what share of the Linux suite's tests that need no Qt.

    wine_test_share.py [--missing] SOURCE_ROOT WINE_RESULTS_DIR [LINUX_BUILD_DIR]

WINE_RESULTS_DIR holds the Google Test JSON reports of the Windows test programs. The Linux
suite's tests are listed from the test programs of LINUX_BUILD_DIR (default SOURCE_ROOT/build);
a test needs Qt when its source file includes a Qt header. A Linux test counts as run under Wine
when a Windows test program ran (not skipped) the test of the same name from the same source
file; a case only one system has (a Windows case in a shared file) counts for neither side.
--missing lists the Linux tests that did not run under Wine, and whether they skipped there.
"""
import collections
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

args = [a for a in sys.argv[1:] if a != "--missing"]
show_missing = len(args) != len(sys.argv) - 1
root = os.path.realpath(args[0])
results = args[1]
linux_build = args[2] if len(args) > 2 else os.path.join(root, "build")


def relative(path):
    path = os.path.realpath(path)
    return os.path.relpath(path, root) if path.startswith(root + os.sep) else path


def asks_qt(path, cache={}):
    if path not in cache:
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                cache[path] = re.search(r"^\s*#\s*include\s*<Q", f.read(), re.M) is not None
        except OSError:
            cache[path] = True
    return cache[path]


def tests_of(report):
    """(file, suite.name, test) of every test in a Google Test JSON report."""
    with open(report, encoding="utf-8") as f:
        data = json.load(f)
    for suite in data.get("testsuites", []):
        for test in suite.get("testsuite", []):
            key = (relative(test.get("file", "")), suite.get("name", "") + "." + test.get("name", ""))
            yield key, test


ran = skipped = failed = 0
wine_ran = set()
wine_skipped = set()
for report in glob.glob(os.path.join(results, "*.json")):
    for key, test in tests_of(report):
        if test.get("result") == "SKIPPED":
            skipped += 1
            wine_skipped.add(key)
            continue
        if test.get("status") != "RUN":
            continue
        ran += 1
        if test.get("failures"):
            failed += 1
        wine_ran.add(key)

linux = None
if os.path.isdir(linux_build):
    linux = set()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory() as tmp:
        for program in glob.glob(os.path.join(linux_build, "tests", "*", "*_tests")):
            out = os.path.join(tmp, os.path.basename(program) + ".json")
            subprocess.run([program, "--gtest_list_tests", "--gtest_output=json:" + out],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False, timeout=120)
            if not os.path.exists(out):
                continue
            for key, _ in tests_of(out):
                if not asks_qt(key[0]):
                    linux.add(key)

shared = len(wine_ran & linux) if linux is not None else None
print(f"Under Wine: {ran} tests ran ({failed} failed, {skipped} skipped)"
      + (f", {shared} of them the Linux suite's own." if linux is not None else "."))
if linux:
    # The board on libsigrok is a driver the Windows build does not have.
    sigrok = sum(1 for f, _ in linux if f == "tests/device/test_sigrok_board.cpp")
    print(f"The Linux suite has {len(linux)} tests that need no Qt: {shared} of them ran under "
          f"Wine, {100.0 * shared / len(linux):.1f} %; without the {sigrok} of the sigrok board "
          f"(no libsigrok on Windows) {100.0 * shared / max(1, len(linux) - sigrok):.1f} %.")
    by_file = collections.Counter(f for f, _ in linux - wine_ran)
    print("Not run under Wine: " + ", ".join(f"{os.path.basename(f)} {n}"
                                             for f, n in by_file.most_common()) + ".")
    if show_missing:
        for key in sorted(linux - wine_ran):
            how = "skipped" if key in wine_skipped else "not built for Windows"
            print(f"  {key[0]}: {key[1]} ({how})")
else:
    print(f"No Linux test programs in {linux_build}: the share of its tests is not known.")
