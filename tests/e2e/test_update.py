"""Updates of an installed copy: the program installed as a bundle into a folder of its own, a
newer signed package announced by the stand-in service, "Check for updates…" from the tray, then
"Restart to update (…)" swaps the folder and starts the new copy."""
import base64
import html
import json
import os
import signal
import subprocess
import unittest
import urllib.request

import harness
from harness import BUILD, SESSION, SOURCE, Program, Standin, wait_until
from shell_harness import (notices, tray_dump, tray_host, tray_menu, wait_for_window_manager,
                           wait_notice, watcher)

PREFIX = SESSION / "opt" / "quillmark"
INSTALLED = PREFIX / "bin" / "quillmark"
VERSION = "1.5.0"


def runs_installed(pid):
    """Whether the process with this pid (one the program reported) runs the installed copy;
    one that has ended, reaped or not, has no program file."""
    try:
        return os.readlink(f"/proc/{pid}/exe") == str(INSTALLED)
    except OSError:
        return False


class Update(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wait_for_window_manager()
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(PREFIX)], check=True,
                       stdout=subprocess.DEVNULL)
        packages = SESSION / "packages"
        cls.package = SESSION / "packages" / f"quillmark-{VERSION}.tar.gz"
        subprocess.run(["bash", str(SOURCE / "tools/make-update-package.sh"), str(BUILD),
                        str(packages), str(BUILD / "standin/updater.key"), VERSION], check=True,
                       stdout=subprocess.DEVNULL)
        cls.standin = Standin()
        cls.tray = tray_host()
        harness.PROGRAM = INSTALLED
        cls.app = Program()
        cls.app.wait_ready()
        cls.new_pid = None

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        if cls.new_pid and runs_installed(cls.new_pid):
            os.kill(cls.new_pid, signal.SIGTERM)
        cls.tray.stop()
        cls.standin.stop()

    def announce(self):
        body = json.dumps({
            "version": VERSION,
            "package": base64.b64encode(self.package.read_bytes()).decode(),
            "signature": (self.package.parent / (self.package.name + ".minisig")).read_text(),
        }).encode()
        request = urllib.request.Request("https://127.0.0.1/__standin/update", data=body,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self.standin.ctx, timeout=10) as r:
            self.assertEqual(r.status, 200)

    def test_1_nothing_newer_is_up_to_date(self):
        self.assertTrue((PREFIX / ".quillmark-bundle").exists())
        watcher("click", "Check for updates\u2026")
        n = wait_notice("Quillmark is up to date")
        self.assertRegex(n["body"], r"^Version \d+\.\d+\.\d+$")
        self.assertIn("Restart to update [disabled]", tray_menu())

    def test_2_a_newer_signed_package_is_announced_then_installed(self):
        self.announce()
        before = len(notices())
        watcher("click", "Check for updates\u2026")
        n = wait_notice("Quillmark update ready", before)
        # The server renders markup, so the body comes escaped.
        self.assertEqual(html.unescape(n["body"]), f"Version {VERSION} is downloaded. Choose \"Restart to update\" "
                         "from the tray menu.")
        wait_until(lambda: f"Restart to update ({VERSION})" in tray_menu(),
                   what="the enabled install item")
        downloads = [r for r in self.standin.control("log")
                     if r["path"] == f"/desktop/files/quillmark-{VERSION}.tar.gz"]
        self.assertEqual(len(downloads), 1)

        old_folder = os.stat(PREFIX).st_ino
        old_pid = self.app.proc.pid
        watcher("click", f"Restart to update ({VERSION})")
        self.assertEqual(self.app.proc.wait(60), 0)
        # The folder was swapped for the package's, and the copy in it started.
        self.assertNotEqual(os.stat(PREFIX).st_ino, old_folder)
        self.assertTrue((PREFIX / ".quillmark-bundle").exists())
        self.assertEqual([p for p in PREFIX.parent.iterdir() if p.name != "quillmark"], [])
        # The new copy reports to the same record; it is found by the pid it reports.
        readies = wait_until(lambda: [e for e in self.app.events() if e["event"] == "ready"][1:],
                             what="the new copy's setup")
        self.assertEqual(len(readies), 1)
        new_pid = readies[0]["pid"]
        self.assertNotEqual(new_pid, old_pid)
        type(self).new_pid = new_pid
        self.assertTrue(runs_installed(new_pid))
        self.assertEqual(tray_dump()["item"]["Id"], "main")

    def test_3_the_new_copy_quits_from_its_tray(self):
        self.assertIsNotNone(self.new_pid)
        watcher("click", "Quit Quillmark")
        wait_until(lambda: [e for e in self.app.events() if e["event"] == "exit"][1:],
                   what="the new copy's exit")
        wait_until(lambda: not runs_installed(self.new_pid), what="the new copy ended")


if __name__ == "__main__":
    unittest.main(verbosity=2)
