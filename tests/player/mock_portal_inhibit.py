# SPDX-License-Identifier: GPL-3.0-or-later
'''python3-dbusmock template: the desktop portal's Inhibit interface, granting every request.'''

import dbus

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Inhibit'
SYSTEM_BUS = False

REQUEST = '/org/freedesktop/portal/desktop/request/zantiv/1'


def load(mock, parameters):
    mock.AddMethod(MAIN_IFACE, 'Inhibit', 'sua{sv}', 'o', f'ret = dbus.ObjectPath("{REQUEST}")')
    # Closing the request object is how a portal inhibition ends.
    mock.AddObject(REQUEST, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')])
