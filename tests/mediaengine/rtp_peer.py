#!/usr/bin/env python3
"""An independent RTP peer for the media tests: sends a PCMU tone from its own port to a target, records
the PCMU it receives into a WAV file, prints its port, and exits after the given time. It can also
play a third party (another address, `--bind`) and flood the target with many SSRCs at once."""
import argparse
import math
import socket
import struct
import time
import wave

RATE = 8000
SAMPLES = 160  # 20 ms


def ulaw_encode(sample):
    sign = 0x80 if sample < 0 else 0
    magnitude = min(abs(sample), 32635) + 0x84
    exponent = 7
    for e in range(8):
        if magnitude <= (0xFF << e) >> 0 and magnitude < (1 << (e + 8)):
            exponent = e
            break
    mantissa = (magnitude >> (exponent + 3)) & 0x0F
    return ~(sign | (exponent << 4) | mantissa) & 0xFF


def ulaw_decode(byte):
    byte = ~byte & 0xFF
    t = ((byte & 0x0F) << 3) + 0x84
    t <<= (byte & 0x70) >> 4
    return (0x84 - t) if byte & 0x80 else (t - 0x84)


def flood(sock, target, ssrcs):
    """Two packets of silence for each of `ssrcs` new SSRCs, as fast as the socket takes them."""
    payload = bytes([0xFF]) * SAMPLES
    for i in range(ssrcs):
        for seq in (1, 2):
            header = struct.pack("!BBHII", 0x80, 0, seq, seq * SAMPLES, 0x10000 + i)
            while True:
                try:
                    sock.sendto(header + payload, target)
                    break
                except BlockingIOError:
                    time.sleep(0.001)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", required=True, help="HOST:PORT to send to")
    parser.add_argument("--tone", type=float, default=440.0)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--record", required=True)
    parser.add_argument("--bind", default="127.0.0.1", help="address to send from")
    parser.add_argument("--flood-ssrcs", type=int, default=0, help="SSRCs of a burst, two packets each")
    parser.add_argument("--flood-after", type=float, default=1.0, help="seconds before the burst")
    args = parser.parse_args()
    host, port = args.target.rsplit(":", 1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.bind, 0))
    sock.setblocking(False)
    print("port", sock.getsockname()[1], flush=True)
    received = bytearray()
    seq, timestamp, ssrc = 1, 0, 0x5EED
    start = time.monotonic()
    next_send = start
    n = 0
    flooded = args.flood_ssrcs == 0
    while time.monotonic() - start < args.seconds:
        now = time.monotonic()
        if not flooded and now - start >= args.flood_after:
            flood(sock, (host, int(port)), args.flood_ssrcs)
            flooded = True
        if now >= next_send:
            payload = bytes(ulaw_encode(int(12000 * math.sin(2 * math.pi * args.tone * (n + i) / RATE)))
                            for i in range(SAMPLES))
            header = struct.pack("!BBHII", 0x80, 0, seq & 0xFFFF, timestamp & 0xFFFFFFFF, ssrc)
            sock.sendto(header + payload, (host, int(port)))
            seq, timestamp, n = seq + 1, timestamp + SAMPLES, n + SAMPLES
            next_send += SAMPLES / RATE
        try:
            while True:
                data, _ = sock.recvfrom(2048)
                if len(data) > 12 and data[0] >> 6 == 2 and data[1] & 0x7F == 0:
                    received += data[12:]
        except BlockingIOError:
            pass
        time.sleep(0.002)
    with wave.open(args.record, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", ulaw_decode(b)) for b in received))
    print("received", len(received), flush=True)


if __name__ == "__main__":
    main()
