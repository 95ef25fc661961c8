/*
 * Re-exposes CRawInfo's protected pack and parse steps, its setup and its stored records as public
 * members through using-declarations, so tests can call and inspect them directly.
 */
#pragma once
// A CRawInfo with its protected steps opened, for the record tests.

#include "image/rawinfo.h"

namespace recordtest {

// Adds no state or behaviour, so it can stand wherever a CRawInfo is expected.
class OpenRawInfo : public CRawInfo {
public:
    using CRawInfo::__backupCurrentFile;
    using CRawInfo::__packFlashmapInfo;
    using CRawInfo::__packProtectInfo;
    using CRawInfo::__packRecordInfo;
    using CRawInfo::__packRegisterInfo;
    using CRawInfo::__packRemapInfo;
    using CRawInfo::__parseFlashmapInfo;
    using CRawInfo::__parseProtectInfo;
    using CRawInfo::__parseRegisterInfo;
    using CRawInfo::__parseRemapInfo;
    using CRawInfo::_initial;
    using CRawInfo::m_flashmapInfo;
    using CRawInfo::m_partitionPath;
    using CRawInfo::m_recordInfo;
    using CRawInfo::m_remapInfo;
    using CRawInfo::m_bootHeader;
};

}  // namespace recordtest
