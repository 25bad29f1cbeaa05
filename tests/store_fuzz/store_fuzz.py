#!/usr/bin/env python3
"""Random programs of stores into cell arrays, lists and structure arrays, checked against a plain model.

Each program preallocates a few collections (cell, repmat, num2cell, struct, {}), then runs a random sequence
of brace, parenthesis and field stores (single, ranged, logical and colon indices), deletions, growth at the
end, reads, shared copies, stores into nested collections, stores through eval and through user functions,
and failing statements inside try; some in loops over indices up to a few thousand; structure arrays without
fields, and structure arrays emptied by deletion and filled again. At checkpoints and at its
end it prints every collection (class, size and values of every element, recursively) through a dump
function written in the language. Every third program ends with a block of string sets (sort, unique,
ismember, setdiff, intersect and union of lists and cell arrays of strings, with their index outputs), checked
against Python's stable sort by code units. The same program runs at optimisation levels 0 and 4 (sessions of
one zia process); both outputs must equal what the model prints, and the program must end with status 0 and nothing
on standard error (in the sanitizer build, no report).

  store_fuzz.py ZIA [--seed S] [--programs N] [--jobs J] [--save DIR]

The default seed's first programs (198, 203, 216) mix brace stores with parenthesis stores, deletions and
nested stores in orders where a stale memo of an element's place shows. Program i of a run is drawn from
seed S + i, so `--seed S+i --programs 1` regenerates it alone. The environment variables ZIA_STORE_FUZZ_SEED
and ZIA_STORE_FUZZ_PROGRAMS override the options, for longer runs by hand. A failure prints the seed, what
failed, and the program reduced to the statements that still fail (the first two failures; reducing runs zia
once per attempt), or how to print the whole program; with --save both are written to DIR.
"""

import argparse
import os
import math
import random
import subprocess
import sys
import tempfile
import threading
import time


class Invalid(Exception):
    """The statement would stop the program (an uncaught error) or is outside what the model covers."""


# ---------------------------------------------------------------------------------------------------------
# The model. Numbers are integers; every array is a row (or empty, which the language makes 0x0).

class Num:
    __slots__ = ('cls', 'vals')

    def __init__(self, cls, vals):
        self.cls, self.vals = cls, tuple(vals)


class Chars:
    __slots__ = ('text',)

    def __init__(self, text):
        self.text = text


class Coll:
    """A list or a cell array: kind 'list' or 'cell'."""
    __slots__ = ('kind', 'elems')

    def __init__(self, kind, elems):
        self.kind, self.elems = kind, list(elems)


class Rec:
    """A structure ('struct', one element) or a structure array ('structarray')."""
    __slots__ = ('kind', 'fields', 'elems')

    def __init__(self, kind, fields, elems):
        self.kind, self.fields, self.elems = kind, list(fields), [dict(e) for e in elems]


class Grid:
    """A cell matrix: rows x cols elements kept row by row, the language's storage order."""
    __slots__ = ('rows', 'cols', 'elems')

    def __init__(self, rows, cols, elems):
        self.rows, self.cols, self.elems = rows, cols, list(elems)


EMPTY = Num('double', ())


def clone(v):
    """A copy that shares the immutable numbers and strings."""
    if isinstance(v, Coll):
        return Coll(v.kind, [clone(e) for e in v.elems])
    if isinstance(v, Grid):
        return Grid(v.rows, v.cols, [clone(e) for e in v.elems])
    if isinstance(v, Rec):
        r = Rec(v.kind, v.fields, ())
        r.elems = [{f: clone(x) for f, x in e.items()} for e in v.elems]
        return r
    return v


def dump(v):
    """What dumpv prints for v."""
    if isinstance(v, Num):
        text = '%s %s' % (v.cls, '0x0' if not v.vals else '1x%d' % len(v.vals))
        return text + ''.join(' %d' % x for x in v.vals)
    if isinstance(v, Chars):
        return 'char 0x0' if not v.text else "char 1x%d '%s'" % (len(v.text), v.text)
    if isinstance(v, Coll):
        n = len(v.elems)
        return '%s %s {%s }' % (v.kind, '0x0' if n == 0 else '1x%d' % n, ''.join(' ' + dump(e) for e in v.elems))
    if isinstance(v, Grid):
        return 'cell %dx%d {%s }' % (v.rows, v.cols, ''.join(' ' + dump(e) for e in v.elems))
    n = len(v.elems)
    body = ''
    for e in v.elems:
        body += ''.join(' %s=%s' % (f, dump(e[f])) for f in v.fields) + ' ;'
    return '%s %s [%s ]' % (v.kind, '0x0' if n == 0 else '1x%d' % n, body)


def count(v):
    if isinstance(v, Num):
        return len(v.vals)
    if isinstance(v, Chars):
        return len(v.text)
    return len(v.elems)


def kind_of(v):
    if isinstance(v, Num):
        return v.cls
    if isinstance(v, Chars):
        return 'char'
    return v.kind


def size_of(v):
    n = count(v)
    if isinstance(v, Rec) and v.kind == 'struct':
        return (1, 1)
    return (0, 0) if n == 0 else (1, n)


# Collection operations, as the language defines them: a brace store keeps a list a list; a parenthesis store
# that grows a list makes it a cell array; growth fills with [], deletion keeps the kind, an emptied
# collection is 0x0.

def coll(state, name):
    v = state.get(name)
    if not isinstance(v, Coll):
        raise Invalid()
    return v


# A list of at least this many elements that a store grows becomes a row cell array (the engine's rule: a cell
# array's length is in its size vector, a list's only in its elements).
LIST_GROWTH_LIMIT = 1024


def brace_store(c, k, v):
    if k < 1:
        raise Invalid()
    if k > len(c.elems):
        if c.kind == 'list' and len(c.elems) >= LIST_GROWTH_LIMIT:
            c.kind = 'cell'
        c.elems.extend([EMPTY] * (k - len(c.elems)))
    c.elems[k - 1] = v


def paren_store(c, idx, vals):
    """c(idx) = {vals...}: one value for every index, or one for all."""
    if not idx or min(idx) < 1:
        raise Invalid()
    if len(vals) != 1 and len(vals) != len(idx):
        raise Invalid()
    top = max(idx)
    if top > len(c.elems):
        c.elems.extend([EMPTY] * (top - len(c.elems)))
        c.kind = 'cell'
    for i, k in enumerate(idx):
        c.elems[k - 1] = clone(vals[0] if len(vals) == 1 else vals[i])


def grid_store(g, rows, cols, vals):
    """g(rows, cols) = {vals...} (row by row, or one for all): new rows or columns past the end are [], and an
    element selected more than once takes its first value."""
    if not rows or not cols or min(rows) < 1 or min(cols) < 1:
        raise Invalid()
    if len(vals) != 1 and len(vals) != len(rows) * len(cols):
        raise Invalid()
    nr, nc = max(g.rows, max(rows)), max(g.cols, max(cols))
    if (nr, nc) != (g.rows, g.cols):
        grown = [EMPTY] * (nr * nc)
        for i in range(g.rows):
            grown[i * nc:i * nc + g.cols] = g.elems[i * g.cols:(i + 1) * g.cols]
        g.rows, g.cols, g.elems = nr, nc, grown
    done = set()
    for k, (i, j) in enumerate((i, j) for i in rows for j in cols):
        at = (i - 1) * g.cols + j - 1
        if at not in done:
            done.add(at)
            g.elems[at] = clone(vals[0] if len(vals) == 1 else vals[k])


def grid_linear_store(g, idx, vals):
    """g(idx) = {vals...} with positions in storage order; an element selected twice takes its first value."""
    if not idx or min(idx) < 1 or max(idx) > len(g.elems) or (len(vals) != 1 and len(vals) != len(idx)):
        raise Invalid()
    done = set()
    for k, at in enumerate(idx):
        if at not in done:
            done.add(at)
            g.elems[at - 1] = clone(vals[0] if len(vals) == 1 else vals[k])


def delete(c, idx):
    if not idx or min(idx) < 1 or max(idx) > len(c.elems):
        raise Invalid()
    drop = set(idx)
    c.elems = [e for i, e in enumerate(c.elems) if i + 1 not in drop]


def rec_delete(r, a):
    """r(a) = [] on a structure array, never down to no element."""
    if r.kind != 'structarray' or len(r.elems) < 2 or a > len(r.elems):
        raise Invalid()
    del r.elems[a - 1]


def field_store(s, k, f, v, indexed=True):
    """s(k).f = v, or s.f = v when not indexed: an indexed store makes a structure a 1-by-1 structure array."""
    if k < 1:
        raise Invalid()
    if f not in s.fields:
        s.fields.append(f)
        for e in s.elems:
            e[f] = EMPTY
    if k > len(s.elems):
        s.elems.extend({g: EMPTY for g in s.fields} for _ in range(k - len(s.elems)))
    if indexed:
        s.kind = 'structarray'
    s.elems[k - 1][f] = v


# ---------------------------------------------------------------------------------------------------------
# Values: (text, model value) pairs, constant or of the loop variable k.

WORDS = 'abcdefghijklmnopqrstuvwxyz'


def const_value(rng, depth=0):
    r = rng.randrange(100)
    if r < 22:
        x = rng.randint(-9, 99)
        return str(x), Num('double', [x])
    if r < 40:
        vals = [rng.randint(0, 99) for _ in range(rng.randint(2, 9))]
        return '[' + ' '.join(map(str, vals)) + ']', Num('double', vals)
    if r < 50:
        n = rng.randint(0, 14)
        return '1:%d' % n, Num('double', range(1, n + 1))
    if r < 64:
        w = ''.join(rng.choice(WORDS) for _ in range(rng.randint(1, 10)))
        return "'%s'" % w, Chars(w)
    if r < 68:
        return "''", Chars('')
    if r < 78:
        return '[]', EMPTY
    if r < 82:
        b = rng.randint(0, 1)
        return ('true' if b else 'false'), Num('logical', [b])
    if r < 86 or depth > 0:
        return '{}', Coll('list', [])
    parts = [const_value(rng, depth + 1) for _ in range(rng.randint(1, 3))]
    return '{' + ', '.join(p[0] for p in parts) + '}', Coll('list', [p[1] for p in parts])


# Expressions of k for loop bodies: (text, value of k).
LOOP_VALUES = [
    ('k', lambda k: Num('double', [k])),
    ('[k, k + 1]', lambda k: Num('double', [k, k + 1])),
    ('1:mod(k, 7)', lambda k: Num('double', range(1, k % 7 + 1))),
    ('-k', lambda k: Num('double', [-k])),
    ("sprintf('%d', k)", lambda k: Chars(str(k))),
    ("repmat('z', 1, mod(k, 4))", lambda k: Chars('z' * (k % 4))),
    ('[]', lambda k: EMPTY),
    ("{k, 'a'}", lambda k: Coll('list', [Num('double', [k]), Chars('a')])),
    ('k > 5', lambda k: Num('logical', [1 if k > 5 else 0])),
]


def loop_value(rng, same=False):
    if rng.randrange(2 if same else 3) == 0:
        # The same value at every pass: elements of one size, which a later loop may grow or shrink.
        text, v = const_value(rng)
        return text, lambda k, v=v: clone(v)
    return rng.choice(LOOP_VALUES)


# ---------------------------------------------------------------------------------------------------------
# Statements: zia text and what it does to the model (appending what it prints to out).

class Stmt:
    __slots__ = ('text', 'run', 'tag')

    def __init__(self, text, run, tag):
        self.text, self.run, self.tag = text, run, tag


def quote(text):
    return text.replace("'", "''")


FUNCTIONS = r"""function dumpv(x)
  k = class(x);
  fprintf('%s %dx%d', k, size(x, 1), size(x, 2));
  if strcmp(k, 'list') || strcmp(k, 'cell')
    fprintf(' {');
    for i = 1:numel(x)
      fprintf(' ');
      dumpv(x{i});
    end
    fprintf(' }');
  elseif strcmp(k, 'struct') || strcmp(k, 'structarray')
    fn = fieldnames(x);
    fprintf(' [');
    for i = 1:numel(x)
      for j = 1:numel(fn)
        fprintf(' %s=', fn{j});
        dumpv(getfield(x(i), fn{j}));
      end
      fprintf(' ;');
    end
    fprintf(' ]');
  elseif strcmp(k, 'char')
    if ~isempty(x), fprintf(' ''%s''', x); end
  elseif ~isempty(x)
    fprintf(' %d', x);
  end
end
function show(name, x)
  fprintf('%s: ', name);
  dumpv(x);
  fprintf('\n');
end
function c = setb(c, k, v)
  c{k} = v;
end
function c = setp(c, k, v)
  c(k) = {v};
end
function c = dropk(c, k)
  c(k) = [];
end
function c = fillb(c, a, s, b)
  for k = a:s:b
    c{k} = 1:mod(k, 6);
  end
end
function s = setf(s, k, v)
  s(k).f = v;
end
function v = passv(v)
  w = {v};
  v = w{1};
end
function n = passn(k)
  n = k;
end
function n = cntn(x)
  n = numel(x);
end
function n = cntr(x, k)
  n = cntn(x) + k;
end
"""


def fill_value(k):
    return Num('double', range(1, k % 6 + 1))


class Generator:
    def __init__(self, seed):
        self.seed = seed
        self.rng = random.Random(seed)
        self.state = {}
        self.stmts = []
        self.cells = []      # names of cell/list variables
        self.recs = []       # names of structure variables
        self.copies = []     # names of copies made with y = x
        self.bare = []       # names of structure arrays made without fields (bare_* below)
        self.bare_rng = random.Random(seed * 7919 + 171)

    def emit(self, text, run, tag):
        # A statement the model refuses (a loop that would grow past a valid index, say) is dropped, and the
        # state is rebuilt from the statements kept.
        try:
            run(self.state, [])
        except Invalid:
            self.state = {}
            for st in self.stmts:
                st.run(self.state, [])
            raise
        self.stmts.append(Stmt(text, run, tag))

    # Preallocations.
    def new_cell(self, name, n):
        rng = self.rng
        r = rng.randrange(6)
        if r == 0 or (n > 100 and rng.randrange(2)):
            text, v = 'cell(1, %d)' % n, Coll('cell', [EMPTY] * n)
        elif r == 1:
            # Without elements both give an empty list.
            text, v = "repmat({''}, 1, %d)" % n, Coll('cell' if n else 'list', [Chars('')] * n)
        elif r == 2:
            text, v = 'num2cell(1:%d)' % n, Coll('cell' if n else 'list', [Num('double', [i]) for i in range(1, n + 1)])
        elif r == 3:
            text, v = '{}', Coll('list', [])
        elif r == 4 and n <= 12:
            parts = [const_value(rng) for _ in range(n)]
            text = '{' + ', '.join(p[0] for p in parts) + '}'
            v = Coll('list', [p[1] for p in parts]) if n else Coll('list', [])
        else:
            text, v = 'cell(1, %d)' % max(n, 1), Coll('cell', [EMPTY] * max(n, 1))

        def run(state, out, name=name, v=v):
            state[name] = clone(v)
        self.emit('%s = %s;' % (name, text), run, 'init')
        self.cells.append(name)

    def new_rec(self, name, n):
        rng = self.rng
        vt, v = const_value(rng)
        if isinstance(v, Coll) or rng.randrange(3) == 0:
            vt, v = '1:3', Num('double', [1, 2, 3])
        if n <= 1:
            text, r = "struct('f', %s)" % vt, Rec('struct', ['f'], [{'f': v}])
        else:
            text = "repmat(struct('f', %s), 1, %d)" % (vt, n)
            r = Rec('structarray', ['f'], [{'f': clone(v)} for _ in range(n)])

        def run(state, out, name=name, r=r):
            state[name] = clone(r)
        self.emit('%s = %s;' % (name, text), run, 'init')
        self.recs.append(name)

    def new_nested(self, n):
        def run(state, out, n=n):
            state['q'] = Rec('struct', ['a', 'c'], [{'a': Num('double', [5]), 'c': Coll('cell', [EMPTY] * n)}])
        self.emit('q = struct(); q.a = 5; q.c = cell(1, %d);' % n, run, 'init')
        self.recs.append('q')

    def show(self, name):
        def run(state, out, name=name):
            if name not in state:
                raise Invalid()
            out.append('%s: %s\n' % (name, dump(state[name])))
        self.emit("show('%s', %s);" % (name, name), run, 'show')

    def checkpoint(self):
        for name in self.cells + self.recs + self.copies + self.bare:
            if name in self.state:
                self.show(name)

    # One statement on a collection c of the current size, chosen at random.
    def cell_stmt(self, c):
        rng = self.rng
        n = len(self.state[c].elems)
        some = lambda: rng.randint(1, max(n, 1))          # an index inside (or 1)
        r = rng.randrange(200)
        vt, v = const_value(rng)
        if r < 25:
            k = some() if rng.randrange(6) else n + rng.randint(1, 4)
            text = '%s{%d} = %s;' % (c, k, vt)

            def run(state, out, c=c, k=k, v=v):
                brace_store(coll(state, c), k, clone(v))
            tag = 'brace'
        elif r < 45:
            k = some() if rng.randrange(6) else n + rng.randint(1, 4)
            text = '%s(%d) = {%s};' % (c, k, vt)

            def run(state, out, c=c, k=k, v=v):
                paren_store(coll(state, c), [k], [clone(v)])
            tag = 'paren'
        elif r < 55 and n >= 1:
            a = rng.randint(1, n)
            s = rng.randint(1, 4)
            b = rng.randint(a, n)
            text = 'm = false(1, numel(%s)); m(%d:%d:%d) = true; %s(m) = {%s};' % (c, a, s, b, c, vt)

            def run(state, out, c=c, a=a, s=s, b=b, v=v):
                x = coll(state, c)
                if b > len(x.elems):
                    raise Invalid()
                paren_store(x, list(range(a, b + 1, s)), [clone(v)])
            tag = 'mask'
        elif r < 68:
            a = some()
            j = rng.randint(0, 9)
            if rng.randrange(2):
                vals = [const_value(rng) for _ in range(j + 1)]
                text = '%s(%d:%d) = {%s};' % (c, a, a + j, ', '.join(p[0] for p in vals))
                vs = [p[1] for p in vals]
            else:
                text = '%s(%d:%d) = {%s};' % (c, a, a + j, vt)
                vs = [v]

            def run(state, out, c=c, a=a, j=j, vs=vs):
                paren_store(coll(state, c), list(range(a, a + j + 1)), clone(vs))
            tag = 'range'
        elif r < 73 and n >= 1:
            text = '%s(:) = {%s};' % (c, vt)

            def run(state, out, c=c, v=v):
                x = coll(state, c)
                if not x.elems:
                    raise Invalid()
                paren_store(x, list(range(1, len(x.elems) + 1)), [clone(v)])
            tag = 'colon'
        elif r < 78:
            k = some()
            text = '%s(%d) = {[]};' % (c, k)

            def run(state, out, c=c, k=k):
                paren_store(coll(state, c), [k], [EMPTY])
            tag = 'paren'
        elif r < 92 and n >= 1:
            a = rng.randint(1, n)
            b = min(n, a + rng.choice([0, 0, 0, 1, 3]))
            form = rng.choice(['[]', '[]', '{}', "''"])
            idx = '%d' % a if a == b else '%d:%d' % (a, b)
            text = '%s(%s) = %s;' % (c, idx, form)

            def run(state, out, c=c, a=a, b=b):
                delete(coll(state, c), list(range(a, b + 1)))
            tag = 'delete'
        elif r < 104:
            if rng.randrange(2):
                text = '%s{end+1} = %s;' % (c, vt)

                def run(state, out, c=c, v=v):
                    x = coll(state, c)
                    brace_store(x, len(x.elems) + 1, clone(v))
            else:
                text = '%s(end+1) = {%s};' % (c, vt)

                def run(state, out, c=c, v=v):
                    x = coll(state, c)
                    paren_store(x, [len(x.elems) + 1], [clone(v)])
            tag = 'grow'
        elif r < 118 and n >= 1:
            k = rng.randint(1, n)
            form = rng.randrange(4)
            if form == 0:
                text = 'x = %s{%d}; show(\'x\', x);' % (c, k)

                def run(state, out, c=c, k=k):
                    x = coll(state, c)
                    if k > len(x.elems):
                        raise Invalid()
                    out.append('x: %s\n' % dump(x.elems[k - 1]))
            elif form == 1:
                text = "fprintf('%%d\\n', numel(%s));" % c

                def run(state, out, c=c):
                    out.append('%d\n' % len(coll(state, c).elems))
            elif form == 2:
                text = 'disp(class(%s{%d}));' % (c, k)

                def run(state, out, c=c, k=k):
                    x = coll(state, c)
                    if k > len(x.elems):
                        raise Invalid()
                    out.append(kind_of(x.elems[k - 1]) + '\n')
            else:
                text = "fprintf('%%d %%d %%d\\n', size(%s{%d}, 1), size(%s{%d}, 2), numel(%s{%d}));" % (
                    c, k, c, k, c, k)

                def run(state, out, c=c, k=k):
                    x = coll(state, c)
                    if k > len(x.elems):
                        raise Invalid()
                    e = x.elems[k - 1]
                    out.append('%d %d %d\n' % (size_of(e) + (count(e),)))
            tag = 'read'
        elif r < 126:
            y = 'y%d' % (len(self.copies) + 1) if len(self.copies) < 3 or rng.randrange(2) else rng.choice(self.copies)
            text = '%s = %s;' % (y, c)

            def run(state, out, c=c, y=y):
                state[y] = clone(coll(state, c))
            if y not in self.copies:
                self.copies.append(y)
            tag = 'copy'
        elif r < 140:
            nested = [i + 1 for i, e in enumerate(self.state[c].elems) if isinstance(e, Coll)]
            if nested:
                k = rng.choice(nested)
                j = rng.randint(1, count(self.state[c].elems[k - 1]) + 2)
                vt2, v2 = const_value(rng, 1)
                if rng.randrange(2):
                    text = '%s{%d}{%d} = %s;' % (c, k, j, vt2)

                    def run(state, out, c=c, k=k, j=j, v=v2):
                        x = coll(state, c)
                        if k > len(x.elems) or not isinstance(x.elems[k - 1], Coll):
                            raise Invalid()
                        brace_store(x.elems[k - 1], j, clone(v))
                else:
                    text = '%s{%d}(%d) = {%s};' % (c, k, j, vt2)

                    def run(state, out, c=c, k=k, j=j, v=v2):
                        x = coll(state, c)
                        if k > len(x.elems) or not isinstance(x.elems[k - 1], Coll):
                            raise Invalid()
                        paren_store(x.elems[k - 1], [j], [clone(v)])
                tag = 'nested'
            else:
                k = some()
                text = '%s{%d} = {%s};' % (c, k, vt)

                def run(state, out, c=c, k=k, v=v):
                    brace_store(coll(state, c), k, Coll('list', [clone(v)]))
                tag = 'brace'
        elif r < 150:
            k = some() if rng.randrange(5) else n + rng.randint(1, 3)
            if rng.randrange(2):
                text = "eval('%s{%d} = %s;');" % (c, k, quote(vt))

                def run(state, out, c=c, k=k, v=v):
                    brace_store(coll(state, c), k, clone(v))
            else:
                text = "eval('%s(%d) = {%s};');" % (c, k, quote(vt))

                def run(state, out, c=c, k=k, v=v):
                    paren_store(coll(state, c), [k], [clone(v)])
            tag = 'eval'
        elif r < 165:
            k = some() if rng.randrange(5) else n + rng.randint(1, 3)
            form = rng.randrange(4)
            if form == 0:
                text = '%s = setb(%s, %d, %s);' % (c, c, k, vt)

                def run(state, out, c=c, k=k, v=v):
                    brace_store(coll(state, c), k, clone(v))
            elif form == 1:
                text = '%s = setp(%s, %d, %s);' % (c, c, k, vt)

                def run(state, out, c=c, k=k, v=v):
                    paren_store(coll(state, c), [k], [clone(v)])
            elif form == 2 and n >= 1:
                k = rng.randint(1, n)
                text = '%s = dropk(%s, %d);' % (c, c, k)

                def run(state, out, c=c, k=k):
                    delete(coll(state, c), [k])
            else:
                a = some()
                s = rng.choice([1, 1, 2, 3])
                b = a + rng.randint(0, 30)
                if rng.randrange(2):
                    a, b, s = b, a, -s
                text = '%s = fillb(%s, %d, %d, %d);' % (c, c, a, s, b)

                def run(state, out, c=c, a=a, s=s, b=b):
                    x = coll(state, c)
                    for k in range(a, b + (1 if s > 0 else -1), s):
                        brace_store(x, k, fill_value(k))
            tag = 'call'
        else:
            text, run = self.failing(c, n, vt, v)
            tag = 'try'
        self.emit(text, run, tag)

    # A statement inside try that fails: the collection keeps what it held, or the stores before the error.
    def failing(self, c, n, vt, v):
        rng = self.rng
        form = rng.randrange(7)
        if form in (0, 3):
            # A read or a deletion past the end.
            k = n + rng.randint(1, 5)
            text = ('try, x = %s{%d}; catch, end' if form == 0 else 'try, %s(%d) = []; catch, end') % (c, k)

            def run(state, out, c=c, k=k):
                if k <= len(coll(state, c).elems):
                    raise Invalid()
        elif form == 1:
            text = 'try, %s{0} = %s; catch, end' % (c, vt)

            def run(state, out, c=c):
                coll(state, c)
        elif form == 2:
            a = rng.randint(1, max(n, 1))
            text = 'try, %s(%d:%d) = {1, 2, 3}; catch, end' % (c, a, a + 1)

            def run(state, out, c=c):
                coll(state, c)
        elif form == 4:
            k = rng.randint(1, max(n, 1))
            text = "try, %s{%d} = %s; error('stop'); catch, end" % (c, k, vt)

            def run(state, out, c=c, k=k, v=v):
                brace_store(coll(state, c), k, clone(v))
        elif form == 5:
            text = 'try, %s = setb(%s, 0, %s); catch, end' % (c, c, vt)

            def run(state, out, c=c):
                coll(state, c)
        else:
            text = 'try, %s{1.5} = %s; catch, end' % (c, vt)

            def run(state, out, c=c):
                coll(state, c)
        return text, run

    def rec_stmt(self, s):
        rng = self.rng
        r = self.state[s]
        n = len(r.elems)
        vt, v = const_value(rng)
        if s == 'q':
            # The cell inside a structure.
            m = len(r.elems[0]['c'].elems)
            k = rng.randint(1, max(m, 1)) if rng.randrange(6) else m + rng.randint(1, 3)
            form = rng.randrange(4)
            if form == 0:
                text = 'q.c{%d} = %s;' % (k, vt)

                def run(state, out, k=k, v=v):
                    brace_store(state['q'].elems[0]['c'], k, clone(v))
            elif form == 1:
                text = 'q.c(%d) = {%s};' % (k, vt)

                def run(state, out, k=k, v=v):
                    paren_store(state['q'].elems[0]['c'], [k], [clone(v)])
            elif form == 2:
                text = 'q.c{end+1} = %s;' % vt

                def run(state, out, v=v):
                    x = state['q'].elems[0]['c']
                    brace_store(x, len(x.elems) + 1, clone(v))
            else:
                text = 'q.a = %s;' % vt

                def run(state, out, v=v):
                    state['q'].elems[0]['a'] = clone(v)
            self.emit(text, run, 'nested')
            return
        form = rng.randrange(10)
        f = 'f' if rng.randrange(3) else 'g'
        k = rng.randint(1, n) if rng.randrange(6) else n + rng.randint(1, 3)
        if form < 4:
            text = '%s(%d).%s = %s;' % (s, k, f, vt)

            def run(state, out, s=s, k=k, f=f, v=v):
                field_store(state[s], k, f, clone(v))
            tag = 'field'
        elif form == 4:
            text = '%s(end+1).%s = %s;' % (s, f, vt)

            def run(state, out, s=s, f=f, v=v):
                x = state[s]
                field_store(x, len(x.elems) + 1, f, clone(v))
            tag = 'grow'
        elif form == 5 and r.kind == 'struct':
            text = '%s.%s = %s;' % (s, f, vt)

            def run(state, out, s=s, f=f, v=v):
                x = state[s]
                if x.kind != 'struct':
                    raise Invalid()
                field_store(x, 1, f, clone(v), indexed=False)
            tag = 'field'
        elif form == 5:
            # A field of a structure array is a value sequence: storing into it fails.
            text = 'try, %s.%s = %s; catch, end' % (s, f, vt)

            def run(state, out, s=s):
                if state[s].kind != 'structarray':
                    raise Invalid()
            tag = 'try'
        elif form == 6 and r.kind == 'structarray' and n >= 2:
            # Never down to no element: an emptied structure array keeps no field names.
            a = rng.randint(1, n)
            text = '%s(%d) = [];' % (s, a)

            def run(state, out, s=s, a=a):
                rec_delete(state[s], a)
            tag = 'delete'
        elif form == 7:
            text = '%s = setf(%s, %d, %s);' % (s, s, k, vt)

            def run(state, out, s=s, k=k, v=v):
                field_store(state[s], k, 'f', clone(v))
            tag = 'call'
        elif form == 8 and n >= 1:
            k = rng.randint(1, n)
            text = "x = %s(%d).f; show('x', x);" % (s, k)

            def run(state, out, s=s, k=k):
                x = state[s]
                if k > len(x.elems):
                    raise Invalid()
                out.append('x: %s\n' % dump(x.elems[k - 1]['f']))
            tag = 'read'
        else:
            text = "eval('%s(%d).%s = %s;');" % (s, k, f, quote(vt))

            def run(state, out, s=s, k=k, f=f, v=v):
                field_store(state[s], k, f, clone(v))
            tag = 'eval'
        self.emit(text, run, tag)

    # A loop over an index range with one or two stores (or reads) in its body.
    def loop(self, big, main=None, whole=False):
        rng = self.rng
        targets = self.cells + [s for s in self.recs if s != 'q']
        # Mostly one collection, walked whole (forward, backward, by strides), now and then past its end.
        if main is None:
            main = 'c1' if big and rng.randrange(3) else rng.choice(targets)
        bodies = []
        cur = len(self.state[main].elems)
        r = rng.randrange(4)
        if (r < 2 or whole) and cur >= 2:
            hi = cur
        elif big:
            hi = rng.randint(200, 2500)
        else:
            hi = rng.randint(2, 40)
        lo = 1
        step = rng.choice([1, 1, 1, 2, 3, 7] if not whole else [1, 1, 2, 3])
        reverse = rng.randrange(3) == 0
        span = (hi, -step, lo) if reverse else (lo, step, hi)
        ks = list(range(span[0], span[2] + (1 if step > 0 and not reverse else -1), span[1]))
        header = 'for k = %d:%d:%d' % span
        if step == 1 and hi > 2 and rng.randrange(3) == 0:
            # Any order: k runs over a scattered permutation of 1..hi.
            mult = rng.choice([7919, 104729, 613, 97])
            while math.gcd(mult, hi) != 1:
                mult += 1
            ks = [(j * mult) % hi + 1 for j in range(hi)]
            header = 'for j = 1:%d\n  k = mod((j - 1) * %d, %d) + 1;' % (hi, mult, hi)
        copy_at = None
        for i in range(rng.choice([1, 1, 1, 2] if not whole else [1, 1, 1, 1, 2])):
            t = main if i == 0 or whole or rng.randrange(2) else rng.choice(targets)
            et, ef = loop_value(rng, whole)
            if t in self.recs:
                f = 'f' if rng.randrange(3) else 'g'
                if rng.randrange(4):
                    text = '%s(k).%s = %s;' % (t, f, et)
                else:
                    text = "eval('%s(k).%s = %s;');" % (t, f, quote(et))

                def body(state, out, k, t=t, f=f, ef=ef):
                    field_store(state[t], k, f, ef(k))
                if rng.randrange(3) == 0:
                    # A read of the array element before, between the stores.
                    text += ' total = total + numel(%s(max(k - 1, 1)).f);' % t

                    def body(state, out, k, t=t, f=f, ef=ef):
                        field_store(state[t], k, f, ef(k))
                        state['total'] += count(state[t].elems[max(k - 1, 1) - 1]['f'])
                bodies.append((text, body))
                continue
            # A pass over a whole collection is mostly plain brace or parenthesis stores.
            form = rng.randrange(18) if not whole or rng.randrange(3) == 0 else rng.choice([0, 1, 2, 3, 4, 10, 11, 14])
            if form <= 2:
                text = '%s{k} = %s;' % (t, et)

                def body(state, out, k, t=t, ef=ef):
                    brace_store(coll(state, t), k, ef(k))
            elif form <= 4:
                text = '%s(k) = {%s};' % (t, et)

                def body(state, out, k, t=t, ef=ef):
                    paren_store(coll(state, t), [k], [ef(k)])
            elif form == 5:
                if rng.randrange(2):
                    text = '%s = setb(%s, k, %s);' % (t, t, et)

                    def body(state, out, k, t=t, ef=ef):
                        brace_store(coll(state, t), k, ef(k))
                else:
                    text = '%s = setp(%s, k, %s);' % (t, t, et)

                    def body(state, out, k, t=t, ef=ef):
                        paren_store(coll(state, t), [k], [ef(k)])
            elif form == 6:
                if rng.randrange(2):
                    text = "eval('%s{k} = %s;');" % (t, quote(et))

                    def body(state, out, k, t=t, ef=ef):
                        brace_store(coll(state, t), k, ef(k))
                else:
                    text = "eval('%s(k) = {%s};');" % (t, quote(et))

                    def body(state, out, k, t=t, ef=ef):
                        paren_store(coll(state, t), [k], [ef(k)])
            elif form == 7:
                if rng.randrange(2):
                    text = '%s{end+1} = %s;' % (t, et)

                    def body(state, out, k, t=t, ef=ef):
                        x = coll(state, t)
                        brace_store(x, len(x.elems) + 1, ef(k))
                else:
                    text = '%s(end+1) = {%s};' % (t, et)

                    def body(state, out, k, t=t, ef=ef):
                        x = coll(state, t)
                        paren_store(x, [len(x.elems) + 1], [ef(k)])
            elif form == 8:
                # Deletion from the end backwards keeps every later index valid.
                text = 'if k <= numel(%s), %s(k) = []; end' % (t, t)

                def body(state, out, k, t=t):
                    x = coll(state, t)
                    if k <= len(x.elems):
                        delete(x, [k])
            elif form == 9:
                # A read of this element, or of the one before, between the stores.
                at = 'k' if rng.randrange(2) else 'max(k - 1, 1)'
                text = 'if k <= numel(%s), total = total + numel(%s{%s}); end' % (t, t, at)

                def body(state, out, k, t=t, at=at):
                    x = coll(state, t)
                    if k <= len(x.elems):
                        state['total'] += count(x.elems[(k if at == 'k' else max(k - 1, 1)) - 1])
            elif form == 10:
                # The value through a user function that reads no collection: its frame and return come between
                # the stores.
                text = '%s{k} = passv(%s);' % (t, et)

                def body(state, out, k, t=t, ef=ef):
                    brace_store(coll(state, t), k, ef(k))
            elif form == 11:
                text = '%s(k) = {passv(%s)}; total = total + passn(k);' % (t, et)

                def body(state, out, k, t=t, ef=ef):
                    paren_store(coll(state, t), [k], [ef(k)])
                    state['total'] += k
            elif form <= 13:
                # Variables reached by name, or by eval's code: every value is read whole.
                reader = ("total = total + numel(getfield(variables(), '%s'));" % t if form == 12 else
                          "eval('total = total + numel(%s);');" % t)
                text = '%s{k} = %s; %s' % (t, et, reader)

                def body(state, out, k, t=t, ef=ef):
                    x = coll(state, t)
                    brace_store(x, k, ef(k))
                    state['total'] += len(x.elems)
            elif form <= 15:
                # Stores inside an element: it grows by one number, or loses its first.
                grows = form == 14
                cond, stmt = (('numel(%s{k}) < 20', '%s{k}(end + 1) = k') if grows else
                              ('numel(%s{k}) > 1', '%s{k}(1) = []'))
                text = "if k <= numel(%s) && isa(%s{k}, 'double') && %s, %s; end" % (t, t, cond % t, stmt % t)

                def body(state, out, k, t=t, grows=grows):
                    x = coll(state, t)
                    if k <= len(x.elems):
                        e = x.elems[k - 1]
                        if isinstance(e, Num) and e.cls == 'double' and (
                                len(e.vals) < 20 if grows else len(e.vals) > 1):
                            x.elems[k - 1] = Num('double', e.vals + (k,) if grows else e.vals[1:])
            elif form == 17:
                # The whole collection passed to user functions, which share its block.
                text = '%s{k} = %s; total = total + %s;' % (t, et, ('cntn(%s)' if rng.randrange(2) else 'cntr(%s, k)') % t)
                plus_k = 'cntr' in text

                def body(state, out, k, t=t, ef=ef, plus_k=plus_k):
                    x = coll(state, t)
                    brace_store(x, k, ef(k))
                    state['total'] += len(x.elems) + (k if plus_k else 0)
            else:
                text = "%s{k} = {k, sprintf('%%d', k)}; %s{k}{2} = %s;" % (t, t, et)

                def body(state, out, k, t=t, ef=ef):
                    x = coll(state, t)
                    brace_store(x, k, Coll('list', [Num('double', [k]), Chars(str(k))]))
                    brace_store(x.elems[k - 1], 2, ef(k))
            bodies.append((text, body))
        if 'q' in self.state and rng.randrange(3) == 0:
            # The cell in a field of a structure, with reads of the fields before and after it.
            et, ef = loop_value(rng)
            form = rng.randrange(5)
            text = ['q.c{k} = %s;', 'q.c{k} = %s; total = total + numel(q.a);', 'q.c(k) = {%s};',
                    'q.c{k} = %s; q.z = k; total = total + q.z;',
                    "q.c{k} = %s; q.z = sprintf('%%d', k); total = total + numel(q.z);"][form] % et

            def body(state, out, k, ef=ef, form=form):
                q = state['q'].elems[0]
                if form == 2:
                    paren_store(q['c'], [k], [ef(k)])
                else:
                    brace_store(q['c'], k, ef(k))
                if form == 1:
                    state['total'] += count(q['a'])
                if form >= 3:
                    if 'z' not in q:
                        state['q'].fields.append('z')
                    q['z'] = Num('double', [k]) if form == 3 else Chars(str(k))
                    state['total'] += k if form == 3 else len(str(k))
            bodies.append((text, body))
        if rng.randrange(4) == 0 and ks:
            t = rng.choice(targets)
            copy_at = rng.choice(ks)
            y = 'y%d' % (len(self.copies) + 1) if len(self.copies) < 3 else rng.choice(self.copies)
            bodies.append(('if k == %d, %s = %s; end' % (copy_at, y, t), None))
            if y not in self.copies:
                self.copies.append(y)
            copy_to = (y, t)
        else:
            copy_to = None
        reads = any('total' in b[0] for b in bodies)
        text = ('total = 0;\n' if reads else '') + header + '\n' + ''.join('  ' + b[0] + '\n' for b in bodies) + 'end'
        if reads:
            text += "\nfprintf('total %d\\n', total);"

        def run(state, out, ks=ks, bodies=bodies, copy_at=copy_at, copy_to=copy_to, reads=reads):
            if reads:
                state['total'] = 0
            for k in ks:
                for b in bodies:
                    if b[1] is not None:
                        b[1](state, out, k)
                if k == copy_at:
                    y, t = copy_to
                    if t not in state:
                        raise Invalid()
                    state[y] = clone(state[t])
            if reads:
                out.append('total %d\n' % state.pop('total'))
        self.emit(text, run, 'loop')

    # Passes over the whole of one large cell array: loops of one store form each, with parenthesis stores
    # through ranges, masks and colons between them, so that one form of store meets what another left.
    def sweeps(self):
        rng = self.rng
        c = 'c1'
        for _ in range(rng.randint(3, 6)):
            n = len(self.state[c].elems)
            r = rng.randrange(10)
            try:
                if r < 6:
                    self.loop(True, c, whole=True)
                elif r < 9 and n >= 2:
                    vt, v = const_value(rng)
                    if r == 6:
                        a, b, st = rng.randint(1, n // 2), rng.randint(n // 2, n), 1
                        text = '%s(%d:%d) = {%s};' % (c, a, b, vt)
                    elif r == 7:
                        a, b, st = rng.randint(1, 3), n, rng.randint(1, 3)
                        text = 'm = false(1, numel(%s)); m(%d:%d:%d) = true; %s(m) = {%s};' % (c, a, st, b, c, vt)
                    else:
                        a, b, st = 1, n, 1
                        text = '%s(:) = {%s};' % (c, vt)

                    def run(state, out, a=a, b=b, st=st, v=v, whole=r > 6):
                        x = coll(state, c)
                        if b > len(x.elems) or whole and b != len(x.elems):
                            raise Invalid()
                        paren_store(x, list(range(a, b + 1, st)), [v])
                    self.emit(text, run, 'range')
                else:
                    self.cell_stmt(c)
            except Invalid:
                pass

    # -----------------------------------------------------------------------------------------------------
    # String sets: sort, unique, ismember, setdiff, intersect and union of lists and cell arrays of strings
    # (literals, element stores, strings made in a loop), their results and index outputs against Python's
    # stable sort by code units. Drawn from a generator of their own, so the programs' other statements stay
    # those of their seed.

    STRING_UNITS = 'abAB' + chr(233) + chr(0x436)

    def string_list(self, rng, name):
        """Emits the making of a row of strings; gives them."""
        n = rng.choice([0, 1, 2, 3, 5, 8, 17, 40, rng.randint(41, 300), rng.randint(300, 2500)])
        short = rng.randrange(2)
        def word():
            if rng.randrange(8) == 0:
                return ''
            length = rng.randint(1, 3) if short else rng.randint(6, 12)
            return ''.join(rng.choice(self.STRING_UNITS[:2 + 2 * rng.randrange(3)]) for _ in range(length))
        form = rng.randrange(3) if n <= 40 else 2
        if form == 0 or n == 0:
            words = [word() for _ in range(n)]
            text = '%s = {%s};' % (name, ', '.join("'%s'" % w for w in words))
            kind = 'list'
        elif form == 1:
            words = [word() for _ in range(n)]
            text = '%s = cell(1, %d);' % (name, n) + ''.join(
                " %s{%d} = '%s';" % (name, k + 1, w) for k, w in enumerate(words))
            kind = 'cell'
        else:
            # 'p', a few units of the scattered k, and a tail every fifth: long runs share their first units.
            mult, mod = rng.choice([(7, 13), (31, 97), (7919, 1009)]), rng.randint(1, 3)
            words = []
            for k in range(1, n + 1):
                w = 'p' + str(k * mult[0] % mult[1])[:mod + 1]
                if k % 5 == 0:
                    w += 'xyzwvuts'
                words.append(w)
            text = ("%s = cell(1, %d); for k = 1:%d, t = sprintf('%%d', mod(k * %d, %d)); "
                    "%s{k} = ['p' t(1:min(end, %d))]; if mod(k, 5) == 0, %s{k} = [%s{k} 'xyzwvuts']; end; end" % (
                        name, n, n, mult[0], mult[1], name, mod + 1, name, name))
            kind = 'cell'

        def run(state, out, name=name, words=words, kind=kind if n else 'list'):
            state[name] = Coll(kind, [Chars(w) for w in words])
        self.emit(text, run, 'init')
        return words

    def string_sets(self):
        rng = random.Random(self.seed * 1000003 + 17)
        a = self.string_list(rng, 'w1')
        if rng.randrange(3):
            b = self.string_list(rng, 'w2')
        else:
            # Every other string of w1 and one of no other: most strings are found, many more than once.
            b = a[::2] + ['zz']

            def run(state, out, b=b):
                state['w2'] = Coll('cell', [Chars(w) for w in b])
            self.emit("w2 = [w1(1:2:end), {'zz'}];", run, 'init')

        def strings(ws):
            return Coll('list', [Chars(w) for w in ws])

        def positions(ps):
            return Num('double', [p + 1 for p in ps])

        def first_of(ws):
            seen = {}
            for i, w in enumerate(ws):
                seen.setdefault(w, i)
            return seen

        def shows(text, values):
            def run(state, out, values=values):
                for name, v in values:
                    out.append('%s: %s\n' % (name, dump(v)))
            self.emit(text + ''.join(" show('%s', %s);" % (name, name) for name, _ in values), run, 'strings')

        for _ in range(rng.randint(2, 6)):
            op = rng.randrange(7)
            if op < 2:
                down = op == 1
                order = sorted(range(len(a)), key=lambda i: a[i], reverse=down)
                shows("[v, p] = sort(w1%s);" % (", 'descend'" if down else ''),
                      [('v', strings([a[i] for i in order])), ('p', positions(order))])
            elif op == 2:
                first = first_of(a)
                u = sorted(first)
                shows('[u, i, j] = unique(w1);', [('u', strings(u)), ('i', positions(first[w] for w in u)),
                                                  ('j', Num('double', [u.index(w) + 1 for w in a]))])
            elif op == 3:
                fb = first_of(b)
                shows('[tf, loc] = ismember(w1, w2);',
                      [('tf', Num('logical', [int(w in fb) for w in a])),
                       ('loc', Num('double', [fb[w] + 1 if w in fb else 0 for w in a]))])
            elif op == 4:
                fa, fb = first_of(a), first_of(b)
                d = sorted(w for w in fa if w not in fb)
                shows('[d, ia] = setdiff(w1, w2);', [('d', strings(d)), ('ia', positions(fa[w] for w in d))])
            elif op == 5:
                fa, fb = first_of(a), first_of(b)
                c = sorted(w for w in fa if w in fb)
                shows('[c, ia, ib] = intersect(w1, w2);', [('c', strings(c)), ('ia', positions(fa[w] for w in c)),
                                                          ('ib', positions(fb[w] for w in c))])
            else:
                fa, fb = first_of(a), first_of(b)
                u = sorted(set(fa) | set(fb))
                shows('[u, ia, ib] = union(w1, w2);',
                      [('u', strings(u)), ('ia', positions(fa[w] for w in u if w in fa)),
                       ('ib', positions(fb[w] for w in u if w not in fa))])

    # Parenthesis stores of several cells of a cell matrix: rows, columns, blocks of ranges, masks, index vectors
    # (repeats included), positions in storage order, colons, new rows and columns, a store of the wrong size, a
    # copy taken before the stores; some in loops over every row or column, or growing the matrix by rows.
    def grid_block(self):
        rng = self.rng
        big = rng.randrange(4) == 0
        rows, cols = (rng.randint(100, 1500) if big else rng.randint(1, 6)), rng.randint(1, 4)

        def run(state, out, rows=rows, cols=cols):
            state['g1'] = Grid(rows, cols, [EMPTY] * (rows * cols))
        self.emit('g1 = cell(%d, %d);' % (rows, cols), run, 'init')
        for _ in range(rng.randint(3, 14)):
            try:
                self.grid_stmt('g1', big)
            except Invalid:
                pass
        for name in ('g1', 'g2'):
            if name in self.state:
                self.show(name)

    def grid_stmt(self, g, big):
        rng = self.rng
        nr, nc = self.state[g].rows, self.state[g].cols
        one = rng.randrange(3) == 0  # one value for every cell selected

        def values(n):
            parts = [const_value(rng) for _ in range(1 if one else n)]
            return [p[0] for p in parts], [p[1] for p in parts]

        def literal(texts, lines):
            per = max(len(texts) // lines, 1)
            return '{' + '; '.join(', '.join(texts[i:i + per]) for i in range(0, len(texts), per)) + '}'

        def store(text, rows, cols, vals):
            def run(state, out):
                grid_store(state[g], rows, cols, vals)
            self.emit(text, run, 'grid')

        def store_at(text, idx, vals):
            def run(state, out):
                grid_linear_store(state[g], idx, vals)
            self.emit(text, run, 'grid')
        r = rng.randrange(13)
        if r == 0:
            i = rng.randint(1, nr)
            t, v = values(nc)
            store('%s(%d, :) = %s;' % (g, i, literal(t, 1)), [i], list(range(1, nc + 1)), v)
        elif r == 1:
            j = rng.randint(1, nc)
            t, v = values(nr)
            store('%s(:, %d) = %s;' % (g, j, literal(t, len(t))), list(range(1, nr + 1)), [j], v)
        elif r == 2:
            a = rng.randint(1, nr)
            b = rng.randint(a, min(nr, a + 5))
            c = rng.randint(1, nc)
            d = rng.randint(c, nc)
            t, v = values((b - a + 1) * (d - c + 1))
            store('%s(%d:%d, %d:%d) = %s;' % (g, a, b, c, d, literal(t, 1 if one else b - a + 1)),
                  list(range(a, b + 1)), list(range(c, d + 1)), v)
        elif r == 3:
            mask = [rng.randrange(2) for _ in range(nr)]
            t, v = values(1)
            store('%s(logical([%s]), :) = %s;' % (g, ' '.join(map(str, mask)), literal(t, 1)),
                  [i + 1 for i in range(nr) if mask[i]], list(range(1, nc + 1)), v)
        elif r == 4:
            rows = [rng.randint(1, nr) for _ in range(rng.randint(1, 3))]
            cols = [rng.randint(1, nc) for _ in range(rng.randint(1, 3))]
            t, v = values(len(rows) * len(cols))
            store('%s([%s], [%s]) = %s;' % (g, ' '.join(map(str, rows)), ' '.join(map(str, cols)),
                                           literal(t, 1 if one else len(rows))), rows, cols, v)
        elif r == 5:
            idx = [rng.randint(1, nr * nc) for _ in range(rng.randint(1, 5))]
            t, v = values(len(idx))
            store_at('%s([%s]) = %s;' % (g, ' '.join(map(str, idx)), literal(t, 1)), idx, v)
        elif r == 6:
            n = nr * nc
            if n > 12:
                one = True
            t, v = values(n)
            store_at('%s(:) = %s;' % (g, literal(t, 1)), list(range(1, n + 1)), v)
        elif r == 7:
            t, v = values(nc)
            store('%s(end+1, :) = %s;' % (g, literal(t, 1)), [nr + 1], list(range(1, nc + 1)), v)
        elif r == 8:
            t, v = values(nr)
            store('%s(:, end+1) = %s;' % (g, literal(t, len(t))), list(range(1, nr + 1)), [nc + 1], v)
        elif r == 9:
            t, _ = values(nc + 1)
            if one:
                raise Invalid()

            def run(state, out):
                out.append('size\n')
            self.emit("try, %s(%d, :) = %s; catch, disp('size'); end" % (g, rng.randint(1, nr), literal(t, 1)),
                      run, 'failing')
        elif r == 10:
            def run(state, out):
                state['g2'] = clone(state[g])
            self.emit('g2 = %s;' % g, run, 'copy')
        elif r == 11 or nr > 6:
            # Every row, or rows added at the end.
            es = [rng.choice(LOOP_VALUES) for _ in range(nc)]
            grow = rng.randrange(3) == 0
            n = rng.randint(1, 400 if big else 20) if grow else nr
            target = 'end+1' if grow else 'k'
            text = 'for k = 1:%d, %s(%s, :) = {%s}; end' % (n, g, target, ', '.join(e[0] for e in es))

            def run(state, out, es=es, grow=grow, n=n):
                x = state[g]
                for k in range(1, n + 1):
                    grid_store(x, [x.rows + 1 if grow else k], list(range(1, x.cols + 1)), [e[1](k) for e in es])
            self.emit(text, run, 'loop')
        else:
            # Every column.
            es = [rng.choice(LOOP_VALUES) for _ in range(nr)]
            text = 'for k = 1:%d, %s(:, k) = {%s}; end' % (nc, g, '; '.join(e[0] for e in es))

            def run(state, out, es=es):
                for k in range(1, nc + 1):
                    grid_store(state[g], list(range(1, nr + 1)), [k], [e[1](k) for e in es])
            self.emit(text, run, 'loop')

    def program(self):
        rng = self.rng
        big = rng.randrange(3) == 0
        def size():
            if big and rng.randrange(4):
                return rng.randint(150, 2000)
            return rng.choice([0, 1, 2, 3, 5, 8, 12, rng.randint(13, 60)])
        for i in range(rng.choice([1, 2, 2, 3] if not big else [1, 1, 2])):
            self.new_cell('c%d' % (i + 1), size())
        for i in range(rng.choice([0, 1, 1, 2] if not big else [0, 0, 1])):
            self.new_rec('s%d' % (i + 1), rng.choice([1, 1, 2, 3, 6, 40]) if not big else rng.randint(1, 2000))
        if rng.randrange(3) == 0:
            self.new_nested(size())
        bare_setup(self)
        steps = rng.randint(4, 25) if not big else rng.randint(3, 12)
        if big:
            self.sweeps()
        for i in range(steps):
            r = rng.randrange(10)
            try:
                if r < 3 or (big and r < 6):
                    self.loop(big)
                elif r < 8 or not self.recs:
                    self.cell_stmt(rng.choice(self.cells))
                else:
                    self.rec_stmt(rng.choice(self.recs))
            except Invalid:
                pass  # a statement the model refuses is not emitted
            bare_step(self)
            if rng.randrange(8 if not big else 25) == 0:
                self.checkpoint()
        self.checkpoint()
        if self.seed % 3 == 0:
            self.string_sets()
        if rng.randrange(3) == 0:
            self.grid_block()
        return self.stmts


# ---------------------------------------------------------------------------------------------------------
# Structure arrays without fields, and structure arrays emptied by deletion and filled again. These forms draw
# from a random source of their own (Generator.bare_rng), so that every other statement of a seed's program
# stays as it was. An array without elements names no field: a deletion of every element drops the names.

def bare_rec(n):
    """repmat(struct(), 1, n): one element is a structure; repmat(struct(), 0, 0) a 0x0 structure array."""
    return Rec('struct' if n == 1 else 'structarray', [], [{} for _ in range(n)])


def bare_empty(r):
    """A deletion of every element (of a structure too): no element, no field."""
    r.kind, r.fields, r.elems = 'structarray', [], []


def bare_pick(r, idx):
    """r(idx) with idx a row of positions: one element is a structure."""
    if any(k < 1 or k > len(r.elems) for k in idx):
        raise Invalid()
    x = Rec('struct' if len(idx) == 1 else 'structarray', r.fields, ())
    x.elems = [{f: clone(v) for f, v in r.elems[k - 1].items()} for k in idx]
    return x


# Ways to delete every element: zia text for variable s.
BARE_EMPTYING = ['{s}(:) = [];', '{s}(1:end) = [];', '{s} = {s}([]);', '{s}(true(1, numel({s}))) = [];',
                 'while numel({s}) > 0, {s}(1) = []; end;', '{s}(1:numel({s})) = [];']


def bare_setup(g):
    rng = g.bare_rng
    if rng.randrange(3):
        return
    for i in range(rng.choice([1, 1, 2])):
        name, n = 'b%d' % (i + 1), rng.choice([0, 1, 2, 3, 7, 40, rng.randint(41, 300)])
        # No element: repmat(s, 0, 0), as repmat(s, 1, 0) keeps the shape 1x0, which the model has no form for.
        rows = 1 if n else 0
        text = ('repmat(struct(), %d, %d)' % (rows, n) if rng.randrange(2)
                else "rmfield(repmat(struct('f', 1), %d, %d), 'f')" % (rows, n))

        def run(state, out, name=name, n=n):
            state[name] = bare_rec(n)
        g.emit('%s = %s;' % (name, text), run, 'bare')
        g.bare.append(name)


def bare_step(g):
    rng = g.bare_rng
    if rng.randrange(3):
        return
    # The structure arrays of the other forms are emptied and filled again with their field f, which their
    # reads expect; the nested one is left alone.
    names = g.bare + [s for s in g.recs if s != 'q']
    if not names:
        return
    s = rng.choice(names)
    bare = s in g.bare
    n = len(g.state[s].elems) if s in g.state else 0
    vt, v = const_value(rng)
    f = 'f' if not bare or rng.randrange(2) else 'g'
    k = rng.randint(1, 3)
    r = rng.randrange(10) if bare else 0
    try:
        if r < 3:
            text = BARE_EMPTYING[rng.randrange(len(BARE_EMPTYING))].format(s=s)
            fill = ' %s(%d).%s = %s;' % (s, k, f, vt) if rng.randrange(2) else ' %s(end+1).%s = %s;' % (s, f, vt)
            kk = k if '(end+1)' not in fill else 1

            def run(state, out, s=s, kk=kk, f=f, v=v):
                x = state[s]
                bare_empty(x)
                field_store(x, kk, f, clone(v))
            # Left empty only where the array shows as 0x0 (the other forms leave 1x0).
            if not bare or rng.randrange(3) or not text.startswith(('%s(:)' % s, '%s = ' % s)):
                text += fill
            else:
                def run(state, out, s=s):
                    bare_empty(state[s])
            g.emit(text, run, 'emptied')
        elif r < 5:
            k = rng.randint(1, n + 3)
            text = '%s(%d).%s = %s;' % (s, k, f, vt)

            def run(state, out, s=s, k=k, f=f, v=v):
                field_store(state[s], k, f, clone(v))
            g.emit(text, run, 'bare')
        elif r == 5 and n >= 2:
            a = rng.randint(1, n)
            text = '%s(%d) = [];' % (s, a)

            def run(state, out, s=s, a=a):
                rec_delete(state[s], a)
            g.emit(text, run, 'bare')
        elif r == 6 and n >= 2:  # (a structure indexed by a row gives a column, as a scalar does)
            idx = [rng.randint(1, n) for _ in range(rng.randint(1, 4))]
            text = '%s = %s([%s]);' % (s, s, ' '.join(map(str, idx)))

            def run(state, out, s=s, idx=idx):
                state[s] = bare_pick(state[s], idx)
            g.emit(text, run, 'bare')
        elif r == 7 and n <= 300:
            text = '%s = [%s, %s];' % (s, s, s)

            def run(state, out, s=s):
                x = state[s]
                x.elems += [dict(e) for e in x.elems]
                x.kind = 'struct' if len(x.elems) == 1 else 'structarray'
            g.emit(text, run, 'bare')
        elif r == 8:
            text = "show('n', [numel(%s), isempty(%s), numel(fieldnames(%s))]);" % (s, s, s)

            def run(state, out, s=s):
                x = state[s]
                m = len(x.elems)
                # A structure is empty when it has no field, a structure array when it has no element.
                empty = not x.fields if x.kind == 'struct' else m == 0
                out.append('n: double 1x3 %d %d %d\n' % (m, 1 if empty else 0, len(x.fields)))
            g.emit(text, run, 'bare')
        else:
            g.show(s)
    except Invalid:
        pass


def render(stmts):
    return FUNCTIONS + ''.join(s.text + '\n' for s in stmts)


def expected(stmts):
    state, out = {}, []
    try:
        for s in stmts:
            s.run(state, out)
    except (KeyError, IndexError, AttributeError, TypeError):
        raise Invalid()  # a statement of a reduced program reaches a variable or element no longer there
    return ''.join(out)


# ---------------------------------------------------------------------------------------------------------
# Running zia: each program at --opt 0 and --opt 4, as sessions of one process.

SANITIZER_MARKS = ('AddressSanitizer', 'LeakSanitizer', 'runtime error:', 'UndefinedBehaviorSanitizer')


class Outcome:
    def __init__(self, out, err, status):
        self.out, self.err, self.status = out, err, status   # status None: the process died in this session

    def crashed(self):
        return self.status is None or any(m in self.err for m in SANITIZER_MARKS)


def read_fd(fd):
    os.lseek(fd, 0, os.SEEK_SET)
    chunks = []
    while True:
        b = os.read(fd, 1 << 16)
        if not b:
            break
        chunks.append(b)
    return b''.join(chunks).decode('utf-8', 'replace')


def run_sessions(zia, jobs):
    """jobs: [(path, opt)]. The outcome of each; after a crash the remaining jobs run in another process."""
    results = []
    while len(results) < len(jobs):
        rest = jobs[len(results):]
        fds, args = [], [zia]
        status_fd = os.memfd_create('status')
        args += ['--status-fd', str(status_fd)]
        for path, opt in rest:
            o, e = os.memfd_create('out'), os.memfd_create('err')
            fds.append((o, e))
            args += ['--session', str(o), str(e), '--opt', str(opt), path]
        try:
            proc = subprocess.run(args, pass_fds=[status_fd] + [f for p in fds for f in p],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=600)
            tail = (proc.stdout + proc.stderr).decode('utf-8', 'replace')
            died = proc.returncode
        except subprocess.TimeoutExpired:
            tail, died = 'timed out', -9
        statuses = [int(x) for x in read_fd(status_fd).split()]
        os.close(status_fd)
        for i, (o, e) in enumerate(fds):
            if i <= len(statuses):
                status = statuses[i] if i < len(statuses) else None
                err = read_fd(e)
                if status is None:
                    err += tail + '\n(zia ended with %d)\n' % died
                results.append(Outcome(read_fd(o), err, status))
            os.close(o)
            os.close(e)
        if len(statuses) == len(rest) and (died < 0 or any(m in tail for m in SANITIZER_MARKS)):
            # Every session ended but the process did not end well (a leak report at exit, say): the last
            # session carries it. (A failed session alone makes the exit status 1.)
            results[-1].err += tail
            results[-1].status = None
    return results


def verdict(want, o0, o4):
    """None when the program passed, else (kind, detail)."""
    for opt, o in ((0, o0), (4, o4)):
        if o.crashed():
            return 'crash', '--opt %d: status %s\n%s' % (opt, o.status, o.err[-3000:])
    for opt, o in ((0, o0), (4, o4)):
        if o.status != 0 or o.err:
            return 'error', '--opt %d: status %s: %s' % (opt, o.status, o.err[-1500:])
    if o0.out != o4.out:
        return 'levels', first_difference(o0.out, o4.out, '--opt 0', '--opt 4')
    if o0.out != want:
        return 'model', first_difference(want, o0.out, 'model', 'zia')
    return None


def first_difference(a, b, an, bn):
    la, lb = a.split('\n'), b.split('\n')
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else '<end>'
        y = lb[i] if i < len(lb) else '<end>'
        if x != y:
            j = 0
            while j < min(len(x), len(y)) and x[j] == y[j]:
                j += 1
            lo = max(0, j - 200)
            return 'output line %d differs at column %d:\n  %s: ...%s\n  %s: ...%s' % (
                i + 1, j + 1, an, x[lo:j + 300], bn, y[lo:j + 300])
    return 'outputs differ'


def check(zia, workdir, name, stmts):
    path = os.path.join(workdir, name + '.zia')
    with open(path, 'w') as f:
        f.write(render(stmts))
    o0, o4 = run_sessions(zia, [(path, 0), (path, 4)])
    return verdict(expected(stmts), o0, o4)


def reduce(zia, workdir, name, stmts, kind, budget=150, seconds=30):
    """Drops statements while the program still fails the same way and the model still accepts it, for at
    most `budget` runs and about `seconds` seconds."""
    deadline = time.time() + seconds
    def fails(candidate):
        try:
            expected(candidate)
        except Invalid:
            return False
        v = check(zia, workdir, name + '_r', candidate)
        return v is not None and v[0] == kind

    runs = 0
    chunk = max(1, len(stmts) // 2)
    while chunk >= 1 and runs < budget and time.time() < deadline:
        i, changed = 0, False
        while i < len(stmts) and runs < budget and time.time() < deadline:
            candidate = stmts[:i] + stmts[i + chunk:]
            runs += 1
            if candidate and fails(candidate):
                stmts, changed = candidate, True
            else:
                i += chunk
        if not changed:
            chunk //= 2
    return stmts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('zia')
    parser.add_argument('--seed', type=int, default=198)
    parser.add_argument('--programs', type=int, default=60)
    parser.add_argument('--jobs', type=int, default=2)
    parser.add_argument('--batch', type=int, default=10, help='programs per zia process')
    parser.add_argument('--save', help='folder for the failing programs')
    parser.add_argument('--no-reduce', action='store_true')
    parser.add_argument('--print', action='store_true', help='print the programs and their expected output')
    args = parser.parse_args()
    seed = int(os.environ.get('ZIA_STORE_FUZZ_SEED', args.seed))
    programs = int(os.environ.get('ZIA_STORE_FUZZ_PROGRAMS', args.programs))
    seeds = list(range(seed, seed + programs))

    made = {}
    for s in seeds:
        made[s] = Generator(s).program()
    if args.print:
        for s in seeds:
            print('%% seed %d\n%s%% expected:\n%s' % (s, render(made[s]), expected(made[s])))
        return 0

    failures = []
    lock = threading.Lock()
    with tempfile.TemporaryDirectory(prefix='store_fuzz_') as workdir:
        batches = [seeds[i:i + args.batch] for i in range(0, len(seeds), args.batch)]

        def work():
            while True:
                with lock:
                    if not batches:
                        return
                    batch = batches.pop(0)
                jobs = []
                for s in batch:
                    path = os.path.join(workdir, 'p%d.zia' % s)
                    with open(path, 'w') as f:
                        f.write(render(made[s]))
                    jobs += [(path, 0), (path, 4)]
                outcomes = run_sessions(args.zia, jobs)
                for i, s in enumerate(batch):
                    v = verdict(expected(made[s]), outcomes[2 * i], outcomes[2 * i + 1])
                    if v:
                        with lock:
                            failures.append((s, v))

        threads = [threading.Thread(target=work) for _ in range(max(1, args.jobs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        failures.sort()
        for i, (s, (kind, detail)) in enumerate(failures):
            stmts = made[s]
            # Reducing costs a run of zia per attempt: only the first few failures are reduced.
            small = stmts if args.no_reduce or i >= 2 else reduce(args.zia, workdir, 'p%d' % s, stmts, kind)
            print('FAIL seed %d (%s): %s' % (s, kind, detail))
            print('--- %s (%d of %d statements), expected output:' % (
                'program' if small is stmts else 'reduced program', len(small), len(stmts)))
            print(''.join('%% %s%s\n' % (line[:300], ' ...' if len(line) > 300 else '')
                          for line in expected(small).splitlines()[:40]), end='')
            print(''.join(st.text + '\n' for st in small), end='')
            if args.save:
                os.makedirs(args.save, exist_ok=True)
                for suffix, body in (('', stmts), ('_reduced', small)):
                    with open(os.path.join(args.save, 'seed%d%s.zia' % (s, suffix)), 'w') as f:
                        f.write(render(body))
                print('--- saved in %s/seed%d.zia and seed%d_reduced.zia' % (args.save, s, s))
            else:
                print('--- whole program: store_fuzz.py ZIA --seed %d --programs 1 --print' % s)
            sys.stdout.flush()
    print('%d programs from seed %d: %d failed' % (programs, seed, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
