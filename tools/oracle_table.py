"""The language test the oracle scripts write: a table of rows (expression, value worked out independently,
tolerance relative to max(|value|, floor)), run by a loop that prints ok, or BAD with the value and its
relative error. `prelude` is language text placed before the table (helper functions, say)."""
import mpmath as mp


def write_value_table(path, header, rows, prelude=''):
    with open(path, 'w') as f:
        for line in header:
            f.write('% ' + line + '\n')
        f.write(prelude)
        f.write('rows = { ...\n')
        for i, (expr, value, tol, floor) in enumerate(rows):
            end = '; ...' if i + 1 < len(rows) else ''
            f.write("  '%s', @() %s, %s, %g, %g%s\n" % (expr.replace("'", "''"), expr,
                                                        mp.nstr(value, 20, min_fixed=-1, max_fixed=-1), tol,
                                                        floor, end))
        f.write('};\n')
        f.write('for k = 1:size(rows, 1)\n')
        f.write('  got = rows{k, 2}();\n')
        f.write('  want = rows{k, 3};\n')
        f.write('  err = abs(got - want) / max(abs(want), rows{k, 5});\n')
        f.write('  if err <= rows{k, 4}\n')
        f.write("    fprintf('ok  %s\\n', rows{k, 1});\n")
        f.write('  else\n')
        f.write("    fprintf('BAD %s: %.17g (relative error %.3g)\\n', rows{k, 1}, got, err);\n")
        f.write('  end\n')
        f.write('end\n')
    print(len(rows), 'rows')
