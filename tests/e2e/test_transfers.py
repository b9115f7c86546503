"""Transfers with Python's ftplib and with raw sockets: both data-connection modes, resuming,
appending, aborting, commands during a download, data connections dropped mid-transfer,
the listing forms a client sends, and the FXP_Block refusals seen from real sockets."""
import ftplib
import hashlib
import io
import os
import socket
import struct
import unittest

from test_clients import MiB, SIZES, Site, sha256_of, write_random

BIG = 64 * MiB
CONTROL_TIMEOUT = 15


def reset_close(sock):
    """Closes with a reset instead of a FIN, as a killed client's system does."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def drain(sock, limit):
    """Reads until the peer closes, a read times out or limit bytes came; the count read."""
    total = 0
    try:
        while total < limit:
            chunk = sock.recv(MiB)
            if not chunk:
                break
            total += len(chunk)
    except (socket.timeout, ConnectionResetError):
        pass
    return total


class TransferTestCase(unittest.TestCase):
    extra_settings = ""

    @classmethod
    def setUpClass(cls):
        cls.site = Site(cls.extra_settings)
        cls.digests = {}
        for size in SIZES:
            write_random(cls.site.path(f"sizes/f{size}.bin"), size)
            cls.digests[size] = sha256_of(cls.site.path(f"sizes/f{size}.bin"))

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()

    def ftp(self, passive=True):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.site.port, timeout=CONTROL_TIMEOUT)
        f.login("alice", "secret")
        f.voidcmd("TYPE I")
        f.set_pasv(passive)
        self.addCleanup(f.close)
        return f

    def fetch(self, f, name, rest=None):
        h = hashlib.sha256()
        reply = f.retrbinary("RETR " + name, h.update, blocksize=MiB, rest=rest)
        return reply, h.hexdigest()

    def big_download(self, f):
        """A RETR of the big file under way: its data connection after a first block arrived."""
        conn = f.transfercmd(f"RETR sizes/f{BIG}.bin")
        self.addCleanup(conn.close)
        conn.settimeout(CONTROL_TIMEOUT)
        self.assertTrue(conn.recv(65536))
        return conn


class Ftplib(TransferTestCase):
    def test_round_trip_of_every_size_in_both_modes(self):
        for up_passive in (True, False):
            f = self.ftp(passive=up_passive)
            for size, digest in self.digests.items():
                with self.subTest(upload_passive=up_passive, size=size):
                    name = f"copies/{int(up_passive)}-{size}.bin"
                    os.makedirs(self.site.path("copies"), exist_ok=True)
                    with open(self.site.path(f"sizes/f{size}.bin"), "rb") as src:
                        self.assertEqual(f.storbinary("STOR " + name, src, blocksize=MiB), "226 File received ok.")
                    self.assertEqual(sha256_of(self.site.path(name)), digest)
                    f.set_pasv(not up_passive)
                    self.assertEqual(self.fetch(f, name), ("226 File sent ok.", digest))
                    f.set_pasv(up_passive)
            f.quit()

    def test_resumed_download_and_upload(self):
        size = MiB + 3
        with open(self.site.path(f"sizes/f{size}.bin"), "rb") as src:
            data = src.read()
        f = self.ftp()
        reply, digest = self.fetch(f, f"sizes/f{size}.bin", rest=100_000)
        self.assertEqual((reply, digest), ("226 File sent ok.", hashlib.sha256(data[100_000:]).hexdigest()))
        # An interrupted upload left a head on the server; the client sends the rest after REST.
        with open(self.site.path("resumed.bin"), "wb") as part:
            part.write(data[:300_000])
        src = io.BytesIO(data)
        src.seek(300_000)
        self.assertEqual(f.storbinary("STOR resumed.bin", src, blocksize=65536, rest=300_000), "226 File received ok.")
        self.assertEqual(sha256_of(self.site.path("resumed.bin")), self.digests[size])
        # A REST is used up by the transfer after it: the next RETR starts at 0 again.
        self.assertEqual(self.fetch(f, "resumed.bin"), ("226 File sent ok.", self.digests[size]))
        f.quit()

    def test_append_creates_a_missing_file_then_appends(self):
        os.makedirs(self.site.path("logs"), exist_ok=True)
        f = self.ftp()
        for text, offset in ((b"first\n", 0), (b"second\n", 6)):
            host, port = f.makepasv()
            with socket.create_connection((host, port), timeout=CONTROL_TIMEOUT) as conn:
                self.assertEqual(f.sendcmd("APPE logs/app.log"),
                                 f'150 APPE supported. Ready to append file "logs/app.log" at offset {offset}.')
                conn.sendall(text)
            self.assertEqual(f.voidresp(), "226 File received ok.")
        with open(self.site.path("logs/app.log"), "rb") as got:
            self.assertEqual(got.read(), b"first\nsecond\n")
        f.quit()

    def test_abor_during_a_large_download(self):
        for passive in (True, False):
            with self.subTest(passive=passive):
                f = self.ftp(passive)
                conn = self.big_download(f)
                f.putcmd("ABOR")
                self.assertEqual(f.getline(), "426 Cannot retrieve.Aborting.")
                self.assertEqual(f.getline(), "226 ABOR command successful.")
                # The server closed its end: what was already under way ends, far short of the file.
                self.assertLess(drain(conn, BIG), BIG - 65536)
                self.assertEqual(self.fetch(f, "sizes/f4097.bin"), ("226 File sent ok.", self.digests[4097]))
                f.quit()

    def test_ftplib_abort_with_urgent_data(self):
        # abort() marks the last byte of its ABOR line urgent: it must still end the line.
        f = self.ftp()
        self.big_download(f)
        self.assertEqual(f.abort(), "426 Cannot retrieve.Aborting.")
        self.assertEqual(f.getline(), "226 ABOR command successful.")
        self.assertEqual(f.sendcmd("NOOP"), "200 NOOP command successful.")

    def test_noop_during_a_download_stops_it_until_the_client_closes(self):
        f = self.ftp()
        conn = self.big_download(f)
        self.assertEqual(f.sendcmd("NOOP"), "200 NOOP command successful.")
        conn.settimeout(2)
        self.assertLess(drain(conn, BIG), BIG - 65536)  # only what was already under way
        conn.close()
        self.assertEqual(f.getline(), "426 Cannot retrieve.Aborting.")
        self.assertEqual(self.fetch(f, "sizes/f65537.bin"), ("226 File sent ok.", self.digests[65537]))
        f.quit()

    def test_client_drops_the_data_connection_mid_download(self):
        # Closing only the sending half while still reading cuts the transfer short all the same.
        half_close = lambda sock: sock.shutdown(socket.SHUT_WR)
        for how, close in (("fin", socket.socket.close), ("reset", reset_close), ("half", half_close)):
            with self.subTest(how=how):
                f = self.ftp()
                close(self.big_download(f))
                self.assertEqual(f.getline(), "426 Cannot retrieve.")
                self.assertEqual(self.fetch(f, "sizes/f65535.bin"), ("226 File sent ok.", self.digests[65535]))
                f.quit()

    def test_client_drops_the_data_connection_mid_upload(self):
        sent = b"u" * (3 * MiB)
        for how, close, reply in (("fin", socket.socket.close, "226 File received ok."),
                                  ("reset", reset_close, "426 Connection closed; transfer aborted. Error #10054")):
            with self.subTest(how=how):
                f = self.ftp()
                name = f"dropped-{how}.bin"
                conn = f.transfercmd("STOR " + name)
                conn.sendall(sent)
                close(conn)
                self.assertEqual(f.getline(), reply)
                with open(self.site.path(name), "rb") as got:
                    kept = got.read()
                if how == "fin":  # a closed data connection is the end of the file in stream mode
                    self.assertEqual(kept, sent)
                else:
                    self.assertTrue(sent.startswith(kept))
                with open(self.site.path("sizes/f4096.bin"), "rb") as src:
                    self.assertEqual(f.storbinary("STOR " + name, src), "226 File received ok.")
                self.assertEqual(sha256_of(self.site.path(name)), self.digests[4096])
                f.quit()


class Listings(TransferTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for rel in ("list/a.txt", "list/B.txt", "list/c.bin", "list/sub/inner.txt", "dropbox/secret.txt"):
            write_random(cls.site.path(rel), 1234)

    def listing(self, f, command):
        lines = []
        self.assertEqual(f.retrlines(command, lines.append), "226 File sent ok.")
        return lines

    def test_listing_forms(self):
        f = self.ftp()
        f.cwd("/list")
        detail = r"^-rw-r--r--   1 ftp {6}ftp {9}1234 \w{3} \d\d ( \d{4}|\d\d:\d\d) "
        cases = [
            ("LIST *.txt", ["a.txt", "B.txt"]),
            ("LIST -la", ["sub", "a.txt", "B.txt", "c.bin"]),
            ("LIST c.bin", ["c.bin"]),
            ("NLST", ["a.txt", "B.txt", "c.bin", "sub"]),
            ("LIST /list/sub", ["inner.txt"]),
        ]
        for command, names in cases:
            with self.subTest(command=command):
                lines = self.listing(f, command)
                self.assertEqual([line.split(" ")[-1] for line in lines], names)
                if command.startswith("LIST"):
                    for line in lines:
                        if not line.startswith("d"):
                            self.assertRegex(line, detail + r"\S+$")
        f.quit()

    def test_directory_that_may_be_entered_but_not_listed(self):
        f = self.ftp()
        self.assertTrue(f.cwd("/dropbox").startswith("250"))
        self.assertEqual(self.listing(f, "LIST"), [])
        self.assertEqual(self.listing(f, "NLST"), [])
        reply, digest = self.fetch(f, "secret.txt")
        self.assertEqual(reply, "226 File sent ok.")
        self.assertEqual(digest, sha256_of(self.site.path("dropbox/secret.txt")))
        f.quit()


class BlockedFxp(TransferTestCase):
    """FXP_Block with real sockets from two loopback addresses: 127.0.0.2 plays the third party."""
    extra_settings = "FXP_Block=1"

    def listener(self, address="127.0.0.1"):
        s = socket.socket()
        s.bind((address, 0))
        s.listen(1)
        s.settimeout(CONTROL_TIMEOUT)
        self.addCleanup(s.close)
        return s

    @staticmethod
    def port_argument(address, port, wrap=False):
        """PORT fields; wrap adds 256 to the address bytes, which the server cuts back to a byte,
        and to the port's high byte, which times 256 overflows 16 bits."""
        extra = 256 if wrap else 0
        fields = [int(b) + extra for b in address.split(".")] + [port // 256 + extra, port % 256]
        return ",".join(map(str, fields))

    def active_fetch(self, f, listener, name):
        f.putcmd("RETR " + name)
        conn, _ = listener.accept()
        with conn:
            conn.settimeout(CONTROL_TIMEOUT)
            self.assertTrue(f.getline().startswith("150 "))
            h = hashlib.sha256()
            while chunk := conn.recv(MiB):
                h.update(chunk)
        return f.getline(), h.hexdigest()

    def test_third_party_port_is_refused_and_the_previous_target_stays(self):
        ours = self.listener()
        stranger = self.listener("127.0.0.2")
        f = self.ftp()
        # Every field over 255 wraps to the byte below: 383,256,256,257 is 127.0.0.1.
        self.assertEqual(f.sendcmd("PORT " + self.port_argument("127.0.0.1", ours.getsockname()[1], wrap=True)),
                         "200 Port command successful.")
        with self.assertRaises(ftplib.error_perm) as refused:
            f.sendcmd("PORT " + self.port_argument("127.0.0.2", stranger.getsockname()[1]))
        self.assertEqual(str(refused.exception), "530 Port command only accepts client IP address.")
        self.assertEqual(self.active_fetch(f, ours, "sizes/f65536.bin"), ("226 File sent ok.", self.digests[65536]))
        f.quit()

    def test_passive_connection_from_another_address_is_refused(self):
        f = self.ftp()
        host, port = f.makepasv()
        intruder = socket.create_connection((host, port), timeout=CONTROL_TIMEOUT, source_address=("127.0.0.2", 0))
        self.addCleanup(intruder.close)
        self.assertEqual(drain(intruder, 1), 0)  # closed by the server without a byte
        with socket.create_connection((host, port), timeout=CONTROL_TIMEOUT) as conn:
            self.assertTrue(f.sendcmd("RETR sizes/f4095.bin").startswith("150 "))
            h = hashlib.sha256()
            while chunk := conn.recv(MiB):
                h.update(chunk)
        self.assertEqual(f.voidresp(), "226 File sent ok.")
        self.assertEqual(h.hexdigest(), self.digests[4095])
        f.quit()


if __name__ == "__main__":
    unittest.main()
