#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A screen reader's look at the Zantiv main window of process PID, through AT-SPI (pyatspi).

Prints one JSON object: what the counter, status and credit labels and the link are read as,
the link's role, states and actions; then presses the "next" button through its AT-SPI action,
waits until the counter's name changes and adds what it is read as then.
"""
import json
import sys
import time

import pyatspi


def application(pid, deadline):
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.1)
    raise SystemExit("no accessible application of process %d" % pid)


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def by(app, test, what, deadline):
    while time.time() < deadline:
        for node in walk(app):
            if test(node):
                return node
        time.sleep(0.1)
    raise SystemExit("not found: " + what)


def actions(node):
    action = node.queryAction()
    return [action.getName(i) for i in range(action.nActions)]


def main():
    pid = int(sys.argv[1])
    deadline = time.time() + 30
    app = application(pid, deadline)
    described = lambda d: by(app, lambda n: n.description == d, d, deadline)
    counter = described("位置")
    status = described("加载状态")
    credit = described("说明")
    link = described("网站链接")
    # Roles by their number: their names change between AT-SPI versions ("push button" became
    # "button").
    nxt = by(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "下一个直播",
             "next button", deadline)
    seen = {
        "counter": counter.name,
        "status": status.name,
        "credit": credit.name,
        "link": link.name,
        "link_role": link.getRoleName(),
        "link_is_link": link.getRole() == pyatspi.ROLE_LINK,
        "link_focusable": link.getState().contains(pyatspi.STATE_FOCUSABLE),
        "link_actions": actions(link),
    }
    next_actions = actions(nxt)
    nxt.queryAction().doAction(next_actions.index("Press"))
    while time.time() < deadline:
        counter.clear_cache()  # read what the program says now, not what was read before
        if counter.name != seen["counter"]:
            break
        time.sleep(0.05)
    seen["counter_after_next"] = counter.name
    print(json.dumps(seen, ensure_ascii=False))


main()
