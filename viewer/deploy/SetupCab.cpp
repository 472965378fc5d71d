#include "viewer/deploy/SetupCab.h"

#include <limits>

#include <QResource>
#include <QString>

#if VISTREL_HAS_SETUP_CAB
// Registers the cabinet resource. Its object file is linked into the program
// already; calling the initialiser from here also keeps a linker from dropping
// it, and a repeated registration is ignored by Qt.
static void RegisterSetupCabResource() {
    Q_INIT_RESOURCE(vistrel_setupcab);
}
#endif

CSetupCab::CSetupCab() = default;
CSetupCab::~CSetupCab() = default;

const std::uint8_t* CSetupCab::Load(int nResourceId, std::uint32_t* pnSize) {
    if (pnSize != nullptr) {
        *pnSize = 0;
    }
    m_resource.reset();
#if VISTREL_HAS_SETUP_CAB
    RegisterSetupCabResource();
#endif
    auto resource =
        std::make_unique<QResource>(QStringLiteral(":/setup/SETUP_CAB/%1").arg(nResourceId));
    if (!resource->isValid() || resource->data() == nullptr ||
        resource->compressionAlgorithm() != QResource::NoCompression ||
        resource->size() > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(resource->data());
    if (pnSize != nullptr) {
        *pnSize = static_cast<std::uint32_t>(resource->size());
    }
    m_resource = std::move(resource);
    return data;
}
