#!/usr/bin/env python3
"""Splits the test sources of one executable into unity groups whose files share no file-scope name.

    unity_groups.py BATCH FILE...

Prints one line per file, "GROUP FILE", in the order given. Test files keep their helpers at file scope under
short names (Run, Eval, kDoc, Fixture, ...), so any two files may clash when compiled as one translation unit.
The names a file declares at file scope are read from its unindented lines: types, functions, variables,
aliases, enumerators, macros and the classes TEST(A, B) makes; so are those of the test headers it includes
(a header both files include is no clash). Files with different using-directives never share a group. The
reading over-approximates (a line of a raw string counts too), which only makes groups smaller. Files are
placed in order, each in the first group of fewer than BATCH files it does not clash with, so a group is the
same from one run to the next while the files are.
"""
import os
import re
import sys

# A declaration's own name: after struct/class/enum/union, else the last identifier before ( = ; [ { or :.
TYPE_RE = re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:typedef\s+)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+'
                     r'(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)')
UNSCOPED_ENUM_RE = re.compile(r'^(?:typedef\s+)?enum\b(?!\s+(?:class|struct)\b)')
ENUMERATOR_RE = re.compile(r'(?:^|[{,])\s*([A-Za-z_]\w*)')
MACRO_CALL_RE = re.compile(r'^([A-Z][A-Z0-9_]*)\s*\(\s*([A-Za-z_]\w*)\s*(?:,\s*([A-Za-z_]\w*))?')
DEFINE_RE = re.compile(r'^#\s*define\s+([A-Za-z_]\w*)')
USING_DIRECTIVE_RE = re.compile(r'^using\s+namespace\s+([\w:]+)')
USING_RE = re.compile(r'^using\s+([\w:]+)')
INCLUDE_RE = re.compile(r'^#\s*include\s+"([^"]+)"')
ALONE = 'extern "C"'  # the mark of a file that compiles alone
TESTS = os.path.dirname(os.path.abspath(__file__))
IDENT_RE = re.compile(r'[A-Za-z_]\w*')
SKIP = ('#', '//', '/*', '*', '}', 'namespace', 'extern "C" {', 'public:', 'private:', 'protected:')
KEYWORDS = {'const', 'constexpr', 'static', 'inline', 'auto', 'unsigned', 'signed', 'struct', 'class', 'template',
            'typename', 'volatile', 'mutable', 'thread_local', 'operator', 'return', 'if', 'for', 'while', 'else'}


def scan(path):
    """The file's own file-scope names, the test headers it includes and its using-directives."""
    names, headers, directives = set(), set(), set()
    alone = False  # C functions declared here may differ from a header's prototypes another file includes
    in_enum = False  # inside an unscoped enum, whose enumerators are file-scope names
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            if in_enum:
                names.update(ENUMERATOR_RE.findall(line.split('//')[0]))
                in_enum = '}' not in line
                continue
            if not line or line[0] in ' \t\r\n':
                continue
            line = line.rstrip('\n')
            m = INCLUDE_RE.match(line)
            if m:
                for base in (os.path.dirname(path), TESTS):
                    header = os.path.normpath(os.path.join(base, m.group(1)))
                    if os.path.isfile(header):
                        headers.add(header)
                        break
                continue
            m = DEFINE_RE.match(line)
            if m:
                names.add(m.group(1))
                continue
            if line.startswith('extern "C"'):
                alone = True
            if line.startswith(SKIP):
                continue
            m = USING_DIRECTIVE_RE.match(line)
            if m:
                directives.add(m.group(1))
                continue
            m = USING_RE.match(line)
            if m:
                names.add(m.group(1).split('::')[-1])
                continue
            if UNSCOPED_ENUM_RE.match(line) and ';' not in line.split('{')[0]:
                # An unscoped enum, named or not: its enumerators are file-scope names.
                m = TYPE_RE.match(line)
                if m:
                    names.add(m.group(1))
                body = line.split('{', 1)
                if len(body) == 2:
                    names.update(ENUMERATOR_RE.findall('{' + body[1].split('//')[0]))
                in_enum = '}' not in line
                continue
            m = TYPE_RE.match(line)
            if m:
                names.add(m.group(1))
                continue
            m = MACRO_CALL_RE.match(line)
            if m:
                # TEST(A, B), TEST_F(A, B), INSTANTIATE_TEST_SUITE_P(A, B, ...): the classes they make.
                names.add('%s_%s' % (m.group(2), m.group(3) or ''))
                continue
            if 'operator' in line:
                op = re.search(r'operator\s*([^\s(]+|\(\))', line)
                names.add('operator' + (op.group(1) if op else ''))
                continue
            cut = re.search(r'[(=;\[{:]', line)
            head = line[:cut.start()] if cut else line
            if cut and cut.group(0) == ':' and line[cut.start():cut.start() + 2] == '::':
                # A qualified name (Type::Member or ns::f): the part before the first single colon or bracket.
                cut = re.search(r'[(=;\[{]|(?<!:):(?!:)', line)
                head = line[:cut.start()] if cut else line
            idents = [i for i in IDENT_RE.findall(head) if i not in KEYWORDS]
            if idents:
                names.add(idents[-1])
    if alone:
        names.add(ALONE)
    return names, headers, directives


class Unit:
    """A file with the test headers it includes (all levels) and the names each of them declares."""
    cache = {}

    def __init__(self, path):
        self.names, self.directives, self.headers = Unit.read(path)
        pending = list(self.headers_of(path))
        self.headers = {}
        while pending:
            header = pending.pop()
            if header in self.headers:
                continue
            names, directives, _ = Unit.read(header)
            self.headers[header] = names
            self.directives |= directives
            pending.extend(self.headers_of(header))

    @staticmethod
    def read(path):
        if path not in Unit.cache:
            names, headers, directives = scan(path)
            Unit.cache[path] = (names, directives, headers)
        return Unit.cache[path]

    @staticmethod
    def headers_of(path):
        return Unit.read(path)[2]


class Group:
    def __init__(self, directives):
        self.directives = directives  # only files with the same using-directives share a group
        self.names = set()
        self.headers = {}
        self.count = 0

    def admits(self, unit, batch):
        if self.count >= batch or self.directives != unit.directives or self.names & unit.names:
            return False
        if ALONE in unit.names or ALONE in self.names:
            return False
        mine = [n for h, n in unit.headers.items() if h not in self.headers]
        theirs = [n for h, n in self.headers.items() if h not in unit.headers]
        return (not any(unit.names & n for n in theirs) and not any(self.names & n for n in mine)
                and not any(a & b for a in mine for b in theirs))

    def add(self, unit):
        self.names |= unit.names
        self.headers.update(unit.headers)
        self.count += 1


def main():
    batch = int(sys.argv[1])
    groups = []
    for path in sys.argv[2:]:
        unit = Unit(path)
        index = next((i for i, g in enumerate(groups) if g.admits(unit, batch)), len(groups))
        if index == len(groups):
            groups.append(Group(unit.directives))
        groups[index].add(unit)
        print(index, path)


if __name__ == '__main__':
    main()
