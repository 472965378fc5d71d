// CSetupCab: the agent's installation cabinet carried inside the viewer.
//
// The cabinet is a resource of the program (Qt's resource system) at
// ":/setup/SETUP_CAB/<id>", id 142 for the agent's cabinet (143 to 145 for
// the device build's, below), stored
// uncompressed so that its bytes can be used where they lie. The build makes
// it from the agent program (vistrel-mkcab) and links it into every program
// that links vistrel_deploy; a build without the agent carries none.
#pragma once

#include <cstdint>
#include <memory>

class QResource;

// Resource id of the agent's cabinet (the window agent, built with this
// viewer).
inline constexpr int IDR_SETUP_CAB = 142;
// Resource ids of the device build's cabinets, one per architecture (Debian's
// names); a build carries those it made (cmake/DeviceAgents.cmake).
inline constexpr int IDR_DEVICE_CAB_AMD64 = 143;
inline constexpr int IDR_DEVICE_CAB_ARM64 = 144;
inline constexpr int IDR_DEVICE_CAB_ARMHF = 145;

class CSetupCab {
public:
    CSetupCab();
    ~CSetupCab();

    CSetupCab(const CSetupCab&) = delete;
    CSetupCab& operator=(const CSetupCab&) = delete;

    // Finds cabinet nResourceId and returns a pointer to its bytes, their
    // count in *pnSize (pnSize may be null). Null and 0 when the program
    // carries no such cabinet, or carries it compressed (its bytes could not
    // be used in place). The bytes belong to the program image: they are never
    // copied, stay valid while the program runs and must not be written. The
    // found resource is kept until the next Load or the destructor.
    const std::uint8_t* Load(int nResourceId, std::uint32_t* pnSize);

private:
    std::unique_ptr<QResource> m_resource;
};
