/*
 * Checks how a JSON release manifest becomes a RemoteRelease, in two steps: parse the document,
 * then read its fields together with the list of repeated keys. The manifest has two forms. In the
 * static one, `platforms` maps a platform key to its own URL and signature; in the dynamic one, a
 * single URL and signature at the top answer for whatever key is asked. Further tests fix the
 * error texts and the treatment of repeated keys.
 */
#include "updater/release_manifest.h"

#include <gtest/gtest.h>

#include "json/text.h"

namespace vq::updater {
namespace {

// As the check reads a response body: keys given twice are known.
base::Result<RemoteRelease> read(const char* text) {
  // A JSON syntax error fails the test even where a failure is expected, so the error cases must
  // be well-formed and reach parse_release_manifest. The error is then returned by hand, because
  // ASSERT cannot leave a function that returns a value.
  auto doc = json::parse_document(text);
  EXPECT_TRUE(doc) << text;
  if (!doc) return doc.error();
  return parse_release_manifest(doc->value, doc->duplicate_keys);
}

// The leading "v" is dropped from the version. With `platforms` present, the top-level `url` needs
// no `signature` beside it, and unknown keys are ignored both at the top and inside a platform
// entry.
TEST(ReleaseManifest, StaticForm) {
  auto r = read(R"({
    "version": "v1.4.0",
    "notes": "Fixes",
    "pub_date": "2024-05-01T10:00:00+02:00",
    "url": "https://ignored.example/",
    "platforms": {
      "darwin-x86_64": {"url": "https://dl.example/x.tar.gz", "signature": "c2ln", "extra": 1},
      "linux-x86_64": {"url": "https://dl.example/l.tar.gz", "signature": "bGlu"}
    },
    "unknown": [1, 2, 3]
  })");
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->version.to_string(), "1.4.0");
  EXPECT_EQ(r->notes, "Fixes");
  ASSERT_TRUE(r->pub_date);
  // The time keeps its own offset: the hour stays 10 instead of becoming 8 in UTC, and +02:00 is 2
  // * 60 = 120 minutes.
  EXPECT_EQ(r->pub_date->hour, 10);
  EXPECT_EQ(r->pub_date->offset_minutes, 120);
  EXPECT_TRUE(r->is_static());
  EXPECT_EQ(r->download_url("linux-x86_64")->href(), "https://dl.example/l.tar.gz");
  EXPECT_EQ(r->signature("darwin-x86_64").value(), "c2ln");
  auto missing = r->download_url("windows-x86_64");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(),
            "the platform `windows-x86_64` was not found in the response `platforms` object");
  EXPECT_FALSE(r->signature("darwin-aarch64"));
}

TEST(ReleaseManifest, DynamicFormAnswersEveryKey) {
  // "name" stands for `version`, and more than one leading "v" is dropped: "vv2.0.0-rc.1+build.5"
  // gives "2.0.0-rc.1+build.5". Null counts as absent, so a null `platforms` leaves the manifest
  // in the dynamic form.
  auto r = read(R"({"name": "vv2.0.0-rc.1+build.5", "url": "https://dl.example/a.tgz",
                    "signature": "c2ln", "platforms": null, "notes": null, "pub_date": null})");
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->version.to_string(), "2.0.0-rc.1+build.5");
  EXPECT_FALSE(r->notes);
  EXPECT_FALSE(r->pub_date);
  EXPECT_FALSE(r->is_static());
  EXPECT_EQ(r->download_url("anything")->href(), "https://dl.example/a.tgz");
  EXPECT_EQ(r->signature("darwin-x86_64-app").value(), "c2ln");
}

TEST(ReleaseManifest, ReadingErrors) {
  struct Case {
    const char* json;
    const char* error;  // exact text, or nullptr to only require a failure
  };
  // "version" and "name" fill the same field, so giving both, or "name" twice, is reported as a
  // duplicate `version`. A capital "V" is not dropped, so "V1.0.0" fails. When URL and signature
  // are both absent the URL is reported, which fixes the order of these two checks.
  const Case cases[] = {
      {R"({"url": "https://a.example/", "signature": "s"})", "missing field `version`"},
      {R"({"version": "1.0.0", "name": "1.0.0", "url": "https://a.example/", "signature": "s"})",
       "duplicate field `version`"},
      // A key given twice is a field given twice, whichever value would win.
      {R"({"version": "1.0.0", "version": "2.0.0", "url": "https://a.example/", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"name": "1.0.0", "name": "1.0.0", "url": "https://a.example/", "signature": "s"})",
       "duplicate field `version`"},
      {R"({"version": "1.0.0", "notes": "a", "notes": "b", "url": "https://a.example/",
           "signature": "s"})",
       "duplicate field `notes`"},
      {R"({"version": "1.0.0", "url": "https://a.example/", "url": "https://b.example/",
           "signature": "s"})",
       "duplicate field `url`"},
      {R"({"version": "1.0.0", "platforms": {"a": {"url": "https://a.example/", "signature": "s",
           "signature": "t"}}})",
       "duplicate field `signature`"},
      {R"({"version": 1, "url": "https://a.example/", "signature": "s"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"version": "V1.0.0", "url": "https://a.example/", "signature": "s"})", nullptr},
      {R"({"version": "1.0", "url": "https://a.example/", "signature": "s"})", nullptr},
      {R"({"version": "1.0.0", "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "https://a.example/"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.0", "url": "https://a.example/", "signature": "s",
           "pub_date": "yesterday"})",
       nullptr},
      {R"({"version": "1.0.0", "notes": 5, "url": "https://a.example/", "signature": "s"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"version": "1.0.0", "platforms": []})", "invalid type: sequence, expected a map"},
      {R"({"version": "1.0.0", "platforms": {"a": "x"}})",
       "invalid type: string \"x\", expected struct ReleaseManifestPlatform"},
      {R"({"version": "1.0.0", "platforms": {"a": {"signature": "s"}}})", "missing field `url`"},
      {R"({"version": "1.0.0", "platforms": {"a": {"url": "https://a.example/"}}})",
       "missing field `signature`"},
      {R"({"version": "1.0.0", "platforms": {"a": {"url": "a.tgz", "signature": "s"}}})",
       "relative URL without a base"},
      {R"({"version": "1.0.0", "platforms": {"a": {"url": 7, "signature": "s"}}})",
       "invalid type: integer `7`, expected a string representing an URL"},
      {R"({"version": "1.0.0", "url": "https://a.example/", "signature": false})",
       "invalid type: boolean `false`, expected a string"},
      {R"(["1.0.0"])", "invalid type: sequence, expected struct InnerRemoteRelease"},
  };
  for (const Case& c : cases) {
    auto r = read(c.json);
    ASSERT_FALSE(r) << c.json;
    if (c.error != nullptr) {
      EXPECT_EQ(r.message(), c.error) << c.json;
    }
  }
}

TEST(ReleaseManifest, KeysOutsideTheFieldsMayRepeat) {
  // Ignored keys are not fields; platform keys name entries of a map.
  auto r = read(R"({"version": "1.0.0", "extra": 1, "extra": 2,
                    "platforms": {"a": {"url": "https://a.example/", "signature": "s",
                                        "size": 1, "size": 2}}})");
  // The reader is told of the repeated keys "extra" and "size" and still succeeds, whereas a
  // repeated `signature` in a platform entry fails above: a repeat matters only for a known field.
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->version.to_string(), "1.0.0");
}

TEST(ReleaseManifest, PubDateFailureNamesTheField) {
  auto r = read(R"({"version": "1.0.0", "url": "https://a.example/", "signature": "s",
                    "pub_date": "yesterday"})");
  ASSERT_FALSE(r);
  // The prefix has to name the field; the rest of the text is left open.
  EXPECT_TRUE(r.message().starts_with("invalid value for `pub_date`: ")) << r.message();

  auto z = read(R"({"version": "1.0.0", "url": "https://a.example/", "signature": "s",
                    "pub_date": "2024-05-01T10:00:00Z"})");
  ASSERT_TRUE(z) << z.message();
  // 2024-05-01 is day 19844 counted from 1970-01-01, and 19844 * 86400 + 10 * 3600 = 1714557600;
  // "Z" adds no offset.
  EXPECT_EQ(z->pub_date->unix_seconds(), 1714557600);
}

TEST(ReleaseManifest, VersionParseErrorsCarryTheVersionParserText) {
  auto r = read(R"({"version": "V1.0.0", "url": "https://a.example/", "signature": "s"})");
  ASSERT_FALSE(r);
  // The capital "V" is not removed, so the reader and this direct call parse the same string and
  // must give the same message.
  auto direct = base::Version::parse("V1.0.0");
  ASSERT_FALSE(direct);
  EXPECT_EQ(r.message(), direct.message());
}

}  // namespace
}  // namespace vq::updater
