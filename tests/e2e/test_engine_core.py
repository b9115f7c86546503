import ftplib
import signal
import unittest

from serverproc import ServerProcess


class EngineCore(unittest.TestCase):
    def setUp(self):
        self.server = ServerProcess()

    def tearDown(self):
        self.server.stop()

    def test_greeting_and_noop_with_ftplib(self):
        ftp = ftplib.FTP()
        welcome = ftp.connect("127.0.0.1", self.server.port, timeout=5)
        self.assertTrue(welcome.startswith("220 "))
        self.assertEqual(ftp.voidcmd("NOOP"), "200 NOOP command successful.")
        ftp.close()

    def test_overlong_line_cannot_smuggle_a_command(self):
        c = self.server.raw()
        c.reply()
        c.send(b"A" * 4200 + b" NOOP\r\nNOOP\r\n")
        self.assertEqual(c.reply(), ["500 Command line too long."])
        self.assertEqual(c.reply(), ["200 NOOP command successful."])
        c.close()

    def test_pipelined_commands_answer_in_order(self):
        c = self.server.raw()
        c.reply()
        c.send("NOOP\r\nXYZZY\r\nNOOP\r\n")
        self.assertEqual(c.reply(), ["200 NOOP command successful."])
        self.assertRegex(c.reply()[0], r"^5\d\d ")
        self.assertEqual(c.reply(), ["200 NOOP command successful."])
        c.close()

    def test_terminate_signal_exits_cleanly(self):
        self.server.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.proc.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
