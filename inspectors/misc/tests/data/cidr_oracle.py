"""Random networks, subnets and addresses with Python's ipaddress answers, one case a line:
text, network text, netmask, other subnet, text contains it, address, address in text.
Usage: cidr_oracle.py SEED COUNT"""
import ipaddress
import random
import sys

rng = random.Random(int(sys.argv[1]))
count = int(sys.argv[2])


def random_address(v6):
    bits = 128 if v6 else 32
    value = rng.getrandbits(bits)
    if v6 and rng.random() < 0.3:
        value &= (1 << 128) - (1 << rng.randrange(16, 112))  # runs of zero groups to compress
    return ipaddress.ip_address(value) if not v6 else ipaddress.IPv6Address(value)


def near(address, prefix):
    """An address that shares the first `prefix` bits, most of the time, or any other."""
    bits = address.max_prefixlen
    keep = max(0, min(bits, prefix + rng.randrange(-2, 3)))
    host = rng.getrandbits(bits - keep) if keep < bits else 0
    value = (int(address) >> (bits - keep) << (bits - keep)) | host if keep else host
    return ipaddress.ip_address(value) if bits == 32 else ipaddress.IPv6Address(value)


for _ in range(count):
    v6 = rng.random() < 0.5
    address = random_address(v6)
    prefix = rng.randrange(0, address.max_prefixlen + 1)
    text = f"{address}/{prefix}"
    net = ipaddress.ip_network(text, strict=False)

    roll = rng.random()
    if roll < 0.1:
        other = random_address(not v6)
    elif roll < 0.3:
        other = random_address(v6)
    else:
        other = near(address, prefix)
    other_prefix = rng.randrange(0, other.max_prefixlen + 1)
    if other.version == address.version and rng.random() < 0.3:
        other_prefix = max(0, min(other.max_prefixlen, prefix + rng.randrange(-1, 2)))
    other_text = f"{other}/{other_prefix}"
    other_net = ipaddress.ip_network(other_text, strict=False)
    inside = other_net.version == net.version and other_net.subnet_of(net)

    roll = rng.random()
    if roll < 0.1 and not v6:
        probe = ipaddress.IPv6Address(b"\0" * 10 + b"\xff\xff" + near(address, prefix).packed)
    elif roll < 0.2:
        probe = random_address(not v6)
    else:
        probe = near(address, prefix)
    print("\t".join([text, str(net), str(net.netmask), other_text, str(inside), str(probe), str(probe in net)]))
