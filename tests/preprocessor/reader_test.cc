// The reader: creation defaults, option fix-up, the language table, named
// operators, built-in rows, the message location, the diagnostic hook,
// scratch buffers, directive marks and pragma registration.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/internal.h"
#include "support/xmalloc.h"

namespace {

// One reported diagnostic, with its text already formatted and its location already resolved, so a
// test can compare it after the call that produced it has returned.
struct message {
  cpp_diagnostic_level level;
  cpp_warning_reason reason;
  location_t loc;
  std::string text;
};

// The hook carries no user pointer, so what it records has to live at namespace scope. make()
// clears the list, and a test therefore sees only what was reported since its latest make().
std::vector<message> messages;

// Diagnostic hook that stores a message instead of printing it. Text beyond 511 characters is cut
// off by vsnprintf, so a longer expected message would never compare equal.
bool record(cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason reason, rich_location *richloc,
            const char *msgid, va_list *ap) {
  char buf[512];
  va_list copy;
  // vsnprintf leaves the list it consumes indeterminate, and this one belongs to the caller, so a
  // copy is formatted.
  va_copy(copy, *ap);
  std::vsnprintf(buf, sizeof buf, msgid, copy);
  va_end(copy);
  messages.push_back({level, reason, richloc->get_loc(), buf});
  return true;
}

// Holds one reader at a time. The line maps are a member of the fixture because the reader keeps
// working with them until TearDown has destroyed it.
struct Reader : ::testing::Test {
  line_maps maps{};
  cpp_reader *pfile = nullptr;

  // Replaces pfile without destroying the reader it pointed to, so a test that needs several
  // readers must call cpp_destroy between calls. The hook goes in only after creation; nothing
  // reported while cpp_create_reader runs is recorded.
  cpp_reader *make(c_lang lang) {
    pfile = cpp_create_reader(lang, nullptr, &maps);
    cpp_get_callbacks(pfile)->diagnostic = record;
    messages.clear();
    return pfile;
  }
  // A loop that destroys its own reader sets pfile to null afterwards, otherwise the last one
  // would be destroyed a second time here. A test left early by a failed ASSERT still has its
  // reader cleaned up.
  void TearDown() override {
    if (pfile)
      cpp_destroy(pfile);
  }
  cpp_hashnode *node(const char *name) {
    return cpp_lookup(pfile, (const unsigned char *)name, (unsigned)std::strlen(name));
  }
  // Looks the name up with HT_NO_INSERT, so asking about a missing name does not create it. Tests
  // for absence must use this and not node(), whose result is dereferenced without a null check.
  bool exists(const char *name) {
    return ht_lookup(pfile->hash_table, (const unsigned char *)name, std::strlen(name), HT_NO_INSERT) != nullptr;
  }
};

TEST_F(Reader, CreationDefaults) {
  make(CLK_ZUBC17);
  const cpp_options *o = cpp_get_options(pfile);
  EXPECT_EQ(o->tabstop, 8u);
  EXPECT_EQ(o->lang, CLK_ZUBC17);
  // 2 is neither on nor off: cpp_post_options turns it into 0 or 1, as PostOptionsTrigraphWarning
  // checks.
  EXPECT_EQ(o->warn_trigraphs, 2);
  EXPECT_EQ(o->cpp_warn_c90_c99_compat, -1);
  EXPECT_STREQ(o->narrow_charset, "UTF-8");
  EXPECT_STREQ(o->input_charset, "UTF-8");
  EXPECT_EQ(o->wide_charset, nullptr);
  EXPECT_EQ(o->warn_normalize, normalized_C);
  EXPECT_EQ(o->precision, 64u);
  EXPECT_EQ(o->char_precision, 8u);
  EXPECT_TRUE(o->bytes_big_endian);
  EXPECT_TRUE(o->unsigned_wchar);
  EXPECT_EQ(o->track_macro_expansion, 2);
  EXPECT_EQ(pfile->source_date_epoch, (time_t)-2);
  EXPECT_EQ(pfile->hash_table->nslots, 8192u);
  EXPECT_EQ(pfile->base_run.limit - pfile->base_run.base, 250);
  // The current token standing at the start of the run means nothing has been lexed yet, which is
  // why a message reported now has location 0.
  EXPECT_EQ(pfile->cur_token, pfile->base_run.base);
  EXPECT_EQ(pfile->op_limit - pfile->op_stack, 20);
  EXPECT_EQ(pfile->avoid_paste.type, CPP_PADDING);
  EXPECT_EQ(pfile->eof.type, CPP_EOF);
  EXPECT_STREQ(pfile->no_search_path.name, "");
  EXPECT_EQ(pfile->state.save_comments, 0);
  // 23 hooks, all null but the one this fixture set.
  static_assert(sizeof(cpp_callbacks) == 23 * sizeof(void *), "23 hooks");
  // A copy is edited so that the reader keeps its hook. The bytewise comparison below works
  // because the size check leaves no room for padding between the pointers.
  cpp_callbacks cb = *cpp_get_callbacks(pfile);
  cb.diagnostic = nullptr;
  static const cpp_callbacks none{};
  EXPECT_EQ(std::memcmp(&cb, &none, sizeof cb), 0);
}

// Rows of the language table where the columns are easy to get wrong.
TEST_F(Reader, LanguageRows) {
  // The columns do not follow the age of a standard: va_opt is 1 for CLK_CXX98 but 0 for
  // CLK_CXX17, and trigraphs go the same way. A row cannot be worked out from its neighbours.
  struct {
    c_lang lang;
    int extended_numbers, trigraphs, va_opt, std, cplusplus;
  } rows[] = {
      {CLK_STDC2X, 1, 1, 0, 1, 0}, {CLK_ZUBCXX, 1, 0, 1, 0, 1}, {CLK_CXX98, 0, 1, 0, 1, 1},  {CLK_CXX17, 1, 0, 0, 1, 1},
      {CLK_CXX2A, 1, 0, 1, 1, 1},  {CLK_ASM, 1, 0, 0, 0, 0},    {CLK_STDC89, 0, 1, 0, 1, 0},
  };
  for (const auto &r : rows) {
    make(r.lang);
    const cpp_options *o = cpp_get_options(pfile);
    EXPECT_EQ(o->extended_numbers, r.extended_numbers) << r.lang;
    EXPECT_EQ(o->trigraphs, r.trigraphs) << r.lang;
    EXPECT_EQ(o->va_opt, r.va_opt) << r.lang;
    EXPECT_EQ(o->std, r.std) << r.lang;
    EXPECT_EQ(o->cplusplus, r.cplusplus) << r.lang;
    cpp_destroy(pfile);
    pfile = nullptr;
  }
}

// cpp_set_lang overwrites the options that are columns of the language row and leaves the others
// alone. The tab stop of 4 stays, while the digraphs value of 0 is replaced by the 1 of CLK_CXX14,
// so an override of such a column has to come after the language is set.
TEST_F(Reader, SetLangKeepsOtherOptions) {
  make(CLK_ZUBC89);
  cpp_options *o = cpp_get_options(pfile);
  o->tabstop = 4;
  o->digraphs = 0;
  cpp_set_lang(pfile, CLK_CXX14);
  EXPECT_EQ(o->tabstop, 4u);
  EXPECT_EQ(o->digraphs, 1);  // a column of the row
  EXPECT_EQ(o->digit_separators, 1);
  EXPECT_EQ(o->lang, CLK_CXX14);
}

TEST_F(Reader, PostOptionsTrigraphWarning) {
  // With the warning still at its default of 2, trigraphs off gives a warning and trigraphs on
  // gives none. The third case shows that the warning is not simply the opposite of the final
  // trigraphs value: traditional mode turns trigraphs off and still leaves the warning at 0.
  struct {
    c_lang lang;
    int traditional, want_trigraphs, want_warn;
  } cases[] = {{CLK_ZUBC17, 0, 0, 1}, {CLK_STDC11, 0, 1, 0}, {CLK_STDC11, 1, 0, 0}};
  for (const auto &c : cases) {
    make(c.lang);
    cpp_get_options(pfile)->traditional = c.traditional;
    cpp_post_options(pfile);
    EXPECT_EQ(cpp_get_options(pfile)->trigraphs, c.want_trigraphs) << c.lang;
    EXPECT_EQ(cpp_get_options(pfile)->warn_trigraphs, c.want_warn) << c.lang;
    cpp_destroy(pfile);
    pfile = nullptr;
  }
}

TEST_F(Reader, PostOptionsPreprocessedAndCxx) {
  make(CLK_CXX11);
  cpp_options *o = cpp_get_options(pfile);
  o->cpp_warn_traditional = 1;
  o->preprocessed = 1;
  o->traditional = 1;
  cpp_post_options(pfile);
  EXPECT_EQ(o->cpp_warn_traditional, 0);
  EXPECT_EQ(o->traditional, 0);
  EXPECT_EQ(pfile->state.prevent_expansion, 1);
  cpp_destroy(pfile);

  make(CLK_ZUBC17);
  // The old pointer led to the options of the reader just destroyed, so it has to be fetched
  // again.
  o = cpp_get_options(pfile);
  o->preprocessed = 1;
  // Preprocessed input normally stops macro expansion, as the first half shows; combined with
  // directives_only it must not.
  o->directives_only = 1;
  cpp_post_options(pfile);
  EXPECT_EQ(pfile->state.prevent_expansion, 0);
}

// Precisions that would divide by zero or split past cppchar_t or cpp_num
// are refused and the defaults come back.
TEST_F(Reader, PostOptionsPrecisions) {
  // The limits are inclusive: four equal precisions of 8 pass, and so does 128, while 129 does
  // not. The refused rows cover a zero char or int, an int narrower than char, a precision
  // narrower than int, and a wchar_t of 64 bits or narrower than char.
  struct {
    std::size_t precision, char_p, int_p, wchar_p;
    bool valid;
  } cases[] = {
      {64, 8, 32, 32, true},  {128, 16, 64, 32, true}, {8, 8, 8, 8, true},     {64, 0, 32, 32, false},
      {64, 8, 0, 32, false},  {64, 16, 8, 32, false},  {16, 8, 32, 32, false}, {129, 8, 32, 32, false},
      {64, 8, 32, 64, false}, {64, 16, 32, 8, false},
  };
  for (const auto &c : cases) {
    make(CLK_ZUBC17);
    cpp_options *o = cpp_get_options(pfile);
    o->precision = c.precision;
    o->char_precision = c.char_p;
    o->int_precision = c.int_p;
    o->wchar_precision = c.wchar_p;
    cpp_post_options(pfile);
    if (c.valid) {
      EXPECT_TRUE(messages.empty()) << c.precision << " " << c.char_p;
      EXPECT_EQ(o->precision, c.precision);
      EXPECT_EQ(o->wchar_precision, c.wchar_p);
    } else {
      // Must stop the test here, since the checks below index messages[0].
      ASSERT_EQ(messages.size(), 1u) << c.precision << " " << c.char_p << " " << c.int_p;
      EXPECT_EQ(messages[0].level, CPP_DL_ICE);
      EXPECT_EQ(messages[0].text, "invalid precision settings");
      // A refusal resets the four values together, not just the offending one. In the row 64, 16,
      // 8, 32 the char precision goes back from 16 to 8 and the int precision from 8 to 32.
      EXPECT_EQ(o->precision, 64u);
      EXPECT_EQ(o->char_precision, 8u);
      EXPECT_EQ(o->int_precision, 32u);
      EXPECT_EQ(o->wchar_precision, 32u);
    }
    cpp_destroy(pfile);
    pfile = nullptr;
  }
}

// Maps a token type back to its alternative spelling and needs no reader. A type without such a
// spelling gives null, so callers have to check the result.
TEST_F(Reader, NamedOperatorNames) {
  EXPECT_STREQ(cpp_named_operator2name(CPP_AND_AND), "and");
  EXPECT_STREQ(cpp_named_operator2name(CPP_AND), "bitand");
  EXPECT_STREQ(cpp_named_operator2name(CPP_XOR_EQ), "xor_eq");
  EXPECT_EQ(cpp_named_operator2name(CPP_PLUS), nullptr);
}

TEST_F(Reader, NamedOperatorsMarkedInCxxOnly) {
  make(CLK_ZUBC17);
  cpp_post_options(pfile);
  // Uses exists() because node() could itself add the name being checked for.
  EXPECT_FALSE(exists("bitor"));
  cpp_destroy(pfile);

  make(CLK_CXX11);
  cpp_post_options(pfile);
  cpp_hashnode *n = node("not_eq");
  EXPECT_EQ(n->flags, NF_NAMED_OPERATOR);
  EXPECT_EQ(n->is_directive, 0u);
  // For a named operator, directive_index holds the token type it stands for. is_directive being 0
  // is what tells this use of the field from a directive's number.
  EXPECT_EQ(n->directive_index, (unsigned)CPP_NOT_EQ);
  cpp_destroy(pfile);

  make(CLK_CXX11);
  cpp_get_options(pfile)->warn_cxx_operator_names = 1;
  cpp_post_options(pfile);
  EXPECT_EQ(node("compl")->flags, NF_NAMED_OPERATOR | NF_DIAGNOSE | NF_WARN_NAMED_OPERATOR);
  cpp_destroy(pfile);

  make(CLK_CXX11);
  // Switched off after creation but before cpp_post_options, and still no node appears: the
  // operators are marked by cpp_post_options, so the options deciding it must be set by then.
  cpp_get_options(pfile)->operator_names = 0;
  cpp_post_options(pfile);
  EXPECT_FALSE(exists("xor"));
}

// Its result is of no interest; SpecialBuiltinRows only needs a non-null hook.
int has_attribute(cpp_reader *) { return 0; }

TEST_F(Reader, SpecialBuiltinRows) {
  // __STDC__ becomes a special built-in only when stdc_0_in_system_headers is set, the language is
  // not a strict one and traditional mode is off; rows 3 to 5 change one of these at a time.
  // _Pragma disappears in traditional mode. The attribute built-ins need the hook and are left out
  // for CLK_ASM.
  struct {
    c_lang lang;
    int traditional, stdc_0, hook;
    bool stdc, pragma, has_attr;
  } cases[] = {
      {CLK_ZUBC17, 0, 0, 0, false, true, false}, {CLK_ZUBC17, 0, 0, 1, false, true, true},
      {CLK_ZUBC17, 0, 1, 1, true, true, true},   {CLK_STDC11, 0, 1, 1, false, true, true},
      {CLK_ZUBC17, 1, 1, 1, false, false, true}, {CLK_ASM, 0, 0, 1, false, true, false},
  };
  for (const auto &c : cases) {
    make(c.lang);
    cpp_options *o = cpp_get_options(pfile);
    o->traditional = c.traditional;
    o->stdc_0_in_system_headers = c.stdc_0;
    if (c.hook)
      cpp_get_callbacks(pfile)->has_attribute = has_attribute;
    // Looks at the options and hooks as they stand now, so both have to be in place before this
    // call.
    cpp_init_special_builtins(pfile);
    EXPECT_EQ(exists("__STDC__"), c.stdc) << c.lang << c.traditional << c.stdc_0;
    EXPECT_EQ(exists("_Pragma"), c.pragma) << c.lang << c.traditional;
    EXPECT_EQ(exists("__has_attribute"), c.has_attr) << c.lang << c.hook;
    EXPECT_EQ(exists("__has_cpp_attribute"), c.has_attr) << c.lang << c.hook;
    cpp_hashnode *line = node("__LINE__");
    EXPECT_EQ(line->type, (unsigned)NT_BUILTIN_MACRO);
    EXPECT_EQ(line->value.builtin, BT_SPECLINE);
    EXPECT_TRUE(line->flags & NF_WARN_REDEFINE);
    // Only some built-ins warn on redefinition: __LINE__ carries the flag and __DATE__ does not.
    EXPECT_FALSE(node("__DATE__")->flags & NF_WARN_REDEFINE);
    EXPECT_EQ(cpp_defined(pfile, (const unsigned char *)"__LINE__", 8), 1);
    cpp_destroy(pfile);
    pfile = nullptr;
  }
}

TEST_F(Reader, RestoreSpecialBuiltinByExactName) {
  make(CLK_ZUBC17);
  char name[] = "__COUNTER__";
  def_pragma_macro c{};
  c.name = name;
  // cpp_init_special_builtins has not run for this reader, so a built-in found below can only come
  // from this call.
  _cpp_restore_special_builtin(pfile, &c);
  EXPECT_EQ(node("__COUNTER__")->type, (unsigned)NT_BUILTIN_MACRO);
  EXPECT_EQ(node("__COUNTER__")->value.builtin, BT_COUNTER);
  // A proper prefix of __LINE__. A comparison limited to the length of the given name would match
  // it and create the built-in.
  char prefix[] = "__LINE";
  c.name = prefix;
  _cpp_restore_special_builtin(pfile, &c);
  EXPECT_FALSE(exists("__LINE__"));
}

// Asking whether a name is a macro must not add it to the table. The last check separates having a
// node from being defined: the name of a directive is in the table but is no macro.
TEST_F(Reader, DefinedNeverCreates) {
  make(CLK_ZUBC17);
  EXPECT_EQ(cpp_defined(pfile, (const unsigned char *)"nothing_here", 12), 0);
  EXPECT_FALSE(exists("nothing_here"));
  EXPECT_EQ(cpp_defined(pfile, (const unsigned char *)"define", 6), 0);
}

TEST_F(Reader, DirectivesAndSpecialNodes) {
  make(CLK_ZUBC17);
  EXPECT_TRUE(node("define")->is_directive);
  EXPECT_EQ(node("define")->directive_index, 0u);
  EXPECT_EQ(node("sccs")->directive_index, 18u);
  EXPECT_FALSE(node("once")->is_directive);
  EXPECT_STREQ(directive_names[11], "pragma");
  // Names 0 to 18 are followed by a null, which ends a walk over the array.
  EXPECT_EQ(directive_names[19], nullptr);
  EXPECT_EQ(pfile->spec_nodes.n__VA_ARGS__->flags, NF_DIAGNOSE);
  EXPECT_EQ(pfile->spec_nodes.n__VA_OPT__->flags, NF_DIAGNOSE);
  // The special nodes are the same objects that a lookup returns, so an identifier can be
  // recognised by comparing pointers.
  EXPECT_EQ(pfile->spec_nodes.n_defined, node("defined"));
  EXPECT_EQ(pfile->spec_nodes.n__has_include_next__, node("__has_include_next__"));
}

// With nothing lexed in the current run a message has no location; after a
// token it has that token's.
TEST_F(Reader, MessageLocation) {
  make(CLK_ZUBC17);
  // cur_token is still the first slot of the run, so there is no token to take a location from.
  cpp_error(pfile, CPP_DL_ERROR, "first %d", 1);
  pfile->base_run.base[0].src_loc = 1234;
  // The location comes from the token before cur_token, so moving one slot on makes slot 0, with
  // location 1234, the latest token.
  pfile->cur_token = pfile->base_run.base + 1;
  cpp_warning(pfile, CPP_W_UNDEF, "second");
  // A second run whose first slot is current: no earlier token in it.
  tokenrun *next = (tokenrun *)xcalloc(1, sizeof(tokenrun));  // freed by cpp_destroy
  _cpp_init_tokenrun(next, 250);
  // Linked in both directions like a run the lexer would add; the link from base_run is how
  // cpp_destroy reaches it.
  next->prev = &pfile->base_run;
  pfile->base_run.next = next;
  pfile->cur_run = next;
  // The previous run still has the token with location 1234, yet the third message must get 0: the
  // search does not step back into an earlier run.
  pfile->cur_token = next->base;
  cpp_pedwarning(pfile, CPP_W_PEDANTIC, "third");
  // Traditional mode: the directive's line inside a directive.
  pfile->opts.traditional = 1;
  pfile->state.in_directive = 1;
  pfile->directive_line = 777;
  cpp_warning_syshdr(pfile, CPP_W_NONE, "fourth");
  // An explicit line wins over the directive line of 777 that the state set above would give.
  cpp_error_with_line(pfile, CPP_DL_NOTE, 555, 3, "fifth");

  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0].loc, 0u);
  EXPECT_EQ(messages[0].text, "first 1");
  EXPECT_EQ(messages[0].reason, CPP_W_NONE);
  EXPECT_EQ(messages[1].loc, 1234u);
  EXPECT_EQ(messages[1].level, CPP_DL_WARNING);
  EXPECT_EQ(messages[1].reason, CPP_W_UNDEF);
  EXPECT_EQ(messages[2].loc, 0u);
  EXPECT_EQ(messages[2].level, CPP_DL_PEDWARN);
  EXPECT_EQ(messages[3].loc, 777u);
  EXPECT_EQ(messages[3].level, CPP_DL_WARNING_SYSHDR);
  EXPECT_EQ(messages[4].loc, 555u);
  EXPECT_EQ(messages[4].level, CPP_DL_NOTE);
  // cpp_destroy frees the second run with the others.
}

TEST_F(Reader, ErrnoTexts) {
  make(CLK_ZUBC17);
  // Set right before each call, because the reporting of the previous message may itself change
  // errno.
  errno = ENOENT;
  // An empty file name is reported as stdout. The expected texts are built with strerror, so they
  // hold whatever wording the C library uses.
  cpp_errno_filename(pfile, CPP_DL_ERROR, "", 0);
  errno = ENOENT;
  cpp_errno_filename(pfile, CPP_DL_ERROR, "a.h", 0);
  errno = EACCES;
  cpp_errno(pfile, CPP_DL_FATAL, "opening");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, std::string("stdout: ") + std::strerror(ENOENT));
  EXPECT_EQ(messages[1].text, std::string("a.h: ") + std::strerror(ENOENT));
  EXPECT_EQ(messages[2].text, std::string("opening: ") + std::strerror(EACCES));
  EXPECT_EQ(messages[2].level, CPP_DL_FATAL);
}

using ReaderDeathTest = Reader;

// The internal error of a missing hook is reported through the
// diagnostic context, which the child sets up first.
void report_without_hook(cpp_reader *pfile, int path) {
  // Runs in the child process of the death test, so the changes to progname and global_dc do not
  // reach the other tests.
  progname = "reader-test";
  diagnostic_initialize(global_dc, 0);
  if (path == 0)
    cpp_error(pfile, CPP_DL_ERROR, "x");
  else if (path == 1)
    cpp_error_with_line(pfile, CPP_DL_ERROR, 1, 1, "x");
  else
    cpp_error_at(pfile, CPP_DL_ERROR, (location_t)1, "x");
}

TEST_F(ReaderDeathTest, NullHookAbortsOnBothPaths) {
  make(CLK_ZUBC17);
  cpp_get_callbacks(pfile)->diagnostic = nullptr;
  // Each entry point needs a child of its own, since the first internal error ends the process.
  // The pattern requires the check for the hook to be what fails, not a later call through a null
  // pointer.
  for (int path = 0; path < 3; ++path)
    EXPECT_EXIT(report_without_hook(pfile, path), ::testing::ExitedWithCode(4),
                "internal compiler error: in require_diagnostic_hook")
        << path;
}

TEST_F(Reader, ScratchBufferReuse) {
  make(CLK_ZUBC17);
  // A free buffer is reused only when it is large enough and not wastefully large. For a request
  // of 8000 bytes, 20000 is still accepted and 20008, the next multiple of 8, is not; a request of
  // 20001 cannot use 8000; a request of 0 takes the 8000.
  struct {
    std::size_t have, want;
    bool reused;
  } cases[] = {{8000, 8000, true}, {20000, 8000, true}, {20008, 8000, false}, {8000, 20001, false}, {8000, 0, true}};
  for (const auto &c : cases) {
    _cpp_buff *b = _cpp_get_buff(pfile, c.have);
    ASSERT_GE((std::size_t)(b->limit - b->base), c.have);
    _cpp_release_buff(pfile, b);
    _cpp_buff *again = _cpp_get_buff(pfile, c.want);
    EXPECT_EQ(again == b, c.reused) << c.have << " " << c.want;
    // A reused buffer has to come back empty and unlinked, as a new one would.
    EXPECT_EQ(again->cur, again->base);
    EXPECT_EQ(again->next, nullptr);
    // The data area is a multiple of 8 and the record sits right after it.
    EXPECT_EQ((std::size_t)(again->limit - again->base) % 8, 0u);
    EXPECT_EQ((unsigned char *)again, again->limit);
    _cpp_free_buff(again);
    // Empties the free list so that a leftover buffer cannot satisfy the next case. The pointer
    // must then be cleared, or the next _cpp_get_buff would search freed memory.
    _cpp_free_buff(pfile->free_buffs);
    pfile->free_buffs = nullptr;
  }
}

TEST_F(Reader, ScratchAllocationAndExtension) {
  make(CLK_ZUBC17);
  _cpp_buff *first = pfile->u_buff;
  unsigned char *p = _cpp_unaligned_alloc(pfile, 10);
  EXPECT_EQ(p, first->base);
  // More than the first buffer has left, so a new one is put in front of it. The old buffer stays
  // linked behind, which keeps the pointer p valid.
  unsigned char *big = _cpp_unaligned_alloc(pfile, 9000);
  EXPECT_NE(pfile->u_buff, first);
  EXPECT_EQ(pfile->u_buff->next, first);
  EXPECT_EQ(big, pfile->u_buff->base);

  _cpp_buff *a = pfile->a_buff;
  // Committing works in two steps: the bytes are first written at cur, then _cpp_commit_buff
  // claims them by moving cur on by exactly 3 and returns where they start.
  std::memcpy(a->cur, "abc", 3);
  unsigned char *kept = _cpp_commit_buff(pfile, 3);
  EXPECT_EQ(std::memcmp(kept, "abc", 3), 0);
  EXPECT_EQ(a->cur, kept + 3);

  _cpp_buff *chain = _cpp_get_buff(pfile, 100);
  // Leaves 4 bytes between cur and limit. Extending treats these as unfinished data and carries
  // them over to the start of the new buffer.
  chain->cur = chain->limit - 4;
  std::memcpy(chain->cur, "wxyz", 4);
  _cpp_buff *ext = chain;
  _cpp_extend_buff(pfile, &ext, 50);
  EXPECT_EQ(ext->next, chain);
  // 58 is the 50 bytes asked for plus twice the 4 bytes carried over.
  EXPECT_GE((std::size_t)(ext->limit - ext->base), 58u);
  EXPECT_EQ(std::memcmp(ext->base, "wxyz", 4), 0);
  // Links the other way round from _cpp_extend_buff: the new buffer comes after the old one, which
  // stays at the front.
  _cpp_buff *app = _cpp_append_extend_buff(pfile, chain, 1);
  EXPECT_EQ(chain->next, app);
  EXPECT_EQ(std::memcmp(app->base, "wxyz", 4), 0);
  // The list now runs ext, chain, app, so it is released from its head.
  _cpp_release_buff(pfile, ext);
}

// Never run by these tests; registration only needs a handler that is not null.
void handler(cpp_reader *) {}

// Ten registrations give seven messages, in call order. The first "mine" and the two names in "ns"
// must be silent, the latter because a namespace may take further names as long as they agree on
// name expansion. XOL, poison and once were registered when the reader was created.
TEST_F(Reader, PragmaRegistrationErrors) {
  make(CLK_ZUBC17);
  cpp_register_pragma(pfile, nullptr, "mine", handler, false);
  cpp_register_pragma(pfile, nullptr, "mine", handler, false);
  cpp_register_pragma(pfile, "XOL", "poison", handler, false);
  cpp_register_pragma(pfile, "once", "sub", handler, false);
  cpp_register_pragma(pfile, nullptr, "XOL", handler, false);
  cpp_register_deferred_pragma(pfile, "XOL", "other", 1, false, true);
  cpp_register_deferred_pragma(pfile, nullptr, "expanded", 2, false, true);
  cpp_register_pragma(pfile, nullptr, "nohandler", nullptr, false);
  cpp_register_deferred_pragma(pfile, "ns", "a", 3, true, true);
  cpp_register_deferred_pragma(pfile, "ns", "b", 4, true, true);
  const char *want[] = {
      "#pragma mine is already registered",
      "#pragma XOL poison is already registered",
      "registering \"once\" as both a pragma and a pragma namespace",
      "registering \"XOL\" as both a pragma and a pragma namespace",
      "registering pragmas in namespace \"XOL\" with mismatched name expansion",
      "registering pragma \"expanded\" with name expansion and no namespace",
      "registering pragma with NULL handler",
  };
  ASSERT_EQ(messages.size(), sizeof want / sizeof want[0]);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].text, want[i]);
    EXPECT_EQ(messages[i].level, CPP_DL_ICE);
  }
}

// A host's table outlives the reader, nodes and all.
hashnode host_alloc(cpp_hash_table *) {
  // The pool is neither checked nor reset, so it serves 64 nodes over the whole run. Creating one
  // reader takes 33 of them, as ForallIdentifiersVisitsAll counts; a second table using this
  // allocator would overrun it.
  static cpp_hashnode pool[64];
  static int used;
  std::memset(&pool[used], 0, sizeof pool[used]);
  // Returns the identifier embedded in a full cpp_hashnode, which is what lets HT_NODE_TO_CPP get
  // back to the outer node.
  return &pool[used++].ident;
}

TEST_F(Reader, HostTableSurvives) {
  cpp_hash_table *table = ht_create(6);
  // Has to be set before the reader is created, because creation already enters the directive
  // names.
  table->alloc_node = host_alloc;
  cpp_reader *r = cpp_create_reader(CLK_ZUBC17, table, &maps);
  EXPECT_FALSE(r->our_hashtable);
  EXPECT_EQ(r->hash_table, table);
  // Frees the reader but not the table, which stays the host's to destroy. The reader was never
  // stored in pfile, so TearDown does not touch it.
  cpp_destroy(r);
  hashnode d = ht_lookup(table, (const unsigned char *)"define", 6, HT_NO_INSERT);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(HT_NODE_TO_CPP(d)->is_directive);
  ht_destroy(table);
}

TEST_F(Reader, ForallIdentifiersVisitsAll) {
  make(CLK_ZUBC17);
  int n = 0;
  cpp_forall_identifiers(
      pfile, [](cpp_reader *, cpp_hashnode *, void *v) { return ++*(int *)v, 1; }, &n);
  // 19 directives, 7 new pragma names, 7 special nodes.
  EXPECT_EQ(n, 33);
}

}  // namespace

namespace {

TEST_F(Reader, TrigraphMapAndOperatorStack) {
  make(CLK_ZUBC17);
  const char *from = "=()/'<!>-", *to = "#[]\\^{|}~";
  for (int i = 0; from[i]; ++i)
    EXPECT_EQ(_cpp_trigraph_map[(unsigned char)from[i]], (unsigned char)to[i]) << from[i];
  // Zero means that the character does not complete a trigraph.
  EXPECT_EQ(_cpp_trigraph_map[(unsigned char)'?'], 0);
  EXPECT_EQ(_cpp_trigraph_map[(unsigned char)'a'], 0);

  // Twice the size plus twenty; the result is the first new entry.
  op *first_new = _cpp_expand_op_stack(pfile);
  EXPECT_EQ(pfile->op_limit - pfile->op_stack, 60);
  // Compared with op_stack as read after the call, since growing may have moved the array. The 20
  // old entries keep their places in front.
  EXPECT_EQ(first_new, pfile->op_stack + 20);
}

}  // namespace

namespace {

// The saved names: a namespace's own names come before the namespace.
TEST_F(Reader, PragmaNamesSurviveSaveAndRestore) {
  make(CLK_ZUBC17);
  cpp_register_deferred_pragma(pfile, "ns", "a", 3, true, true);
  char **saved = _cpp_save_pragma_names(pfile);
  std::vector<std::string> names;
  // Nine names from creation plus "a" and "ns" make 11. The latest registration comes first, so
  // "ns" and its contents precede the built-in ones.
  for (int i = 0; i < 11; i++)
    names.push_back(saved[i]);
  const char *want[] = {"a", "ns", "error", "warning", "dependency", "system_header", "poison", "XOL",
                        "pop_macro", "push_macro", "once"};
  for (std::size_t i = 0; i < names.size(); i++)
    EXPECT_EQ(names[i], want[i]) << i;
  _cpp_restore_pragma_names(pfile, saved);
  // The restored entries stand at the same names: registering them again
  // clashes.
  messages.clear();
  cpp_register_pragma(pfile, nullptr, "once", handler, false);
  cpp_register_deferred_pragma(pfile, "ns", "a", 5, true, true);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "#pragma once is already registered");
  EXPECT_EQ(messages[1].text, "#pragma ns a is already registered");
}

}  // namespace
