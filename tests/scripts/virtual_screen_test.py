#!/usr/bin/env python3
"""The scripts that run the program on a virtual screen (scripts/run.sh,
scripts/walk.sh, docs/pictures/cheque_report.sh and preset_list.sh) take a display no other
server holds, and stop, saying so, before they start the program when their
screen does not start: they never drive another program's screen."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
HELPER = os.path.join(ROOT, "scripts", "virtual_screen.sh")


def write(path, text, mode=0o755):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def first_free_display():
    for number in range(99, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise AssertionError("no free display number from 99 to 199")


class AScreenThatDoesNotStart(unittest.TestCase):
    # script, its arguments
    SCRIPTS = [
        ("scripts/run.sh", []),
        ("scripts/walk.sh", []),
        ("docs/pictures/cheque_report.sh", []),
        ("docs/pictures/preset_list.sh", []),
    ]

    def test_stops_the_script_before_the_program_starts(self):
        for script, arguments in self.SCRIPTS:
            with self.subTest(script=script), tempfile.TemporaryDirectory() as root:
                # The script's own tree: nothing to install or build, a
                # program that leaves a mark when started, an Xvfb that
                # cannot start.
                for name in ("scripts/run.sh", "scripts/walk.sh", "scripts/virtual_screen.sh",
                             "docs/pictures/cheque_report.sh", "docs/pictures/preset_list.sh",
                             "docs/pictures/demo_folder.sh", "docs/pictures/program_windows.sh"):
                    os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                    shutil.copy(os.path.join(ROOT, name), os.path.join(root, name))
                for name in ("scripts/deps.sh", "scripts/printer.sh", "bin/cmake"):
                    write(os.path.join(root, name), "#!/bin/sh\nexit 0\n")
                write(os.path.join(root, "bin", "Xvfb"), "#!/bin/sh\necho 'cannot open display' >&2\nexit 1\n")
                mark = os.path.join(root, "program-started")
                write(os.path.join(root, "build", "vellaro"), "#!/bin/sh\ntouch '%s'\nsleep 5\n" % mark)
                write(os.path.join(root, "build", "vellaro_demo_payees"), "#!/bin/sh\nexit 0\n")
                write(os.path.join(root, "build", "build.ninja"), "", 0o644)
                os.makedirs(os.path.join(root, "work"))
                env = dict(os.environ)
                for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BUILD"):
                    env.pop(name, None)
                env["PATH"] = os.path.join(root, "bin") + os.pathsep + env["PATH"]
                env["WALK_TIMEOUT"] = "3"
                started = time.monotonic()
                done = subprocess.run(["bash", os.path.join(root, script)] + arguments, cwd=os.path.join(root, "work"),
                                      env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
                said = done.stdout
                self.assertNotEqual(done.returncode, 0, said)
                self.assertIn("the virtual screen (Xvfb) did not start", said)
                self.assertFalse(os.path.exists(mark), "the program was started:\n" + said)
                self.assertLess(time.monotonic() - started, 20, said)


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "needs Xvfb and xdotool")
class AFreeDisplay(unittest.TestCase):
    def test_a_display_another_server_holds_is_passed_over(self):
        taken = first_free_display()
        other = subprocess.Popen(["Xvfb", ":%d" % taken, "-screen", "0", "320x240x24", "-nolisten", "tcp"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                if os.path.exists("/tmp/.X%d-lock" % taken):
                    break
                time.sleep(0.1)
            shell = ('source "%s"; start_virtual_screen 640x480 || exit 1; '
                     'echo "$DISPLAY $virtual_screen_pid"; cat /tmp/.X${DISPLAY#:}-lock; stop_virtual_screen' % HELPER)
            env = dict(os.environ)
            env.pop("DISPLAY", None)
            done = subprocess.run(["bash", "-c", shell], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout)
            display, pid, owner = done.stdout.split()[:3]
            self.assertNotEqual(display, ":%d" % taken)
            self.assertEqual(owner, pid, "the screen that answered is not the one started")
            for _ in range(50):
                if not os.path.exists("/tmp/.X%s-lock" % display.lstrip(":")):
                    break
                time.sleep(0.1)
            self.assertFalse(os.path.exists("/tmp/.X%s-lock" % display.lstrip(":")), "the screen was not stopped")
            self.assertIsNone(other.poll(), "the other server was ended")
        finally:
            other.terminate()
            other.wait()


if __name__ == "__main__":
    unittest.main()
