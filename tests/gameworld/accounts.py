"""Accounts of the test world and the session keys handed out by the HTTP login."""

import secrets

WORLD_NAME = "Testworld"


class Accounts:
    def __init__(self, accounts=None):
        self.accounts = accounts if accounts is not None else {
            "test": {"password": "test", "characters": ["Tester", "Scout"]},
        }
        self.sessions = {}

    def check(self, account, password):
        entry = self.accounts.get(account)
        return entry is not None and secrets.compare_digest(entry["password"].encode(), password.encode())

    def characters(self, account):
        return list(self.accounts[account]["characters"])

    def new_session(self, account):
        key = secrets.token_hex(16)
        self.sessions[key] = account
        return key

    def account_of_session(self, key):
        return self.sessions.get(key)
