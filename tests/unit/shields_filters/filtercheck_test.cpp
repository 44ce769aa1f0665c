// qm_filtercheck end to end: lists from files with their masks, resources, and one answer line
// for each request line.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Deleter that lets a unique_ptr own a popen stream: such a stream has to end in pclose, which
// also waits for the child, and not in fclose. A unique_ptr skips its deleter for null, so a popen
// that failed reaches no pclose.
struct PipeClose {
  void operator()(FILE* f) const { pclose(f); }
};

// Gives back what the shell command wrote to standard output. The exit status is dropped and
// standard error is not captured, so a caller that wants either has to route it into the output
// within the command. A failed popen gives an empty string.
std::string run(const std::string& command) {
  std::unique_ptr<FILE, PipeClose> pipe(popen(command.c_str(), "r"));
  std::string out;
  char buffer[4096];
  while (pipe && !feof(pipe.get())) {
    // A read may fill only part of the buffer, so just the n bytes it returned are appended.
    std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get());
    out.append(buffer, n);
  }
  return out;
}

void write(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is in the file before a
  // later command opens it.
  std::ofstream(path) << text;
}

TEST(FilterCheck, AnswersEachRequestLine) {
  fs::path dir = fs::path(::testing::TempDir()) / "qm-filtercheck";
  fs::create_directories(dir);
  write(dir / "easylist.txt",
        "||ads.test^\n@@||ads.test/ok^\n||imp.test^$important\n@@||imp.test^\n"
        "||a.test/x.js$script,redirect=noop.js\n$removeparam=utm_source\n");
  // The same rule shape as for a.test, but in the other file: the two answers can differ only
  // through the list's mask.
  write(dir / "ubo-extra.txt", "||b.test/x.js$script,redirect=noop.js\n");
  write(dir / "res.json",
        R"([{"name":"noop.js","kind":{"mime":"application/javascript"},"content":"KCk7",)"
        R"("permission":1}])");
  // Seven lines in, seven answers out, in order. Some lines leave out source_url or method, and
  // the last one is no JSON, which must give an error answer of its own.
  write(dir / "in.jsonl",
        "{\"url\":\"https://ads.test/x\",\"source_url\":\"https://p.test/\",\"type\":\"image\"}\n"
        "{\"url\":\"https://ads.test/ok/1\",\"type\":\"image\",\"method\":\"GET\"}\n"
        "{\"url\":\"https://imp.test/\",\"type\":\"script\"}\n"
        "{\"url\":\"https://a.test/x.js\",\"type\":\"script\"}\n"
        "{\"url\":\"https://b.test/x.js\",\"type\":\"script\"}\n"
        "{\"url\":\"https://c.test/?utm_source=x&a=1\",\"type\":\"document\"}\n"
        "not json\n");
  std::string d = dir.string();
  std::string answers = run(std::string(QM_FILTERCHECK) + " --resources " + d + "/res.json " + d +
                            "/easylist.txt " + d + "/ubo-extra.txt < " + d + "/in.jsonl");
  // The tail shared by the answers that neither redirect nor rewrite.
  const std::string none = R"("redirect":null,"rewritten_url":null})";
  EXPECT_EQ(answers,
            R"({"exception":false,"important":false,"matched":true,)" + none + "\n" +
                R"({"exception":true,"important":false,"matched":false,)" + none + "\n" +
                R"({"exception":false,"important":true,"matched":true,)" + none + "\n" +
                // easylist.txt carries no permission bit, ubo-extra.txt carries bit 1.
                R"({"exception":false,"important":false,"matched":true,)" + none + "\n" +
                R"({"exception":false,"important":false,"matched":true,)"
                R"("redirect":"data:application/javascript;base64,KCk7","rewritten_url":null})"
                "\n"
                R"({"exception":false,"important":false,"matched":false,"redirect":null,)"
                R"("rewritten_url":"https://c.test/?a=1"})"
                "\n"
                R"({"error":"not a JSON object"})"
                "\n");
  // "--perm" sets the next file's mask: the easylist file may now use the resource.
  std::string with_mask = run(std::string(QM_FILTERCHECK) + " --resources " + d +
                              "/res.json --perm 1 " + d + "/easylist.txt < " + d + "/in.jsonl");
  // The b.test list is not loaded in this run, so a data URL can come only from the a.test filter.
  EXPECT_NE(with_mask.find("\"redirect\":\"data:"), std::string::npos);
  // Run without arguments; 2>&1 brings the tool's standard error into the pipe, so the usage text
  // is found on either stream.
  EXPECT_NE(run(std::string(QM_FILTERCHECK) + " 2>&1; echo rc=$?").find("usage"),
            std::string::npos);
}

}  // namespace
