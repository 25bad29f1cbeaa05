#!/usr/bin/env python3
"""Checks tests/unity_groups.py on the files beside this one: units, their text, and that they compile.

    check.py CXX

test_a, test_b and test_e each define Run at file scope and share a unit; test_c's header declares the
same Helper as theirs, so it has a unit of its own; test_d declares a C function and compiles as it is.
test_b defines a macro COUNT that test_e uses as a name. Every unit must compile.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', 'unity_groups.py')
FILES = [os.path.join(HERE, 'test_%s.cpp' % c) for c in 'abcde']


def generate(out_dir, files, lines=10000):
    run = subprocess.run([sys.executable, SCRIPT, out_dir, 'fx', str(lines)] + files, capture_output=True,
                         text=True, check=True)
    return run.stdout.split()


def main():
    cxx = sys.argv[1]
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as out:
        unit = lambda n: os.path.join(out, 'fx_%d.cpp' % n)
        sources = generate(out, FILES)
        expect(sources == [unit(0), unit(1), FILES[3]], 'sources: %s' % sources)
        text = open(unit(0)).read()
        for stem in ('test_a', 'test_b', 'test_e'):
            expect('#include "%s/%s.cpp"\n}  // namespace zia_unity_%s' % (HERE, stem, stem) in text,
                   'fx_0.cpp wraps %s' % stem)
        expect('test_c' not in text and 'test_c' in open(unit(1)).read(), 'test_c alone in fx_1.cpp')
        expect(text.index('#include "%s/shared.h"' % HERE) < text.index('namespace zia_unity_test_a'),
               'shared.h read before the first namespace')
        expect('#undef COUNT' in text, 'the macro of test_b undefined after it')
        for source in sources:
            build = subprocess.run([cxx, '-std=c++20', '-fsyntax-only', '-Wall', '-Werror', source],
                                   capture_output=True, text=True)
            expect(build.returncode == 0, 'compile %s:\n%s' % (source, build.stderr))

        # A second run with the same files leaves the units untouched; fewer files remove the units left over.
        stamp = os.stat(unit(0)).st_mtime_ns
        generate(out, FILES)
        expect(os.stat(unit(0)).st_mtime_ns == stamp, 'unchanged unit rewritten')
        expect(generate(out, FILES[:2]) == [unit(0)] and not os.path.exists(unit(1)), 'stale fx_1.cpp kept')
        # A limit on lines splits the files that would share a unit.
        expect(len(generate(out, [FILES[0], FILES[1], FILES[4]], lines=5)) == 3, 'a unit past its lines')

    for failure in failures:
        print('FAIL:', failure)
    print('%d of the checks failed' % len(failures) if failures else 'unity groups: all checks passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
