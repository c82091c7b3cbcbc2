#!/usr/bin/python3
"""Writes the mail fixtures of the protocol tests (*.eml, CR LF line ends) with Debian's Python
`email` package, so that the parser is checked against mail made by an independent encoder, and
the seed corpora of the protocol fuzzers (fuzz/corpus/mime, header_words, japanese, transfer)
taken from those mails.

Run from anywhere: /usr/bin/python3 tests/data/mail/make_fixtures.py
The generated files are committed; the tests read them and never run this script.
Each mail's expected subject, sender and body are in tests/protocols/mail_fixtures_test.cpp.
"""

import base64
import os
import quopri
from email import base64mime, message_from_bytes, policy, quoprimime
from email.header import Header
from email.message import EmailMessage, Message
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "fuzz", "corpus")
CRLF = policy.compat32.clone(linesep="\r\n")
DATE = "Tue, 15 Dec 2026 09:30:00 +0900"

# ISO-2022-JP of NEC row 13 characters, as Windows (code page 50220) and iPhone mail write them.
# Python's iso2022_jp codec has no row 13, so these bytes are spliced in by hand.
ROW13_MARU1 = b"\x1b$B-!\x1b(B"   # ①
ROW13_KABU = b"\x1b$B-j\x1b(B"    # ㈱


def jis(text):
    return text.encode("iso2022_jp")


def text_part(payload_bytes, charset, cte):
    """A text/plain part whose body is payload_bytes in `charset`, written with `cte`."""
    part = MIMENonMultipart("text", "plain", charset=charset)
    if cte == "base64":
        body = base64mime.body_encode(payload_bytes)
    elif cte == "quoted-printable":
        body = quopri.encodestring(payload_bytes).decode("ascii")
    else:
        body = payload_bytes.decode("ascii")
    part.set_payload(body)
    part["Content-Transfer-Encoding"] = cte
    return part


def address(name, charset, addr):
    """A From value whose display name is encoded-words in `charset`."""
    return Header(name, charset).encode() + " <" + addr + ">"


def headers(message, subject, sender):
    message["From"] = sender
    message["To"] = "board@example.jp"
    message["Subject"] = subject
    message["Date"] = DATE
    if "MIME-Version" not in message:
        message["MIME-Version"] = "1.0"
    return message


def write_file(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def write(name, message):
    data = message.as_bytes() if isinstance(message, EmailMessage) else message.as_bytes(policy=CRLF)
    write_file(HERE, name, data)
    stem = name.split(".")[0]
    write_file(os.path.join(CORPUS, "mime"), stem, data)
    raw = message_from_bytes(data, policy=policy.compat32)  # header values as written, still encoded
    for field in ("Subject", "From"):
        write_file(os.path.join(CORPUS, "header_words"), stem + "-" + field.lower(), raw[field].encode("ascii"))
    for i, part in enumerate(p for p in message.walk() if not p.is_multipart()):
        encoded = part.get_payload().encode("ascii")
        write_file(os.path.join(CORPUS, "transfer"), "%s-%d" % (stem, i), encoded)
        write_file(os.path.join(CORPUS, "japanese"), "%s-%d" % (stem, i), part.get_payload(decode=True))


def iso2022jp_7bit():
    body = jis("明日の会議は１０時からです。\r\nよろしくお願いします。\r\n")
    msg = text_part(body, "ISO-2022-JP", "7bit")
    return headers(msg, Header("会議の件", "iso-2022-jp").encode(), address("山田 太郎", "iso-2022-jp", "yamada@example.jp"))


def iso2022jp_nec_row13():
    body = jis("番号") + ROW13_MARU1 + jis("の件、") + ROW13_KABU + jis("山田商事より。\r\n")
    msg = text_part(body, "iso-2022-jp", "7bit")
    subject = "=?ISO-2022-JP?B?" + base64.b64encode(ROW13_MARU1 + jis("確認")).decode("ascii") + "?="
    return headers(msg, subject, "tanaka@example.jp")


def sjis_base64():
    msg = text_part("伝言です。\r\n折り返しお願いします。\r\n".encode("cp932"), "Shift_JIS", "base64")
    subject = base64mime.header_encode("伝言".encode("cp932"), charset="Shift_JIS")
    return headers(msg, subject, address("鈴木", "iso-2022-jp", "suzuki@example.jp"))


def eucjp_qp():
    msg = text_part("資料を送ります。\r\n".encode("euc_jp"), "EUC-JP", "quoted-printable")
    subject = quoprimime.header_encode("資料".encode("euc_jp"), charset="EUC-JP")
    return headers(msg, subject, "sato@example.jp")


def utf8_base64():
    # 〜 (U+301C, as Apple writes it) has a code page 932 form; 😀 has none.
    msg = text_part("了解です〜😀\r\n①番で。\r\n".encode("utf-8"), "UTF-8", "base64")
    return headers(msg, Header("了解", "utf-8").encode(), address("高橋", "utf-8", "takahashi@example.jp"))


def utf8_qp():
    # Python's current API, which encodes only the words that need it: the tag stays outside the
    # encoded-words, as phones write it.
    msg = EmailMessage(policy=policy.SMTP)
    msg.set_content("既読にしました。\nよろしく。\n", charset="utf-8", cte="quoted-printable")
    return headers(msg, "Re: 既読 [MEMORA-ID#12]", "伊藤 <ito@example.jp>")


def alternative_html():
    msg = MIMEMultipart("alternative", boundary="alt-1")
    msg.attach(text_part(jis("本文です。\r\n"), "ISO-2022-JP", "7bit"))
    html = MIMENonMultipart("text", "html", charset="utf-8")
    html.set_payload(base64mime.body_encode("<p>HTMLの本文</p>".encode("utf-8")))
    html["Content-Transfer-Encoding"] = "base64"
    msg.attach(html)
    return headers(msg, Header("お知らせ", "iso-2022-jp").encode(), "info@example.jp")


def nested_mixed_attachment():
    inner = MIMEMultipart("alternative", boundary="===============7023522351251004515==")
    inner.attach(text_part("添付をご確認ください。\r\n".encode("utf-8"), "UTF-8", "base64"))
    html = MIMENonMultipart("text", "html", charset="utf-8")
    html.set_payload(base64mime.body_encode("<p>添付</p>".encode("utf-8")))
    html["Content-Transfer-Encoding"] = "base64"
    inner.attach(html)
    outer = MIMEMultipart("mixed", boundary="===============3518939046409736390==")
    outer.attach(inner)
    attachment = MIMEApplication(b"%PDF-1.4\n" + bytes(range(256)), "pdf")
    attachment.add_header("Content-Disposition", "attachment", filename=("utf-8", "", "資料.pdf"))
    outer.attach(attachment)
    return headers(outer, Header("資料送付", "utf-8").encode(), "kato@example.jp")


def folded_mixed_subject():
    subject = Header("Re: ", "us-ascii")
    subject.append("先日お送りした伝言の件について確認しました", "iso-2022-jp")
    subject.append(" [MEMORA-ID#345]", "us-ascii")
    msg = text_part(b"OK\r\n", "us-ascii", "7bit")
    return headers(msg, subject.encode(maxlinelen=60), "watanabe@example.jp")


FIXTURES = {
    "iso2022jp_7bit.eml": iso2022jp_7bit,
    "iso2022jp_nec_row13.eml": iso2022jp_nec_row13,
    "sjis_base64.eml": sjis_base64,
    "eucjp_qp.eml": eucjp_qp,
    "utf8_base64.eml": utf8_base64,
    "utf8_qp.eml": utf8_qp,
    "alternative_html.eml": alternative_html,
    "nested_mixed_attachment.eml": nested_mixed_attachment,
    "folded_mixed_subject.eml": folded_mixed_subject,
}

if __name__ == "__main__":
    for name, make in FIXTURES.items():
        write(name, make())
