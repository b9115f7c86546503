import ftplib
import signal
import unittest

from serverproc import ServerProcess


ANONYMOUS = {"Users.ini": "[anonymous]\nEnableLogin=0\nEnablePass=0\nDir0={data}/pub\nAttr0=R----LS-\n",
             "pub/readme.txt": "hi\n"}


class EngineCore(unittest.TestCase):
    def setUp(self):
        self.server = ServerProcess(ANONYMOUS)

    def logged_in(self):
        c = self.server.raw()
        c.reply()
        c.send("USER anonymous\r\nPASS me@\r\n")
        c.reply()
        self.assertEqual(c.reply()[0][:4], "230 ")
        return c

    def tearDown(self):
        self.server.stop()

    def test_greeting_and_noop_with_ftplib(self):
        ftp = ftplib.FTP()
        welcome = ftp.connect("127.0.0.1", self.server.port, timeout=5)
        self.assertTrue(welcome.startswith("220 "))
        ftp.login()
        self.assertEqual(ftp.voidcmd("NOOP"), "200 NOOP command successful.")
        ftp.close()

    def test_overlong_line_cannot_smuggle_a_command(self):
        c = self.logged_in()
        c.send(b"A" * 4200 + b" NOOP\r\nNOOP\r\n")
        self.assertEqual(c.reply(), ["500 Command line too long."])
        self.assertEqual(c.reply(), ["200 NOOP command successful."])
        c.close()

    def test_pipelined_commands_answer_in_order(self):
        c = self.logged_in()
        c.send("NOOP\r\nXYZZY\r\nNOOP\r\n")
        self.assertEqual(c.reply(), ["200 NOOP command successful."])
        self.assertEqual(c.reply(), ["500 'XYZZY': command not understood."])
        self.assertEqual(c.reply(), ["200 NOOP command successful."])
        c.close()

    def test_terminate_signal_exits_cleanly(self):
        self.server.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.proc.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
