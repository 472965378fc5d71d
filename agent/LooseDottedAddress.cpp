/*
 * Checks text in one pass, counting full stops: "999..1.2" has three and passes, "1.2.3" has two
 * and fails.
 */
#include "agent/LooseDottedAddress.h"

bool IsDottedAddress(const char* text) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    int stops = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '.') {
            ++stops;
        } else if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return stops == 3;
}
