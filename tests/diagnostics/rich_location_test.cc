// Rich locations and fix-it hints at the reserved locations, and the
// location entry points that answer them without a database.
#include "diagnostics/line-map.h"

#include <gtest/gtest.h>

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/edit-context.h"
#include "diagnostics/input.h"

namespace {

// The line table passed is null throughout, so an entry point that looked into it for these two
// values would crash instead of answering.
TEST(ReservedLocations, Table) {
  for (location_t loc : {UNKNOWN_LOCATION, BUILTINS_LOCATION}) {
    // Four ways to expand a location, which must agree whatever aspect is asked for.
    for (expanded_location x : {expand_location(loc), expand_location_to_spelling_point(loc),
                                expand_location_to_spelling_point(loc, LOCATION_ASPECT_START),
                                linemap_client_expand_location_to_spelling_point(loc, LOCATION_ASPECT_FINISH)}) {
      // Compares pointers, so the built-in name has to be the very string special_fname_builtin
      // returns, not an equal copy.
      EXPECT_EQ(loc == 0 ? nullptr : special_fname_builtin(), x.file) << loc;
      EXPECT_EQ(0, x.line);
      EXPECT_EQ(0, x.column);
      EXPECT_EQ(nullptr, x.data);
      EXPECT_FALSE(x.sysp);
    }
    // Starts as a non-null value, its own address, so that the null check below proves that the
    // call cleared it.
    const line_map_ordinary *map = (const line_map_ordinary *)&map;
    EXPECT_EQ(loc, linemap_resolve_location(nullptr, loc, LRK_SPELLING_LOCATION, &map));
    EXPECT_EQ(nullptr, map);
    EXPECT_EQ(loc, get_pure_location(nullptr, loc));
    EXPECT_EQ(loc, get_range_from_loc(nullptr, loc).m_start);
    EXPECT_EQ(loc, get_range_from_loc(nullptr, loc).m_finish);
    EXPECT_FALSE(linemap_location_in_system_header_p(nullptr, loc));
    // The offset of 1 is ignored: there is no column to move from.
    EXPECT_EQ(loc, linemap_position_for_loc_and_offset(nullptr, loc, 1));
    // The range is just the location itself and the data is null, so nothing needs storing and the
    // plain location comes back.
    EXPECT_EQ(loc, get_combined_adhoc_loc(nullptr, loc, source_range::from_location(loc), nullptr));
    EXPECT_EQ(loc, expansion_point_location(loc));
    EXPECT_EQ(loc, expansion_point_location_if_in_system_header(loc));
    EXPECT_EQ(loc == BUILTINS_LOCATION, is_location_from_builtin_token(loc));
  }
  EXPECT_STREQ("<built-in>", special_fname_builtin());
  // An unknown locus stays unknown even when the range given with it is a different location.
  EXPECT_EQ(UNKNOWN_LOCATION, get_combined_adhoc_loc(nullptr, 0, source_range::from_location(1), nullptr));
  EXPECT_EQ(UNKNOWN_LOCATION, make_location(0, 0, 0));
  EXPECT_EQ(BUILTINS_LOCATION, make_location(1, 1, 1));
  EXPECT_EQ(0, linemap_compare_locations(nullptr, 1, 1));
  // The sign tells how far the second location lies after the first: positive when the first comes
  // earlier, as 0 does before 1.
  EXPECT_GT(linemap_compare_locations(nullptr, 0, 1), 0);
  EXPECT_LT(linemap_compare_locations(nullptr, 1, 0), 0);
}

// Locations beyond the two reserved ones need the maps, and asking for them ends in an internal
// compiler error with exit status 4. The DeathTest suffix makes googletest run this suite ahead of
// the ordinary ones.
TEST(ReservedLocationsDeathTest, OthersNeedTheMaps) {
  progname = "test";
  // The failure is reported through the global diagnostic context, so it is set up first; each
  // EXPECT_EXIT statement then runs in a child process.
  diagnostic_initialize(global_dc, 0);
  // 2 is the first value after the reserved pair.
  EXPECT_EXIT(expand_location(2), testing::ExitedWithCode(4), "internal compiler error: in ");
  EXPECT_EXIT(get_pure_location(nullptr, 0x80000000u), testing::ExitedWithCode(4), "line-map.cc");
  EXPECT_EXIT(linemap_compare_locations(nullptr, 0, 5), testing::ExitedWithCode(4), "internal compiler error");
}

// The constructor's location becomes range 0, shown with a caret and without a label, so the count
// starts at 1.
TEST(RichLocation, AtLocationZero) {
  rich_location richloc(nullptr, 0);
  EXPECT_EQ(1u, richloc.get_num_locations());
  EXPECT_EQ(0u, richloc.get_num_fixit_hints());
  EXPECT_EQ(0u, richloc.get_loc());
  EXPECT_EQ(SHOW_RANGE_WITH_CARET, richloc.get_range(0)->m_range_display_kind);
  EXPECT_EQ(nullptr, richloc.get_range(0)->m_label);
  expanded_location x = richloc.get_expanded_location(0);
  EXPECT_EQ(nullptr, x.file);
  EXPECT_EQ(0, x.line);
  EXPECT_EQ(0, x.column);
  EXPECT_FALSE(richloc.seen_impossible_fixit_p());
  EXPECT_TRUE(richloc.fixits_can_be_auto_applied_p());
  richloc.fixits_cannot_be_auto_applied();
  EXPECT_FALSE(richloc.fixits_can_be_auto_applied_p());
}

// Three ranges fit inside the object. The 4th allocates a heap block for 16 more, which lasts up
// to 3 + 16 = 19 ranges, and the 20th doubles the block to 32.
TEST(RichLocation, RangesSpillToTheHeap) {
  text_range_label label("lbl");
  rich_location richloc(nullptr, 1, &label);
  EXPECT_EQ(&label, richloc.get_range(0)->m_label);
  richloc.add_range(0);
  richloc.add_range(1, SHOW_LINES_WITHOUT_RANGE);
  // Capacity 0 means that nothing has been allocated yet.
  EXPECT_EQ(0, richloc.ranges().heap_capacity());
  richloc.add_range(0);  // the 4th range
  EXPECT_EQ(16, richloc.ranges().heap_capacity());
  // Adds the 5th to the 19th range, with odd and even numbers alternating between locations 1 and
  // 0.
  for (int i = 5; i <= 19; i++)
    richloc.add_range((location_t)(i & 1));
  EXPECT_EQ(16, richloc.ranges().heap_capacity());
  richloc.add_range(1);  // the 20th
  EXPECT_EQ(32, richloc.ranges().heap_capacity());
  ASSERT_EQ(20u, richloc.get_num_locations());
  EXPECT_EQ(SHOW_LINES_WITHOUT_RANGE, richloc.get_range(2)->m_range_display_kind);
  // Index i holds the range numbered i + 1, hence the parity of i + 1. Reading them after the last
  // growth shows that the elements were carried over.
  for (unsigned i = 4; i < 19; i++)
    EXPECT_EQ((location_t)((i + 1) & 1), richloc.get_loc(i)) << i;
  EXPECT_EQ(1u, richloc.get_loc(19));
  label_text t = richloc.get_range(0)->m_label->get_text(0);
  EXPECT_STREQ("lbl", t.m_buffer);
  // The text is borrowed from the label, so the receiver must not free it.
  EXPECT_FALSE(t.m_caller_owned);
}

TEST(RichLocation, SetRangeAndOverride) {
  text_range_label label("keep");
  rich_location richloc(nullptr, 0, &label);
  // This first expansion fills the cache that the next step has to drop.
  EXPECT_EQ(nullptr, richloc.get_expanded_location(0).file);
  // Overwriting range 0 keeps its label and drops the cached expansion.
  richloc.set_range(0, 1, SHOW_RANGE_WITHOUT_CARET);
  EXPECT_EQ(1u, richloc.get_loc());
  EXPECT_EQ(&label, richloc.get_range(0)->m_label);
  EXPECT_EQ(SHOW_RANGE_WITHOUT_CARET, richloc.get_range(0)->m_range_display_kind);
  // A stale cache would still give the null file of location 0.
  EXPECT_EQ(special_fname_builtin(), richloc.get_expanded_location(0).file);
  // An index equal to the count appends.
  richloc.set_range(1, 0, SHOW_RANGE_WITH_CARET);
  ASSERT_EQ(2u, richloc.get_num_locations());
  // The appended range does not take over the label of range 0.
  EXPECT_EQ(nullptr, richloc.get_range(1)->m_label);
  // The column override applies to range 0 only.
  richloc.override_column(5);
  EXPECT_EQ(5, richloc.get_expanded_location(0).column);
  EXPECT_EQ(0, richloc.get_expanded_location(1).column);
  // An override of 0 switches the override off, and the location's own column shows again.
  richloc.override_column(0);
  EXPECT_EQ(0, richloc.get_expanded_location(0).column);
}

TEST(RichLocation, TextInfoLocations) {
  rich_location richloc(nullptr, 1);
  text_info ti;
  // Zeroing leaves the unused members null; only the rich location is needed here.
  std::memset(&ti, 0, sizeof ti);
  ti.m_richloc = &richloc;
  EXPECT_EQ(1u, ti.get_location(0));
  // An index past the last range answers 0, the unknown location, and does not fail.
  EXPECT_EQ(0u, ti.get_location(1));
  // Index 1 equals the count, so the call appends, just as rich_location::set_range does.
  ti.set_location(1, 1, SHOW_RANGE_WITH_CARET);
  EXPECT_EQ(2u, richloc.get_num_locations());
}

TEST(FixitHint, MergingInsertionsAtLocationZero) {
  rich_location richloc(nullptr, 0);
  richloc.add_fixit_insert_before("ab");
  // The last hint ends at location 0, where this one starts, so the texts are joined into one
  // hint: "ab" and "cd" give "abcd".
  richloc.add_fixit_insert_before(0, "cd");
  ASSERT_EQ(1u, richloc.get_num_fixit_hints());
  const fixit_hint *hint = richloc.get_fixit_hint(0);
  EXPECT_STREQ("abcd", hint->get_string());
  EXPECT_EQ(4u, hint->get_length());
  EXPECT_TRUE(hint->insertion_p());
  EXPECT_FALSE(hint->ends_with_newline_p());
  EXPECT_EQ(hint, richloc.get_last_fixit_hint());
  EXPECT_TRUE(hint->affects_line_p(nullptr, 0));
  EXPECT_FALSE(hint->affects_line_p(special_fname_builtin(), 0));
  EXPECT_FALSE(hint->affects_line_p(nullptr, 1));
}

TEST(FixitHint, TwoHintsInline) {
  // A hint that does not start where the last one ends is a new hint; two
  // stay inline, a third moves to the heap.
  rich_location richloc(nullptr, 1);
  richloc.add_fixit_insert_before("a");
  richloc.maybe_add_fixit(0, 0, "b");
  EXPECT_EQ(2u, richloc.get_num_fixit_hints());
  EXPECT_EQ(0, richloc.fixit_hints().heap_capacity());
  // Starts where the first hint ends, but only the last hint is considered for merging. That one
  // ends at 0, so a third hint is made.
  richloc.add_fixit_insert_before("c");
  EXPECT_EQ(3u, richloc.get_num_fixit_hints());
  EXPECT_EQ(16, richloc.fixit_hints().heap_capacity());
  EXPECT_STREQ("a", richloc.get_fixit_hint(0)->get_string());
  EXPECT_STREQ("b", richloc.get_fixit_hint(1)->get_string());
  EXPECT_EQ(1u, richloc.get_fixit_hint(0)->get_start_loc());
  EXPECT_EQ(0u, richloc.get_fixit_hint(1)->get_next_loc());
}

// The arguments are start, next location and text. Text is appended only if the start equals the
// hint's current next location; a refusal leaves the hint unchanged.
TEST(FixitHint, MaybeAppend) {
  fixit_hint hint(0, 0, "x");
  EXPECT_FALSE(hint.maybe_append(1, 1, "y"));
  EXPECT_STREQ("x", hint.get_string());
  EXPECT_TRUE(hint.maybe_append(0, 1, "yz"));
  EXPECT_STREQ("xyz", hint.get_string());
  EXPECT_EQ(1u, hint.get_next_loc());
  // The start is still 0 but the next location is now 1, so the hint replaces something and is no
  // longer a pure insertion.
  EXPECT_FALSE(hint.insertion_p());
}

// Each way of refusing a hint drops every hint and blocks later ones.
TEST(FixitHint, RefusedHintsStopAll) {
  // Plain function pointers suffice, as the lambdas capture nothing. In the "different files" row
  // location 0 expands to no file and location 1 to the built-in name, so no single file holds
  // both ends.
  struct {
    const char *name;
    void (*refuse)(rich_location *);
  } cases[] = {
      {"newline text at column 0", [](rich_location *r) { r->add_fixit_insert_before("line\n"); }},
      {"insert after", [](rich_location *r) { r->add_fixit_insert_after("x"); }},
      {"replace", [](rich_location *r) { r->add_fixit_replace("x"); }},
      {"remove", [](rich_location *r) { r->add_fixit_remove(); }},
      {"remove range", [](rich_location *r) { r->add_fixit_remove(source_range::from_location(0)); }},
      {"different files", [](rich_location *r) { r->maybe_add_fixit(0, 1, "x"); }},
      {"no columns", [](rich_location *r) { r->maybe_add_fixit(0x60000001u, 0x60000001u, "x"); }},
      {"ad-hoc", [](rich_location *r) { r->maybe_add_fixit(0, 0x80000000u, "x"); }},
      {"newline not last", [](rich_location *r) { r->maybe_add_fixit(0, 0, "a\nb"); }},
  };
  for (const auto &c : cases) {
    rich_location richloc(nullptr, 0);
    // An accepted hint comes first, so that the refusal has something to drop.
    richloc.add_fixit_insert_before("kept");
    ASSERT_EQ(1u, richloc.get_num_fixit_hints());
    c.refuse(&richloc);
    EXPECT_TRUE(richloc.seen_impossible_fixit_p()) << c.name;
    EXPECT_EQ(0u, richloc.get_num_fixit_hints()) << c.name;
    EXPECT_EQ(nullptr, richloc.get_last_fixit_hint()) << c.name;
    // The same kind of hint as the accepted one, now ignored because a refusal has been seen.
    richloc.add_fixit_insert_before("later");
    EXPECT_EQ(0u, richloc.get_num_fixit_hints()) << c.name;
  }
}

TEST(EditContext, ReservedHintsInvalidate) {
  {
    edit_context ec;
    EXPECT_TRUE(ec.valid_p());
    rich_location none(nullptr, 0);
    // A rich location without hints asks for no edit and leaves the context valid.
    ec.add_fixits(&none);
    EXPECT_TRUE(ec.valid_p());
    rich_location richloc(nullptr, 1);
    // The hint itself is accepted, but a reserved location has no source line to edit, so the
    // context becomes invalid.
    richloc.add_fixit_insert_before("x");
    ec.add_fixits(&richloc);
    EXPECT_FALSE(ec.valid_p());
  }
  {
    edit_context ec;
    rich_location refused(nullptr, 0);
    refused.add_fixit_insert_after("x");
    // No hints are left in this rich location; the context has to go by the refusal mark, not by
    // the count of hints.
    ec.add_fixits(&refused);
    EXPECT_FALSE(ec.valid_p());
  }
}

}  // namespace
