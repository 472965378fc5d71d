// The results of the last remote-API call, kept per thread as the device
// keeps its last error per thread: the device's error code (CeGetLastError)
// and the link's result (CeRapiGetError), with a line of text saying what a
// failed link attempt found (VistrelGetLinkReport). These are the only state
// of the provider besides its back ends.
#pragma once

#include <cstdint>
#include <string>

void SetCallResult(std::uint32_t deviceError, std::int32_t linkResult = 0);
std::uint32_t LastCallError();
std::int32_t LastLinkResult();

void SetLinkReport(std::string text);
const std::string& LastLinkReport();
