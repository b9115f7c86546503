"""Login, session commands and login policy against the real server."""
import ftplib
import hashlib
import socket
import time
import unittest

from serverproc import ServerProcess

SETTINGS = """[FtpServer]
ShowRelativePath=1
{extra}
"""

USERS = """[alice]
Login=alice
Pass=secret
Dir0={data}/home
Attr0=RWDAMLSK

[bob]
Login=bob
EnablePass=0
Dir0={data}/home
Attr0=R----LS-

[anyname]
EnableLogin=0
Pass=onlypass
Dir0={data}/home
Attr0=R----LS-

[member]
Login=member
EnablePass=0
EnableGroup=1
GroupName=staff
Dir0={data}/home
Attr0=R----LS-

[grouppass]
Login=carol
EnablePass=0
EnableGroup=1
GroupName=locked
Dir0={data}/home
Attr0=R----LS-

[ghost]
Login=ghost
Pass=x
Enabled=0
Dir0={data}/home
Attr0=R----LS-

[once]
Login=once
Pass=x
EnableMaxUsers=1
MaxUsers=1
Dir0={data}/home
Attr0=R----LS-

[sleepy]
Login=sleepy
Pass=x
Timeout=1
Dir0={data}/home
Attr0=R----LS-

[nohome]
Login=nohome
Pass=x
Dir0={data}/missing
Attr0=R----LS-

[anonymous]
EnableLogin=0
EnablePass=0
Dir0={data}/home
Attr0=R----LS-
"""

# Without the catch-all accounts, so that refusals are seen.
STRICT_USERS = USERS.split("[anyname]")[0] + "[member]" + USERS.split("[member]")[1].split("[anonymous]")[0]

GROUPS = """[staff]
Enabled=0
EnablePass=0

[locked]
Pass=grouppw
"""


def start(extra="", users=USERS, groups=GROUPS):
    server = ServerProcess({"FTPSrv.ini": SETTINGS.format(extra=extra), "Users.ini": users,
                            "Groups.ini": groups, "home/readme.txt": "hello\n"})
    return server


class LoginTable(unittest.TestCase):
    users = USERS

    @classmethod
    def setUpClass(cls):
        cls.server = start(users=cls.users)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def login(self, user, password):
        f = self.server.ftp()
        try:
            return f.login(user, password), f
        except (ftplib.error_perm, ftplib.error_temp) as e:
            f.close()
            return str(e), None

    def test_kinds_of_account(self):
        cases = [
            ("alice", "secret", "230 User alice logged in."),        # full match
            ("bob", "whatever", "230 User bob logged in."),          # login-only
            ("zed", "onlypass", "230 User zed logged in."),          # password-only
            ("visitor", "me@x", "230 User visitor [anonymous] logged in."),  # anonymous
            ("carol", "grouppw", "230 User carol logged in."),       # the group's password
        ]
        for user, password, expected in cases:
            with self.subTest(user=user):
                reply, f = self.login(user, password)
                self.assertEqual(reply, expected)
                f.quit()

    def test_wrong_password_of_a_named_account_falls_to_the_anonymous_one(self):
        reply, f = self.login("alice", "wrong")
        self.assertEqual(reply, "230 User alice [anonymous] logged in.")
        f.quit()



class Refusals(LoginTable):
    users = STRICT_USERS
    test_kinds_of_account = None
    test_wrong_password_of_a_named_account_falls_to_the_anonymous_one = None
    test_session_commands = None
    test_idle_session_is_closed_after_its_timeout = None

    def test_refusals(self):
        cases = [
            ("ghost", "x", "530 Login or Password incorrect."),   # disabled account
            ("member", "x", "530 Login or Password incorrect."),  # disabled group
            ("alice", "wrong", "530 Login or Password incorrect."),
            ("nohome", "x", "530 Can't login : invalid Home Directory !"),
        ]
        for user, password, expected in cases:
            with self.subTest(user=user):
                self.assertEqual(self.login(user, password)[0], expected)

    def test_account_user_limit(self):
        reply, first = self.login("once", "x")
        self.assertEqual(reply, "230 User once logged in.")
        self.assertEqual(self.login("once", "x")[0],
                         "421 Too many users logged for this account. Try again later.")
        first.quit()

    def test_session_commands(self):
        c = self.server.raw()
        c.reply()
        c.send("PASS x\r\n")
        self.assertEqual(c.reply(), ["503 Login with USER first."])
        c.send("PWD\r\n")
        self.assertEqual(c.reply(), ["530 PWD  : User not logged in. Please login with USER and PASS first."])
        c.send("USER alice\r\nPASS secret\r\n")
        self.assertEqual(c.reply(), ["331 Password required for alice."])
        self.assertEqual(c.reply(), ["230 User alice logged in."])
        c.send("PASS secret\r\n")
        self.assertEqual(c.reply(), ["503 Bad sequence of commands."])
        for cmd, expected in [("PWD", '257 "/" is current directory.'),
                              ("TYPE i", "200 Type set to I."), ("TYPE L 8", "504 Command not implemented for that parameter."),
                              ("TYPE", "501 Bad or missing parameters."), ("MODE s", "200 Mode S ok."),
                              ("MODE B", "501 Bad or missing parameters."), ("SYST", "215 UNIX Type: L8"),
                              ("STRU F", "202 'STRU' : Command not implemented, superfluous at this site."),
                              ("STOU", "202 'STOU ' : Command not yet implemented.")]:
            c.send(cmd + "\r\n")
            self.assertEqual(c.reply(), [expected], cmd)
        c.send("ALLO abc\r\n")
        self.assertRegex(c.reply()[0], r"^501 Insufficient disk space : only \d+ bytes available\.$")
        c.send("ALLO 10\r\n")
        self.assertRegex(c.reply()[0], r"^200 ALLO Ok : \d+ bytes available\.$")
        c.send("HELP\r\n")
        help_lines = c.reply()
        self.assertEqual(len(help_lines), 20)
        self.assertEqual(help_lines[2], "214-PWD  XPWD USER PASS LIST")
        self.assertEqual(help_lines[-1], "214 [End of Help].")
        c.send("REIN\r\n")
        self.assertEqual(c.reply(), ["220 System ready for new user."])
        c.send("PWD\r\n")
        self.assertEqual(c.reply(), ["530 PWD  : User not logged in. Please login with USER and PASS first."])
        c.send("USER bob\r\nPASS y\r\n")
        c.reply()
        self.assertEqual(c.reply(), ["230 User bob logged in."])
        c.send("QUIT\r\n")
        self.assertEqual(c.reply(), ["221 Bye Bye ..."])
        c.close()

    def test_idle_session_is_closed_after_its_timeout(self):
        f = self.server.ftp("sleepy", "x")
        f.sock.settimeout(15)
        self.assertEqual(f.getline(), "421 Connection Timed-Out !")
        self.assertEqual(f.sock.recv(10), b"")
        f.close()


class LoginSwitches(unittest.TestCase):
    def run_server(self, extra, users=STRICT_USERS):
        server = start(extra, users)
        self.addCleanup(server.stop)
        return server

    def test_insensitive_names_and_passwords(self):
        server = self.run_server("Login_Insensitive=1\nPassword_Insensitive=1")
        f = server.ftp("ALICE", "SECRET")
        self.assertEqual(f.pwd(), "/")
        f.quit()

    def test_md5_passwords(self):
        digest = hashlib.md5(b"secret").hexdigest().upper()
        users = STRICT_USERS.replace("Pass=secret", "Pass=" + digest)
        server = self.run_server("Password_Encrypt=1", users)
        f = server.ftp("alice", "secret")
        f.quit()
        with self.assertRaises(ftplib.error_perm):
            server.ftp("alice", digest).quit()

    def test_user_pass_block_with_kick(self):
        server = self.run_server("UserPass_Block=1\nUserPass_Kick=1\nUserPass_Max=2")
        c = server.raw()
        c.reply()
        for _ in range(2):
            c.send("USER ghost\r\nPASS nope\r\n")
            c.reply()
            self.assertEqual(c.reply(), ["530 Login or Password incorrect."])
        c.send("USER alice\r\nPASS secret\r\n")
        c.reply()
        self.assertEqual(c.reply(), ["530 Too many USER/PASS attempts. Disconnecting."])
        self.assertEqual(c.sock.recv(10), b"")
        c.close()

    def test_user_pass_block_with_ban_saves_the_deny_entry(self):
        server = self.run_server("UserPass_Block=1\nUserPass_Ban=1\nUserPass_Max=1")
        c = server.raw()
        c.reply()
        c.send("USER ghost\r\nPASS nope\r\nUSER ghost\r\nPASS nope\r\n")
        c.reply(), c.reply(), c.reply()
        self.assertEqual(c.reply(), ["530 Too many USER/PASS attempts. Disconnecting."])
        c.close()
        self.assertIn("-127.0.0.1", server.read("FTPSrv.ini"))

    def test_server_wide_limit_closes_the_extra_client_on_user(self):
        server = self.run_server("MaxUser=1")
        first = server.ftp("alice", "secret")
        c = server.raw()
        c.reply()
        c.send("USER bob\r\n")
        self.assertEqual(c.reply(), ["421 Too many users are connected, please try again later ..."])
        c.close()
        first.quit()

    def test_closed_at_start_refuses_clients(self):
        server = self.run_server("Closed=1")
        c = server.raw()
        self.assertEqual(c.reply(), ["421 Server is closed, no more connections are allowed."])
        c.close()

    def test_second_instance_hands_over_to_the_first(self):
        import subprocess
        from serverproc import SERVER
        server = start("AllowMultipleInstance=0")
        second = subprocess.run([SERVER, "-data:" + server.data, "-p:%d" % (server.port + 1), "-s"],
                                capture_output=True, text=True, timeout=20)
        self.assertEqual(second.returncode, 0)
        f = server.ftp("alice", "secret")  # the first one still serves
        f.quit()
        self.assertIn("Another instance was started", server.stop())

    def test_sigterm_drops_clients_and_exits_cleanly(self):
        server = self.run_server("")
        f = server.ftp("alice", "secret")
        server.proc.terminate()
        self.assertEqual(f.getline(), "421 Connection will be closed, Server is shutting down ... bye")
        self.assertEqual(server.proc.wait(timeout=10), 0)
        self.assertIn("Closed=0", server.read("FTPSrv.ini"))
        f.close()


if __name__ == "__main__":
    unittest.main()
