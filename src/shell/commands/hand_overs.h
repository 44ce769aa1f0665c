#pragma once

namespace qm::docs {
class DocumentHandOver;
}
namespace qm::browser {
class BrowserHandOver;
}

namespace qm::shell {

// Where the shell's commands hand documents and the browser over; a null member stands for a
// subsystem that is not there (nothing opens). Each lives as long as the commands.
struct HandOvers {
  docs::DocumentHandOver* documents = nullptr;
  browser::BrowserHandOver* browser = nullptr;
};

}  // namespace qm::shell
