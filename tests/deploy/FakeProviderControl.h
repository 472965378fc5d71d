// The test's hold on the scripted provider: opens the same library the binding
// opens (so it stays loaded and its log readable after the binding unloads it)
// and reaches its control functions.
#pragma once

#include <dlfcn.h>

#include <string>

#include "tests/deploy/FakeProvider.h"

class FakeProviderControl {
public:
    explicit FakeProviderControl(const std::string& path)
        : m_handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (m_handle != nullptr) {
            m_reset = reinterpret_cast<PFN_FakeReset>(::dlsym(m_handle, kFakeResetName));
            m_log = reinterpret_cast<PFN_FakeLog>(::dlsym(m_handle, kFakeLogName));
            m_written = reinterpret_cast<PFN_FakeWritten>(::dlsym(m_handle, kFakeWrittenName));
        }
    }
    ~FakeProviderControl() {
        if (m_handle != nullptr) {
            ::dlclose(m_handle);
        }
    }
    FakeProviderControl(const FakeProviderControl&) = delete;
    FakeProviderControl& operator=(const FakeProviderControl&) = delete;

    bool Valid() const { return m_reset != nullptr && m_log != nullptr && m_written != nullptr; }
    void Reset(const FakeDevice& device) { m_reset(&device); }
    std::string Log() const { return m_log(); }
    std::string Written() const {
        const void* data = nullptr;
        const std::uint32_t size = m_written(&data);
        return std::string(static_cast<const char*>(data), size);
    }

private:
    void* m_handle;
    PFN_FakeReset m_reset = nullptr;
    PFN_FakeLog m_log = nullptr;
    PFN_FakeWritten m_written = nullptr;
};
