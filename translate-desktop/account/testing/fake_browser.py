#!/usr/bin/python3
"""A stand-in for the desktop's web browser, for the sign-in tests. Started by the desktop (GIO) through a desktop
entry that is the default handler of https addresses; run directly, never through a shell.

fake_browser.py --log FILE URL
  Appends URL to FILE (one line), then opens it as a signed-in learner would: a GET of the page, whose fake service
  approves the sign-in code it names. Certificates are checked against the system store or SSL_CERT_FILE.
"""
import ssl
import sys
import urllib.request


def main():
    args = sys.argv[1:]
    log = None
    if len(args) >= 2 and args[0] == "--log":
        log, args = args[1], args[2:]
    if len(args) != 1:
        sys.stderr.write("usage: fake_browser.py --log FILE URL\n")
        return 2
    url = args[0]
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(url + "\n")
    context = ssl.create_default_context()
    try:
        with urllib.request.urlopen(url, timeout=30, context=context) as page:
            page.read()
    except OSError as e:  # the address (with its sign-in code) stays out of the output
        sys.stderr.write("fake_browser: the page did not open: %s\n" % getattr(e, "reason", e))
        return 1
    return 0


sys.exit(main())
