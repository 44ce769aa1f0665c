#pragma once

// Placeholder tokens written into the embedded pages at build time and replaced by a fresh nonce
// on every response. They are checked at build time never to occur in the pages otherwise.
namespace qm::services {

inline constexpr char kStyleNoncePlaceholder[] = "__QM_STYLE_NONCE_7b2e__";
inline constexpr char kScriptNoncePlaceholder[] = "__QM_SCRIPT_NONCE_7b2e__";

}  // namespace qm::services
