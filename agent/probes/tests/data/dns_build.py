# Writes the relay-list replies the host-candidate tests read, with dnspython (names compressed
# as it does), one "<case> <hexadecimal message>" line each.
import dns.message
import dns.rdataclass
import dns.rdatatype
import dns.rrset


def reply(qname="relay1.", qtype="SRV"):
    return dns.message.make_response(dns.message.make_query(qname, qtype))


def rr(name, ttl, rdtype, text, rdclass="IN"):
    # One record per rrset, so that records of one name keep their own TTLs.
    return dns.rrset.from_text(name, ttl, rdclass, rdtype, text)


cases = {}

m = reply()
m.answer.append(rr("relay1.", 300, "SRV", "1 5 52311 host.example."))
m.additional += [rr("host.example.", 60, "A", "192.0.2.1"), rr("host.example.", 600, "A", "192.0.2.2")]
cases["two_addresses"] = m

m = reply()
m.answer.append(rr("relay1.", 300, "SRV", "1 5 52311 host.example."))
m.additional += [rr("host.example.", 60, "A", "192.0.2.1"), rr("host.example.", 60, "TXT", '"VantorTTL=\\009"'),
                 rr("host.example.", 60, "TXT", '"hello"'), rr("host.example.", 60, "TXT", '"VantorTTL=\\004"'),
                 rr("other.example.", 60, "TXT", '"VantorTTL=\\002"')]
cases["ttl_records"] = m

m = reply()
m.answer.append(rr("relay1.", 300, "SRV", "2 0 80 host.example."))
m.additional += [rr("host.example.", 60, "AAAA", "2001:db8::7"), rr("host.example.", 60, "TXT", '"VantorTTL=\\000"')]
cases["ttl_zero"] = m

m = reply("RELAY1.")
m.answer.append(rr("RELAY1.", 300, "SRV", "1 0 52311 Host.Example."))
m.additional.append(rr("host.EXAMPLE.", 300, "A", "192.0.2.3"))
cases["mixed_case"] = m

m = reply()
m.answer += [rr("relay1.", 300, "SRV", r"\# 20 00010000cc5704686f7374076578616d706c6500", "CLASS5"), rr("relay1.", 300, "SRV", "3 4 443 b.example.")]
m.authority.append(rr("b.example.", 30, "A", "192.0.2.9"))
m.additional += [rr("host.example.", 300, "A", r"\# 4 c0000201", "CLASS5"), rr("b.example.", 300, "A", r"\# 4 c0000208", "CLASS5"),
                 rr("relay1.", 300, "A", "192.0.2.99")]
cases["classes_and_sections"] = m

m = reply()
m.answer += [rr("relay1.", 100, "SRV", "1 0 1001 a.example."), rr("relay2.", 100, "SRV", "1 0 1002 c.example."),
             rr("relay1.", 100, "SRV", "2 7 1003 b.example.")]
m.additional += [rr("b.example.", 100, "A", "192.0.2.2"), rr("c.example.", 100, "A", "192.0.2.3"),
                 rr("a.example.", 100, "A", "192.0.2.1")]
cases["services_in_reply_order"] = m

m = reply()
m.answer.append(rr("relay1.", 100, "SRV", "1 0 52311 10_1_2_3.relays.example."))
m.additional.append(rr("10_1_2_3.relays.example.", 100, "A", "10.1.2.3"))
cases["invented_name"] = m

# Targets without address records, for the lookups made in the tests' own network namespace.
m = reply()
m.answer += [rr("relay1.", 86400, "SRV", "1 0 52311 relay-a.test."), rr("relay1.", 100, "SRV", "2 0 52311 missing.invalid."),
             rr("relay1.", 100, "SRV", "3 0 80 Mixed-Case.test."), rr("relay1.", 100, "SRV", "5 0 1 known.test.")]
m.additional.append(rr("known.test.", 100, "A", "192.0.2.1"))
cases["needs_lookups"] = m

for name, message in cases.items():
    print(name, message.to_wire().hex())
