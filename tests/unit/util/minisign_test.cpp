#include "util/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "support/test_files.h"
#include "util/base64.h"
#include "util/crypto.h"

namespace qm::util {
namespace {

using qm::testing::read_file;

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Key pairs and signatures made by the minisign tool itself, fresh for every run.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<qm::testing::TempDir>();
    write_file(*dir_ / "message", kMessage);
    write_file(*dir_ / "empty", "");
    for (const char* name : {"a", "b"}) {
      run("minisign -G -W -f -p " + path(std::string(name) + ".pub") + " -s " +
          path(std::string(name) + ".key"));
    }
    run("minisign -S -s " + path("a.key") + " -m " + path("message") + " -x " + path("hashed") +
        " -t '" + std::string(kTrusted) + "'");
    run("minisign -S -l -s " + path("a.key") + " -m " + path("message") + " -x " + path("legacy") +
        " -t '" + std::string(kTrusted) + "'");
    run("minisign -S -s " + path("a.key") + " -m " + path("empty") + " -x " + path("empty.sig"));
    run("minisign -S -l -s " + path("a.key") + " -m " + path("empty") + " -x " +
        path("empty.legacy"));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string path(const std::string& name) { return (*dir_ / name).string(); }
  static std::string file(const std::string& name) { return read_file(*dir_ / name); }
  static void run(const std::string& command) {
    std::string full = command + " </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(full.c_str()), 0) << "needs the minisign tool: " << command;
  }

  static MinisignPublicKey key(const std::string& name) {
    MinisignKeyResult parsed = parse_minisign_public_key(file(name + ".pub"));
    EXPECT_TRUE(parsed.key) << parsed.error;
    return parsed.key.value_or(MinisignPublicKey{});
  }
  static MinisignSignature signature(const std::string& name) {
    MinisignSignatureResult parsed = parse_minisign_signature(file(name));
    EXPECT_TRUE(parsed.signature) << parsed.error;
    return parsed.signature.value_or(MinisignSignature{});
  }

  static constexpr std::string_view kMessage = "the package bytes\n";
  static constexpr std::string_view kTrusted = "version 1.4.4 for linux-x86_64";
  static inline std::unique_ptr<qm::testing::TempDir> dir_;
};

TEST_F(Minisign, GoodSignaturesOfBothForms) {
  struct Case {
    std::string sig, message;
    MinisignForms forms;
    bool ok;
    std::string error_part;
  } cases[] = {
      {"hashed", std::string(kMessage), MinisignForms::any, true, ""},
      {"hashed", std::string(kMessage), MinisignForms::prehashed_only, true, ""},
      {"legacy", std::string(kMessage), MinisignForms::any, true, ""},
      {"legacy", std::string(kMessage), MinisignForms::prehashed_only, false, "legacy"},
      {"empty.sig", "", MinisignForms::prehashed_only, true, ""},
      {"empty.legacy", "", MinisignForms::any, true, ""},
  };
  for (const auto& c : cases) {
    MinisignVerifyResult result =
        minisign_verify(file("a.pub"), file(c.sig), as_bytes(c.message), c.forms);
    EXPECT_EQ(result.ok, c.ok) << c.sig << ": " << result.error;
    EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
    if (c.ok && c.sig != "empty.sig" && c.sig != "empty.legacy") {
      EXPECT_EQ(result.trusted_comment, kTrusted);
    }
    if (!c.ok) {
      EXPECT_EQ(result.trusted_comment, "");
    }
  }
  EXPECT_EQ(signature("hashed").algorithm, MinisignAlgorithm::prehashed);
  EXPECT_EQ(signature("legacy").algorithm, MinisignAlgorithm::legacy);
}

TEST_F(Minisign, EveryChangeIsRefused) {
  const MinisignPublicKey a = key("a");
  const MinisignPublicKey b = key("b");
  MinisignPublicKey a_id_b_key = b;
  a_id_b_key.key_id = a.key_id;

  for (const char* form : {"hashed", "legacy"}) {
    const MinisignSignature good = signature(form);
    std::string flipped_message(kMessage);
    flipped_message[3] ^= 0x01;
    MinisignSignature flipped_sig = good;
    flipped_sig.signature[20] ^= 0x40;
    MinisignSignature flipped_global = good;
    flipped_global.global_signature[63] ^= 0x01;
    MinisignSignature other_comment = good;
    other_comment.trusted_comment = "version 9.9.9 for linux-x86_64";
    MinisignSignature flipped_id = good;
    flipped_id.key_id[0] ^= 0x01;
    MinisignSignature other_form = good;
    other_form.algorithm = good.algorithm == MinisignAlgorithm::legacy
                               ? MinisignAlgorithm::prehashed
                               : MinisignAlgorithm::legacy;

    struct Case {
      const char* name;
      const MinisignPublicKey& key;
      const MinisignSignature& sig;
      std::string message;
      std::string error_part;
    } cases[] = {
        {"flipped message byte", a, good, flipped_message, "does not match the data"},
        {"longer message", a, good, std::string(kMessage) + "x", "does not match the data"},
        {"flipped signature byte", a, flipped_sig, std::string(kMessage),
         "does not match the data"},
        {"other algorithm tag", a, other_form, std::string(kMessage), "does not match the data"},
        {"same key id, other key", a_id_b_key, good, std::string(kMessage),
         "does not match the data"},
        {"other key", b, good, std::string(kMessage), "made with key"},
        {"flipped key id", a, flipped_id, std::string(kMessage), "made with key"},
        {"tampered trusted comment", a, other_comment, std::string(kMessage), "trusted comment"},
        {"flipped global signature", a, flipped_global, std::string(kMessage), "trusted comment"},
    };
    EXPECT_TRUE(minisign_verify(a, good, as_bytes(kMessage)).ok) << form;
    for (const auto& c : cases) {
      MinisignVerifyResult result = minisign_verify(c.key, c.sig, as_bytes(c.message));
      EXPECT_FALSE(result.ok) << form << ": " << c.name;
      EXPECT_NE(result.error.find(c.error_part), std::string::npos)
          << form << ": " << c.name << ": " << result.error;
    }
  }
}

TEST_F(Minisign, KeyIdNamesBothKeys) {
  MinisignVerifyResult result = minisign_verify(key("b"), signature("hashed"), as_bytes(kMessage));
  EXPECT_NE(result.error.find(minisign_key_id_hex(key("a").key_id)), std::string::npos);
  EXPECT_NE(result.error.find(minisign_key_id_hex(key("b").key_id)), std::string::npos);
  // The tool names the key by the same number in the key file's comment.
  std::string first_line = file("a.pub").substr(0, file("a.pub").find('\n'));
  std::string shown = first_line.substr(first_line.rfind(' ') + 1);
  EXPECT_EQ(std::stoull(shown, nullptr, 16),
            std::stoull(minisign_key_id_hex(key("a").key_id), nullptr, 16));
}

TEST_F(Minisign, PublicKeyForms) {
  const std::string whole = file("a.pub");
  const std::string line = whole.substr(whole.find('\n') + 1, 56);
  const MinisignPublicKey a = key("a");
  auto raw = *base64_decode(line);
  raw[1] = 'D';
  const std::string other_algorithm = base64_encode(raw);
  raw.pop_back();
  const std::string short_key = base64_encode(raw);
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {whole, true},
      {line, true},
      {line + "\n", true},
      {"untrusted comment: x\r\n" + line + "\r\n", true},
      {"comment: x\n" + line, false},
      {"untrusted comment: x\n" + line + "\n" + line, false},
      {"", false},
      {line.substr(0, 55), false},
      {line + "=", false},
      {other_algorithm, false},
      {short_key, false},
  };
  for (const auto& c : cases) {
    MinisignKeyResult result = parse_minisign_public_key(c.text);
    EXPECT_EQ(result.key.has_value(), c.ok) << c.text;
    EXPECT_EQ(result.error.empty(), c.ok) << c.text;
    if (c.ok && result.key) {
      EXPECT_EQ(result.key->key_id, a.key_id);
      EXPECT_EQ(result.key->key, a.key);
    }
  }
}

TEST_F(Minisign, SignatureFileForms) {
  const std::string good = file("hashed");
  std::vector<std::string> lines;
  std::stringstream stream(good);
  for (std::string l; std::getline(stream, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);
  auto join = [](std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out += p + "\n";
    return out;
  };
  auto raw = *base64_decode(lines[1]);
  raw[0] = 'X';
  const std::string unknown_algorithm = base64_encode(raw);
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {good, true},
      {lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3], true},
      {join({lines[0], lines[1], lines[2], lines[3], ""}), true},
      {join({lines[0], lines[1], lines[2]}), false},
      {join({lines[0], lines[1], lines[2], lines[3], "extra"}), false},
      {join({"comment: x", lines[1], lines[2], lines[3]}), false},
      {join({lines[0], lines[1], "comment: x", lines[3]}), false},
      {join({lines[0], lines[1] + "A", lines[2], lines[3]}), false},
      {join({lines[0], unknown_algorithm, lines[2], lines[3]}), false},
      {join({lines[0], lines[3], lines[2], lines[3]}), false},
      {join({lines[0], lines[1], lines[2], lines[1]}), false},
      {"", false},
  };
  for (const auto& c : cases) {
    MinisignSignatureResult result = parse_minisign_signature(c.text);
    EXPECT_EQ(result.signature.has_value(), c.ok) << c.text;
    EXPECT_EQ(result.error.empty(), c.ok) << c.text;
    if (c.ok && result.signature) {
      EXPECT_TRUE(minisign_verify(key("a"), *result.signature, as_bytes(kMessage)).ok);
    }
  }
}

}  // namespace
}  // namespace qm::util
