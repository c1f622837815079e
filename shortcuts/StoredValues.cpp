/*
 * Reads stored numbers and Booleans leniently: storedBool falls back to storedDouble, so 0.5 is
 * true and a string is false.
 */
#include "shortcuts/StoredValues.h"

bool storedBool(const platform::Value& value) {
    return value.isBool() ? value.asBool() : storedDouble(value) != 0;
}

double storedDouble(const platform::Value& value) {
    if (value.isInteger()) return double(value.asInteger());
    if (value.isDouble()) return value.asDouble();
    return value.isBool() && value.asBool() ? 1 : 0;
}
