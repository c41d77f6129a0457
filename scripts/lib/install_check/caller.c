/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * A C program built against the installed libdevlink-dev: it asks the library for the names
 * of its device types and expects the fifteen of its table, each ended by ";".
 */
#include <devlink.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    char names[256] = "";
    char *buffer = names;
    const int32_t result = EX_GetAllDevicesNames(&buffer);
    int count = 0;
    for (const char *at = names; (at = strchr(at, ';')) != NULL; ++at)
        ++count;
    printf("EX_GetAllDevicesNames: %d, %d names: %s\n", (int)result, count, names);
    return result == EX_OK && count == 15 ? 0 : 1;
}
