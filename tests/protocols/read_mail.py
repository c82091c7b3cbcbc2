#!/usr/bin/python3
"""Reads one mail file with Python's email package (an independent parser) and prints what a
recipient's mail program would show, one field a line: name TAB hex of its UTF-8 text.
Used by python_mail_test.cpp."""

import sys
from email import message_from_binary_file, policy

with open(sys.argv[1], "rb") as f:
    message = message_from_binary_file(f, policy=policy.default)

sender = message["from"].addresses[0]
recipient = message["to"].addresses[0]
fields = {
    "subject": str(message["subject"]),
    "from_name": sender.display_name,
    "from_address": sender.addr_spec,
    "to_name": recipient.display_name,
    "to_address": recipient.addr_spec,
    "content_type": message.get_content_type(),
    "charset": message.get_content_charset() or "",
    "body": message.get_content(),
    "defects": " ".join(type(d).__name__ for d in message.defects),
}
for name, value in fields.items():
    print(name + "\t" + value.encode("utf-8").hex())
