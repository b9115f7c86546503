"""Admission, configured events and message files against the real server."""
import ftplib
import os
import stat
import tempfile
import time
import unittest

from serverproc import ServerProcess

USERS = """[alice]
Login=alice
Pass=secret
Dir0={tree}
Attr0=RWDAMLSK
ShowLoginMsg=1
LoginMsgFile=welcome.msg
"""


class AdmissionAndEvents(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.TemporaryDirectory(prefix="tessel-tree-")
        self.addCleanup(self.tree.cleanup)
        with open(os.path.join(self.tree.name, "welcome.msg"), "w") as f:
            f.write("Hello %UNAME\nYou are client %ONLINEUSERS\n")

    def start(self, settings, users=USERS):
        server = ServerProcess({"FTPSrv.ini": settings, "Users.ini": users.replace("{tree}", self.tree.name)})
        self.addCleanup(server.stop)
        return server

    def test_welcome_with_configured_lines_and_login_message(self):
        server = self.start("[OnWelcomeUser]\nReplyMessage=1\nLine0=First line\nLine1=Second line\n")
        c = server.raw()
        self.assertEqual(c.reply(), ["220-Tessel FTP Server ready ...", "220-First line", "220 Second line"])
        c.send("USER alice\r\nPASS secret\r\n")
        c.reply()
        lines = c.reply()
        self.assertEqual(lines[0], "230-Hello alice")
        self.assertEqual(lines[-1], "230 User alice logged in.")
        c.send("QUIT\r\n")
        self.assertEqual(c.reply(), ["221 Bye Bye ..."])
        c.close()

    def test_custom_quit_reply(self):
        server = self.start("[OnUserQuit]\nReplyMessage=1\nLine0=See you soon\n")
        f = server.ftp("alice", "secret")
        self.assertEqual(f.quit(), "221 See you soon")

    def test_deny_list_refuses_the_client(self):
        server = self.start("[BannedIP]\nIP0=-127.0.0.*\n")
        c = server.raw()
        self.assertEqual(c.reply(), ["421 Sorry you are not welcomed on this Server."])
        c.close()

    def test_allow_list_admits_matching_clients(self):
        server = self.start("[BannedIP]\nIP0=+127.0.0.1\n")
        f = server.ftp("alice", "secret")
        f.quit()

    def test_anti_hammering_refuses_quick_reconnections(self):
        server = self.start("[FtpServer]\nHammer_BlockIP=1\nHammer_MaxConnections=3\nHammer_DoNotToReply=0\n")
        # The start-up probe already counted as one connection of this address.
        replies = []
        for _ in range(4):
            c = server.raw()
            replies.append(c.reply()[0])
            c.close()
        self.assertEqual(replies[:2], ["220 Tessel FTP Server ready ..."] * 2)
        self.assertEqual(replies[2:], ["421 Please stop hammering."] * 2)

    def test_event_program_gets_a_hostile_file_name_as_one_argument(self):
        out = os.path.join(self.tree.name, "args.txt")
        script = os.path.join(tempfile.gettempdir(), "tessel-event-%d.sh" % os.getpid())
        with open(script, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done > "%s"\n' % out)
        os.chmod(script, stat.S_IRWXU)
        self.addCleanup(os.remove, script)
        name = "my file; touch pwned $(touch pwned2).txt"
        with open(os.path.join(self.tree.name, name), "w") as f:
            f.write("x")
        server = self.start("[OnFileDeleted]\nExecuteAction=1\nExecutePath=%s %%FILENAME\n" % script)
        f = server.ftp("alice", "secret")
        f.delete(name)
        f.quit()
        for _ in range(200):
            if os.path.exists(out):
                break
            time.sleep(0.02)
        time.sleep(0.1)
        with open(out) as f:
            self.assertEqual(f.read(), name + "\n")
        self.assertFalse(any(n.startswith("pwned") for n in os.listdir(self.tree.name)))
        self.assertFalse(os.path.exists("pwned") or os.path.exists("pwned2"))


if __name__ == "__main__":
    unittest.main()
