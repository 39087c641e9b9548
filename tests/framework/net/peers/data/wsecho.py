#!/usr/bin/env python3
"""Websocket echo peer for the tests.

    wsecho.py <port file>

Listens on 127.0.0.1 on a port the OS picks and writes it to <port file>. Echoes every message
(text as text, bytes as bytes), except these text commands:

    close <code> <reason>   closes with that code and reason
    drop                    ends the TCP connection without a close frame
    binary <text>           answers <text> as a binary message
    agent?                  answers the User-Agent header of the opening handshake
    header? <name>          answers that header of the opening handshake
"""
import asyncio
import os
import signal
import sys

import websockets


async def handler(ws, path=None):
    async for message in ws:
        if isinstance(message, str):
            if message.startswith("close "):
                parts = message.split(" ", 2)
                await ws.close(int(parts[1]), parts[2] if len(parts) > 2 else "")
                return
            if message == "drop":
                ws.transport.abort()
                return
            if message.startswith("binary "):
                await ws.send(message[len("binary "):].encode())
                continue
            if message == "agent?":
                await ws.send(ws.request_headers.get("User-Agent", ""))
                continue
            if message.startswith("header? "):
                await ws.send(ws.request_headers.get(message[len("header? "):], ""))
                continue
        await ws.send(message)


async def main():
    port_file = sys.argv[1]
    stop = asyncio.get_running_loop().create_future()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set_result, None)
    async with websockets.serve(handler, "127.0.0.1", 0, ping_interval=None) as server:
        port = server.sockets[0].getsockname()[1]
        with open(port_file + ".part", "w") as out:
            out.write(str(port))
        os.rename(port_file + ".part", port_file)
        await stop


if __name__ == "__main__":
    asyncio.run(main())
