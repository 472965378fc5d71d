/*
 * Turns the text printed by ssh, ssh-keygen, ldd and the device script into values the link can
 * act on. The parsers work on string views, cut the text at line breaks or look for fixed phrases,
 * and copy only what they return. They share no state and can be called in any order.
 * MissingLibraries hands each line to MissingIn, which knows three forms of message;
 * ClassifySshFailure depends on the order of its tests.
 */
#include "platform/remoteapi/ssh/DeviceOutput.h"

#include <algorithm>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/RemoteApi.h"

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Text of blanks alone returns early, because find_last_not_of would have no position to give for
// the length.
std::string_view Trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The library a line of ldd's output says is missing; empty for another line.
std::string MissingIn(std::string_view line) {
    line = Trimmed(line);
    constexpr std::string_view kNotFound = " => not found";
    // "\tlibfoo.so.1 => not found" is trimmed first and then loses the suffix, leaving
    // "libfoo.so.1".
    if (line.size() > kNotFound.size() && line.ends_with(kNotFound)) {
        return std::string(Trimmed(line.substr(0, line.size() - kNotFound.size())));
    }
    constexpr std::string_view kMusl = "Error loading shared library ";
    if (line.starts_with(kMusl)) {
        const std::string_view rest = line.substr(kMusl.size());
        // The name runs up to the first colon, as in "libfoo.so.1: No such file"; a line without a
        // colon or without a name counts as unrecognised.
        const std::size_t colon = rest.find(':');
        return colon == std::string_view::npos || colon == 0 ? std::string()
                                                             : std::string(rest.substr(0, colon));
    }
    // "<program>: <library>: version `<name>' not found (required by <x>)"
    constexpr std::string_view kVersion = ": version `";
    const std::size_t version = line.find(kVersion);
    if (version == std::string_view::npos) {
        return {};
    }
    const std::string_view name = line.substr(version + kVersion.size());
    const std::size_t quote = name.find('\'');
    if (quote == std::string_view::npos || quote == 0 ||
        !name.substr(quote).starts_with("' not found")) {
        return {};
    }
    const std::string_view before = line.substr(0, version);
    // The last ": " before the version separates the program from the library: "/tmp/x:
    // /lib/libc.so.6" leaves "/lib/libc.so.6", and BaseName makes that "libc.so.6".
    const std::size_t colon = before.rfind(": ");
    const std::string_view library =
        BaseName(colon == std::string_view::npos ? before : before.substr(colon + 2));
    if (library.empty()) {
        return {};
    }
    return std::string(library) + " (" + std::string(name.substr(0, quote)) + ")";
}

}  // namespace

std::string LastLine(std::string_view text) {
    const std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string_view::npos) {
        return {};
    }
    // The search starts at the last character kept, so trailing line breaks do not count. For
    // "a\nb\r\n" end is 2, the break is found at 1, and the result is "b".
    std::size_t start = text.find_last_of('\n', end);
    start = start == std::string_view::npos ? 0 : start + 1;
    return std::string(text.substr(start, end - start + 1));
}

std::string OutputValue(std::string_view text, std::string_view key) {
    std::string value;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The '=' must follow the key directly, so "arch" does not match "archive=1". The size
        // test comes first because it keeps the index inside the line.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            value = std::string(line.substr(key.size() + 1));
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return value;  // the last line for key counts
}

std::string KeyFingerprint(std::string_view keygenOutput) {
    const std::string_view line = keygenOutput.substr(0, keygenOutput.find('\n'));
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return {};
    }
    std::string_view hash = line.substr(space + 1);
    hash = hash.substr(0, hash.find(' '));
    if (hash.empty()) {
        return {};
    }
    std::string_view type;
    const std::size_t open = line.rfind('(');
    const std::size_t close = line.rfind(')');
    // The type must be non-empty and its bracket must lie after the hash. In "256 SHA256:AbC host
    // (ED25519)" space is 3, the hash has 10 characters and the bracket is at 20, so the type is
    // taken. Searching from the right passes over brackets earlier in the comment.
    if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1 &&
        open > space + hash.size()) {
        type = line.substr(open + 1, close - open - 1);
    }
    return type.empty() ? std::string(hash) : std::string(type) + " " + std::string(hash);
}

std::int32_t ClassifySshFailure(std::string_view err) {
    // Tested before the unknown-host case, because ssh also prints "Host key verification failed"
    // after its warning about a changed key. The other order would report a changed key as merely
    // unknown.
    if (Contains(err, "REMOTE HOST IDENTIFICATION HAS CHANGED") || Contains(err, "Host key for") ||
        Contains(err, "has changed")) {
        return CE_RAPI_E_HOST_KEY_CHANGED;
    }
    if (Contains(err, "Host key verification failed") || Contains(err, "host key is known") ||
        Contains(err, "No matching host key")) {
        return CE_RAPI_E_HOST_UNKNOWN;
    }
    if (Contains(err, "remote port forwarding failed") || Contains(err, "forwarding failed")) {
        return CE_RAPI_E_PORT_TAKEN;
    }
    if (Contains(err, "Permission denied") || Contains(err, "Too many authentication")) {
        return CE_RAPI_E_AUTH_REFUSED;
    }
    if (Contains(err, "Connection refused") || Contains(err, "No route to host") ||
        Contains(err, "timed out") || Contains(err, "Could not resolve") ||
        Contains(err, "Network is unreachable") || Contains(err, "Connection closed") ||
        Contains(err, "Connection reset") || Contains(err, "kex_exchange_identification")) {
        return CE_RAPI_E_UNREACHABLE;
    }
    // Empty text ends here as well, since none of the phrases can be found in it.
    return CE_RAPI_E_NO_DEVICE;
}

std::vector<std::string> MissingLibraries(std::string_view lddOutput) {
    std::vector<std::string> missing;
    while (!lddOutput.empty()) {
        const std::size_t end = lddOutput.find('\n');
        std::string library = MissingIn(lddOutput.substr(0, end));
        // Compares the whole text with its version, so one library lacking two versions gives two
        // entries. The linear search keeps the order of first mention.
        if (!library.empty() &&
            std::find(missing.begin(), missing.end(), library) == missing.end()) {
            missing.push_back(std::move(library));
        }
        // A last line without a line break leaves an empty view, which ends the loop.
        lddOutput = end == std::string_view::npos ? std::string_view() : lddOutput.substr(end + 1);
    }
    return missing;
}
