#!/usr/bin/env python3
"""scripts/run.sh without a display, stopped as a terminal's Ctrl+C stops it:
SIGINT to its whole process group. The program must end before its virtual
screen, so it never dies of a lost display, and the script says it was stopped.

Usage: run_test.py PROGRAM (the built program; the script's build is skipped)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run.sh")
PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def write(path, text, mode=0o755):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


@unittest.skipUnless(PROGRAM and shutil.which("Xvfb") and shutil.which("xdotool") and shutil.which("import"),
                     "needs the program, Xvfb, xdotool and ImageMagick")
class CtrlC(unittest.TestCase):
    def test_the_program_ends_before_its_screen(self):
        with tempfile.TemporaryDirectory() as root:
            # A tree of the script's own shape: nothing to install, nothing to
            # build, the program already built.
            for folder in ("scripts", "build", "bin", "work"):
                os.makedirs(os.path.join(root, folder))
            shutil.copy(SCRIPT, os.path.join(root, "scripts", "run.sh"))
            shutil.copy(os.path.join(os.path.dirname(SCRIPT), "virtual_screen.sh"), os.path.join(root, "scripts"))
            write(os.path.join(root, "scripts", "deps.sh"), "#!/bin/sh\n")
            write(os.path.join(root, "bin", "cmake"), "#!/bin/sh\nexit 0\n")
            os.symlink(os.path.abspath(PROGRAM), os.path.join(root, "build", "vellaro"))
            env = dict(os.environ)
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            env.pop("QT_QPA_PLATFORM", None)
            env["PATH"] = os.path.join(root, "bin") + os.pathsep + env["PATH"]
            script = subprocess.Popen(["bash", os.path.join(root, "scripts", "run.sh")], cwd=os.path.join(root, "work"),
                                      env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                      start_new_session=True)
            lines = []
            try:
                for line in script.stdout:
                    lines.append(line.rstrip("\n"))
                    if "is on the screen" in line:
                        break
                self.assertTrue(lines and "is on the screen" in lines[-1], "\n".join(lines))
                display = next(l.split("Xvfb ")[1].split(")")[0] for l in lines if "(Xvfb :" in l)
                os.killpg(script.pid, signal.SIGINT)
                rest, _ = script.communicate(timeout=30)
            finally:
                if script.poll() is None:
                    os.killpg(script.pid, signal.SIGKILL)
                    script.wait()
            lines += rest.splitlines()
            said = "\n".join(lines)
            self.assertEqual(script.returncode, 130, said)
            self.assertIn("run.sh: stopped", lines, said)
            self.assertNotIn("X11 connection broke", said)
            # The screen is gone too: its lock file is removed as it ends.
            lock = "/tmp/.X%s-lock" % display.lstrip(":")
            for _ in range(50):
                if not os.path.exists(lock):
                    break
                time.sleep(0.1)
            self.assertFalse(os.path.exists(lock), "Xvfb %s still runs" % display)


if __name__ == "__main__":
    unittest.main()
