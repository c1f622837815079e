#pragma once

#include "platform/base/Value.h"

// Numbers and Booleans read from inside a stored dictionary, where integers, doubles and
// Booleans stand in for one another as they do in the typed reads of user defaults.

// A Boolean as it is; a number: whether it is not zero. Anything else is false.
bool storedBool(const platform::Value& value);
// A number (integer or double); a Boolean as 1 or 0. Anything else is 0.
double storedDouble(const platform::Value& value);
