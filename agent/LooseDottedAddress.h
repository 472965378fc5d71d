// The connection dialog's test for text that is used as typed.
#pragma once

// True exactly when text is not empty, holds only the digits 0-9 and full
// stops, and has exactly three full stops. Unlike the transport's own test
// (RCIsDottedAddress) it accepts empty parts and numbers above 255: such text
// goes to the run as typed and fails there. Null is not dotted.
bool IsDottedAddress(const char* text);
