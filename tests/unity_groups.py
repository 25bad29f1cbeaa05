#!/usr/bin/env python3
"""Writes the unity sources of one test executable: its test files in a few translation units.

    unity_groups.py OUT_DIR PREFIX LINES FILE...

Puts the files, in the order given, into units of at most about LINES source lines and writes one source per
unit, OUT_DIR/PREFIX_<n>.cpp (rewritten only when its text changes, so an unchanged unit is not recompiled);
prints the sources to compile, one a line. Test files keep their helpers at file scope under short names (Run,
Eval, kDoc, Fixture, ...), so each file is included inside a namespace of its own, after every header the
files of the unit include: those headers are read at global scope, and the inclusions inside the namespace
find them already read. A file that reopens a namespace at file scope (zia_test) sees the global one's names
through a using-directive; macros a file defines are undefined after it. Test names, files and lines stay
those of the test files.

The test headers (those under tests/) are shared by the files of a unit, so two files whose test headers
declare a name in common never share one; the names a header declares are read from its unindented lines
(types, functions, variables, aliases, enumerators, macros, the classes TEST(A, B) makes), which
over-approximates and only makes units smaller. A file that declares C functions itself (extern "C") may
differ from a header's prototypes and compiles alone, as it is; files whose test headers declare C functions
share units only with files that include the same such headers. Each file goes to the first unit it fits,
so a unit is the same from one run to the next while the files are.
"""
import os
import re
import sys

INCLUDE_RE = re.compile(r'^\s*#\s*include\s+([<"])([^">]+)[">]')
NAMESPACE_RE = re.compile(r'^namespace\s+([A-Za-z_][\w:]*)\s*\{')
HEADER_RE = re.compile(r'(\.h|\.hpp|\.hh|/[^./]+|^[^./]+)$')  # a header, not an .inc, .moc or source
# A declaration's own name: after struct/class/enum/union, else the last identifier before ( = ; [ { or :.
TYPE_RE = re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:typedef\s+)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+'
                     r'(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)')
UNSCOPED_ENUM_RE = re.compile(r'^(?:typedef\s+)?enum\b(?!\s+(?:class|struct)\b)')
ENUMERATOR_RE = re.compile(r'(?:^|[{,])\s*([A-Za-z_]\w*)')
MACRO_CALL_RE = re.compile(r'^([A-Z][A-Z0-9_]*)\s*\(\s*([A-Za-z_]\w*)\s*(?:,\s*([A-Za-z_]\w*))?')
DEFINE_RE = re.compile(r'^#\s*define\s+([A-Za-z_]\w*)')
USING_DIRECTIVE_RE = re.compile(r'^using\s+namespace\s+([\w:]+)')
USING_RE = re.compile(r'^using\s+([\w:]+)')
QUOTED_INCLUDE_RE = re.compile(r'^#\s*include\s+"([^"]+)"')
ALONE = 'extern "C"'  # the mark of a file that compiles alone
TESTS = os.path.dirname(os.path.abspath(__file__))
IDENT_RE = re.compile(r'[A-Za-z_]\w*')
SKIP = ('#', '//', '/*', '*', '}', 'namespace', 'extern "C" {', 'public:', 'private:', 'protected:')
KEYWORDS = {'const', 'constexpr', 'static', 'inline', 'auto', 'unsigned', 'signed', 'struct', 'class', 'template',
            'typename', 'volatile', 'mutable', 'thread_local', 'operator', 'return', 'if', 'for', 'while', 'else'}


def declared(path):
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
            m = QUOTED_INCLUDE_RE.match(line)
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


class File:
    """A file's headers (as the unit spells them), the namespaces it reopens, its macros, its length, and the
    test headers it includes (all levels) with the names each declares."""
    cache = {}

    def __init__(self, path):
        self.path = path
        self.includes, self.namespaces, self.macros, self.lines = [], [], [], 0
        base = os.path.dirname(path)
        with open(path, encoding='utf-8', errors='replace') as f:
            for line in f:
                self.lines += 1
                m = INCLUDE_RE.match(line)
                if m:
                    name = m.group(2)
                    if not HEADER_RE.search(name):
                        continue  # included for its text, in place
                    if m.group(1) == '"' and os.path.isfile(os.path.join(base, name)):
                        self.includes.append('"%s"' % os.path.normpath(os.path.join(base, name)))
                    else:
                        self.includes.append('<%s>' % name if m.group(1) == '<' else '"%s"' % name)
                    continue
                m = DEFINE_RE.match(line.lstrip())
                if m:
                    self.macros.append(m.group(1))
                    continue
                m = NAMESPACE_RE.match(line)
                if m and m.group(1) not in self.namespaces:
                    self.namespaces.append(m.group(1))
        names, pending, directives = File.read(path)
        self.alone = ALONE in names
        self.headers = {}
        pending = list(pending)
        while pending:
            header = pending.pop()
            if header not in self.headers:
                self.headers[header] = File.read(header)[0]
                pending.extend(File.read(header)[1])
        # Test headers that declare C functions; only files that include the same ones share a unit.
        self.c_headers = {h for h, n in self.headers.items() if ALONE in n}

    @staticmethod
    def read(path):
        if path not in File.cache:
            File.cache[path] = declared(path)
        return File.cache[path]


class Unit:
    def __init__(self):
        self.files = []
        self.headers = {}
        self.lines = 0

    def admits(self, file, lines):
        if self.lines + file.lines > lines or file.alone or any(f.alone for f in self.files):
            return False
        if self.files and file.c_headers != self.files[0].c_headers:
            return False
        mine = [n for h, n in file.headers.items() if h not in self.headers]
        theirs = [n for h, n in self.headers.items() if h not in file.headers]
        return not any(a & b for a in mine for b in theirs)

    def add(self, file):
        self.files.append(file)
        self.headers.update(file.headers)
        self.lines += file.lines

    def text(self):
        out = ['// Generated by tests/unity_groups.py: each test file in a namespace of its own.']
        seen = set()
        for file in self.files:
            for header in file.includes:
                if header not in seen:
                    seen.add(header)
                    out.append('#include %s' % header)
        for file in self.files:
            # A namespace the file reopens is made at global scope too, for the using-directive below.
            out.extend('namespace %s {}' % ns for ns in file.namespaces)
            space = 'zia_unity_' + re.sub(r'\W', '_', os.path.splitext(os.path.basename(file.path))[0])
            out.append('namespace %s {' % space)
            out.extend('namespace %s { using namespace ::%s; }' % (ns, ns) for ns in file.namespaces)
            out.append('#include "%s"' % file.path)
            out.append('}  // namespace %s' % space)
            out.extend('#undef %s' % macro for macro in file.macros)
        return '\n'.join(out) + '\n'


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    if len(sys.argv) < 4:
        sys.exit('usage: unity_groups.py OUT_DIR PREFIX LINES FILE...')
    out_dir, prefix, lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
    units = []
    for path in sys.argv[4:]:
        file = File(os.path.abspath(path))
        unit = next((u for u in units if u.admits(file, lines)), None)
        if unit is None:
            unit = Unit()
            units.append(unit)
        unit.add(file)
    os.makedirs(out_dir, exist_ok=True)
    written = []
    sources = []
    for unit in units:
        if unit.files[0].alone:
            sources.append(unit.files[0].path)  # compiled as it is
            continue
        written.append(os.path.join(out_dir, '%s_%d.cpp' % (prefix, len(written))))
        write_if_changed(written[-1], unit.text())
        sources.append(written[-1])
    # Units left from an earlier, larger split are not compiled; they are removed so as not to mislead.
    for name in os.listdir(out_dir):
        path = os.path.join(out_dir, name)
        if re.fullmatch(re.escape(prefix) + r'_\d+\.cpp', name) and path not in written:
            os.remove(path)
    print('\n'.join(sources))


if __name__ == '__main__':
    main()
