#!/usr/bin/env python3
"""Writes tests/lang/join_table.zia and its .out: a generated table of joins.

Each case is a short list of operands drawn from a pool of every kind a join meets (double, single, integer,
char and logical arrays, complex values, N-d arrays, empty shapes, lists, cell arrays, structures with other
fields, structure arrays, function references). The program joins every case in every form: the brackets
with written-out operands, [c{:}] of a list, of a cell array and of a structure array's field ([S.a]),
[r1{:}; r2{:}], horzcat, vertcat and cat called with the operands and with c{:}, and cat along the third
dimension. It runs the forms inside try in a function, in a for loop or a while loop of two passes or once
(the cases take the three in turn), and the sequence forms at the top level inside the loop over the cases. It
says any form that differs from the call of horzcat, vertcat or cat on the same operands (value sums included)
and any loop that did not run all its passes.

The .out holds, per case, the outcome of the three calls as the concatenation rules give it, worked out here
from the rules alone: the category the last operand decides, the class the first decides, the reference
operand, dropped empties and the size check.

Run: python3 tools/join_table.py   (rewrites both files; the seed is fixed)
"""
import os
import random

SEED = 195
N_TRIPLES = 50

# name, expression, category, class, dims, complex
POOL = [
    ("d1", "1.5", "array", "double", (1, 1), False),
    ("drow", "[1 2 3]", "array", "double", (1, 3), False),
    ("dcol", "[1; 2]", "array", "double", (2, 1), False),
    ("e00", "[]", "array", "double", (0, 0), False),
    # Arrays without elements are 0x0 whatever shape made them.
    ("e03", "int8(zeros(0, 3))", "array", "int8", (0, 0), False),
    ("e20", "single(zeros(2, 0))", "array", "single", (0, 0), False),
    ("cpx", "1 + 2i", "array", "double", (1, 1), True),
    ("nd", "ones(1, 2, 2)", "array", "double", (1, 2, 2), False),
    ("i8", "int8([-3 7])", "array", "int8", (1, 2), False),
    ("u16", "uint16(9)", "array", "uint16", (1, 1), False),
    ("i32c", "int32([4; 5])", "array", "int32", (2, 1), False),
    ("ch", "'ab'", "array", "char", (1, 2), False),
    ("ech", "''", "array", "char", (0, 0), False),
    ("sg", "single(2.5)", "array", "single", (1, 1), False),
    ("lg", "true", "array", "logical", (1, 1), False),
    ("lgr", "[true false]", "array", "logical", (1, 2), False),
    ("l1", "{1}", "cell", "list", (1, 1), False),
    ("l2", "{2, 'x'}", "cell", "list", (1, 2), False),
    ("l0", "{}", "cell", "list", (0, 0), False),
    ("ca", "cell(2, 1)", "cell", "cell", (2, 1), False),
    ("st", "struct('a', 1)", "struct", "struct", (1, 1), False),
    ("sto", "struct('b', 2, 'c', 'z')", "struct", "struct", (1, 1), False),
    ("sa", "repmat(struct('a', 3), 1, 2)", "struct", "structarray", (1, 2), False),
    ("fn", "@sin", "other", "funref", None, False),
]

WRONG = "Wrong type"
SIZE = "Incompatible size"


def zero_rows_2d(dims):
    return len(dims) == 2 and dims[0] == 0


def normalize(dims):
    """Dims as a pushed value keeps them: 0x0 when any is 0, no trailing 1 past the second."""
    dims = list(dims)
    if any(e == 0 for e in dims):
        return (0, 0)
    while len(dims) > 2 and dims[-1] == 1:
        dims.pop()
    return tuple(dims)


def join_shape(shapes, d):
    """Result dims of joining shapes along 0-based d, or SIZE."""
    ref = next((j for j, s in enumerate(shapes) if not zero_rows_2d(s)), None)
    if ref is None:
        last = list(shapes[-1])
        while len(last) < d + 1:
            last.append(1)
        return tuple(last), None, True
    dims = list(shapes[ref]) + [1] * max(0, d + 1 - len(shapes[ref]))
    kept = [ref]
    for k in range(ref + 1, len(shapes)):
        e = shapes[k]
        if zero_rows_2d(e) or e[1] == 0:
            continue
        if len(e) > len(dims):
            return SIZE, None, False
        for i in range(len(dims)):
            x = e[i] if i < len(e) else 1
            if i == d:
                dims[i] += x
            elif x != dims[i]:
                return SIZE, None, False
        kept.append(k)
    return tuple(dims), kept, False


def outcome(ops, d):
    """The outcome of joining the pool operands `ops` along 0-based dimension d: 'class AxB[ complex]' or an
    error message."""
    if len(ops) == 0:
        return "double 0x0"
    if len(ops) == 1:
        return describe_operand(ops[0])
    cat = ops[-1][2]
    if any(o[2] != cat for o in ops) or cat == "other":
        return WRONG
    dims, kept, none = join_shape([o[4] for o in ops], d)
    if dims == SIZE:
        return SIZE
    dims = normalize(dims)
    count = 1
    for e in dims:
        count *= e
    if cat == "array":
        cls = ops[0][3]  # the first operand's class
        cpx = cls in ("double", "single") and not none and any(ops[k][5] for k in kept)
        return fmt(cls, dims, cpx)
    if cat == "cell":
        return "list 0x0" if count == 0 else fmt("cell", dims, False)
    return fmt("struct", (1, 1), False) if count == 1 else fmt("structarray", dims, False)


def describe_operand(o):
    if o[2] == "other":
        return o[3]
    return fmt(o[3], o[4], o[5])


def fmt(cls, dims, cpx):
    return cls + " " + "x".join(str(e) for e in dims) + (" complex" if cpx else "")


PROGRAM_HEAD = r"""% Generated by tools/join_table.py: do not edit. Joins of every form over a table of operand lists; each
% case prints the outcome of horzcat, vertcat and cat(3, ...) of its operands, and any form that differs or any
% loop that ran short.
ops = {@OPS@};
cases = {@CASES@};
for k = 1:numel(cases)
  c = {};
  for i = cases{k}
    c{end + 1} = ops{i};
  end
  h = joined(c, 2);
  v = joined(c, 1);
  t = joined(c, 3);
  fprintf('%d: %s | %s | %s\n', k, h, v, t);
  % At the top level, inside this loop: the sequence forms.
  try, x = [c{:}]; r = describe(x); catch e, r = e.message; end
  if ~strcmp(r, h), fprintf('%d top [c{:}]: %s\n', k, r); end
  try, x = {c{:}}; r = describe(x); catch e, r = e.message; end
  if ~strcmp(r, describe(c)), fprintf('%d top {c{:}}: %s\n', k, r); end
  % The cases take the three ways in turn, so that each way meets every kind of operand.
  how = 1 + mod(k, 3);
  [n, bad] = forms(c, h, v, t, how);
  if n ~= 2 || ~isempty(bad), fprintf('%d way %d: %d passes%s\n', k, how, n, bad); end
end
fprintf('cases %d\n', numel(cases));

function r = describe(x)
  if isa(x, 'funref'), r = 'funref'; return; end
  r = [class(x) ' ' sprintf('%dx', size(x))];
  r = r(1:end - 1);
  if isnumeric(x) && any(imag(x(:)) ~= 0), r = [r ' complex']; end
end

% describe, with the sum of the values of an array so that forms agree on the elements too.
function r = summed(x)
  r = describe(x);
  if isnumeric(x) || ischar(x) || islogical(x), r = sprintf('%s %g', r, sum(abs(double(x(:))))); end
end

function r = joined(c, d)
  try
    if d == 2, x = horzcat(c{:}); elseif d == 1, x = vertcat(c{:}); else, x = cat(3, c{:}); end
    r = describe(x);
  catch e
    r = e.message;
  end
end

% The outcome of every form against the calls' (h, v, t), the values' sums against the calls' too. how: 1 in a
% for loop, 2 in a while loop, 3 once. n: the passes run.
function [n, bad] = forms(c, h, v, t, how)
  bad = '';
  m = numel(c);
  S = struct('b', 'other', 'a', 0);
  cc = cell(1, m);
  rows = cell(1, m);
  for i = 1:m
    S(i).a = c{i};
    S(i).b = i;
    cc{i} = c{i};
    rows{i} = c(i);
  end
  want = {h, h, h, h, h, h, v, v, v, v, t, t};
  try, hs = summed(horzcat(c{:})); catch e, hs = e.message; end
  try, vs = summed(vertcat(c{:})); catch e, vs = e.message; end
  try, ts = summed(cat(3, c{:})); catch e, ts = e.message; end
  sums = {hs, hs, hs, hs, hs, hs, vs, vs, vs, vs, ts, ts};
  n = 0;
  if how == 1
    for p = 1:2
@BODY@
      n = n + 1;
    end
  elseif how == 2
    p = 0;
    while p < 2
      p = p + 1;
@BODY@
      n = n + 1;
    end
  else
@BODY@
    n = 2;
  end
end

"""


FORM_BODY = r"""      for f = 1:12
        try
          % Form f of the join of the m values of c (also in the cell array cc, the field a of S, the rows).
          switch f
            case 1, x = [c{:}];
            case 2, x = [cc{:}];
            case 3
              if m == 0, x = []; else, x = [S.a]; end
            case 4, x = horzcat(c{:});
            case 5, x = cat(2, c{:});
            case 6
              if m == 0, x = []; elseif m == 1, x = [c{1}]; elseif m == 2, x = [c{1}, c{2}]; else, x = [c{1}, c{2}, c{3}]; end
            case 7
              if m == 0, x = [rows{:}]; elseif m == 1, x = [rows{1}{:}]; elseif m == 2, x = [rows{1}{:}; rows{2}{:}]; else, x = [rows{1}{:}; rows{2}{:}; rows{3}{:}]; end
            case 8, x = vertcat(c{:});
            case 9, x = cat(1, c{:});
            case 10
              if m == 0, x = []; elseif m == 1, x = [c{1}]; elseif m == 2, x = [c{1}; c{2}]; else, x = [c{1}; c{2}; c{3}]; end
            case 11, x = cat(3, c{:});
            otherwise
              if m == 0, x = cat(3); elseif m == 1, x = cat(3, c{1}); elseif m == 2, x = cat(3, c{1}, c{2}); else, x = cat(3, c{1}, c{2}, c{3}); end
          end
          r = describe(x);
          s = summed(x);
        catch e
          r = e.message;
          s = r;
        end
        if ~strcmp(r, want{f}) || ~strcmp(s, sums{f}), bad = sprintf('%s form %d: %s', bad, f, s); end
      end
"""


def main():
    rng = random.Random(SEED)
    n = len(POOL)
    cases = [[]] + [[i] for i in range(n)]
    cases += [[i, j] for i in range(n) for j in range(n)]
    for _ in range(N_TRIPLES):
        cases.append([rng.randrange(n) for _ in range(3)])
    ops = ", ".join(p[1] for p in POOL)
    case_text = ", ".join("[" + " ".join(str(i + 1) for i in c) + "]" for c in cases)
    # Break the long lines of the table at case boundaries.
    wrapped = []
    line = ""
    for part in case_text.split(", "):
        if len(line) + len(part) > 110:
            wrapped.append(line + ", ...")
            line = "  " + part
        else:
            line = part if not line else line + ", " + part
    wrapped.append(line)
    program = PROGRAM_HEAD.replace("@BODY@\n", FORM_BODY).replace("@OPS@", ops).replace("@CASES@", "\n".join(wrapped))
    out = []
    for k, c in enumerate(cases, 1):
        ops_k = [POOL[i] for i in c]
        out.append("%d: %s | %s | %s" % (k, outcome(ops_k, 1), outcome(ops_k, 0), outcome(ops_k, 2)))
    out.append("cases %d" % len(cases))
    here = os.path.dirname(os.path.abspath(__file__))
    base = os.path.join(here, "..", "tests", "lang", "join_table")
    with open(base + ".zia", "w") as f:
        f.write(program)
    with open(base + ".out", "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
