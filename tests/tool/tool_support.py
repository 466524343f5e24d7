"""Running the talvern tool for its tests: as a program (through an emulator if one is given), or on a
pseudo-terminal with lines typed at its prompts. Collects failures rather than stopping at the first."""
import os
import subprocess
import sys
import time


def hex_of(text):
    return text.encode("ascii").hex().upper()


class Tool:
    def __init__(self, command, folder):
        # The tool runs in a folder of its own: paths given relative to this one are made absolute.
        self.command = [os.path.abspath(c) if os.path.exists(c) else c for c in command]
        self.folder = folder  # the working folder: files are named relative to it (wine maps it too)
        self.env = dict(os.environ)
        self.failures = []
        self.checks = 0

    def run(self, args, stdin="", extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        p = subprocess.run(self.command + args, input=stdin.encode(), capture_output=True, cwd=self.folder, env=env,
                           timeout=120)
        norm = lambda b: b.decode("utf-8", "replace").replace("\r\n", "\n")
        return p.returncode, norm(p.stdout), norm(p.stderr)

    def run_pty(self, args, lines):
        """Runs on a pseudo-terminal (standard input, output and error), typing each line after a prompt
        (text ending in ": "). Returns the status and everything the terminal showed."""
        import pty
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.folder)
            os.execvpe(self.command[0], self.command + args, self.env)
        screen = b""
        pending = list(lines)
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            screen += chunk
            if pending and screen.rstrip(b" ").endswith(b":"):
                time.sleep(0.05)  # the tool turns echo off before it reads
                os.write(fd, pending.pop(0).encode() + b"\r")
        _, status = os.waitpid(pid, 0)
        import termios
        try:  # the terminal as the tool left it: echo on again, however it ended
            self.pty_echo_after = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
        except termios.error:
            self.pty_echo_after = None
        os.close(fd)
        return os.waitstatus_to_exitcode(status), screen.decode("utf-8", "replace")

    def expect(self, condition, message):
        self.checks += 1
        if not condition:
            self.failures.append(message)
            print("FAIL", message)

    def report(self):
        print(f"{self.checks - len(self.failures)} of {self.checks} checks passed")
        return 1 if self.failures else 0
