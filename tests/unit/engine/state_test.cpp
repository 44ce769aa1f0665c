// The engine's state below the process and the pack: the settings file, the pack folder, the
// route of a document, the status texts, the engine's output lines and its processor count.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/process/cpu_count.h"
#include "engine/process/output_lines.h"
#include "engine/state/engine_settings.h"
#include "engine/state/engine_types.h"
#include "engine/state/pack_folder.h"
#include "engine/state/route.h"
#include "support/test_files.h"

namespace qm::engine {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_text;

// Every text that is not a JSON object with the exact word as a string reads as "ask": a wrong
// letter case, a number, an array, an empty file. A caller therefore cannot tell a broken file
// from a choice not yet made, and neither is an error.
TEST(EngineSettings, ReadsLenientlyAndWritesCompactly) {
  TempDir dir;
  const fs::path file = dir / "cfg" / kSettingsFile;
  EXPECT_EQ(read_engine_mode(file), EngineMode::ask) << "missing file";
  const std::vector<std::pair<std::string, EngineMode>> cases = {
      {R"({"mode":"local"})", EngineMode::local},
      {R"({"mode":"server","other":1})", EngineMode::server},
      {R"({"mode":"ask"})", EngineMode::ask},
      {R"({"mode":"Local"})", EngineMode::ask},
      {R"({"mode":2})", EngineMode::ask},
      {"{}", EngineMode::ask},
      {"[\"local\"]", EngineMode::ask},
      {"not json", EngineMode::ask},
      {"", EngineMode::ask},
  };
  for (const auto& [text, want] : cases) {
    write_text(file, text);
    EXPECT_EQ(read_engine_mode(file), want) << text;
  }
  // The folder "new" does not exist yet, so the write has to create it along with the file.
  write_engine_mode(dir / "new" / kSettingsFile, EngineMode::local);
  EXPECT_EQ(read_file(dir / "new" / kSettingsFile), R"({"mode":"local"})");
  // The old text is longer than the new one on purpose: a write that did not cut the file would
  // leave the tail of the padding behind the closing brace.
  write_text(file, R"({"mode":"local","padding":"a long text that must not survive"})");
  write_engine_mode(file, EngineMode::server);
  EXPECT_EQ(read_file(file), R"({"mode":"server"})") << "written over, not appended";
}

// The check must hold for all four names at once, and for the kind of each entry as well as its
// presence.
TEST(PackFolder, InstalledOnlyWithAllFourRegularFiles) {
  const std::vector<std::string> all = {"vmlinux", "initrd.gz", "rootfs.img", "manifest.json"};
  // The loop goes one past the last index. Rounds 0 to 3 each leave out one file; in round 4 no
  // index matches, all four are written, and the expected value turns to true.
  for (std::size_t missing = 0; missing <= all.size(); ++missing) {
    // A fresh folder for each round, or a file from the round before would fill the gap under
    // test.
    TempDir dir;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (i != missing) write_text(dir / all[i], "x");
    EXPECT_EQ(pack_files_present(dir.path()), missing == all.size()) << "without #" << missing;
  }
  TempDir dir;
  for (const auto& n : all) write_text(dir / n, "x");
  // The name is still there afterwards, but as a folder, so a test for mere existence would pass
  // here.
  fs::remove(dir / "rootfs.img");
  fs::create_directory(dir / "rootfs.img");
  EXPECT_FALSE(pack_files_present(dir.path())) << "a folder is not a file";
}

// What stays is the current version's own name and that name followed by a dot, such as a
// ".partial" download. The version with a plain "x" after it goes, so a bare prefix match would
// keep too much. Entries that are files stay whatever their name.
TEST(PackFolder, RemovesOtherVersionsOnly) {
  TempDir dir;
  const std::string v = kPackVersion;
  for (const std::string& d :
       {v, v + ".partial", v + ".other", std::string("26.04.4.2.0-9"), v + "x", std::string("old")})
    write_text(dir / d / "f", "x");
  write_text(dir / "engine.log", "log");
  write_text(dir / "26.01.0.0.0-1.tar", "a file");
  remove_old_packs(dir.path());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"26.01.0.0.0-1.tar", v, v + ".other", v + ".partial",
                                            "engine.log"}));
  remove_old_packs(dir / "absent");  // nothing to list: no failure
}

// The sum takes only whole, non-negative sizes. In the first row 10 and 5 count, while -3, 1.5,
// the plain string and the entry without a size are passed over, which gives 15. In the second
// only the asked platform counts: 7 + 8, without the other's 100. A top-level "files" that is no
// list does not hide the platform's own list.
TEST(PackFolder, InstalledBytesFromTheStoredManifest) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {R"({"files":[{"size":10},{"size":5},{"size":-3},{"size":1.5},"x",{"name":"n"}]})", 15},
      {R"({"platforms":{"linux-x86_64":{"files":[{"size":7},{"size":8}]},
           "linux-aarch64":{"files":[{"size":100}]}}})",
       15},
      {R"({"files":"none","platforms":{"linux-x86_64":{"files":[{"size":1}]}}})", 1},
      {R"({"platforms":{"other":{"files":[{"size":1}]}}})", 0},
      {"[1,2]", 0},
      {"broken", 0},
  };
  for (const auto& [text, want] : cases) {
    TempDir dir;
    write_text(dir / "manifest.json", text);
    EXPECT_EQ(installed_bytes(dir.path(), "linux-x86_64"), want) << text;
  }
  // No manifest at all counts as zero bytes, the same as an unreadable one.
  TempDir none;
  EXPECT_EQ(installed_bytes(none.path(), "linux-x86_64"), 0u);
}

// An unsupported pack sends documents to the server in either mode tried, and a running download
// or check makes them wait even in mode "ask". With a missing or failed pack the mode decides:
// "local" waits for an install, "ask" waits for the offer.
TEST(DocRoute, ByModeAndPackState) {
  using M = EngineMode;
  using R = DocRoute;
  struct Case {
    M mode;
    PackStatus install;
    R want;
  };
  const std::vector<Case> cases = {
      {M::server, PackStatus::installed(), R::server},
      {M::local, PackStatus::unsupported("no"), R::server},
      {M::ask, PackStatus::unsupported("no"), R::server},
      {M::ask, PackStatus::downloading(1, 2), R::wait_install},
      {M::local, PackStatus::verifying(), R::wait_install},
      {M::ask, PackStatus::installed(), R::local},
      {M::local, PackStatus::installed(), R::local},
      {M::local, PackStatus::missing(), R::wait_install},
      {M::ask, PackStatus::missing(), R::wait_offer},
      {M::ask, PackStatus::error("x"), R::wait_offer},
      {M::local, PackStatus::error("x"), R::wait_install},
  };
  for (const auto& c : cases)
    EXPECT_EQ(route_for(c.mode, c.install), c.want)
        << mode_text(c.mode) << " " << pack_status_json(c.install);
}

// The texts are compared whole, so the order of the members is part of what is fixed here.
TEST(PackStatusText, StateFirstThenItsMembers) {
  // The largest 64-bit count must come out digit for digit; passing through a double would turn it
  // into 18446744073709551616. The error row expects the quotes and the line break escaped, since
  // its raw string holds the backslashes themselves.
  const std::vector<std::pair<PackStatus, std::string>> cases = {
      {PackStatus::missing(), R"({"state":"missing"})"},
      {PackStatus::downloading(0, 0), R"({"state":"downloading","done":0,"total":0})"},
      {PackStatus::downloading(18446744073709551615ull, 7),
       R"({"state":"downloading","done":18446744073709551615,"total":7})"},
      {PackStatus::verifying(), R"({"state":"verifying"})"},
      {PackStatus::installed(), R"({"state":"installed"})"},
      {PackStatus::error("a \"quoted\"\nline"),
       R"({"state":"error","message":"a \"quoted\"\nline"})"},
      {PackStatus::unsupported("later"), R"({"state":"unsupported","message":"later"})"},
  };
  for (const auto& [status, want] : cases) EXPECT_EQ(pack_status_json(status), want);
  // The words the pack window and the documents read in "running".
  const std::pair<EngineRun::State, std::string_view> runs[] = {
      {EngineRun::State::stopped, "stopped"},
      {EngineRun::State::starting, "starting"},
      {EngineRun::State::ready, "ready"},
      {EngineRun::State::failed, "failed"},
  };
  for (const auto& [state, want] : runs) EXPECT_EQ(run_text(state), want);
}

// The half is rounded down and then held between the bounds: 5 gives 2, 7 gives 3, and 256 gives 4
// instead of 128. A count of zero still gives two.
TEST(EngineCpus, HalfTheProcessorsWithinTwoToFour) {
  const std::vector<std::pair<std::size_t, unsigned>> cases = {
      {0, 2}, {1, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 4}, {256, 4}};
  for (const auto& [processors, want] : cases) EXPECT_EQ(engine_cpus(processors), want);
}

// A port from LISTEN is remembered until READY reports it, so a case is a run of lines and only
// the effect of its last line is compared.
TEST(EngineOutput, LinesChangeTheRunAsTheyShould) {
  using K = LineEffect::Kind;
  struct Case {
    std::vector<std::string> lines;
    LineEffect last;
  };
  // A later LISTEN that cannot be read also forgets the earlier port, so READY then has no effect.
  // 65536 is one past the largest port, and a single plus sign is accepted but not two. A carriage
  // return at the end is dropped, a blank after READY is not. For STOPPED, repeated "error:"
  // prefixes and outer blanks are taken off the message.
  const std::vector<Case> cases = {
      {{"LISTEN 9980", "READY"}, {K::ready, 9980, {}}},
      {{"LISTEN 9980\r", "READY\r"}, {K::ready, 9980, {}}},
      {{"LISTEN  +443  ", "READY"}, {K::ready, 443, {}}},
      {{"READY"}, {}},
      {{"LISTEN 9980", "LISTEN x", "READY"}, {}},
      {{"LISTEN 65536", "READY"}, {}},
      {{"LISTEN -1", "READY"}, {}},
      {{"LISTEN ++1", "READY"}, {}},
      {{"LISTEN9980", "READY"}, {}},
      {{"LISTEN\t9980", "READY"}, {}},  // only a blank ends the word
      {{"LISTEN 9980", "READY "}, {}},
      {{"LISTEN 9980", "ready"}, {}},
      {{"STOPPED"}, {K::stopped, 0, {}}},
      {{"STOPPED fine"}, {K::stopped, 0, {}}},
      {{"STOPPED error: out of memory"}, {K::failed, 0, "out of memory"}},
      {{"STOPPED fatal error"}, {K::failed, 0, "fatal error"}},
      {{"STOPPED error: error: x"}, {K::failed, 0, "x"}},
      {{"STOPPED   error:error:  y z  "}, {K::failed, 0, "y z"}},
      {{"STOPPED error:"}, {K::failed, 0, ""}},
      {{"something else"}, {}},
  };
  for (const auto& c : cases) {
    // The port lives across the lines of one case and starts empty for the next, or a READY alone
    // would find the port of the case before.
    std::optional<std::uint16_t> port;
    LineEffect last;
    for (const auto& l : c.lines) last = read_output_line(l, port);
    EXPECT_EQ(last, c.last) << c.lines.back();
  }
}

// The unfinished end of one chunk is held for the next: "TEN 1\nRE" completes "LISTEN 1" and
// begins "READY". An empty line is handed on like any other.
TEST(EngineOutput, SplitsAChunkedStreamIntoLines) {
  LineSplitter split;
  std::vector<std::string> lines;
  // Each line is copied into a string, so the list does not depend on how long the view stays
  // valid.
  auto keep = [&](std::string_view l) { lines.emplace_back(l); };
  for (std::string_view chunk : {"LIS", "TEN 1\nRE", "ADY\n\nSTOP", "PED\n"})
    split.feed(chunk, keep);
  EXPECT_EQ(lines, (std::vector<std::string>{"LISTEN 1", "READY", "", "STOPPED"}));
  lines.clear();
  split.feed(std::string(100 * 1024, 'x'), keep);  // no end of line: dropped, not kept
  split.feed("\nREADY\n", keep);
  // The line break after the dropped text still ends a line, now an empty one, and the READY
  // behind it arrives whole.
  EXPECT_EQ(lines, (std::vector<std::string>{"", "READY"}));
}

}  // namespace
}  // namespace qm::engine
