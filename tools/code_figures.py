#!/usr/bin/env python3
"""Figures of the production tree a reviewer re-measures: asserts per 1,000 lines in each folder, functions
longer than 100 lines and function declarations with more than 10 parameters.

    tools/code_figures.py [--list] [folder ...]     (default: every production folder)

Counts are textual: comments and string literals are blanked first; an assert is a call of `assert(` (not
static_assert); a function is a brace block opened right after a parameter list at namespace or class
scope, its length the lines from its opening line to its closing brace; a declaration is a parameter list at
namespace or class scope followed by `;` or a body, each one counted where it is written (a header
declaration and its definition are two)."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ['engine', 'compiler', 'builtins', 'linalg', 'numerics', 'textio', 'control', 'figures', 'render',
           'runtime', 'markup', 'shell', 'tools']
EXTS = ('.cpp', '.h', '.inc')
LONG_FUNCTION = 100
MANY_PARAMS = 10
SCOPE_WORDS = re.compile(r'\b(namespace|struct|class|union|enum)\b|extern\s+"C"')


def blank(text):
    """Comments and literals replaced by spaces, line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def param_count(params):
    params = params.strip()
    if params in ('', 'void'):
        return 0
    depth, count = 0, 1
    for ch in params:
        if ch in '(<[{':
            depth += 1
        elif ch in ')>]}':
            depth -= 1
        elif ch == ',' and depth == 0:
            count += 1
    return count


HEAD = re.compile(r'([A-Za-z_][\w:~]*|operator\s*\S+)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)\s*'
                  r'(const\s*)?(noexcept\s*)?(override\s*)?(->\s*[\w:<>*& ]+)?\s*'
                  r'(:[^{;]*)?$', re.S)
KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'catch', 'static_assert', 'decltype',
            'alignof', 'defined', 'assert'}


def first_line(text, start):
    """Line (from 1) of the first non-blank character at or after start."""
    m = re.compile(r'\S').search(text, start)
    return text.count('\n', 0, m.start() if m else start) + 1


def scan(path):
    """(lines, asserts, [(name, nLines, line)], [(name, nParams, line)])."""
    with open(path, encoding='utf-8', errors='replace') as f:
        raw = f.read()
    text = blank(raw)
    text = re.sub(r'^[ \t]*#[^\n]*(\\\n[^\n]*)*', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text, flags=re.M)
    lines = raw.count('\n') + (0 if raw.endswith('\n') or not raw else 1)
    asserts = len(re.findall(r'(?<![\w])assert\s*\(', text))
    functions, decls = [], []
    scopes = []  # per open brace: 'scope' (namespace/class) or 'body' (function or other block)
    stmt_start = 0
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        in_scope = all(s == 'scope' for s in scopes)
        if c == '{':
            head = text[stmt_start:i]
            kind = 'body'
            if in_scope:
                m = HEAD.search(head.strip())
                if SCOPE_WORDS.search(head) and not (m and m.group(1) not in KEYWORDS and '(' in head and
                                                     not re.search(r'\b(struct|class|enum|union)\b[^(]*$', head)):
                    kind = 'scope'
                elif m and m.group(1) not in KEYWORDS and not head.rstrip().endswith('='):
                    kind = ('func', m.group(1).split('::')[-1], text.count('\n', 0, i) + 1)
                    decls.append((m.group(1), param_count(m.group(2)), first_line(text, stmt_start)))
                elif re.search(r'=\s*$', head) or re.search(r'\)\s*$', head) is None:
                    kind = 'scope' if SCOPE_WORDS.search(head) else 'body'
            scopes.append(kind)
            stmt_start = i + 1
        elif c == '}':
            if scopes:
                kind = scopes.pop()
                if isinstance(kind, tuple):
                    _, name, first = kind
                    last = text.count('\n', 0, i) + 1
                    functions.append((name, last - first + 1, first))
            stmt_start = i + 1
        elif c == ';':
            if in_scope:
                head = text[stmt_start:i].strip()
                m = HEAD.search(head)
                if m and m.group(1) not in KEYWORDS and not re.search(r'\b(using|typedef)\b', head) and \
                        '=' not in head.split('(')[0]:
                    decls.append((m.group(1), param_count(m.group(2)), first_line(text, stmt_start)))
            stmt_start = i + 1
        elif c == ':' and in_scope and re.search(r'\b(public|private|protected)\s*$', text[stmt_start:i]):
            stmt_start = i + 1
        i += 1
    return lines, asserts, functions, decls


def main(argv):
    listing = '--list' in argv
    folders = [a.rstrip('/') for a in argv if not a.startswith('--')] or FOLDERS
    total = [0, 0]
    long_all, many_all = [], []
    print('%-10s %8s %8s %10s %6s %6s' % ('folder', 'lines', 'asserts', 'per 1000', '>100', '>10p'))
    for folder in folders:
        lines = asserts = 0
        long_f, many = [], []
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if not name.endswith(EXTS):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, ROOT)
                nl, na, funcs, decls = scan(path)
                lines += nl
                asserts += na
                long_f += [(rel, f, k, ln) for f, k, ln in funcs if k > LONG_FUNCTION]
                many += [(rel, f, k, ln) for f, k, ln in decls if k > MANY_PARAMS]
        total[0] += lines
        total[1] += asserts
        long_all += long_f
        many_all += many
        print('%-10s %8d %8d %10.2f %6d %6d' % (folder, lines, asserts, 1000.0 * asserts / max(lines, 1),
                                                len(long_f), len(many)))
    print('%-10s %8d %8d %10.2f %6d %6d' % ('all', total[0], total[1], 1000.0 * total[1] / max(total[0], 1),
                                            len(long_all), len(many_all)))
    if listing:
        print('\nfunctions over %d lines:' % LONG_FUNCTION)
        for rel, f, k, ln in sorted(long_all):
            print('  %s:%d %s (%d lines)' % (rel, ln, f, k))
        print('\ndeclarations over %d parameters:' % MANY_PARAMS)
        for rel, f, k, ln in sorted(many_all):
            print('  %s:%d %s (%d parameters)' % (rel, ln, f, k))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
