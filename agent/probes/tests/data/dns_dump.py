# Reads DNS messages, one hexadecimal line each, with dnspython and prints what it finds: the
# header, then one line per question and per record ("error <class>" for a message it refuses).
import sys

import dns.message
import dns.rdata
import dns.rdataclass
import dns.rdatatype


def rdata_text(rdtype, rd):
    if isinstance(rd, dns.rdata.GenericRdata):
        return rd.to_wire().hex()
    if rdtype == dns.rdatatype.SRV:
        return "%d %d %d %s" % (rd.priority, rd.weight, rd.port, rd.target.to_text())
    if rdtype in (dns.rdatatype.A, dns.rdatatype.AAAA):
        return rd.address
    return rd.to_wire().hex()


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    try:
        message = dns.message.from_wire(bytes.fromhex(line))
    except Exception as failure:
        print("error", type(failure).__name__)
        continue
    sections = (("AN", message.answer), ("NS", message.authority), ("AR", message.additional))
    counts = [sum(len(r) for r in s) for _, s in sections]
    print("header id=%d flags=0x%04x qd=%d an=%d ns=%d ar=%d"
          % (message.id, int(message.flags) | message.rcode() & 0xF, len(message.question), *counts))
    for q in message.question:
        print("QD", q.name.to_text(), dns.rdatatype.to_text(q.rdtype), dns.rdataclass.to_text(q.rdclass))
    for label, section in sections:
        for rrset in section:
            for rd in rrset:
                print(label, rrset.name.to_text(), rrset.ttl, dns.rdataclass.to_text(rrset.rdclass),
                      dns.rdatatype.to_text(rrset.rdtype), rdata_text(rrset.rdtype, rd))
