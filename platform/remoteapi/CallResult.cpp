/*
 * Keeps each thread's last call outcome in thread-local variables; both codes are always set
 * together, while the report text changes only through its own setter.
 */
#include "platform/remoteapi/CallResult.h"

namespace {

thread_local std::uint32_t tLastError = 0;
thread_local std::int32_t tLastLinkResult = 0;
thread_local std::string tLinkReport;

}  // namespace

void SetCallResult(std::uint32_t deviceError, std::int32_t linkResult) {
    tLastError = deviceError;
    tLastLinkResult = linkResult;
}

std::uint32_t LastCallError() {
    return tLastError;
}

std::int32_t LastLinkResult() {
    return tLastLinkResult;
}

void SetLinkReport(std::string text) {
    tLinkReport = std::move(text);
}

const std::string& LastLinkReport() {
    return tLinkReport;
}
