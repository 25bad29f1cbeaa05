"""Stops a document that never ends in a tool that runs documents without a window.

    stop_tools.py TOOL SAMPLE [SLOW_DRAWING]

For each way of stopping it (SIGINT once the document's code runs, --timeout) the tool must end with its
exit status (130, 124), "Execution halted" on standard error and no output file. Given a document whose code
ends at once (printing "code done") and whose figure takes long to draw, --timeout must end the drawing too,
within a few seconds of the limit.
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
        args = [tool, sample, out] + (["--timeout", limit] if how in ("timeout", "drawing") else [])
        started = time.monotonic()
        proc = subprocess.Popen(args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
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
        want = 130 if how == "sigint" else 124
        problems = []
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
    slow = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    failed = False
    for how in ("sigint", "timeout") + (("drawing",) if slow else ()):
        problem = run(tool, slow if how == "drawing" else sample, how)
        print("%s %s: %s" % (os.path.basename(tool), how, problem or "ok"))
        failed = failed or bool(problem)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
