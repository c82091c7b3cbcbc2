#!/usr/bin/python3
# Decodes one stored mail with Python's own email package, independent of ours, and prints what a
# mail program would show as JSON: the header fields decoded, the body as text.
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_bytes(f.read(), policy=email.policy.default)
print(json.dumps({
    "from": str(message["From"]),
    "to": str(message["To"]),
    "subject": str(message["Subject"]),
    "date": str(message["Date"]),
    "date_utc": message["Date"].datetime.astimezone(__import__("datetime").timezone.utc).isoformat(),
    "charset": message.get_content_charset(),
    "fields": [name for name in message.keys()],
    "body": message.get_content(),
}))
