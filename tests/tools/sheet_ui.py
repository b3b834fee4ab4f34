#!/usr/bin/python3
"""Drives a GTK configuration sheet through the accessibility tree, as a screen reader or a
person would see it. One command a run; exit 0 on success, 1 when the thing looked for is not
there by the deadline.

  sheet_ui.py wait-dialog TITLE SECONDS      a dialog whose name holds TITLE is showing
  sheet_ui.py type FRAME LABEL TEXT          focuses the field LABEL in frame FRAME and types TEXT
  sheet_ui.py clear FRAME LABEL              empties that field
  sheet_ui.py alert SECONDS                  prints the message of the alert that shows, then closes it
  sheet_ui.py read FRAME LABEL               prints what the field or text LABEL in FRAME shows
  sheet_ui.py wait-read FRAME LABEL TEXT SECONDS
  sheet_ui.py role FRAME LABEL               prints the field's role ("password text")
  sheet_ui.py tab NAME                       turns to the page NAME; exit 3 when an alert
                                             refuses the turn instead
  sheet_ui.py selected                       prints the name of the page in view
  sheet_ui.py press NAME                     presses the button NAME
  sheet_ui.py names                          prints the names of every frame, label, tab and button
"""
import subprocess
import sys
import time

import pyatspi


def walk(node):
    try:
        yield node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from walk(child)
    except Exception:  # a node that went away while we looked
        return


def dialog(title=""):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in (desktop.getChildAtIndex(i) for i in range(desktop.childCount)):
        if app is None:
            continue
        for node in walk(app):
            if node.getRoleName() == "dialog" and title in (node.name or "") and \
                    node.getState().contains(pyatspi.STATE_SHOWING):
                return node
    return None


def until(find, seconds):
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found is not None or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def showing_alert():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in (desktop.getChildAtIndex(i) for i in range(desktop.childCount)):
        for node in walk(app) if app is not None else ():
            if node.getRoleName() == "alert" and node.getState().contains(pyatspi.STATE_SHOWING):
                return node
    return None


def labelled(frame, label):
    """The widget in the frame named FRAME that the label LABEL names."""
    top = dialog()
    if top is None:
        return None
    for panel in walk(top):
        if panel.getRoleName() != "panel" or panel.name != frame:
            continue
        for node in walk(panel):
            for relation in node.getRelationSet():
                if relation.getRelationType() != pyatspi.RELATION_LABELLED_BY:
                    continue
                for i in range(relation.getNTargets()):
                    if relation.getTarget(i).name == label:
                        return node
    return None


def shown_text(node):
    if node.getRoleName() == "label":
        return node.name or ""
    text = node.queryText()
    return text.getText(0, text.characterCount)


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "wait-dialog":
        found = until(lambda: dialog(args[0]), float(args[1]))
        if found is None:
            return 1
        print(found.name)
        return 0
    if command == "alert":
        alert = until(showing_alert, float(args[0]))
        if alert is None:
            return 1
        for node in walk(alert):
            if node.getRoleName() == "label" and node.name:
                print(node.name)
        for node in walk(alert):
            if node.getRoleName() == "push button":
                node.queryAction().doAction(0)
                return 0
        return 1
    if command in ("type", "read", "role", "wait-read", "clear"):
        field = until(lambda: labelled(args[0], args[1]), 10)
        if field is None:
            print(f"no field {args[1]} in {args[0]}", file=sys.stderr)
            return 1
        if command == "role":
            print(field.getRoleName())
        elif command == "clear":
            field.queryEditableText().setTextContents("")
            return 0 if until(lambda: True if shown_text(field) == "" else None, 10) else 1
        elif command == "read":
            print(shown_text(field))
        elif command == "wait-read":
            shown = until(lambda: True if shown_text(field) == args[2] else None, float(args[3]))
            print(shown_text(field))
            return 0 if shown else 1
        else:
            field.queryComponent().grabFocus()
            until(lambda: True if field.getState().contains(pyatspi.STATE_FOCUSED) else None, 10)
            subprocess.run(["xdotool", "type", "--delay", "20", args[2]], check=True)
            typed = until(lambda: True if shown_text(field) == args[2] else None, 10)
            return 0 if typed else 1
        return 0
    if command == "tab":
        top = dialog()
        for tabs in walk(top):
            if tabs.getRoleName() != "page tab list":
                continue
            for i in range(tabs.childCount):
                if tabs.getChildAtIndex(i).name == args[0]:
                    tabs.querySelection().selectChild(i)
                    outcome = until(lambda: 0 if tabs.getChildAtIndex(i).getState().contains(
                        pyatspi.STATE_SELECTED) else 3 if showing_alert() else None, 10)
                    return 1 if outcome is None else outcome
        return 1
    if command == "selected":
        for node in walk(dialog()):
            if node.getRoleName() == "page tab" and node.getState().contains(pyatspi.STATE_SELECTED):
                print(node.name)
                return 0
        return 1
    if command == "press":
        top = dialog()
        for node in walk(top):
            if node.getRoleName() == "push button" and node.name.replace("_", "") == args[0]:
                node.queryAction().doAction(0)
                return 0
        return 1
    if command == "names":
        top = dialog()
        for node in walk(top):
            if node.getRoleName() in ("panel", "label", "page tab", "push button", "check box", "radio button") \
                    and node.name:
                print(node.name)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
