#pragma once

namespace qm::config {

inline constexpr char kProductName[] = "Quillmark";
// Names the per-user folders, the session-bus name and the credential-store service.
inline constexpr char kIdentifier[] = "com.quillmark.desktop";

}  // namespace qm::config
