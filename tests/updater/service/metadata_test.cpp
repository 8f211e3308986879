// The page's record of an offered update: members in their fixed order, the
// date re-written in RFC 3339, the manifest sorted by key at every level.

#include "updater/service/metadata.h"

#include <gtest/gtest.h>

#include "base/rfc3339.h"

namespace vq::updater {
namespace {

// Sets what the tests share and leaves the date unset, so a test that needs one assigns it. The
// body holds quotes, a newline and a non-ASCII character to exercise the escaping. The manifest
// must be valid JSON, since this parse throws.
Update offered(const std::string& raw_manifest) {
  Update update;
  update.current_version = "0.2.15";
  update.version = "0.3.0";
  update.body = "Fixes \"quotes\"\nand ✓";
  update.raw_json = nlohmann::json::parse(raw_manifest);
  return update;
}

// Keys sort by their bytes: "Z" comes before "a", "B-y" before "zz-x", and "é", whose first UTF-8
// byte is 0xC3, after "version". The sort reaches through arrays too, so the object inside `list`
// comes out with a before z, and the one inside that with x before y.
TEST(Metadata, MembersInOrderAndTheManifestSortedByKeyAtEveryLevel) {
  Update update = offered(R"({"version": "v0.3.0", "notes": "n", "a": 1.5,
      "platforms": {"zz-x": {"url": "u", "signature": "s"}, "B-y": {"signature": "t", "url": "v"}},
      "list": [{"z": 1, "a": [{"y": null, "x": true}]}], "Z": "upper", "é": "after z"})");
  update.date = base::parse_rfc3339("2024-05-01T10:00:00+02:00").value();
  auto date = service::metadata_date(update);
  ASSERT_TRUE(date.ok());
  // This id is above 2147483647, the largest signed 32-bit value, so it must be written as
  // unsigned to keep from turning negative.
  auto text = service::metadata_json(4027312319u, update, *date);
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text, R"({"rid":4027312319,"currentVersion":"0.2.15","version":"0.3.0",)"
                   R"("date":"2024-05-01T10:00:00+02:00","body":"Fixes \"quotes\"\nand ✓",)"
                   R"("rawJson":{"Z":"upper","a":1.5,"list":[{"a":[{"x":true,"y":null}],"z":1}],)"
                   R"("notes":"n","platforms":{"B-y":{"signature":"t","url":"v"},)"
                   R"("zz-x":{"signature":"s","url":"u"}},"version":"v0.3.0","é":"after z"}})");
}

TEST(Metadata, AbsentDateAndNotesAreNull) {
  Update update = offered(R"({"version": "0.3.0"})");
  update.body.reset();
  auto date = service::metadata_date(update);
  ASSERT_TRUE(date.ok());
  // No date is a success that holds no value, unlike a date that cannot be formatted, which is an
  // error.
  EXPECT_FALSE(date->has_value());
  auto text = service::metadata_json(1, update, *date);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            R"({"rid":1,"currentVersion":"0.2.15","version":"0.3.0","date":null,"body":null,)"
            R"("rawJson":{"version":"0.3.0"}})");
}

TEST(Metadata, DatesAsTheRecordShowsThem) {
  // The offset is kept rather than converted to UTC, except that +00:00 becomes Z. A fraction of
  // .5 is shown as .500, a zero fraction is dropped, and the leap second 60 stays.
  const struct {
    const char* pub_date;
    const char* shown;
  } cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T10:00:00+02:00"},
      {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01t10:00:00z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.5-05:30", "2024-05-01T10:00:00.500-05:30"},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pub_date);
    Update update = offered("{}");
    update.date = base::parse_rfc3339(c.pub_date).value();
    auto date = service::metadata_date(update);
    ASSERT_TRUE(date.ok());
    EXPECT_EQ(date->value_or("<none>"), c.shown);
  }
}

TEST(Metadata, ADateThatCannotBeWrittenFailsTheCheck) {
  Update update = offered("{}");
  update.date = base::OffsetDateTime{};
  // RFC 3339 has four digits for the year, so 10000 has no written form. The field is set directly
  // because a text in that format could not carry it.
  update.date->year = 10000;
  auto date = service::metadata_date(update);
  ASSERT_FALSE(date.ok());
  EXPECT_EQ(date.message(), "Failed to format date");
}

}  // namespace
}  // namespace vq::updater
