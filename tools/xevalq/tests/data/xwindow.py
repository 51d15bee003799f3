"""What the window tests ask of the X server beyond xdotool: the layout of the query window's
widgets, the PRIMARY selection dropped, and client messages sent to a window.

  xwindow.py layout SHELL              the children of the shell's only child (the window's
                                       form, a popup's dialog), top to bottom and left to right:
                                       "x y width height" in root coordinates
  xwindow.py drop-primary              PRIMARY owned by nobody
  xwindow.py message WINDOW TYPE WORD  a ClientMessage of type TYPE whose first word is WORD
"""
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def layout(d, window_id):
    shell = d.create_resource_object("window", window_id)
    form = shell.query_tree().children[0]
    boxes = []
    for child in form.query_tree().children:
        g = child.get_geometry()
        # The root's origin in the child's coordinates: minus the child's place on the screen.
        origin = child.translate_coords(d.screen().root, 0, 0)
        boxes.append((-origin.y, -origin.x, g.width, g.height))
    for y, x, width, height in sorted(boxes):
        print(x, y, width, height)


def drop_primary(d):
    # Owned by a window of this client for a moment: the window in question hears that it
    # lost the selection, and the selection has no owner once this client is gone.
    holder = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    holder.set_selection_owner(Xatom.PRIMARY, X.CurrentTime)
    d.sync()
    d.close()


def message(d, window_id, kind, word):
    window = d.create_resource_object("window", window_id)
    data = [d.intern_atom(word), X.CurrentTime, 0, 0, 0]
    sent = event.ClientMessage(window=window, client_type=d.intern_atom(kind), data=(32, data))
    window.send_event(sent, event_mask=X.NoEventMask)
    d.sync()


def main():
    d = display.Display()
    command = sys.argv[1]
    if command == "layout":
        layout(d, int(sys.argv[2]))
    elif command == "drop-primary":
        drop_primary(d)
    elif command == "message":
        message(d, int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown command " + command)


main()
