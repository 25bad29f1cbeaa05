"""Stops a document that never ends in a tool that runs documents without a window.

    stop_tools.py TOOL SAMPLE [SLOW_DRAWING...]

For each way of stopping it (SIGINT once the document's code runs, --timeout) the tool must end with its
exit status (130, 124), "Execution halted" on standard error and no output file. Given documents whose code
ends at once (printing "code done") and whose figures take long to draw (at 3000x2000), --timeout must end the
first one's drawing too, within a few seconds of the limit, and SIGINT sent while a figure is drawn, within 2 s.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time


def run(tool, sample, how):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out")
        limit = "2" if how == "drawing" else "0.5"
        drawing = how in ("drawing", "drawing-sigint")
        args = [tool, sample, out] + (["--timeout", limit] if how in ("timeout", "drawing") else [])
        args += ["3000x2000"] if drawing else []
        started = time.monotonic()
        proc = subprocess.Popen(args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        signalled = None
        if how == "drawing-sigint":
            # The document's output comes before the drawing; the figure is being drawn a moment later.
            first = proc.stdout.readline()
            if "code done" not in first:
                proc.kill()
                return "the document's code did not end: the drawing was not reached (%r)" % first
            time.sleep(0.5)
            if proc.poll() is not None:
                return "the drawing ended before it could be interrupted"
            signalled = time.monotonic()
            proc.send_signal(signal.SIGINT)
        if how == "sigint":
            # The document's code runs once it has left its file.
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(work, "started")) and proc.poll() is None:
                if time.monotonic() > deadline:
                    proc.kill()
                    return "the document's code never started"
                time.sleep(0.02)
            proc.send_signal(signal.SIGINT)
        try:
            stdout, stderr = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            return "did not stop"
        want = 130 if how in ("sigint", "drawing-sigint") else 124
        problems = []
        if signalled is not None and time.monotonic() - signalled > 2:
            problems.append("ended %.1f s after SIGINT" % (time.monotonic() - signalled))
        if how == "drawing":
            if "code done" not in stdout:
                problems.append("the document's code did not end: the drawing was not reached")
            if time.monotonic() - started > 6:
                problems.append("ended %.1f s after the start, the limit being 2 s" % (time.monotonic() - started))
        if proc.returncode != want:
            problems.append("exit status %d, want %d" % (proc.returncode, want))
        if "Execution halted" not in stderr:
            problems.append("no 'Execution halted' on standard error")
        if os.path.exists(out):
            problems.append("an output file was left")
        return "; ".join(problems) + ("\nstdout: %s\nstderr: %s" % (stdout, stderr) if problems else "")


def main():
    tool, sample = (os.path.abspath(a) for a in sys.argv[1:3])
    slow = [os.path.abspath(a) for a in sys.argv[3:]]
    failed = False
    ways = [("sigint", sample), ("timeout", sample)]
    ways += [("drawing", one) for one in slow[:1]] + [("drawing-sigint", one) for one in slow]
    for how, document in ways:
        problem = run(tool, document, how)
        print("%s %s %s: %s" % (os.path.basename(tool), how, os.path.basename(document), problem or "ok"))
        failed = failed or bool(problem)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
