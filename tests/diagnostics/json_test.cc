// JSON values: printing, escapes and the member order of the 13-slot map.
#include "diagnostics/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds JSON values, renders them through a fresh pretty_printer and compares the whole text with
// a literal, so spacing and member order count as much as content. The tests move from single
// numbers and strings to arrays and objects. The last one writes to a stream through dump instead
// of going through this helper.
std::string print(const json::value &v) {
  pretty_printer pp;
  v.print(&pp);
  return pp_formatted_text(&pp);
}

// Whole values strictly between -2^63 and 2^63 are expected with all their digits, others in a
// form with six significant digits, so 2^63 itself gives 9.22337e+18. 9007199254740993 is 2^53 +
// 1, which a double cannot hold: the literal is already ...992 before anything is printed.
TEST(Json, Numbers) {
  struct {
    double value;
    const char *expected;
  } cases[] = {
      {0, "0"},
      {1234567, "1234567"},
      {-42, "-42"},
      {4294967296.0, "4294967296"},
      {9007199254740993.0, "9007199254740992"},
      {-9223372036854774784.0, "-9223372036854774784"},
      {-9223372036854775808.0, "-9.22337e+18"},
      {9223372036854775808.0, "9.22337e+18"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      // The edges of the whole-number test: the largest whole value below
      // 2^63, a fraction below zero, a negative zero, and the values that
      // are not finite.
      {9223372036854774784.0, "9223372036854774784"},
      {-1.5, "-1.5"},
      {-0.0, "0"},
      {__builtin_inf(), "inf"},
      {-__builtin_inf(), "-inf"},
      {__builtin_nan(""), "nan"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, print(json::number(c.value))) << c.value;
}

TEST(Json, StringEscapes) {
  struct {
    const char *in;
    const char *expected;
  } cases[] = {
      {"a\\b\nc", "\"a\\\\b\\nc\""},
      {"\"q\"", "\"\\\"q\\\"\""},
      {"\b\f\r\t", "\"\\b\\f\\r\\t\""},
      {"\x01\x0b\x1f", "\"\\u0001\\u000b\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xc3", "\"\\ufffd\""},
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xe2\x82", "\"\\ufffd\""},
      {"\xe2\x82z", "\"\\ufffdz\""},
      {"\xe0\x80\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"\xf0\x9f\x98", "\"\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xff\xfe", "\"\\ufffd\\ufffd\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, print(json::string(c.in))) << c.in;
}

TEST(Json, Containers) {
  EXPECT_EQ("{}", print(json::object()));
  EXPECT_EQ("[]", print(json::array()));
  json::array a;
  a.append(new json::literal(json::JSON_TRUE));
  a.append(new json::literal(json::JSON_FALSE));
  a.append(new json::literal(json::JSON_NULL));
  a.append(new json::array());
  EXPECT_EQ("[true, false, null, []]", print(a));
  EXPECT_EQ(json::JSON_ARRAY, a.get_kind());
}

TEST(Json, DuplicateKeyKeepsLastValue) {
  json::object o;
  o.set("k", new json::number(1));
  o.set("k", new json::string("two"));
  EXPECT_EQ("{\"k\": \"two\"}", print(o));
  // Stops the test on null, since the next line dereferences the result.
  ASSERT_NE(nullptr, o.get("k"));
  EXPECT_EQ(json::JSON_STRING, o.get("k")->get_kind());
  EXPECT_EQ(nullptr, o.get("missing"));
}

TEST(Json, MemberOrderComesFromTheMap) {
  // Inserted in the reporting order; printed in slot order.
  json::object diag;
  for (const char *key : {"kind", "message", "option", "children", "locations", "fixits"})
    diag.set(key, new json::literal(json::JSON_NULL));
  // The expected text follows the keys' slots, so changing how keys are placed breaks these
  // strings even though the JSON means the same.
  EXPECT_EQ("{\"kind\": null, \"fixits\": null, \"option\": null, \"children\": null, \"locations\": null, "
            "\"message\": null}",
            print(diag));
  json::object loc;
  for (const char *key : {"caret", "start", "finish", "label"})
    loc.set(key, new json::literal(json::JSON_NULL));
  EXPECT_EQ("{\"finish\": null, \"caret\": null, \"start\": null, \"label\": null}", print(loc));
  json::object exploc;
  for (const char *key : {"file", "line", "column"})
    exploc.set(key, new json::literal(json::JSON_NULL));
  EXPECT_EQ("{\"line\": null, \"file\": null, \"column\": null}", print(exploc));
  json::object fixit;
  for (const char *key : {"start", "next", "string"})
    fixit.set(key, new json::literal(json::JSON_NULL));
  EXPECT_EQ("{\"next\": null, \"string\": null, \"start\": null}", print(fixit));
}

TEST(Json, Dump) {
  FILE *f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  json::object o;
  o.set("a", new json::number(1));
  o.dump(f);
  // A stream opened for update needs a reposition between writing and reading; this also goes back
  // to the first byte.
  std::rewind(f);
  char buf[32] = {};
  ASSERT_NE(nullptr, std::fgets(buf, sizeof buf, f));
  // fgets would keep a newline, so an exact match also shows that dump adds none.
  EXPECT_STREQ("{\"a\": 1}", buf);
  std::fclose(f);
}

}  // namespace
