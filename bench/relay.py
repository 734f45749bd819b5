#!/usr/bin/env python3
"""A TCP relay for the benchmarks: a network with a round trip on 127.0.0.1.

Every piece read on one side is written on the other DELAY milliseconds after it was read,
in both directions, so each connection behaves like one across a link with a round trip of
twice the delay (the link itself stays as fast as the machine). With --cut-after the first
connection that carries that many bytes towards its client is cut there (reset both
ways), once, as a network that drops a long download.

    relay.py --listen PORT --target PORT [--delay-ms 10] [--cut-after BYTES] [--stats FILE]

On SIGTERM or SIGINT it writes the bytes it carried towards clients (all connections) and
the number of connections to the stats file and ends.
"""

import argparse
import asyncio
import signal
import socket

PIECE = 256 * 1024
# Pieces held per direction: a reader that is far ahead of its writer waits.
QUEUED = 64


class Relay:
    def __init__(self, target, delay, cut_after):
        self.target = target
        self.delay = delay
        self.cut_after = cut_after
        self.cut_done = cut_after is None  # the one cut has been made (or none is wanted)
        self.downstream = 0  # bytes towards clients, all connections
        self.connections = 0

    async def serve(self, client_reader, client_writer):
        try:
            await self.relay(client_reader, client_writer)
        except asyncio.CancelledError:
            pass  # the relay ends

    async def relay(self, client_reader, client_writer):
        self.connections += 1
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.target)
        except OSError:
            client_writer.close()
            return
        for w in (client_writer, server_writer):
            sock = w.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        writers = (client_writer, server_writer)
        await asyncio.gather(
            self.pipe(client_reader, server_writer, writers),
            self.pipe(server_reader, client_writer, writers),
            return_exceptions=True,
        )
        for w in writers:
            w.close()

    async def pipe(self, reader, writer, writers):
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue(QUEUED)
        downstream = writer is writers[0]
        sent = 0

        async def read():
            while True:
                data = await reader.read(PIECE)
                await queue.put((loop.time() + self.delay, data))
                if not data:
                    return

        async def write():
            nonlocal sent
            while True:
                due, data = await queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                cut = self.cut_after
                if downstream and not self.cut_done and sent + len(data) >= cut:
                    self.cut_done = True
                    data = data[: cut - sent]
                    writer.write(data)
                    self.downstream += len(data)
                    await writer.drain()
                    for w in writers:
                        w.transport.abort()
                    return
                writer.write(data)
                sent += len(data)
                if downstream:
                    self.downstream += len(data)
                await writer.drain()

        reading = asyncio.ensure_future(read())
        try:
            await write()
        finally:
            reading.cancel()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", type=int, required=True)
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--delay-ms", type=float, default=10.0)
    parser.add_argument("--cut-after", type=int, default=None)
    parser.add_argument("--stats", default=None)
    args = parser.parse_args()
    relay = Relay(args.target, args.delay_ms / 1000.0, args.cut_after)
    server = await asyncio.start_server(relay.serve, "127.0.0.1", args.listen, backlog=256)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    async with server:
        await stop.wait()
    if args.stats:
        with open(args.stats, "w") as f:
            f.write(f"{relay.downstream} {relay.connections}\n")


if __name__ == "__main__":
    asyncio.run(main())
