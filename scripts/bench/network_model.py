#!/usr/bin/env python3
"""A distant network on loopback, for the benchmark: a TCP relay between clients and servers.

    network_model.py --rtt-ms N [--mbit N] LISTEN_PORT:TARGET_PORT ...

Listens on 127.0.0.1:LISTEN_PORT and relays each connection to 127.0.0.1:TARGET_PORT, whatever
it carries (TLS passes through untouched). Every chunk arrives half a round trip after it was
sent, in each direction; a new connection's first bytes leave one round trip after it was
accepted, for the handshake that the loopback connect skipped. With --mbit each direction is one
link of that bandwidth that every connection shares, chunks queued on it in the order they came.
Ends when its standard input closes.
"""

import argparse
import asyncio
import sys


class Link:
    """One direction: when a chunk put on it now is through, its bytes sent after the ones before."""

    def __init__(self, delay, bytes_per_second):
        self.delay, self.rate, self.free_at = delay, bytes_per_second, 0.0

    def arrival(self, size, not_before):
        sent = max(asyncio.get_running_loop().time(), not_before)
        if self.rate:
            sent = max(sent, self.free_at) + size / self.rate
            self.free_at = sent
        return sent + self.delay


async def carry(reader, writer, link, not_before):
    """Relays one direction until its end of file, then passes the end on."""
    queue = asyncio.Queue()

    async def deliver():
        loop = asyncio.get_running_loop()
        while True:
            at, data = await queue.get()
            await asyncio.sleep(max(0.0, at - loop.time()))
            if not data:
                break
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    delivering = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            queue.put_nowait((link.arrival(len(data), not_before), data))
            if not data:
                break
        await delivering
    finally:
        delivering.cancel()


async def relay(client_reader, client_writer, target_port, up, down, rtt):
    accepted = asyncio.get_running_loop().time()
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(carry(client_reader, server_writer, up, accepted + rtt),
                             carry(server_reader, client_writer, down, 0.0))
    except (OSError, asyncio.CancelledError):
        pass  # a connection cut, or the model ending
    finally:
        for writer in (client_writer, server_writer):
            writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rtt-ms", type=float, required=True)
    parser.add_argument("--mbit", type=float, default=0)
    parser.add_argument("routes", nargs="+")
    arguments = parser.parse_args()
    rtt = arguments.rtt_ms / 1000
    rate = arguments.mbit * 1e6 / 8
    up, down = Link(rtt / 2, rate), Link(rtt / 2, rate)
    for route in arguments.routes:
        listen, target = (int(port) for port in route.split(":"))
        await asyncio.start_server(lambda r, w, target=target: relay(r, w, target, up, down, rtt),
                                   "127.0.0.1", listen, reuse_address=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.buffer.read)


if __name__ == "__main__":
    asyncio.run(main())
