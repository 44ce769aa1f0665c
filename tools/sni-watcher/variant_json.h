#pragma once

#include <glib.h>

#include <nlohmann/json.hpp>

// A GVariant as JSON: byte arrays as lower-case hex text, dictionaries as objects, other
// arrays and tuples as arrays, variants unwrapped.
nlohmann::json variant_json(GVariant* value);
