#include "engine/window/pack_window.h"

namespace qm::engine {

std::string pack_status_script(const std::string& status_json) {
  return "window.__qmPack&&window.__qmPack(" + status_json + ");";
}

}  // namespace qm::engine
