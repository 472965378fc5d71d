/*
 * Turns a setup descriptor into its section text and back. The parser walks the text line by line
 * and gathers the keys of one section at a time in an OpenSection. The next section header, or the
 * end of the text, closes that section, which checks that its keys are complete and copies them
 * into a local descriptor. The caller's descriptor is assigned only after the whole text has
 * passed, so a failed parse leaves it as it was. Both directions apply the same value check.
 */
#include "platform/handheld/cabinet/SetupDescriptor.h"

#include <array>

namespace {

bool IsCleanValue(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    for (char c : value) {
        // The cast lets UTF-8 bytes through where char is signed: 0xC3 would otherwise compare as
        // -61 and count as a control character.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

enum class Section { kNone, kSetup, kFile, kShortcut };

// One open section: its keys in a fixed order, each seen at most once.
struct OpenSection {
    Section kind = Section::kNone;
    int line = 0;
    std::array<std::string, 3> values;
    std::array<bool, 3> seen{};
};

// A key's position here is also its index in OpenSection's values and seen. The empty string fills
// an unused slot: closing does not demand it and the key lookup skips it, so a line such as =x is
// an unknown key rather than a match.
constexpr std::array<std::string_view, 3> kSetupKeys = {"Application", "Provider", ""};
constexpr std::array<std::string_view, 3> kFileKeys = {"Source", "Destination", ""};
constexpr std::array<std::string_view, 3> kShortcutKeys = {"Name", "Location", "Target"};

// The default branch also takes kNone, so callers must rule that kind out first.
const std::array<std::string_view, 3>& KeysOf(Section kind) {
    switch (kind) {
        case Section::kSetup:
            return kSetupKeys;
        case Section::kFile:
            return kFileKeys;
        default:
            return kShortcutKeys;
    }
}

std::string LineError(int line, const std::string& what) {
    return "setup descriptor line " + std::to_string(line) + ": " + what;
}

}  // namespace

std::string FormatSetupDescriptor(const SetupDescriptor& descriptor) {
    // A newline inside a value would start a line of its own, which could be read back as another
    // key or section.
    if (!IsCleanValue(descriptor.application) || !IsCleanValue(descriptor.provider)) {
        return {};
    }
    std::string text = "; Installation descriptor\n[Setup]\n";
    text += "Application=" + descriptor.application + "\n";
    text += "Provider=" + descriptor.provider + "\n";
    for (const SetupFile& file : descriptor.files) {
        if (!IsCleanValue(file.source) || !IsCleanValue(file.destination)) {
            return {};
        }
        text += "\n[File]\nSource=" + file.source + "\nDestination=" + file.destination + "\n";
    }
    for (const SetupShortcut& shortcut : descriptor.shortcuts) {
        if (!IsCleanValue(shortcut.name) || !IsCleanValue(shortcut.location) ||
            !IsCleanValue(shortcut.target)) {
            return {};
        }
        text += "\n[Shortcut]\nName=" + shortcut.name + "\nLocation=" + shortcut.location +
                "\nTarget=" + shortcut.target + "\n";
    }
    return text;
}

bool ParseSetupDescriptor(std::string_view text, SetupDescriptor* descriptor, std::string* error) {
    SetupDescriptor parsed;
    bool haveSetup = false;
    OpenSection open;

    // Closes the open section into parsed; false with *error when a key is missing.
    auto close = [&]() -> bool {
        if (open.kind == Section::kNone) {
            return true;
        }
        const auto& keys = KeysOf(open.kind);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i].empty() && !open.seen[i]) {
                *error = LineError(open.line, "the section lacks " + std::string(keys[i]));
                return false;
            }
        }
        switch (open.kind) {
            case Section::kSetup:
                parsed.application = open.values[0];
                parsed.provider = open.values[1];
                break;
            case Section::kFile:
                parsed.files.push_back({open.values[0], open.values[1]});
                break;
            case Section::kShortcut:
                parsed.shortcuts.push_back({open.values[0], open.values[1], open.values[2]});
                break;
            case Section::kNone:
                break;
        }
        // Clears the seen flags, so that a following section of the same kind has to give its own
        // keys again.
        open = OpenSection();
        return true;
    };

    int lineNumber = 0;
    while (!text.empty()) {
        // The last line may lack a newline: find then gives npos, substr takes the rest and the
        // whole text is consumed.
        std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line.front() == '[') {
            if (!close()) {
                return false;
            }
            // The whole trimmed line must match, so [setup] is refused. A second [Setup], or a
            // [File] ahead of the first one, falls through to the error.
            if (line == "[Setup]" && !haveSetup) {
                open.kind = Section::kSetup;
                haveSetup = true;
            } else if (line == "[File]" && haveSetup) {
                open.kind = Section::kFile;
            } else if (line == "[Shortcut]" && haveSetup) {
                open.kind = Section::kShortcut;
            } else {
                *error = LineError(lineNumber, "unexpected section " + std::string(line));
                return false;
            }
            // Closing the previous section has already stored it, so the size counts the finished
            // sections: the 64th [File] header finds 63 and passes, the 65th finds 64 and fails.
            if ((open.kind == Section::kFile && parsed.files.size() == kMaxSetupItems) ||
                (open.kind == Section::kShortcut && parsed.shortcuts.size() == kMaxSetupItems)) {
                *error = LineError(lineNumber, "too many files or shortcuts");
                return false;
            }
            open.line = lineNumber;
            continue;
        }
        // Only the first equals sign splits the line, so Name=b=c gives the key Name and the value
        // b=c.
        std::size_t equals = line.find('=');
        if (open.kind == Section::kNone || equals == std::string_view::npos) {
            *error = LineError(lineNumber, "expected a section or key=value");
            return false;
        }
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        const auto& keys = KeysOf(open.kind);
        std::size_t index = 0;
        while (index < keys.size() && (keys[index].empty() || keys[index] != key)) {
            ++index;
        }
        if (index == keys.size()) {
            *error = LineError(lineNumber, "unknown key " + std::string(key));
            return false;
        }
        if (open.seen[index]) {
            *error = LineError(lineNumber, "key " + std::string(key) + " given twice");
            return false;
        }
        if (!IsCleanValue(value)) {
            *error = LineError(lineNumber, "empty or unprintable value");
            return false;
        }
        open.seen[index] = true;
        open.values[index] = std::string(value);
    }
    // No header follows the last section, so it is closed here; otherwise it would be dropped and
    // its missing keys would go unnoticed.
    if (!close()) {
        return false;
    }
    if (!haveSetup) {
        *error = "setup descriptor: no [Setup] section";
        return false;
    }
    *descriptor = std::move(parsed);
    return true;
}
