#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails on an #include that a folder may not have. The rules (docs/ARCHITECTURE.md
# explains them):
#
#   log/         the C++ standard library and the system's headers
#   query/       those and log/
#   tools/       those and query/ (only bench/ and the whole-program tests
#                include tools/)
#   qtplatform/  Qt and log/
#   settings/    log/, query/, Qt and qtplatform/
#   ui/          everything but tools/
#   bench/       every folder but tools/ and the internals of ui/ (its windows,
#                ui/Tekvar_*.h, are what a benchmark drives), and tests/support/
#   X/tests/     what X may include, its own tests/ files, GoogleTest, Qt Test,
#                tests/support/ and the log generator bench/generator/
#   tests/support/  everything but tools/; what a folder's tests include from
#                it is checked as if they included it themselves
#   tests/fuzz/, tests/reliability/, tests/windows/  the whole program
#
# No folder includes another folder's tests/ files: what tests share lives in
# tests/support/. A quoted include names its folder ("log/RowPass.h") and a
# file of the tree.
#
#   bash scripts/check-layering.sh [--root DIR]   # the tree (default: this checkout)
#   bash scripts/check-layering.sh --self-test    # the rules on planted includes
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exec python3 - "$top" "$@" <<'PYTHON'
import os
import re
import subprocess
import sys
import tempfile

LIBRARIES = {
    "log": {"log"},
    "query": {"log", "query"},
    "tools": {"log", "query", "tools"},
    "qtplatform": {"log", "qtplatform"},
    "settings": {"log", "query", "settings", "qtplatform"},
    "ui": {"log", "query", "settings", "qtplatform", "ui"},
}
WITH_QT = {"qtplatform", "settings", "ui"}
WHOLE_PROGRAM = {"log", "query", "tools", "qtplatform", "settings", "ui", "bench/generator"}
SOURCE = re.compile(r"\.(h|hpp|cpp|cc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_TEST = re.compile(r"^(QTest|QSignalSpy|QAbstractItemModelTester|QtTest/.*)$")


def area_of(path):
    """The area a file of the tree belongs to: "log", "ui/tests", "tests/support"..."""
    parts = path.split("/")
    if parts[0] == "tests":
        return "tests/" + parts[1] if len(parts) > 2 else "tests"
    if len(parts) > 2 and parts[1] == "tests":
        return parts[0] + "/tests"
    if parts[0] == "bench" and len(parts) > 2 and parts[1] == "generator":
        return "bench"
    return parts[0]


def target_of(include):
    """What a quoted include reaches, in the same terms as area_of."""
    parts = include.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "tests":
        return "tests/" + parts[1] if len(parts) > 2 else None
    if len(parts) > 2 and parts[1] == "tests":
        return parts[0] + "/tests"
    if parts[0] == "bench" and parts[1] == "generator":
        return "bench/generator"
    return parts[0]


def kind_of(include):
    if include.startswith(("gtest/", "gmock/")):
        return "gtest"
    if QT_TEST.match(include):
        return "qttest"
    if re.match(r"^Q", include):
        return "qt"
    return "system"


def allowed(area, include, quoted):
    """None when `area` may include it, else the rule it breaks."""
    if not quoted:
        kind = kind_of(include)
        if kind == "system":
            return None
        tests = area.endswith("/tests") or area.startswith("tests/")
        if kind in ("gtest", "qttest"):
            return None if tests else "GoogleTest and Qt Test are for tests"
        owner = area[: -len("/tests")] if area.endswith("/tests") else area
        if owner in WITH_QT or owner == "bench" or area.startswith("tests/"):
            return None
        return owner + "/ does not use Qt"
    target = target_of(include)
    if target is None:
        return "a project header is included by its folder"
    if target == "tools" and area not in ("tools", "tools/tests", "bench") and not area.startswith("tests/"):
        return "only the lister's own files, its tests, bench/ and the whole-program tests include tools/"
    if target.endswith("/tests") or target.startswith("tests/"):
        own = target == area or target == "tests/support"
        return None if own else "tests share helpers through tests/support/ only"
    if area in LIBRARIES:
        return None if target in LIBRARIES[area] else area + "/ may not include " + target + "/"
    if area.endswith("/tests"):
        owner = area[: -len("/tests")]
        if owner in LIBRARIES and (target in LIBRARIES[owner] or target == "bench/generator"):
            return None
        if owner == "bench" and target in ("bench", "bench/generator"):
            return None
        return owner + "/'s tests may not include " + target + "/"
    if area == "bench":
        if target == "ui" and not re.match(r"^ui/Tekvar_[^/]*\.h$", include):
            return "bench/ drives the windows (ui/Tekvar_*.h), not ui/'s internals"
        return None
    if area == "tests/support" or area.startswith("tests/"):
        return None if target in WHOLE_PROGRAM or target == "bench" else "unknown folder " + target + "/"
    return "files of " + area + "/ include no project header"


def includes_of(root, path):
    out = []
    try:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m:
                    out.append((number, m.group(2), m.group(1) == '"'))
    except OSError:
        pass
    return out


def files_of(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, text=True, check=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        listed = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            listed += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    listed = [p for p in listed if p and os.path.isfile(os.path.join(root, p)) and not p.startswith("build")]
    sources = sorted(p for p in listed if SOURCE.search(p) and not p.startswith(("scripts/", "cmake/"))
                     and "/fixtures/" not in p and "/corpus/" not in p)
    return sources, set(listed)


def check(root):
    files, present = files_of(root)
    problems = []
    counts = {}
    for path in files:
        area = area_of(path)
        counts[area] = counts.get(area, 0) + 1
        for number, include, quoted in includes_of(root, path):
            if quoted and include not in present and target_of(include) is not None:
                problems.append(f"{path}:{number}: \"{include}\": no such file in the tree")
                continue
            rule = allowed(area, include, quoted)
            if rule:
                shown = f'"{include}"' if quoted else f"<{include}>"
                problems.append(f"{path}:{number}: {shown}: {rule}")
                continue
            # A shared helper's own includes count as the includer's.
            if quoted and include.startswith("tests/support/") and area != "tests/support":
                seen, todo = {include}, [include]
                while todo:
                    helper = todo.pop()
                    for _, inner, inner_quoted in includes_of(root, helper):
                        rule = allowed(area, inner, inner_quoted)
                        shown = f'"{inner}"' if inner_quoted else f"<{inner}>"
                        if rule:
                            problems.append(f"{path}:{number}: through {helper}, {shown}: {rule}")
                        elif inner_quoted and inner.startswith("tests/support/") and inner not in seen:
                            seen.add(inner)
                            todo.append(inner)
    return files, counts, problems


def self_test():
    # (file, include, allowed?): each rule once each way.
    cases = [
        ("log/A.cpp", "<vector>", True),
        ("log/A.cpp", "<QString>", False),
        ("log/A.cpp", '"query/B.h"', False),
        ("log/A.cpp", '"B.h"', False),
        ("query/A.cpp", '"log/B.h"', True),
        ("query/A.cpp", '"settings/B.h"', False),
        ("tools/A.cpp", '"query/B.h"', True),
        ("tools/A.cpp", '"ui/B.h"', False),
        ("qtplatform/A.cpp", "<QWidget>", True),
        ("qtplatform/A.cpp", '"settings/B.h"', False),
        ("settings/A.cpp", '"qtplatform/B.h"', True),
        ("settings/A.cpp", '"ui/B.h"', False),
        ("settings/A.cpp", '"tools/B.h"', False),
        ("ui/A.cpp", '"settings/B.h"', True),
        ("ui/A.cpp", '"tools/B.h"', False),
        ("ui/A.cpp", "<gtest/gtest.h>", False),
        ("bench/A.cpp", '"ui/Tekvar_ps.h"', True),
        ("bench/A.cpp", '"ui/B.h"', False),
        ("bench/A.cpp", '"tools/B.h"', True),
        ("log/tests/A.cpp", "<gtest/gtest.h>", True),
        ("log/tests/A.cpp", '"tests/support/H.h"', True),
        ("log/tests/A.cpp", '"tests/support/Q.h"', False),  # the helper uses Qt
        ("log/tests/A.cpp", '"query/tests/B.h"', False),
        ("tools/tests/A.cpp", '"bench/generator/B.h"', True),
        ("settings/tests/A.cpp", "<QTest>", True),
        ("settings/tests/A.cpp", '"ui/B.h"', False),
        ("ui/tests/A.cpp", '"settings/tests/B.h"', False),
        ("tests/reliability/A.cpp", '"tools/B.h"', True),
        ("ui/A.cpp", '"ui/Missing.h"', False),
    ]
    helpers = {"tests/support/H.h": "#include <string>\n", "tests/support/Q.h": "#include <QString>\n"}
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        for i, (path, include, ok) in enumerate(cases):
            case_root = os.path.join(root, str(i))
            files = dict(helpers)
            files[path] = "#include " + include + "\n"
            if include.startswith('"') and "Missing" not in include:
                files.setdefault(include.strip('"'), "\n")
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(case_root, name)), exist_ok=True)
                with open(os.path.join(case_root, name), "w") as f:
                    f.write(text)
            _, _, problems = check(case_root)
            flagged = any(p.startswith(path + ":") for p in problems)
            if flagged == ok:
                failures += 1
                print(f"self-test: {path} including {include}: expected "
                      f"{'allowed' if ok else 'refused'}, got {problems or 'allowed'}")
    print(f"self-test: {len(cases) - failures} of {len(cases)} planted includes judged right")
    return 1 if failures else 0


def main(top, argv):
    if argv[:1] == ["--self-test"]:
        return self_test()
    root = argv[argv.index("--root") + 1] if "--root" in argv else top
    files, counts, problems = check(root)
    if not files:
        print(f"layering: no source files under {root}")
        return 1
    for area in sorted(counts):
        print(f"  {area + '/':<20} {counts[area]:4d} files")
    for p in problems:
        print(p)
    print(f"layering: {len(files)} files, {len(problems)} forbidden includes")
    return 1 if problems else 0


sys.exit(main(sys.argv[1], sys.argv[2:]))
PYTHON
