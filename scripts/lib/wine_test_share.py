#!/usr/bin/env python3
"""How many tests ran under Wine, and what share of the Linux suite's tests that need no Qt.

    wine_test_share.py SOURCE_ROOT WINE_RESULTS_DIR [LINUX_BUILD_DIR]

WINE_RESULTS_DIR holds the Google Test JSON reports of the Windows test programs. The Linux
suite's tests are listed from the test programs of LINUX_BUILD_DIR (default SOURCE_ROOT/build);
a test needs Qt when its source file includes a Qt header. A Windows test counts as shared when
its source file lies outside tests/windows, i.e. the Linux build runs the same file.
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

root = os.path.realpath(sys.argv[1])
results = sys.argv[2]
linux_build = sys.argv[3] if len(sys.argv) > 3 else os.path.join(root, "build")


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


ran = shared = skipped = failed = 0
for report in glob.glob(os.path.join(results, "*.json")):
    with open(report, encoding="utf-8") as f:
        data = json.load(f)
    for suite in data.get("testsuites", []):
        for test in suite.get("testsuite", []):
            if test.get("result") == "SKIPPED":
                skipped += 1
                continue
            if test.get("status") != "RUN":
                continue
            ran += 1
            if test.get("failures"):
                failed += 1
            if not relative(test.get("file", "")).startswith("tests/windows/"):
                shared += 1

linux_total = None
sigrok = 0  # the board on libsigrok: a driver the Windows build does not have
if os.path.isdir(linux_build):
    linux_total = 0
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory() as tmp:
        for program in glob.glob(os.path.join(linux_build, "tests", "*", "*_tests")):
            out = os.path.join(tmp, os.path.basename(program) + ".json")
            subprocess.run([program, "--gtest_list_tests", "--gtest_output=json:" + out],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False, timeout=120)
            if not os.path.exists(out):
                continue
            with open(out, encoding="utf-8") as f:
                data = json.load(f)
            for suite in data.get("testsuites", []):
                for test in suite.get("testsuite", []):
                    file = relative(test.get("file", ""))
                    if not asks_qt(file):
                        linux_total += 1
                        if file == "tests/device/test_sigrok_board.cpp":
                            sigrok += 1

print(f"Under Wine: {ran} tests ran ({failed} failed, {skipped} skipped), "
      f"{shared} of them from the files the Linux build runs too.")
if linux_total:
    print(f"The Linux suite has {linux_total} tests that need no Qt: "
          f"{shared} of them ran under Wine, {100.0 * shared / linux_total:.1f} %; "
          f"without the {sigrok} of the sigrok board (no libsigrok on Windows) "
          f"{100.0 * shared / (linux_total - sigrok):.1f} %.")
else:
    print(f"No Linux build in {linux_build}: the share of its tests is not known.")
