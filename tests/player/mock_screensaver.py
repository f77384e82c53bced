# SPDX-License-Identifier: GPL-3.0-or-later
'''python3-dbusmock template: the older org.freedesktop.ScreenSaver service, cookie 4242.'''

BUS_NAME = 'org.freedesktop.ScreenSaver'
MAIN_OBJ = '/org/freedesktop/ScreenSaver'
MAIN_IFACE = 'org.freedesktop.ScreenSaver'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethod(MAIN_IFACE, 'Inhibit', 'ss', 'u', 'ret = 4242')
    mock.AddMethod(MAIN_IFACE, 'UnInhibit', 'u', '', '')
