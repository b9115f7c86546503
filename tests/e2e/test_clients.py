"""The command-line clients curl, lftp and wget against the real server over loopback.

Every file is compared by SHA-256 with what was put on the other side, from 0 bytes to 64 MiB.
"""
import hashlib
import os
import random
import shutil
import subprocess
import tempfile
import unittest

from serverproc import ServerProcess

SETTINGS = """[FtpServer]
ShowRelativePath=1
Receive Buffer=65535
{extra}
"""

# The shared tree lives outside the data directory, which clients may never reach. "dropbox"
# may be entered and read but not listed.
USERS = """[alice]
Login=alice
Pass=secret
Dir0={tree}
Attr0=RWDAMLSK
Dir1={tree}/dropbox
Attr1=R-----S-
"""

MiB = 1 << 20
# Around the block sizes (4096 by default, 65535 here) and the socket buffers, and a big one.
SIZES = [0, 1, 4095, 4096, 4097, 65535, 65536, 65537, MiB + 3, 64 * MiB]
CLIENT_TIMEOUT = 120  # seconds for one client program run, 64 MiB included


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MiB), b""):
            h.update(block)
    return h.hexdigest()


def tree_digests(root):
    """Relative path -> SHA-256 of every file below root."""
    out = {}
    for base, _, files in os.walk(root):
        for name in files:
            path = os.path.join(base, name)
            out[os.path.relpath(path, root)] = sha256_of(path)
    return out


def write_random(path, size, rng=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 8 * MiB)
            f.write(rng.randbytes(n) if rng else os.urandom(n))
            left -= n


class Site:
    """The server with a shared tree of its own."""

    def __init__(self, extra=""):
        self.tmp = tempfile.TemporaryDirectory(prefix="tessel-tree-")
        self.tree = self.tmp.name
        users = USERS.replace("{tree}", self.tree)
        self.server = ServerProcess({"FTPSrv.ini": SETTINGS.format(extra=extra), "Users.ini": users})
        self.port = self.server.port

    def path(self, rel):
        return os.path.join(self.tree, rel)

    def url(self, rel=""):
        return f"ftp://127.0.0.1:{self.port}/{rel}"

    def log_tail(self):
        return "".join(self.server.output().splitlines(keepends=True)[-40:])

    def stop(self):
        self.server.stop()
        self.tmp.cleanup()


def run(args, cwd=None):
    """Runs a client program, bounded in time; its exit status and output."""
    p = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=CLIENT_TIMEOUT, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode("utf-8", "replace")


class SiteTestCase(unittest.TestCase):
    """One server per class, with the files of SIZES in "sizes/" of its tree."""

    @classmethod
    def setUpClass(cls):
        cls.site = Site()
        cls.sizes = {}
        for size in SIZES:
            rel = f"sizes/f{size}.bin"
            write_random(cls.site.path(rel), size)
            cls.sizes[size] = (rel, sha256_of(cls.site.path(rel)))

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()

    def setUp(self):
        self.local = tempfile.mkdtemp(prefix="tessel-client-")
        self.addCleanup(shutil.rmtree, self.local, True)

    def assertRan(self, result, what):
        rc, out = result
        self.assertEqual(rc, 0, f"{what} failed ({rc}):\n{out}\n--- server log ---\n{self.site.log_tail()}")
        return out


class Curl(SiteTestCase):
    def curl(self, *args):
        return run(["curl", "-sS", "--disable-epsv", "--disable-eprt", "--connect-timeout", "10",
                    "--max-time", str(CLIENT_TIMEOUT - 10), "-u", "alice:secret", *args])

    def test_download_of_every_size_passive_and_active(self):
        for mode in ("passive", "active"):
            extra = ["-P", "127.0.0.1"] if mode == "active" else []
            for size, (rel, digest) in self.sizes.items():
                with self.subTest(mode=mode, size=size):
                    out = os.path.join(self.local, f"{mode}-{size}")
                    self.assertRan(self.curl(*extra, "-o", out, self.site.url(rel)), "curl download")
                    self.assertEqual(sha256_of(out), digest)

    def test_upload_of_every_size(self):
        for size, (rel, digest) in self.sizes.items():
            with self.subTest(size=size):
                target = f"up/u{size}.bin"
                os.makedirs(self.site.path("up"), exist_ok=True)
                self.assertRan(self.curl("-T", self.site.path(rel), self.site.url(target)), "curl -T")
                self.assertEqual(sha256_of(self.site.path(target)), digest)

    def test_upload_replaces_a_longer_file(self):
        os.makedirs(self.site.path("up"), exist_ok=True)
        with open(self.site.path("up/shrink.txt"), "wb") as f:
            f.write(b"x" * 10000)
        local = os.path.join(self.local, "short.txt")
        with open(local, "wb") as f:
            f.write(b"short\n")
        self.assertRan(self.curl("-T", local, self.site.url("up/shrink.txt")), "curl -T")
        with open(self.site.path("up/shrink.txt"), "rb") as f:
            self.assertEqual(f.read(), b"short\n")

    def test_directory_listing_and_name_list(self):
        os.makedirs(self.site.path("listing/sub"), exist_ok=True)
        for name in ("b.txt", "a.bin"):
            with open(self.site.path("listing/" + name), "wb") as f:
                f.write(b"12345")
        listing = self.assertRan(self.curl(self.site.url("listing/")), "curl LIST").splitlines()
        self.assertEqual([line.split()[-1] for line in listing], ["sub", "a.bin", "b.txt"])
        self.assertRegex(listing[0], r"^drwxr-xr-x   1 ftp {6}ftp {12}0 \w{3} \d\d ")
        self.assertRegex(listing[2], r"^-rw-r--r--   1 ftp {6}ftp {12}5 \w{3} \d\d ")
        names = self.assertRan(self.curl("-l", self.site.url("listing/")), "curl NLST").splitlines()
        self.assertEqual(names, ["a.bin", "b.txt", "sub"])

    def test_upload_creating_missing_directories(self):
        local = os.path.join(self.local, "deep.txt")
        with open(local, "wb") as f:
            f.write(b"deep\n")
        self.assertRan(self.curl("--ftp-create-dirs", "-T", local, self.site.url("made/one/two/deep.txt")),
                       "curl --ftp-create-dirs")
        with open(self.site.path("made/one/two/deep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"deep\n")

    def test_quote_commands_delete_and_rename(self):
        os.makedirs(self.site.path("quote"), exist_ok=True)
        for name in ("gone.txt", "old.txt", "taken.txt"):
            with open(self.site.path("quote/" + name), "w") as f:
                f.write(name)
        self.assertRan(self.curl("-Q", "DELE quote/gone.txt", "-Q", "RNFR quote/old.txt", "-Q", "RNTO quote/new.txt",
                                 "-Q", "RNFR quote/new.txt", "-Q", "RNTO quote/taken.txt",
                                 "-o", os.devnull, self.site.url("quote/")), "curl -Q")
        self.assertEqual(sorted(os.listdir(self.site.path("quote"))), ["taken.txt"])
        with open(self.site.path("quote/taken.txt")) as f:
            self.assertEqual(f.read(), "old.txt")  # the rename replaced the existing file
        # A refused quote command stops curl with its "quote error" status.
        rc, out = self.curl("-v", "-Q", "DELE quote/missing.txt", "-o", os.devnull, self.site.url("quote/"))
        self.assertEqual(rc, 21, out)
        self.assertIn("< 550 '/quote/missing.txt': no such file or directory.", out)


class Lftp(SiteTestCase):
    SETTINGS = ("set ftp:use-feat no; set ftp:prefer-epsv no; set ftp:use-mlsd no; set ftp:ssl-allow no; "
                "set net:max-retries 1; set net:timeout 15; set net:reconnect-interval-base 1; "
                "set xfer:clobber yes; ")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A few hundred files in nested directories, small ones around the block sizes and
        # a few larger ones, the same on every run.
        rng = random.Random(20240607)
        cls.tree_files = 0
        for d in range(12):
            for f in range(25):
                size = rng.choice([0, 1, 100, 4095, 4096, 4097, 20000, 65536, 70001])
                write_random(cls.site.path(f"mirror/src/dir{d:02}/sub{d % 3}/file{f:03}.dat"), size, rng)
                cls.tree_files += 1
        for n in range(3):
            write_random(cls.site.path(f"mirror/src/big{n}.dat"), 3 * MiB + n, rng)
            cls.tree_files += 1

    def lftp(self, commands):
        script = (self.SETTINGS + f"open -u alice,secret -p {self.site.port} 127.0.0.1; " + commands)
        return run(["lftp", "-c", script], cwd=self.local)

    def test_mirror_a_tree_down_and_back_up(self):
        source = tree_digests(self.site.path("mirror/src"))
        self.assertEqual(len(source), self.tree_files)
        self.assertRan(self.lftp("mirror --parallel=3 mirror/src down"), "lftp mirror")
        self.assertEqual(tree_digests(os.path.join(self.local, "down")), source)
        self.assertRan(self.lftp("mirror -R --parallel=3 down mirror/back"), "lftp mirror -R")
        self.assertEqual(tree_digests(self.site.path("mirror/back")), source)

    def test_active_mode_and_resumed_download(self):
        rel, digest = self.sizes[64 * MiB]
        # A partial local copy is completed with REST from its size on.
        with open(self.site.path(rel), "rb") as f, open(os.path.join(self.local, "f.bin"), "wb") as out:
            out.write(f.read(5 * MiB + 11))
        self.assertRan(self.lftp(f"set ftp:passive-mode off; get -c {rel} -o f.bin; "
                                 f"put {os.path.join(self.local, 'f.bin')} -o sizes/copy.bin"), "lftp get -c")
        self.assertEqual(sha256_of(os.path.join(self.local, "f.bin")), digest)
        self.assertTrue(any(line.rstrip().endswith("> REST 5242891") for line in self.site.server.output().splitlines()), "no REST seen")
        self.assertEqual(sha256_of(self.site.path("sizes/copy.bin")), digest)


class Wget(SiteTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        rng = random.Random(99)
        for rel, size in [("web/index.txt", 10), ("web/a/one.bin", 4096), ("web/a/b/two.bin", 70000),
                          ("web/a/b/c/empty", 0), ("web/big.bin", 5 * MiB)]:
            write_random(cls.site.path(rel), size, rng)

    def wget_recursive(self, *extra):
        return run(["wget", "-r", "-nv", "-nH", "-T", "15", "-t", "1", "--user", "alice", "--password", "secret",
                    *extra, self.site.url("web/")], cwd=self.local)

    def test_recursive_download_passive_and_active(self):
        source = tree_digests(self.site.path("web"))
        for mode, extra in (("passive", ["-P", "pas"]), ("active", ["-P", "act", "--no-passive-ftp"])):
            with self.subTest(mode=mode):
                self.assertRan(self.wget_recursive(*extra), f"wget -r ({mode})")
                self.assertEqual(tree_digests(os.path.join(self.local, extra[1], "web")), source)


if __name__ == "__main__":
    unittest.main()
