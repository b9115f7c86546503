"""Starts the real TesselFTPSrv in a temporary data directory for an end-to-end test."""
import os
import socket
import subprocess
import tempfile
import threading
import time

SERVER = os.environ.get("TESSEL_SERVER", os.path.join(os.path.dirname(__file__), "..", "..", "build", "TesselFTPSrv"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ServerProcess:
    """The server on a free loopback port; `files` maps data-directory file names to contents."""

    def __init__(self, files=None, extra_args=()):
        self.tmp = tempfile.TemporaryDirectory(prefix="tessel-e2e-")
        self.data = self.tmp.name
        for name, text in (files or {}).items():
            self.write(name, text)
        self.port = free_port()
        self.proc = subprocess.Popen([SERVER, f"-data:{self.data}", f"-p:{self.port}", "-s", *extra_args],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # The screen log is read all along: a full pipe would stop the server in mid-write.
        self._output = []
        self._reader = threading.Thread(target=lambda: self._output.extend(self.proc.stdout), daemon=True)
        self._reader.start()
        self._wait_listening()

    def output(self):
        return "".join(self._output)

    def path(self, name):
        return os.path.join(self.data, name)

    def write(self, name, text):
        """Writes a data-directory file; {data} in the text stands for the data directory."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text.replace("{data}", self.data))

    def read(self, name):
        with open(self.path(name), newline="") as f:
            return f.read()

    def _wait_listening(self):
        for _ in range(200):
            if self.proc.poll() is not None:
                self._reader.join(5)
                raise RuntimeError("server exited: " + self.output())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.025)
        raise RuntimeError("server did not start listening")

    def ftp(self, user=None, password=""):
        """An ftplib session, logged in when a user is given."""
        import ftplib
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.port, timeout=10)
        if user is not None:
            f.login(user, password)
        return f

    def raw(self, timeout=5):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        return RawClient(s)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(10)
        self.proc.stdout.close()
        self.tmp.cleanup()
        return self.output()


class RawClient:
    """A control connection spoken byte by byte, for what real clients never send."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode("latin-1"))

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed; held: %r" % self.buf)
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line.decode("latin-1")

    def reply(self):
        """A whole reply, continuation lines included, as a list of lines."""
        lines = [self.line()]
        code = lines[0][:3]
        if lines[0][3:4] == "-":
            while not (lines[-1][:3] == code and lines[-1][3:4] == " "):
                lines.append(self.line())
        return lines

    def close(self):
        self.sock.close()
