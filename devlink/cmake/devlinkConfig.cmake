# SPDX-License-Identifier: LGPL-2.1-or-later
# find_package(devlink): the targets devlink::devlink (the 32 exports and the trace hook, devlink.h) and
# devlink::winmsg (winmsg.h: the message windows that receive the searches' progress).
include("${CMAKE_CURRENT_LIST_DIR}/devlinkTargets.cmake")
