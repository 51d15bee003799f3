#!/usr/bin/env python3
# Prints an archive index as the email package reads it: the document headers in order
# ("H name: value"), then one line per part with its fields joined by "|".
import email, email.policy, sys
raw = open(sys.argv[1], "rb").read()
assert raw.endswith(b"--===--\r\n"), raw[-20:]
message = email.message_from_bytes(raw, policy=email.policy.compat32)
for name, value in message.items():
    print("H %s: %s" % (name, value))
assert message.get_content_type() == "multipart/x-directory2"
assert message.get_boundary() == "==="
for part in message.get_payload():
    body = part.get_payload()
    fields = [line for line in body.split("\r\n") if line]
    print("P " + "|".join(fields))
