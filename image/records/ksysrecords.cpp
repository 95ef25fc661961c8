/*
 * Turns the binary fields of the firmware info and the partition entries into text through
 * recordtext's unpack and format helpers.
 */
#include "image/records/ksysrecords.h"

#include <cstring>

#include "image/records/recordtext.h"

void KSYS_FIRMWARE_INFO::getProjectVersion(char* out, bool dotted) const {
    unpackVersion(projectVersion, out, dotted);
}

void KSYS_FIRMWARE_INFO::getModifyTime(char* out) const { unpackTime(modifyTime, out); }

void KSYS_PARTITION_RAW::getVersion(char* out, bool dotted) const { unpackVersion(version, out, dotted); }

// Kind 3 writes the version at 0, the id at 20 and the time at 40, so out must hold all three.
// Kind 1 always uses commas. Any kind above 3 writes nothing.
void KSYS_PARTITION_RAW::getAllVersion(char* out, bool dotted, unsigned char kind) const {
    switch (kind) {
    case 0:
        formatPartitionId(id, out);
        break;
    case 1:
        unpackVersion(version, out, false);
        break;
    case 2:
        unpackTime(time, out);
        break;
    case 3:
        unpackVersion(version, out, dotted);
        formatPartitionId(id, out + 20);
        unpackTime(time, out + 40);
        break;
    default:
        break;
    }
}
