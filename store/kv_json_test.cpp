/*
 * Checks the JSON export and import of KVCollection trees. It tests that a tree survives both the
 * text and the parsed-value round trips, and that each kind of value takes its plain or tagged
 * form. It also checks that a member with no form on either side raises EngineError with the
 * number and RFC 6901 path the header promises. Most refusal tests are tables run in one loop, so
 * each entry is reported on its own. The tree builder and the deep comparison come from
 * kv_test_tree.h.
 */
#include "store/kv_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "store/kv_format.h"
#include "store/kv_test_tree.h"

namespace vornex {
namespace {

using testing::EveryKindTree;
using testing::ExpectSameTree;

TEST(KvJsonTest, ExportThenImportGivesTheSameTreeKindsIncluded) {
  auto tree = EveryKindTree();
  // NaN comes back through the "NaN" text and is compared with isnan, since NaN never equals
  // itself; 0.1 has no exact binary form, so it comes back equal only if the export writes enough
  // digits.
  tree->Add(std::numeric_limits<double>::quiet_NaN(), "NaN");
  tree->Add(-std::numeric_limits<double>::infinity(), "MinusInfinity");
  tree->Add(0.1, "Tenth");

  // Both paths are checked, because FromJson on a parsed value and FromJsonText must apply the
  // same rules.
  ExpectSameTree(*tree, *FromJsonText(ToJsonText(*tree)));
  ExpectSameTree(*tree, *FromJson(ToJson(*tree)));
  // Text form survives a second pass unchanged.
  EXPECT_EQ(ToJsonText(*FromJsonText(ToJsonText(*tree))), ToJsonText(*tree));
}

// Members are added in this order, and the expected text shows the export keeps insertion order
// rather than sorting keys.
TEST(KvJsonTest, EachKindHasItsDocumentedForm) {
  KVCollection c;
  c.Add("t", "S");
  // A 32-bit value is written as a bare number, while the 16-bit value below needs the $integer
  // tag so import can tell the two apart.
  c.Add(int32_t{-5}, "L");
  c.Add(true, "B");
  c.Add(int16_t{5}, "I");
  c.Add(1.5, "D");
  c.Add(Date::FromParts(2026, 12, 12, 13, 32, 55), "Date");
  c.Add(Variant(), "E");
  auto array = std::make_shared<KVArray>();
  array->Add(int32_t{1});
  array->Add("two");
  c.Add(array, "A");
  auto nested = std::make_shared<KVCollection>();
  nested->Add(int32_t{1}, "x");
  c.Add(nested, "C");
  // The date 13:32:55 is written on a 12-hour clock, as "1:32:55 PM".
  EXPECT_EQ(ToJson(c).dump(),
            R"({"S":"t","L":-5,"B":true,"I":{"$integer":5},"D":{"$double":1.5},)"
            R"("Date":{"$date":"12/12/2026 1:32:55 PM"},"E":{"$empty":null},"A":[1,"two"],)"
            R"("C":{"x":1}})");
}

// Plain JSON numbers, booleans and texts must import as Long, Boolean and String with no tags.
TEST(KvJsonTest, ImportReadsTheThreatDataExampleWithItsKinds) {
  auto c = FromJsonText(R"({"Version": "1.0",
    "Threats": {"T1234": {"TN": "Evil Toolbar", "C": "toolbar", "TT": 0, "TL": 2,
                          "AT": 0, "CQ": true, "CRT": 0}}})");
  auto threat = c->Child("Threats")->Child("T1234");
  ASSERT_TRUE(threat);
  // Keys is 1-based: "TN" is the first of the seven members and "CRT" the seventh, so member order
  // survives import.
  EXPECT_EQ(threat->Keys(1), "TN");
  EXPECT_EQ(threat->Keys(7), "CRT");
  EXPECT_EQ(threat->Item("TT").Kind(), VariantKind::Long);
  EXPECT_EQ(threat->Item("TL").AsLong(), 2);
  EXPECT_EQ(threat->Item("CQ").Kind(), VariantKind::Boolean);
  EXPECT_EQ(c->Item("Version").Kind(), VariantKind::String);
}

// "$double" accepts a whole number such as 2. A "$collection" wrapper lets "$x" be read as an
// ordinary key. A '$' that is not the first character of the first key, as in "a$", is not a tag.
TEST(KvJsonTest, TagsImportAsTheirKinds) {
  auto c =
      FromJsonText(R"({"i": {"$integer": -32768}, "d": {"$double": 2}, "dn": {"$double": "NaN"},
    "di": {"$double": "Infinity"}, "dt": {"$date": "1/2/2003"}, "e": {"$empty": null},
    "c": {"$collection": {"$x": {"$integer": 1}}}, "empty": {}, "big": 2147483647,
    "small": -2147483648, "not$tag": {"a$": 1}})");
  EXPECT_EQ(c->Item("i").Kind(), VariantKind::Integer);
  EXPECT_EQ(c->Item("i").AsInteger(), -32768);
  EXPECT_EQ(c->Item("d").Kind(), VariantKind::Double);
  EXPECT_TRUE(std::isnan(c->Item("dn").AsDouble()));
  EXPECT_TRUE(std::isinf(c->Item("di").AsDouble()));
  // "1/2/2003" reads month first, with no time part, and equals 2 January 2003.
  EXPECT_TRUE(c->Item("dt") == Variant(Date::FromParts(2003, 1, 2)));
  EXPECT_TRUE(c->Item("e").IsEmpty());
  ASSERT_TRUE(c->Child("c"));
  EXPECT_EQ(c->Child("c")->Item("$x").Kind(), VariantKind::Integer);
  EXPECT_EQ(c->Child("empty")->Count(), 0);
  EXPECT_EQ(c->Item("big").AsLong(), 2147483647);
  // Written as -2147483647 - 1 because 2147483648 alone does not fit a 32-bit literal; the JSON
  // text itself gives the full minimum.
  EXPECT_EQ(c->Item("small").AsLong(), -2147483647 - 1);
}

TEST(KvJsonTest, ACollectionWhoseFirstKeyLooksLikeATagRoundTrips) {
  KVCollection c;
  auto inner = std::make_shared<KVCollection>();
  inner->Add(int32_t{5}, "$integer");
  c.Add(inner, "Inner");
  auto root = std::make_shared<KVCollection>();
  root->Add("x", "$root");
  // The inner collection's first key starts with '$', so it must be wrapped, or it would read back
  // as an $integer tag.
  EXPECT_EQ(ToJson(c).dump(), R"({"Inner":{"$collection":{"$integer":5}}})");
  ExpectSameTree(c, *FromJsonText(ToJsonText(c)));
  // A root whose first key starts with '$' must also round-trip, even though a bare tag object at
  // the root is refused.
  ExpectSameTree(*root, *FromJsonText(ToJsonText(*root)));
}

// The place is text searched for in the error description; every JSON path ends in ':'. The
// refusals include 1e3, which is refused as a wrong kind because exponent form is not a whole
// number. $integer 32768 is refused as out of range because the tag holds 16 bits. The "y/z~" case
// shows RFC 6901 escaping: '/' becomes ~1 and '~' becomes ~0, and the null sits at zero-based
// index 2. Text after the first value is a syntax error.
TEST(KvJsonTest, BadMembersAreRefusedNamingTheirPath) {
  struct Case {
    const char* json;
    int32_t number;
    const char* place;
  } cases[] = {
      {R"({"a": 1.5})", kErrTypeMismatch, "/a:"},
      {R"({"a": 1e3})", kErrTypeMismatch, "/a:"},
      {R"({"a": 2147483648})", kErrOverflow, "/a:"},
      {R"({"a": -2147483649})", kErrOverflow, "/a:"},
      {R"({"a": 18446744073709551615})", kErrOverflow, "/a:"},
      {R"({"a": null})", kErrTypeMismatch, "/a:"},
      {R"({"a": {"$integer": 32768}})", kErrOverflow, "/a/$integer:"},
      {R"({"a": {"$integer": 1.5}})", kErrTypeMismatch, "/a/$integer:"},
      {R"({"a": {"$integer": "1"}})", kErrTypeMismatch, "/a/$integer:"},
      {R"({"a": {"$double": "1.5"}})", kErrTypeMismatch, "/a/$double:"},
      {R"({"a": {"$date": "yesterday"}})", kErrTypeMismatch, "/a/$date:"},
      {R"({"a": {"$date": 5}})", kErrTypeMismatch, "/a/$date:"},
      {R"({"a": {"$empty": 0}})", kErrTypeMismatch, "/a/$empty:"},
      {R"({"a": {"$collection": [1]}})", kErrTypeMismatch, "/a/$collection:"},
      {R"({"a": {"$integer": [1]}})", kErrTypeMismatch, "/a/$integer:"},
      {R"({"a": {"$bogus": 1}})", kErrTypeMismatch, "/a/$bogus:"},
      {R"({"a": {"$integer": 1, "b": 2}})", kErrTypeMismatch, "/a/$integer:"},
      {R"({"a": 1, "a": 2})", kErrDuplicateKey, "/a:"},
      {R"({"x": {"k": 1, "k": 1}})", kErrDuplicateKey, "/x/k:"},
      {R"({"x": {"y/z~": [1, 2, null]}})", kErrTypeMismatch, "/x/y~1z~0/2:"},
      {R"([1, 2])", kErrTypeMismatch, "the root:"},
      {R"("text")", kErrTypeMismatch, "the root:"},
      {R"({"$integer": 5})", kErrTypeMismatch, "the root:"},
      {R"({"a": )", kErrInvalidFileFormat, "Invalid JSON text"},
      {"", kErrInvalidFileFormat, "Invalid JSON text"},
      {R"({"a": 1} {"b": 2})", kErrInvalidFileFormat, "Invalid JSON text"},
  };
  for (const Case& c : cases) {
    try {
      FromJsonText(c.json);
      // ADD_FAILURE rather than FAIL, so one case that imports does not stop the remaining cases.
      ADD_FAILURE() << c.json << ": imported";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.json << ": " << e.Description();
      EXPECT_NE(e.Description().find(c.place), std::string::npos)
          << c.json << ": " << e.Description();
    }
  }
}

TEST(KvJsonTest, NestingBeyondWhatAFileHoldsIsRefused) {
  // nested(n) wraps n objects, each with the key "k", around an innermost {}; kMaxDepth is
  // accepted and one more level is refused.
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"k\": ";
    text += "{}";
    for (int i = 0; i < levels; ++i) text += "}";
    return text;
  };
  EXPECT_NO_THROW(FromJsonText(nested(kvd::kMaxDepth)));
  EXPECT_THROW(FromJsonText(nested(kvd::kMaxDepth + 1)), EngineError);
  // An unterminated run of 100000 '[' must end in EngineError rather than exhausting the stack.
  EXPECT_THROW(FromJsonText(std::string(100000, '[')), EngineError);
}

TEST(KvJsonTest, AParsedValueFollowsTheSameRules) {
  // The initializer list makes {1, 2.5} a JSON array, so the refused 2.5 is at /list/1.
  nlohmann::ordered_json j = {{"ok", 1}, {"list", {1, 2.5}}};
  try {
    FromJson(j);
    FAIL() << "imported";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), kErrTypeMismatch);
    EXPECT_NE(e.Description().find("/list/1:"), std::string::npos) << e.Description();
  }
}

// An Object that is neither a collection nor an array, so it has no JSON form.
class Foreign : public Object {};

TEST(KvJsonTest, ValuesWithoutAJsonFormAreRefusedNamingTheirPath) {
  struct Case {
    const char* what;
    std::shared_ptr<KVCollection> tree;
    const char* place;
  };
  auto bytes = std::make_shared<KVCollection>();
  auto inner = std::make_shared<KVCollection>();
  // These bytes are not valid UTF-8, so the text cannot become a JSON string.
  inner->Add("\xFF\xFE", "Bad");
  bytes->Add(inner, "In");
  auto key = std::make_shared<KVCollection>();
  key->Add(1, "\xC0\xAF");
  auto object = std::make_shared<KVCollection>();
  auto array = std::make_shared<KVArray>();
  array->Add(std::make_shared<Foreign>());
  object->Add(array, "List");
  Case cases[] = {
      {"text not UTF-8", bytes, "/In/Bad as JSON"},
      {"key not UTF-8", key, "/\xC0\xAF as JSON"},
      {"foreign object", object, "/List/0 as JSON"},
  };
  for (const Case& c : cases) {
    try {
      ToJsonText(*c.tree);
      ADD_FAILURE() << c.what << ": exported";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Number(), kErrTypeMismatch) << c.what;
      EXPECT_NE(e.Description().find(c.place), std::string::npos)
          << c.what << ": " << e.Description();
    }
  }
}

TEST(KvJsonTest, TextIsIndentedByTwoSpaces) {
  KVCollection c;
  c.Add(int32_t{1}, "a");
  // The output has no trailing newline after the closing brace.
  EXPECT_EQ(ToJsonText(c), "{\n  \"a\": 1\n}");
}

}  // namespace
}  // namespace vornex
