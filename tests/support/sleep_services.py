#!/usr/bin/python3
# Stand-ins for the services a program asks to keep the computer awake, on the bus that
# DBUS_SESSION_BUS_ADDRESS names: the login manager (org.freedesktop.login1), the desktop portal's
# Inhibit, the screen saver's, and UPower's OnBattery. Each call it gets, and each hold that ends
# (a login1 descriptor closed, a portal request closed, a cookie given back), is a line of the
# report file; "ready" once every name asked for is owned.
#
#   sleep_services.py REPORT [login1] [portal] [screensaver] [battery]

import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

report_path = sys.argv[1]
wanted = set(sys.argv[2:])


def report(line):
    with open(report_path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


class Login1(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        report("login1 Inhibit %s|%s|%s|%s" % (what, who, why, mode))
        # The caller holds the write end; once every copy of it is closed, the read end says so.
        read_end, write_end = os.pipe()

        def ended(fd, condition):
            report("login1 released")
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, ended)
        held = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return held


class PortalRequest(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        report("portal closed")
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.requests = 0

    @dbus.service.method("org.freedesktop.portal.Inhibit", in_signature="sua{sv}",
                         out_signature="o")
    def Inhibit(self, window, flags, options):
        report("portal Inhibit %d|%s" % (flags, options.get("reason", "")))
        self.requests += 1
        path = "/org/freedesktop/portal/desktop/request/1_1/hold%d" % self.requests
        PortalRequest(self.bus, path)
        return dbus.ObjectPath(path)


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, who, why):
        report("screensaver Inhibit %s|%s" % (who, why))
        return dbus.UInt32(41)

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        report("screensaver UnInhibit %d" % cookie)


class UPower(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/UPower")

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != "org.freedesktop.UPower" or name != "OnBattery":
            raise dbus.exceptions.DBusException("no such property",
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        return dbus.Boolean(True, variant_level=1)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
services = {
    "login1": ("org.freedesktop.login1", Login1),
    "portal": ("org.freedesktop.portal.Desktop", Portal),
    "screensaver": ("org.freedesktop.ScreenSaver", ScreenSaver),
    "battery": ("org.freedesktop.UPower", UPower),
}
kept = []
for key in sorted(wanted):
    name, kind = services[key]
    kept.append(dbus.service.BusName(name, bus, do_not_queue=True))
    kept.append(kind(bus))
report("ready")
GLib.MainLoop().run()
