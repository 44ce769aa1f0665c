// Times this parser and Node's URL on the same generated corpus in one run: parse (with the base
// when a case has one) and serialize every case. The two sides take turns, round by round, on
// the same processor, so a change in the machine's load falls on both; each figure is the median
// of its rounds. Also counts the cases whose href differs from Node's, and this parser's
// allocations.
//
//   url_compare [--count=N] [--rounds=N] [--passes=N] [--seed=N] [--node=PATH]

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url_corpus.h"
#include "util/url.h"

extern char** environ;

namespace {

using qm::bench::UrlCase;
using qm::util::Url;

// One timed sample covers count times passes URLs: 10000 x 5 = 50000 by default. An odd number of
// rounds makes the median a sample that was really measured.
struct Options {
  std::size_t count = 10000;
  int rounds = 11;
  int passes = 5;
  std::uint64_t seed = qm::bench::kUrlCorpusSeed;
  std::string node = "node";
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.substr(0, name.size()) != name) return std::nullopt;
      return std::string(arg.substr(name.size()));
    };
    if (auto v = value("--count=")) {
      options.count = std::stoul(*v);
    } else if (auto v = value("--rounds=")) {
      options.rounds = std::stoi(*v);
    } else if (auto v = value("--passes=")) {
      options.passes = std::stoi(*v);
    } else if (auto v = value("--seed=")) {
      options.seed = std::stoull(*v);
    } else if (auto v = value("--node=")) {
      options.node = *v;
    } else {
      std::cerr << "unknown argument " << arg << "\n";
      std::exit(2);
    }
  }
  return options;
}

// The base is parsed afresh for each case, so its cost is part of the timing. A base that fails
// makes the whole case a failure, just as a failed input does.
std::optional<Url> parse_case(const UrlCase& c) {
  if (c.base.empty()) return Url::parse(c.input);
  auto base = Url::parse(c.base);
  if (!base) return std::nullopt;
  return Url::parse(c.input, &*base);
}

// Summing the href lengths keeps the optimizer from dropping the parses. A failed case adds 1, so
// a corpus of failures still gives a sum above zero.
std::size_t pass(const std::vector<UrlCase>& corpus) {
  std::size_t sink = 0;
  for (const auto& c : corpus) {
    auto url = parse_case(c);
    sink += url ? url->href().size() : 1;
  }
  return sink;
}

// Node running url_node.mjs, spoken to through its standard input and output.
class NodeSide {
 public:
  // Node gets the corpus path and the path for its hrefs as arguments, then must answer "ready".
  // main reads the hrefs file as soon as this constructor returns, so that line may come only once
  // the file is complete.
  NodeSide(const std::string& node, const std::string& corpus, const std::string& hrefs) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    // The child drops the parent's ends. If it kept the write end of its own input, it would not
    // see end of input when the parent closes that pipe.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::string script = QM_URL_NODE_SCRIPT;
    std::vector<char*> args = {const_cast<char*>(node.c_str()), script.data(),
                               const_cast<char*>(corpus.c_str()), const_cast<char*>(hrefs.c_str()),
                               nullptr};
    int rc = posix_spawnp(&pid_, node.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Once these are closed only the child holds its ends, so its exit ends the stream and
    // read_line reports that instead of blocking.
    close(to_child[0]);
    close(from_child[1]);
    if (rc != 0) fail("cannot start " + node);
    in_ = to_child[1];
    out_ = fdopen(from_child[0], "r");
    if (read_line() != "ready") fail("node did not start the comparison");
  }
  // Both pipes close before the wait: Node may be blocked reading for a command, and end of input
  // is what can free it.
  ~NodeSide() {
    if (out_) std::fclose(out_);
    if (in_ >= 0) close(in_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  NodeSide(const NodeSide&) = delete;
  NodeSide& operator=(const NodeSide&) = delete;

  // Nanoseconds that `passes` passes took.
  double run(int passes) {
    // One line out, one line back: "run 5" asks for five passes and the reply is their time in
    // nanoseconds. A partial write counts as a failure.
    std::string command = "run " + std::to_string(passes) + "\n";
    if (write(in_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
      fail("cannot write to node");
    }
    return std::stod(read_line());
  }

 private:
  [[noreturn]] static void fail(const std::string& what) {
    std::cerr << what << "\n";
    std::exit(1);
  }
  std::string read_line() {
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t n = out_ ? getline(&line, &capacity, out_) : -1;
    std::string text = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
    std::free(line);
    // A blank line still holds its '\n' here, so empty text means end of stream or a read error.
    if (text.empty()) fail("node ended early");
    if (text.back() == '\n') text.pop_back();
    return text;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
};

// Allocations of this process while `counting` is set: one pass is counted on its own.
std::size_t allocations = 0;
bool counting = false;

// Takes a copy, so the caller's order survives the sort. Needs at least one value. Eleven values
// give index 5; four give the mean of indexes 1 and 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Cases whose href differs from Node's; the first few are printed.
std::size_t compare_hrefs(const std::vector<UrlCase>& corpus, const std::string& node_hrefs) {
  std::ifstream in(node_hrefs);
  std::size_t differ = 0;
  std::string theirs;
  for (const auto& c : corpus) {
    if (!std::getline(in, theirs)) theirs = "(missing)";
    auto url = parse_case(c);
    // Has to match the word Node's side writes for a failed parse, so that two failures compare
    // equal.
    std::string ours = url ? url->href() : "!failure";
    if (ours == theirs) continue;
    if (++differ <= 5) {
      std::cout << "  differs: \"" << c.input << "\"" << (c.base.empty() ? "" : " against ")
                << c.base << "\n    this parser " << ours << "\n    Node        " << theirs << "\n";
    }
  }
  return differ;
}

}  // namespace

// malloc may return null for size 0, which would look like a failure, so one byte is asked for
// instead. The default array form calls this one, so arrays are counted too.
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

int main(int argc, char** argv) {
  Options options = read_options(argc, argv);
  // Node inherits the processor; the two never run at the same time.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
  sched_setaffinity(0, sizeof one, &one);
  auto corpus = qm::bench::make_url_corpus(options.count, options.seed);

  auto dir = std::filesystem::temp_directory_path() / ("url_compare." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string corpus_path = dir / "corpus.txt", hrefs_path = dir / "node-hrefs.txt";
  {
    // The inner block closes the file, and so flushes it, before Node opens it. Tab and newline
    // can separate the fields because no generated text contains them.
    std::ofstream out(corpus_path, std::ios::binary);
    for (const auto& c : corpus) out << c.input << '\t' << c.base << '\n';
  }

  std::vector<double> ours, theirs;
  std::size_t differ = 0;
  {
    // This scope ends before remove_all, so Node has exited by the time its files are deleted.
    NodeSide node(options.node, corpus_path, hrefs_path);
    differ = compare_hrefs(corpus, hrefs_path);
    counting = true;
    std::size_t counted = pass(corpus);
    counting = false;
    if (counted == 0) std::cout << "\n";
    // Warm-up: the first passes of Node compile its code.
    node.run(options.passes);
    std::size_t sink = pass(corpus);
    // Samples go in as pairs, one from each side per round. Node's sample is the figure it
    // reports, not the length of the call seen from here.
    for (int round = 0; round < options.rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < options.passes; ++i) sink += pass(corpus);
      std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      ours.push_back(took.count());
      theirs.push_back(node.run(options.passes));
    }
    if (sink == 0) std::cout << "\n";
  }
  std::filesystem::remove_all(dir);

  // A median round of 25,000,000 ns over 50000 URLs is 500 ns each, and 1e3 / 500 gives 2 million
  // URLs per second.
  const double cases = static_cast<double>(corpus.size()) * options.passes;
  const double ours_ns = median(ours) / cases, theirs_ns = median(theirs) / cases;
  std::printf("corpus: %zu URLs, seed %llu; median of %d rounds of %d passes\n", corpus.size(),
              static_cast<unsigned long long>(options.seed), options.rounds, options.passes);
  std::printf("this parser, parse + href: %8.1f ns per URL  %6.2f M URLs/s\n", ours_ns,
              1e3 / ours_ns);
  std::printf("Node URL,    parse + href: %8.1f ns per URL  %6.2f M URLs/s\n", theirs_ns,
              1e3 / theirs_ns);
  std::printf("ratio (Node's time / this parser's): %.2fx\n", theirs_ns / ours_ns);
  // Divided by the corpus size alone, because counting was on for a single pass.
  std::printf("allocations per URL, parse + href: %.2f\n",
              static_cast<double>(allocations) / static_cast<double>(corpus.size()));
  std::printf("hrefs that differ from Node's: %zu of %zu\n", differ, corpus.size());
  return 0;
}
