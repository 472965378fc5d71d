// What ssh, ssh-keygen and the device script (DeviceShellScript.h) print,
// read back. The bytes come from outside (the device, the network): each
// parser takes any input, reads nothing beyond it and gives an empty or
// false result for what it does not recognise.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The last non-empty line (without its line break): ssh's reason for a
// failure is the last thing it says.
std::string LastLine(std::string_view text);

// The value of the last "key=value" line for key; empty when there is none.
//
//   arch=x86_64\n
//   installer=53248\n        <- OutputValue(text, "installer") == "53248"
std::string OutputValue(std::string_view text, std::string_view key);

// A whole decimal number, with surrounding spaces and line breaks allowed
// ("370632\n"); false for anything else, including one that does not fit T.
template <typename T>
bool ParseDecimal(std::string_view text, T* value) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The fingerprint of the first key ssh-keygen -l lists, as the user compares
// it: its line
//
//   <bits> <hash> <comment...> (<type>)\n      "256 SHA256:AbC... host (ED25519)"
//
// gives "<type> <hash>" ("ED25519 SHA256:AbC..."), or "<hash>" when there is
// no type. Empty when the first line has no hash.
std::string KeyFingerprint(std::string_view keygenOutput);

// The link result (CE_RAPI_ codes of DeviceLinkApi.h) for ssh's messages of a
// failed run: a changed or unknown host key, a refused forward, a refused
// key, no answer; CE_RAPI_E_NO_DEVICE for anything else.
std::int32_t ClassifySshFailure(std::string_view err);

// The shared libraries a program lacks on the device, from what the device's
// ldd (LC_ALL=C) printed for it, each once, in the order first named. It
// reads the lines of the GNU C library's ldd and of musl's:
//
//   \tlibfoo.so.1 => not found
//   <program>: /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.99' not found (required by ...)
//   Error loading shared library libfoo.so.1: No such file or directory (needed by ...)
//
// giving "libfoo.so.1" and "libc.so.6 (GLIBC_2.99)". Other lines are ignored.
std::vector<std::string> MissingLibraries(std::string_view lddOutput);
