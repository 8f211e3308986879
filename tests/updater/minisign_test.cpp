/*
 * Checks signature verification for updates from end to end: generated keys sign a payload, and
 * verify_signature must accept the result or fail with an exact message. Signature and public key
 * both arrive as base64 of a whole minisign text file, whose second line is base64 again. The
 * failure tests therefore unwrap the outer layer, edit the lines or a few decoded bytes, and wrap
 * the text again before verifying. The key pairs are shared by the suite, while signatures are
 * made inside the tests.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "updater/test_peers.h"

namespace vq::updater {
namespace {

using testing::MinisignKey;
using testing::TempDir;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A final newline adds no empty last line: "a\nb\n" gives "a" and "b". Blank lines inside the text
// are kept, so an index matches the line's place in the file.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines, const char* ending = "\n") {
  std::string out;
  for (const auto& l : lines) out += l + ending;
  return out;
}

// Rewrites the signature file behind a base64 signature.
std::string edit_signature(const std::string& sig_b64,
                           const std::function<void(std::vector<std::string>&)>& edit,
                           const char* ending = "\n") {
  // In the decoded file, index 1 is the signature line, 2 the trusted comment and 3 the global
  // signature; the edits below rely on these positions.
  auto lines = split_lines(base::base64_decode(sig_b64).value());
  edit(lines);
  return base::base64_encode(join_lines(lines, ending));
}

// Replaces bytes [offset, offset+n) of a base64 line's decoded content.
std::string patch_b64_line(const std::string& line, std::size_t offset, std::string_view with) {
  std::string bin = base::base64_decode(line).value();
  // Overwrites as many bytes as `with` has, so the decoded length stays the same and only the
  // content is wrong.
  bin.replace(offset, with.size(), with);
  return base::base64_encode(bin);
}

// The directory has to exist before the keys, whose paths lie in it, and is deleted after them.
// The payload ends in 0xff, which is never valid UTF-8, so the signed content is not plain text.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new MinisignKey(dir_->path() / "key");
    other_key_ = new MinisignKey(dir_->path() / "other");
  }
  static void TearDownTestSuite() {
    delete other_key_;
    delete key_;
    delete dir_;
  }
  static inline TempDir* dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_key_ = nullptr;
  const std::string payload_ = "the update archive\n\x01\x02\xff";
};

// Minisign signs either the content itself (legacy) or its BLAKE2b-512 hash (prehashed). Both must
// verify, and the parsed form and signature_is_prehashed must agree on which one it is.
TEST_F(MinisignTest, LegacyAndPrehashedSignaturesVerify) {
  for (bool legacy : {false, true}) {
    std::string sig = key_->sign_bytes(payload_, legacy);
    auto parsed = parse_minisign_signature(base64_to_string(sig).value());
    ASSERT_TRUE(parsed) << parsed.message();
    EXPECT_EQ(parsed->prehashed(), !legacy);
    EXPECT_EQ(signature_is_prehashed(sig), !legacy);
    EXPECT_TRUE(verify_signature(bytes_of(payload_), sig, key_->pubkey_base64()))
        << "legacy=" << legacy;
  }
}

// When a digest is passed, it decides and not the bytes: an empty span verifies with the right
// digest, and the right bytes fail with a digest that differs in one bit. Hashing in two pieces, 5
// bytes and the rest, must match the signature of the whole payload.
TEST_F(MinisignTest, AStreamedDigestStandsInForTheBytes) {
  std::string sig = key_->sign_bytes(payload_);
  Blake2b512Hasher hasher;
  hasher.update(bytes_of(std::string_view(payload_).substr(0, 5)));
  hasher.update(bytes_of(std::string_view(payload_).substr(5)));
  Blake2b512 digest = hasher.finish();
  EXPECT_TRUE(verify_signature({}, sig, key_->pubkey_base64(), &digest));

  Blake2b512 wrong = digest;
  wrong[0] ^= 1;
  EXPECT_FALSE(verify_signature(bytes_of(payload_), sig, key_->pubkey_base64(), &wrong));
}

// An empty file is valid signed content, so an empty span is no error by itself. The signature of
// "x" shows that an empty span still has to match what was signed.
TEST_F(MinisignTest, EmptyFile) {
  std::string sig = key_->sign_bytes("");
  EXPECT_TRUE(verify_signature({}, sig, key_->pubkey_base64()));
  auto other = verify_signature({}, key_->sign_bytes("x"), key_->pubkey_base64());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.message(), "The signature verification failed");
}

TEST_F(MinisignTest, VerificationFailures) {
  const std::string sig = key_->sign_bytes(payload_);
  const std::string legacy_sig = key_->sign_bytes(payload_, true);
  std::string altered = payload_;
  altered.back() ^= 0x01;

  struct Case {
    const char* what;
    std::string bytes;
    std::string signature;
    std::string pubkey;
    std::string error;
  };
  const std::string pub = key_->pubkey_base64();
  // Another key has its own message, because minisign signatures carry a key id. A changed trusted
  // comment fails although the payload's signature is intact, since the global signature covers
  // the comment. "EDshort" has a known tag but only 7 bytes, and "EdABCDEFGH" has 10 where tag,
  // key id and key take 2 + 8 + 32 = 42, so both are encoding errors.
  const Case cases[] = {
      {"last byte altered", altered, sig, pub, "The signature verification failed"},
      {"last byte altered, legacy", altered, legacy_sig, pub, "The signature verification failed"},
      {"another key", payload_, other_key_->sign_bytes(payload_), pub,
       "The signature was created with a different key than the one provided"},
      {"trusted comment changed", payload_,
       edit_signature(sig, [](auto& l) { l[2] = "trusted comment: something else"; }), pub,
       "The signature verification failed"},
      {"global signature changed", payload_,
       edit_signature(sig, [](auto& l) { l[3] = patch_b64_line(l[3], 0, "ZZ"); }), pub,
       "The signature verification failed"},
      {"signature algorithm unknown", payload_,
       edit_signature(sig, [](auto& l) { l[1] = patch_b64_line(l[1], 0, "Xy"); }), pub,
       "This signature algorithm is not supported by this implementation"},
      {"signature line too short", payload_,
       edit_signature(sig, [](auto& l) { l[1] = base::base64_encode("EDshort"); }), pub,
       "Invalid encoding in minisign data"},
      {"global signature too short", payload_,
       edit_signature(sig, [](auto& l) { l[3] = base::base64_encode("short"); }), pub,
       "Invalid encoding in minisign data"},
      {"no trusted comment prefix", payload_,
       edit_signature(sig, [](auto& l) { l[2] = "trusted: x"; }), pub,
       "Invalid encoding in minisign data"},
      {"missing last line", payload_, edit_signature(sig, [](auto& l) { l.pop_back(); }), pub,
       "Invalid encoding in minisign data"},
      {"signature line not base64", payload_,
       edit_signature(sig, [](auto& l) { l[1] = "not base64!"; }), pub,
       "Invalid encoding in minisign data"},
      {"empty signature", payload_, "", pub, "Invalid encoding in minisign data"},
      {"public key with one line", payload_, sig,
       base::base64_encode("untrusted comment: only a comment\n"),
       "Invalid encoding in minisign data"},
      {"public key of the wrong length", payload_, sig,
       base::base64_encode("untrusted comment: x\n" + base::base64_encode("EdABCDEFGH") + "\n"),
       "Invalid encoding in minisign data"},
      {"public key algorithm unknown", payload_, sig,
       base::base64_encode(
           "untrusted comment: x\n" +
           patch_b64_line(split_lines(base::base64_decode(pub).value())[1], 0, "Xd") + "\n"),
       "This signature algorithm is not supported by this implementation"},
  };
  for (const Case& c : cases) {
    auto st = verify_signature(bytes_of(c.bytes), c.signature, c.pubkey);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.message(), c.error) << c.what;
  }
}

TEST_F(MinisignTest, KeyAndSignatureTextRules) {
  const std::string sig = key_->sign_bytes(payload_);
  auto pub_lines = split_lines(base::base64_decode(key_->pubkey_base64()).value());

  // CRLF line endings, and white space around the key line.
  std::string crlf_sig = edit_signature(
      sig, [](auto&) {}, "\r\n");
  std::string padded_pub = base::base64_encode(pub_lines[0] + "\r\n  " + pub_lines[1] + " \r\n");
  // The carriage return must not count as part of the trusted comment: the global signature covers
  // that comment, and an extra byte would make it fail.
  EXPECT_TRUE(verify_signature(bytes_of(payload_), crlf_sig, padded_pub));

  // A key tagged "ED" is the same key.
  std::string upper_pub =
      base::base64_encode(pub_lines[0] + "\n" + patch_b64_line(pub_lines[1], 0, "ED") + "\n");
  EXPECT_TRUE(verify_signature(bytes_of(payload_), sig, upper_pub));
}

TEST_F(MinisignTest, Base64Failures) {
  const std::string sig = key_->sign_bytes(payload_);
  const std::string raw_text = base::base64_decode(sig).value();

  // The raw minisign text where its base64 belongs fails in base64 decoding.
  auto raw = verify_signature(bytes_of(payload_), raw_text, key_->pubkey_base64());
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.message(), base::base64_decode(raw_text).message());
  // The text starts with "untrusted comment:"; "untrusted" fills offsets 0 to 8, so the space,
  // code 32, is the first symbol outside the base64 alphabet.
  EXPECT_EQ(raw.message(), "Invalid symbol 32, offset 9.");

  auto bad_key = verify_signature(bytes_of(payload_), sig, "abc");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.message(), "Invalid padding");

  // Decoded bytes that are not UTF-8.
  const std::string not_utf8 = base::base64_encode("\xff\xfe");
  auto binary = verify_signature(bytes_of(payload_), not_utf8, key_->pubkey_base64());
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.message(),
            "The signature //4= could not be decoded, please check if it is a valid base64 "
            "string. The signature must be the contents of the `.sig` file generated by the "
            "Quarn bundler, as a string.");
  // The key goes through the same text check, so its message also begins with "The signature".
  auto binary_key = verify_signature(bytes_of(payload_), sig, not_utf8);
  ASSERT_FALSE(binary_key);
  EXPECT_TRUE(binary_key.message().starts_with("The signature //4= could not be decoded"));
}

}  // namespace
}  // namespace vq::updater
