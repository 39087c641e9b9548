#!/usr/bin/env python3
"""A relay server for the tests: several relay ports in one process that share their sessions.

Frames, little-endian: u16 length of what follows, u32 session id, u32 packet number, u32 third
word, body. Ping (session 0) is answered by a pong; a session-open (number 0) connects to the
game server on 127.0.0.1 at the port in the third word; data frames (numbers from 1) are put in
order and their bodies written to the game server; the game server's frames go back numbered,
through every relay that opened the session, and are sent again until acknowledged.

Prints "PORTS p1 p2 ..." once listening. Commands arrive one per line on standard input and are
each answered by one line starting with "OK":
  reset                      forget every rule below
  pong-delay MS              answer pings MS milliseconds late
  mute-pongs 0|1             stop (1) or resume (0) answering pings
  drop-up N K                drop the first K copies of upstream packet N
  drop-down N K              skip the first K transmissions of downstream packet N
  hold-down N M              send downstream packet N only after packet M went out
  oversize                   send every session a data frame whose game frame claims more
                             bytes than the frame holds
  close-sessions             send every session a session-close frame and forget it
  drop-connections           close every relay connection
  stats                      "OK " and a JSON object of what the relays have seen
"""

import argparse
import asyncio
import json
import struct
import sys

HEADER = struct.Struct("<HIII")
CLOSE_NUMBER = 0xFFFFFFFF


def frame(session_id, number, third, body=b""):
    return HEADER.pack(12 + len(body), session_id, number, third) + body


class Rules:
    def __init__(self):
        self.reset()

    def reset(self):
        self.pong_delay = 0.0
        self.mute_pongs = False
        self.drop_up = {}
        self.drop_down = {}
        self.hold_down = {}


class Session:
    def __init__(self, peer, session_id, port):
        self.peer = peer
        self.id = session_id
        self.port = port
        self.relays = []
        self.next_receive = 1
        self.held = {}
        self.next_send = 1
        self.unacked = {}
        self.sent_once = set()
        self.waiting = {}
        self.writer = None
        self.pending_up = []
        self.closed = False

    async def run(self):
        try:
            reader, self.writer = await asyncio.open_connection("127.0.0.1", self.port)
        except OSError:
            self.close_to_client()
            return
        for body in self.pending_up:
            self.writer.write(body)
        self.pending_up.clear()
        try:
            while True:
                size = await reader.readexactly(2)
                body = await reader.readexactly(struct.unpack("<H", size)[0])
                number = self.next_send
                self.next_send += 1
                self.unacked[number] = size + body
                self.transmit(number)
        except (asyncio.IncompleteReadError, OSError):
            pass
        self.close_to_client()

    def data_frame(self, number):
        return frame(self.id, number, self.next_receive - 1, self.unacked[number])

    def transmit(self, number, relays=None):
        rules = self.peer.rules
        first = number not in self.sent_once
        if first and number in rules.hold_down:
            self.waiting.setdefault(rules.hold_down.pop(number), []).append(number)
            return
        self.sent_once.add(number)
        for relay in relays if relays is not None else list(self.relays):
            left = rules.drop_down.get(number, 0)
            if left > 0:
                rules.drop_down[number] = left - 1
                self.peer.stats["dropped_down"] += 1
                continue
            relay.send(self.data_frame(number))
        if first:
            for later in self.waiting.pop(number, []):
                self.transmit(later)

    def resend(self):
        for number in list(self.unacked):
            if number in self.sent_once:
                self.transmit(number)

    def on_data(self, number, ack, body):
        for acked in [n for n in self.unacked if n <= ack]:
            del self.unacked[acked]
        if number < self.next_receive or number in self.held:
            return
        self.held[number] = body
        while self.next_receive in self.held:
            chunk = self.held.pop(self.next_receive)
            self.next_receive += 1
            self.peer.stats["delivered_up"] += 1
            if self.writer is None:
                self.pending_up.append(chunk)
            else:
                self.writer.write(chunk)

    def close_to_client(self):
        if self.closed:
            return
        self.closed = True
        for relay in self.relays:
            relay.send(frame(self.id, CLOSE_NUMBER, 0))
        self.end()

    def end(self):
        self.closed = True
        self.peer.sessions.pop(self.id, None)
        if self.writer is not None:
            self.writer.close()


class RelayConnection:
    def __init__(self, peer, reader, writer):
        self.peer = peer
        self.reader = reader
        self.writer = writer

    def send(self, data):
        if not self.writer.is_closing():
            self.writer.write(data)

    async def pong(self):
        if self.peer.rules.pong_delay > 0:
            await asyncio.sleep(self.peer.rules.pong_delay)
        self.send(frame(0, 0, 0))

    async def run(self):
        peer = self.peer
        peer.connections.append(self)
        try:
            while True:
                length = struct.unpack("<H", await self.reader.readexactly(2))[0]
                rest = await self.reader.readexactly(length)
                session_id, number, third = struct.unpack_from("<III", rest)
                body = rest[12:]
                peer.stats["frames_in"] += 1
                if session_id == 0:
                    peer.stats["pings"].append(struct.unpack("<i", body[:4])[0] if len(body) >= 4 else None)
                    if not peer.rules.mute_pongs:
                        asyncio.ensure_future(self.pong())
                elif number == 0:
                    peer.stats["opens"] += 1
                    session = peer.sessions.get(session_id)
                    if session is None:
                        session = Session(peer, session_id, third)
                        peer.sessions[session_id] = session
                        asyncio.ensure_future(session.run())
                    if self not in session.relays:
                        session.relays.append(self)
                    for pending in sorted(session.unacked):
                        if pending in session.sent_once:
                            session.transmit(pending, [self])
                elif number == CLOSE_NUMBER:
                    peer.stats["closes"] += 1
                    session = peer.sessions.get(session_id)
                    if session is not None and self in session.relays:
                        session.relays.remove(self)
                        if not session.relays:
                            session.end()
                else:
                    peer.stats["data_in"] += 1
                    peer.stats["up"].append([number, third])
                    left = peer.rules.drop_up.get(number, 0)
                    if left > 0:
                        peer.rules.drop_up[number] = left - 1
                        peer.stats["dropped_up"] += 1
                        continue
                    session = peer.sessions.get(session_id)
                    if session is not None:
                        session.on_data(number, third, body)
        except (asyncio.IncompleteReadError, OSError):
            pass
        finally:
            if self in peer.connections:
                peer.connections.remove(self)
            for session in list(peer.sessions.values()):
                if self in session.relays:
                    session.relays.remove(self)
            self.writer.close()


class RelayPeer:
    def __init__(self, resend):
        self.rules = Rules()
        self.sessions = {}
        self.connections = []
        self.resend = resend
        self.stats = {}
        self.clear_stats()

    def clear_stats(self):
        self.stats = {"pings": [], "up": [], "opens": 0, "closes": 0, "frames_in": 0, "data_in": 0, "delivered_up": 0,
                      "dropped_up": 0, "dropped_down": 0}

    async def resend_loop(self):
        while True:
            await asyncio.sleep(self.resend)
            for session in list(self.sessions.values()):
                session.resend()

    def command(self, line):
        words = line.split()
        if not words:
            return "OK"
        name, args = words[0], [int(w) for w in words[1:]]
        rules = self.rules
        if name == "reset":
            rules.reset()
            self.clear_stats()
        elif name == "pong-delay":
            rules.pong_delay = args[0] / 1000.0
        elif name == "mute-pongs":
            rules.mute_pongs = bool(args[0])
        elif name == "drop-up":
            rules.drop_up[args[0]] = args[1]
        elif name == "drop-down":
            rules.drop_down[args[0]] = args[1]
        elif name == "hold-down":
            rules.hold_down[args[0]] = args[1]
        elif name == "oversize":
            for session in self.sessions.values():
                # The game frame's size field claims 40 bytes; the frame holds 2 of them.
                bogus = frame(session.id, session.next_send, session.next_receive - 1, struct.pack("<H", 40) + b"xx")
                for relay in session.relays:
                    relay.send(bogus)
        elif name == "close-sessions":
            for session in list(self.sessions.values()):
                session.close_to_client()
        elif name == "drop-connections":
            for connection in list(self.connections):
                connection.writer.close()
        elif name == "stats":
            stats = dict(self.stats, sessions=len(self.sessions), connections=len(self.connections))
            return "OK " + json.dumps(stats)
        else:
            return "OK unknown " + name
        return "OK"

    async def commands(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:
                return
            print(self.command(line.decode().strip()), flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--relays", type=int, default=1)
    parser.add_argument("--resend-ms", type=int, default=300)
    options = parser.parse_args()

    peer = RelayPeer(options.resend_ms / 1000.0)
    servers = []
    for _ in range(options.relays):
        server = await asyncio.start_server(lambda r, w: RelayConnection(peer, r, w).run(), "127.0.0.1", 0)
        servers.append(server)
    ports = [s.sockets[0].getsockname()[1] for s in servers]
    print("PORTS " + " ".join(str(p) for p in ports), flush=True)
    asyncio.ensure_future(peer.resend_loop())
    # The peer ends with its standard input: a test that dies cannot leave it behind.
    await peer.commands()


if __name__ == "__main__":
    asyncio.run(main())
