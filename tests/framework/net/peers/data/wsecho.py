#!/usr/bin/env python3
"""Websocket echo peer for the tests.

    wsecho.py <port file> [<certificate> <key>]

Listens on 127.0.0.1 on a port the OS picks and writes it to <port file>; with a certificate and
key it also listens with TLS on a second port, written after the first. Echoes every message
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
import ssl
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
    servers = [await websockets.serve(handler, "127.0.0.1", 0, ping_interval=None)]
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        servers.append(await websockets.serve(handler, "127.0.0.1", 0, ping_interval=None, ssl=context))
    ports = [str(server.sockets[0].getsockname()[1]) for server in servers]
    with open(port_file + ".part", "w") as out:
        out.write(" ".join(ports))
    os.rename(port_file + ".part", port_file)
    await stop
    for server in servers:
        server.close()


if __name__ == "__main__":
    asyncio.run(main())
