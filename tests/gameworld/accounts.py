"""Accounts of the test world and the session keys its logins hand out.

An account is found by its name (login service) or by its e-mail (HTTP login). An account with
an authenticator token wants that token at every login (two-factor)."""

import base64
import binascii
import secrets
import time

WORLD_NAME = "Testworld"
SESSION_KEY_BYTES = 16
# The login service's session key carries the authenticator's time step.
TOKEN_PERIOD = 30


class Accounts:
    def __init__(self, accounts=None):
        # name -> {"email", "password", "characters", optional "new" (characters never logged in),
        # optional "token", optional "premium_until"}
        self.accounts = accounts if accounts is not None else {
            "test": {"email": "test", "password": "test", "characters": ["Tester", "Scout"], "new": ["Scout"]},
        }
        self.sessions = {}

    def check(self, account, password):
        entry = self.accounts.get(account)
        return entry is not None and secrets.compare_digest(entry["password"].encode(), password.encode())

    def by_email(self, email):
        """The account name of an e-mail address, or None."""
        for name, entry in self.accounts.items():
            if entry["email"] == email:
                return name
        return None

    def token_accepted(self, account, token):
        """Whether the token satisfies the account's two-factor check (always without one)."""
        expected = self.accounts[account].get("token")
        return expected is None or secrets.compare_digest(expected.encode(), token.encode())

    def two_factor(self, account):
        return self.accounts[account].get("token") is not None

    def premium_until(self, account):
        """Seconds since the epoch; 0 for a free account."""
        return self.accounts[account].get("premium_until", 0)

    def premium(self, account):
        return self.premium_until(account) > time.time()

    def characters(self, account):
        return list(self.accounts[account]["characters"])

    def take_first_login(self, account, name):
        """Whether this login is the character's first; from then on the character is known."""
        new = self.accounts[account].get("new", [])
        if name not in new:
            return False
        new.remove(name)
        return True

    # Session keys.
    def new_session(self, account):
        """A new HTTP login session: the Base64 text of 16 random bytes."""
        key = secrets.token_bytes(SESSION_KEY_BYTES)
        self.sessions[key] = account
        return base64.b64encode(key).decode("ascii")

    def account_of_session(self, text):
        """The account of a session key as the game login carries it (Base64), or None."""
        try:
            key = base64.b64decode(text.encode("ascii"), validate=True)
        except (binascii.Error, UnicodeEncodeError):
            return None
        return self.sessions.get(key)

    @staticmethod
    def service_session_key(account, password, token=""):
        """The login service's session key: the credentials the game login checks again."""
        return "%s\n%s\n%s\n%d" % (account, password, token, int(time.time()) // TOKEN_PERIOD)

    def account_of_service_key(self, text):
        """The account of a login service's session key whose credentials hold, or None."""
        parts = text.split("\n")
        if len(parts) != 4:
            return None
        account, password, token, _ticks = parts
        if not self.check(account, password) or not self.token_accepted(account, token):
            return None
        return account
