/*
 * Converts a GVariant to JSON by recursing through its containers, with scalars and strings ending
 * the descent. The value passed in is only borrowed, while each child or unwrapped variant fetched
 * on the way is a new reference that is released once converted.
 */
#include "variant_json.h"

nlohmann::json variant_json(GVariant* value) {
  const GVariantType* type = g_variant_get_type(value);
  switch (g_variant_classify(value)) {
    // The cast matters: gboolean is an int, so without it JSON would show 1 or 0.
    case G_VARIANT_CLASS_BOOLEAN:
      return static_cast<bool>(g_variant_get_boolean(value));
    case G_VARIANT_CLASS_BYTE:
      return g_variant_get_byte(value);
    case G_VARIANT_CLASS_INT16:
      return g_variant_get_int16(value);
    case G_VARIANT_CLASS_UINT16:
      return g_variant_get_uint16(value);
    case G_VARIANT_CLASS_INT32:
      return g_variant_get_int32(value);
    case G_VARIANT_CLASS_UINT32:
      return g_variant_get_uint32(value);
    case G_VARIANT_CLASS_INT64:
      return g_variant_get_int64(value);
    case G_VARIANT_CLASS_UINT64:
      return g_variant_get_uint64(value);
    case G_VARIANT_CLASS_DOUBLE:
      return g_variant_get_double(value);
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH:
    case G_VARIANT_CLASS_SIGNATURE:
      return g_variant_get_string(value, nullptr);
    case G_VARIANT_CLASS_VARIANT: {
      GVariant* inner = g_variant_get_variant(value);
      nlohmann::json out = variant_json(inner);
      g_variant_unref(inner);
      return out;
    }
    case G_VARIANT_CLASS_ARRAY: {
      // Must come before the general array case, which would give a list of numbers. Bytes 10 and
      // 255 become "0aff", high half first, and an empty array becomes an empty string.
      if (g_variant_type_equal(type, G_VARIANT_TYPE_BYTESTRING)) {
        gsize n = 0;
        auto* bytes = static_cast<const guint8*>(g_variant_get_fixed_array(value, &n, 1));
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (gsize i = 0; i < n; ++i) {
          hex += digits[bytes[i] >> 4];
          hex += digits[bytes[i] & 15];
        }
        return hex;
      }
      // Decided from the type and not from the first child, so an empty dictionary still gives {}
      // and an empty list [].
      bool dict = g_variant_type_is_dict_entry(g_variant_type_element(type));
      nlohmann::json out = dict ? nlohmann::json::object() : nlohmann::json::array();
      gsize n = g_variant_n_children(value);
      for (gsize i = 0; i < n; ++i) {
        GVariant* child = g_variant_get_child_value(value, i);
        if (dict) {
          GVariant* key = g_variant_get_child_value(child, 0);
          GVariant* val = g_variant_get_child_value(child, 1);
          nlohmann::json k = variant_json(key);
          // JSON keys must be text, so other keys are written in their JSON form: the integer 7
          // becomes "7". If a key occurs twice, the later value replaces the earlier.
          out[k.is_string() ? k.get<std::string>() : k.dump()] = variant_json(val);
          g_variant_unref(key);
          g_variant_unref(val);
        } else {
          out.push_back(variant_json(child));
        }
        g_variant_unref(child);
      }
      return out;
    }
    // Tuples land here and keep their positions, so callers can index the members of a D-Bus
    // reply: "(v)" becomes a one-element array.
    default: {
      nlohmann::json out = nlohmann::json::array();
      gsize n = g_variant_n_children(value);
      for (gsize i = 0; i < n; ++i) {
        GVariant* child = g_variant_get_child_value(value, i);
        out.push_back(variant_json(child));
        g_variant_unref(child);
      }
      return out;
    }
  }
}
