// Named specs: setting, the built-in list and its rewrites, the built-in
// texts, the specs-file reader and the -dumpspecs form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/xol-internal.h"
#include "tests/driver/kit/interp-kit.h"

// The driver frees nothing by design, and each test drops the tables the
// one before it left behind: unreachable memory is no fault here.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

// The values before anything changed them.
const char *const builtin_link_command = link_command_spec;
// This keeps the pointer, not a copy of the text. The read table puts it in wherever a row says
// @CPP@, so expected values follow the built-in cpp text without repeating it.
const char *const builtin_cpp = cpp_spec;

// Collects the dump in memory. The buffer and its length are only final once the stream is closed,
// so fclose comes before the string is built. The buffer belongs to the caller, hence the free.
std::string dump() {
  char *buf = nullptr;
  std::size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  dump_specs(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// Walks from the head, so the result shows list order as well as content. The tests rely on that
// to see where a new spec was linked in.
std::vector<std::string> list_names() {
  std::vector<std::string> names;
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    names.push_back(sl->name);
  return names;
}

// Gives the first row of that name, or null when there is none; the checks that follow the result
// directly assume the name exists.
spec_list *find(const std::string &name) {
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    if (name == sl->name)
      return sl;
  return nullptr;
}

// Reads through ptr_spec, which works for both kinds of row: those whose value lives in a driver
// variable and those that hold it themselves. A missing name and a null value give different
// texts, so a test cannot confuse the two, nor either with an empty value.
std::string value(const std::string &name) {
  spec_list *sl = find(name);
  if (sl == nullptr)
    return "(no such spec)";
  return *sl->ptr_spec != nullptr ? *sl->ptr_spec : "(null)";
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. The placeholder must not be empty, or the search would match at every step
// and the loop would not end.
std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Binary mode keeps the carriage returns of the line-end cases as written. An existing file is
// replaced, which lets a test reuse one path. The assertion returns from this helper only; the
// calling test goes on after a failed open.
void write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Every test starts from the state of a driver that has read no specs.
class Specs : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. What it prepares is not touched by reset_state,
  // so the tests share it.
  static void SetUpTestSuite() {
    kit_begin_diagnostics();
    begin_argument_obstack();
  }

  // The template has to be a writable array because mkdtemp puts the final name into it. The table
  // test calls this function itself for each of its cases, so it must work repeatedly within one
  // test.
  void SetUp() override {
    reset_state();
    char dir[] = "/tmp/driver-specs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
  }

  // The order matters: the rows can only be reached through the list, so their defaults are
  // restored before the list head is cleared. The link command has no row in the list and is put
  // back from the value saved at start-up.
  static void reset_state() {
    // Built-in rows get their defaults back; the others are dropped.
    for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
      if (sl->ptr_spec != &sl->ptr) {
        *sl->ptr_spec = sl->default_ptr;
        // A row back at its default must not look as if somebody had set it: after init_spec the
        // tests expect both flags to be false on every row.
        sl->alloc_p = false;
        sl->user_p = false;
      }
    // With a null head the next init_spec or set_spec builds the list anew; with the old head left
    // in place init_spec would change nothing.
    specs = nullptr;
    link_command_spec = builtin_link_command;
    // Rows that an earlier read appended must go, since the read tests expect 88 rows before the
    // first new one.
    copy_default_compilers();
    specs_nesting_depth = 0;
    verbose_flag = 0;
  }

  // The table test also calls this at the end of each case, so the last directory is removed a
  // second time by the framework's own call. That still passes, because rm -rf reports success for
  // a path that is gone.
  void TearDown() override {
    std::string cmd = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string m_dir;
};

// ---------------------------------------------------------------------------
// The built-in list.

const char *const static_names[] = {"asm", "asm_debug", "asm_final", "asm_options", "invoke_as", "cpp", "cpp_options", "cpp_debug_options", "cpp_unique_options", "trad_capable_cpp", "welto", "welto_options", "weltoplus", "link_xol_c_sequence", "link_ssp", "endfile", "link", "lib", "link_lumvar", "libxol", "startfile", "cross_compile", "version", "multilib", "multilib_defaults", "multilib_extra", "multilib_matches", "multilib_exclusions", "multilib_options", "multilib_reuse", "linker", "linker_plugin_file", "tembra", "lto_xol", "post_link", "link_libxol", "md_exec_prefix", "md_startfile_prefix", "md_startfile_prefix_1", "startfile_prefix_spec", "sysroot_spec", "sysroot_suffix_spec", "sysroot_hdrs_suffix_spec", "self_spec"};
// Order counts here as much as content. init_spec links these behind the static names in this
// order, while reading a dump into no list yields them reversed. There are 76, which with the 44
// static names makes the 120 checked below.
const char *const target_names[] = {"cpp_default", "asm_cpu", "asm_cpu_native", "asm_default", "welto_cpu", "wurdel_default", "lib_ads", "lib_yellowknife", "lib_mvme", "lib_sim", "lib_freebsd", "lib_linux", "lib_netbsd", "lib_openbsd", "lib_default", "startfile_ads", "startfile_yellowknife", "startfile_mvme", "startfile_sim", "startfile_freebsd", "startfile_linux", "startfile_netbsd", "startfile_openbsd", "startfile_default", "endfile_ads", "endfile_yellowknife", "endfile_mvme", "endfile_sim", "endfile_freebsd", "endfile_linux", "endfile_netbsd", "endfile_openbsd", "endfile_default", "link_shlib", "link_start", "link_start_ads", "link_start_yellowknife", "link_start_mvme", "link_start_sim", "link_start_freebsd", "link_start_linux", "link_start_netbsd", "link_start_openbsd", "link_start_default", "link_os", "link_os_ads", "link_os_yellowknife", "link_os_mvme", "link_os_sim", "link_os_freebsd", "link_os_linux", "link_os_netbsd", "link_os_openbsd", "link_os_default", "welto_secure_plt_default", "link_secure_plt", "cpp_os_ads", "cpp_os_yellowknife", "cpp_os_mvme", "cpp_os_sim", "cpp_os_freebsd", "cpp_os_linux", "cpp_os_netbsd", "cpp_os_openbsd", "cpp_os_default", "fbsd_dynamic_linker", "asm_spec_common", "asm_spec32", "asm_spec64", "link_os_linux_spec32", "link_os_linux_spec64", "link_os_extra_spec32", "link_os_extra_spec64", "link_os_new_dtags", "include_extra", "dynamic_linker_prefix"};

// Compares names and order with the two arrays above, then checks how a row of each kind is wired
// to its value. reset_state depends on that wiring.
TEST_F(Specs, InitSpecLinksTheBuiltInsThenTheTargetSpecs) {
  init_spec();
  std::vector<std::string> want(std::begin(static_names), std::end(static_names));
  want.insert(want.end(), std::begin(target_names), std::end(target_names));
  ASSERT_EQ(want.size(), 120u);
  EXPECT_EQ(list_names(), want);

  for (spec_list *sl = specs; sl != nullptr; sl = sl->next) {
    // The length is stored apart from the name, so a row whose text was edited without its length
    // would show up here.
    EXPECT_EQ(sl->name_len, (int)std::strlen(sl->name)) << sl->name;
    EXPECT_FALSE(sl->alloc_p) << sl->name;
    EXPECT_FALSE(sl->user_p) << sl->name;
  }
  // Target rows keep their value in the record.
  spec_list *lib_ads = find("lib_ads");
  // Pointing at its own record is what marks a row as having no driver variable. reset_state uses
  // this very comparison to decide which rows to restore and which to drop.
  EXPECT_EQ(lib_ads->ptr_spec, &lib_ads->ptr);
  EXPECT_STREQ(lib_ads->ptr, "--start-group -lads -lc --end-group");
  EXPECT_EQ(lib_ads->default_ptr, lib_ads->ptr);
  // Built-in rows keep it in their variable, and remember the default.
  spec_list *asm_row = find("asm");
  EXPECT_EQ(asm_row->ptr_spec, &asm_spec);
  EXPECT_EQ(asm_row->default_ptr, asm_spec);
  // The variable behind a spec need not be named after it: version, multilib and linker are kept
  // in compiler_version, multilib_select and linker_name_spec.
  EXPECT_EQ(find("version")->ptr_spec, &compiler_version);
  EXPECT_EQ(find("version")->default_ptr, nullptr);
  EXPECT_EQ(find("multilib")->ptr_spec, &multilib_select);
  EXPECT_EQ(find("linker")->ptr_spec, &linker_name_spec);

  // A second call changes nothing.
  const char *libxol = libxol_spec;
  init_spec();
  // Compares pointers, not text. A second rewrite would build a new string and fail here even if
  // the words came out the same.
  EXPECT_EQ(libxol_spec, libxol);
  EXPECT_EQ(list_names().size(), 120u);
}

// The library name in the libxol spec grows into a choice between static and shared forms, and the
// link spec gains an --eh-frame-hdr option at its front.
TEST_F(Specs, InitSpecRewritesLibxolAndLink) {
  init_spec();
  EXPECT_STREQ(libxol_spec,
               "%{static|static-libxol|static-pie:-lxol -lxol_eh}%{!static:%{!static-libxol:"
               "%{!static-pie:%{!shared-libxol:-lxol --push-state --as-needed -lxol_s "
               "--pop-state}%{shared-libxol:-lxol_s%{!shared: -lxol}}}}}");
  EXPECT_STREQ(link_spec,
               "%{!static|static-pie:--eh-frame-hdr} %{h*} %{v:-V} %{!msdata=none:%{G*}} "
               "%{msdata=none:-G0} %{R*} %(link_shlib) %{!T*: %(link_start) } %{!static: "
               "%{!mbss-plt: %(link_secure_plt)}} %(link_os)");
  // The list shows the rewritten values.
  EXPECT_EQ(value("libxol"), libxol_spec);
  // Both rows point at the variables, so the list follows a rewrite without being updated itself.
  EXPECT_EQ(value("link"), link_spec);
}

// Traces one input through the rewrite: the word at the start and the one after the first blank
// are replaced, the ones after the tab and after the x are copied, and -lxolfoo becomes the
// replacement followed by foo.
TEST_F(Specs, LibxolSeparatorsAreBlanksOnly) {
  // Must be set before init_spec, which does its rewriting on whatever text the variable holds
  // when the list is built.
  libxol_spec = "-lxol libxol.a%s\t-lxol x-lxol -lxolfoo";
  init_spec();
  const std::string lib =
      "%{static|static-libxol|static-pie:-lxol -lxol_eh}%{!static:%{!static-libxol:"
      "%{!static-pie:%{!shared-libxol:-lxol --push-state --as-needed -lxol_s "
      "--pop-state}%{shared-libxol:-lxol_s%{!shared: -lxol}}}}}";
  const std::string archive =
      "%{static|static-libxol|static-pie:libxol.a%s libxol_eh.a%s}%{!static:%{!static-libxol:"
      "%{!static-pie:%{!shared-libxol:libxol.a%s --push-state --as-needed -lxol_s "
      "--pop-state}%{shared-libxol:-lxol_s%{!shared: libxol.a%s}}}}}";
  // After a tab, or inside a word, nothing is replaced; a longer word
  // starting with the name is.
  EXPECT_EQ(std::string(libxol_spec),
            lib + " " + archive + "\t-lxol x-lxol " + lib + "foo");
}

// The three one-letter arguments make it visible where each piece lands in the result: T and E for
// a static link, T and S in the default form, and S first when the shared library is asked for.
TEST_F(Specs, InitXolSpecsWritesNoTerminator) {
  struct obstack ob;
  obstack_init(&ob);
  init_xol_specs(&ob, "S", "T", "E");
  // The text is still an unfinished object on the obstack, so its extent comes from the base and
  // the size. Reading it as a C string would run past the end, and a terminator added by the
  // callee would make the size one too large and fail the comparison.
  std::string text((const char *)obstack_base(&ob), obstack_object_size(&ob));
  EXPECT_EQ(text,
            "%{static|static-libxol|static-pie:T E}%{!static:%{!static-libxol:%{!static-pie:"
            "%{!shared-libxol:T --push-state --as-needed S --pop-state}%{shared-libxol:S"
            "%{!shared: T}}}}}");
  // Freeing to null releases the whole obstack; it would need obstack_init before any further use.
  obstack_free(&ob, nullptr);
}

// The message belongs to building the list, not to each call of init_spec, so the verbose half of
// the test needs an empty list first.
TEST_F(Specs, UsingBuiltInSpecsOnlyWithVerbose) {
  ::testing::internal::CaptureStderr();
  init_spec();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Without this the second init_spec would find the list in place and print nothing. It also
  // clears verbose_flag, which is why the flag is set after it and not before.
  reset_state();
  verbose_flag = 1;
  ::testing::internal::CaptureStderr();
  init_spec();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Using built-in specs.\n");
}

// ---------------------------------------------------------------------------
// Built-in texts, written out here independently of the data.

TEST_F(Specs, BuiltInTexts) {
  // Fills the list that value() searches. Without it every lookup below would give the text for a
  // missing spec.
  init_spec();
  EXPECT_EQ(value("asm_final"), "%{gsplit-dwarf: \n       trubo --extract-dwo \t %{c:%{o*:%*}%{!o*:%b%O}}%{!c:%U%O} \t %{c:%{o*:%:replace-extension(%{o*:%*} .dwo)}%{!o*:%b.dwo}}%{!c:%b.dwo} \n       trubo --strip-dwo \t %{c:%{o*:%*}%{!o*:%b%O}}%{!c:%U%O}     }");
  EXPECT_EQ(value("lib_freebsd"), "\t\t\t\t\t\t\t  %{!shared:\t\t\t\t\t\t\t\t    %{!pg: %{pthread:-lpthread} -lc}\t\t\t\t\t    %{pg:  %{pthread:-lpthread_p} -lc_p}\t\t\t\t  }\t\t\t\t\t\t\t\t\t  %{shared:\t\t\t\t\t\t\t\t    %{pthread:-lpthread} -lc\t\t\t\t\t\t  }");
  EXPECT_EQ(value("startfile_linux"), "%{shared:;      pg|p|profile:%{static-pie:grcrt1.o%s;:gcrt1.o%s};      static:crt1.o%s;      static-pie:rcrt1.o%s;      pie:Scrt1.o%s;      :crt1.o%s} %{mnewlib:yelvari.o%s;:crti.o%s}    %{static:stelvoT.o%s;      shared|static-pie|pie:stelvoS.o%s;      :stelvo.o%s}    %{fvtable-verify=none:%s;      fvtable-verify=preinit:rivesk_start_preinit.o%s;      fvtable-verify=std:rivesk_start.o%s} ");
  // The trailing blank is part of the value. An edit that trims line ends would lose it, and this
  // check names that cause more plainly than the long comparison above.
  EXPECT_EQ(value("startfile_linux").back(), ' ');
  // Read from the variable directly, since the link command is not a row of the list and value()
  // would not find it.
  EXPECT_STREQ(link_command_spec, "%{!fsyntax-only:%{!c:%{!M:%{!MM:%{!E:%{!S:    %(linker) %{!fno-use-linker-plugin:%{!fno-lto:     -plugin %(linker_plugin_file)     -plugin-opt=%(tembra)     -plugin-opt=-fresolution=%u.res     %{flinker-output=*:-plugin-opt=-linker-output-known}     %{!nostdlib:%{!nodefaultlibs:%:pass-through-libs(%(link_xol_c_sequence))}}     }}%{flto|flto=*:%<fcompare-debug*}     %{flto} %{fno-lto} %{flto=*} %l %{static|shared|r:;pie:-pie} %{fuse-ld=*:-fuse-ld=%*}  %{gz|gz=zlib:--compress-debug-sections=zlib} %{gz=none:--compress-debug-sections=none} %{gz=zlib-zub:--compress-debug-sections=zlib-zub} %X %{o*} %{e*} %{N} %{n} %{r}    %{s} %{t} %{u*} %{z} %{Z} %{!nostdlib:%{!r:%{!nostartfiles:%S}}}     %{static|no-pie|static-pie:} %@{L*} %(pravelwrap) %(link_libxol) %{fvtable-verify=none:} %{fvtable-verify=std:   %e-fvtable-verify=std is not supported in this configuration} %{fvtable-verify=preinit:   %e-fvtable-verify=preinit is not supported in this configuration} %{!nostdlib:%{!r:%{!nodefaultlibs:%{%:sanitize(address):%{!shared:libbemvar_preinit%O%s} %{static-libbemvar:%{!shared:-Bstatic --whole-archive -lbemvar --no-whole-archive -Bdynamic}}%{!static-libbemvar:-lbemvar}}     %{%:sanitize(thread):%{!shared:libcorvash_preinit%O%s} %{static-libcorvash:%{!shared:-Bstatic --whole-archive -lcorvash --no-whole-archive -Bdynamic}}%{!static-libcorvash:-lcorvash}}     %{%:sanitize(leak):%{!shared:libdelvor_preinit%O%s} %{static-libdelvor:%{!shared:-Bstatic --whole-archive -ldelvor --no-whole-archive -Bdynamic}}%{!static-libdelvor:-ldelvor}}}}} %o      %{fopenacc|fopenmp|%:gt(%{ftree-parallelize-loops=*:%*} 1):\t%:include(liblumvar.spec)%(link_lumvar)}    %{fzub-tm:%:include(libulvik.spec)%(link_itm)}    %(pravellib)  %{fsplit-stack: --wrap=pthread_create}    %{fprofile-arcs|fprofile-generate*|coverage:-lpemt} %{!nostdlib:%{!r:%{!nodefaultlibs:%{%:sanitize(address): %{static-libbemvar|static:%:include(libquorv.spec)%(link_libbemvar)}    %{static:%ecannot specify -static with -fsanitize=address}}    %{%:sanitize(thread): %{static-libcorvash|static:%:include(libquorv.spec)%(link_libcorvash)}    %{static:%ecannot specify -static with -fsanitize=thread}}    %{%:sanitize(undefined):%{static-libeskar:-Bstatic} -leskar %{static-libeskar:-Bdynamic} %{static-libeskar|static:%:include(libquorv.spec)%(link_libeskar)}}    %{%:sanitize(leak): %{static-libdelvor|static:%:include(libquorv.spec)%(link_libdelvor)}}}}}     %{!nostdlib:%{!r:%{!nodefaultlibs:%(link_ssp) %(link_xol_c_sequence)}}}    %{!nostdlib:%{!r:%{!nostartfiles:%E}}} %{T*}  \n%(post_link) }}}}}}");
  EXPECT_EQ(value("cross_compile"), "0");
  EXPECT_EQ(value("multilib_options"), "m64/m32");
  EXPECT_EQ(value("linker"), "havrot");
  EXPECT_EQ(value("link_libxol"), "%D");
  EXPECT_EQ(value("sysroot_spec"), "--sysroot=%R");
  // Set but empty, which differs from the run-time values below that are null.
  EXPECT_EQ(value("weltoplus"), "");
  EXPECT_EQ(value("dynamic_linker_prefix"), "");
  // Run-time values are unset.
  for (const char *name : {"version", "multilib", "multilib_defaults", "multilib_matches",
                           "multilib_exclusions", "multilib_reuse"})
    EXPECT_EQ(value(name), "(null)") << name;
}

// ---------------------------------------------------------------------------
// set_spec.

TEST_F(Specs, SetSpecOnNoListChainsOnlyTheBuiltIns) {
  // With no list at all, set_spec links the 44 static rows and then sets the value. The target
  // specs stay out; only init_spec brings them in.
  set_spec("cpp", "x", true);
  EXPECT_EQ(list_names(), std::vector<std::string>(std::begin(static_names), std::end(static_names)));
  EXPECT_STREQ(cpp_spec, "x");
  EXPECT_TRUE(find("cpp")->user_p);
  EXPECT_TRUE(find("cpp")->alloc_p);

  // A name not in the list gets a new record that becomes the head. It holds its own value and has
  // no default, so reset_state drops it instead of restoring it.
  set_spec("fresh", "v", false);
  spec_list *sl = specs;
  EXPECT_STREQ(sl->name, "fresh");
  EXPECT_EQ(sl->name_len, 5);
  EXPECT_EQ(sl->ptr_spec, &sl->ptr);
  EXPECT_STREQ(sl->ptr, "v");
  EXPECT_EQ(sl->default_ptr, nullptr);
  EXPECT_FALSE(sl->user_p);
  EXPECT_TRUE(sl->alloc_p);
  // The 44 static names plus the new one.
  EXPECT_EQ(list_names().size(), 45u);

  // The same name again replaces the value in place.
  set_spec("fresh", "w", true);
  // The same record is still the head, so no second row was made. The user flag follows the latest
  // call: false before, true now.
  EXPECT_EQ(specs, sl);
  EXPECT_STREQ(sl->ptr, "w");
  EXPECT_TRUE(sl->user_p);
}

// Only the plus is dropped when appending; the white space behind it stays and separates the two
// parts. So "+ b" on "a" gives "a b", while "+b" has no white space and replaces the value with
// itself, plus included.
TEST_F(Specs, SetSpecAppendsOnlyAfterPlusAndWhiteSpace) {
  const std::pair<const char *, const char *> cases[] = {
      {"+ b", "a b"},   {"+\tb", "a\tb"}, {"+\nb", "a\nb"}, {"+\vb", "a\vb"},
      {"+\fb", "a\fb"}, {"+\rb", "a\rb"}, {"+b", "+b"},      {"+", "+"},
      {"", ""},         {"b", "b"},
  };
  for (auto &[spec, want] : cases) {
    // Puts the value back to "a" for each case, so that one append does not build on the last.
    // Having no plus, this text replaces whatever was there.
    set_spec("t", "a", false);
    set_spec("t", spec, false);
    EXPECT_EQ(value("t"), want) << spec;
  }
  // An unset run-time value appends to nothing.
  set_spec("version", "+ 1", false);
  // The null value counts as empty text, and the blank after the plus survives in front of the 1.
  EXPECT_EQ(value("version"), " 1");
}

// ---------------------------------------------------------------------------
// The -dumpspecs form.

TEST_F(Specs, DumpForm) {
  // Becomes the head of the list and so the first entry printed. As init_spec was not called, the
  // dump holds this spec, the 44 static ones and the link command.
  set_spec("first", "1", false);
  std::string d = dump();
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(d.rfind("*first:\n1\n\n*asm:\n", 0), 0u);
  // An unset value prints as empty: three newlines in a row.
  EXPECT_NE(d.find("\n\n*version:\n\n\n*multilib:\n\n\n*multilib_defaults:\n\n\n"),
            std::string::npos);
  std::string tail = std::string("*link_command:\n") + builtin_link_command + "\n\n";
  ASSERT_GE(d.size(), tail.size());
  EXPECT_EQ(d.substr(d.size() - tail.size()), tail);
  // One entry per spec, then the link command.
  std::size_t entries = 0;
  // An entry ends with an empty line, so this pattern stands before each entry except the first.
  // The dump has 45 specs and the link command, 46 entries in all, which gives 45 matches.
  for (std::size_t at = d.find("\n\n*"); at != std::string::npos; at = d.find("\n\n*", at + 1))
    entries++;
  EXPECT_EQ(entries, 45u);
}

// What the reader makes of each value: a body starts after white space.
std::string strip_leading_white(const char *s) {
  // A vertical tab is not skipped, in agreement with skip_whitespace, which stops at one too.
  while (*s == ' ' || *s == '\t' || *s == '\n')
    s++;
  return s;
}

// Dumps the built-in specs and reads them back twice over the full list and once into no list. The
// first pass may only lose leading white space; the second must lose nothing.
TEST_F(Specs, DumpReadsBackIntoTheList) {
  init_spec();
  const std::string first = dump();
  std::vector<std::string> names = list_names();
  std::map<std::string, std::string> values;
  std::string expected;
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next) {
    // A null value is printed as empty text, and so comes back from the file as an empty string
    // and no longer as null.
    std::string v = *sl->ptr_spec != nullptr ? *sl->ptr_spec : "";
    values[sl->name] = v;
    expected += std::string("*") + sl->name + ":\n" + strip_leading_white(v.c_str()) + "\n\n";
  }
  expected += std::string("*link_command:\n") + link_command_spec + "\n\n";
  // Three target specs begin with white space, which a body cannot.
  std::vector<std::string> changed;
  // Collects in list order the specs that cannot survive a round trip unchanged. A new built-in
  // value that starts with white space will show up here first.
  for (auto &name : names)
    if (strip_leading_white(values[name].c_str()) != values[name])
      changed.push_back(name);
  EXPECT_EQ(changed, (std::vector<std::string>{"lib_freebsd", "link_os_freebsd", "cpp_os_freebsd"}));

  // Into the built-in list with every value destroyed first.
  std::string path = m_dir + "/specs";
  write_file(path, first);
  // Overwriting all values makes sure that what the second dump shows came out of the file. A spec
  // the reader passed over would still read "destroyed".
  for (spec_list *sl = specs; sl != nullptr; sl = sl->next)
    *sl->ptr_spec = "destroyed";
  link_command_spec = "destroyed";
  read_specs(path.c_str(), true, false);
  const std::string second = dump();
  EXPECT_EQ(second, expected);
  // Each name was already known, so values were replaced in place and the list neither grew nor
  // changed order.
  EXPECT_EQ(list_names(), names);
  // No entry of a dump may end up as a compilers row, which would happen to one whose name lost
  // its asterisk.
  EXPECT_EQ(n_compilers, 88);

  // The second form is a fixed point: byte for byte.
  write_file(path, second);
  // The second dump has no leading white space left to lose, so reading it must reproduce it
  // exactly.
  read_specs(path.c_str(), true, false);
  EXPECT_EQ(dump(), second);

  // Into no list at all: the built-in rows are chained, each target name
  // is new and goes to the head, so they come first, last one leading.
  reset_state();
  // Writes the first dump again, because the file now holds the second one with its white space
  // already stripped.
  write_file(path, first);
  read_specs(path.c_str(), true, false);
  // The reader puts each new name at the head, so the target names end up in reverse order ahead
  // of the static ones.
  std::vector<std::string> want(std::rbegin(target_names), std::rend(target_names));
  want.insert(want.end(), std::begin(static_names), std::end(static_names));
  EXPECT_EQ(list_names(), want);
  for (auto &[name, v] : values)
    EXPECT_EQ(value(name), strip_leading_white(v.c_str())) << name;
  EXPECT_STREQ(link_command_spec, builtin_link_command);
}

// ---------------------------------------------------------------------------
// The reader.

struct Value {
  // One expected spec after a read: its name, its value and whether the read marked it as set by
  // the user.
  const char *name;
  const char *text;  // @CPP@ stands for the built-in cpp value
  bool user_p;
};

// One row of the read table. The cases use designated initializers, which must follow the order of
// the fields here, so moving a field means reordering the cases. A field left out expects the
// plain outcome: no error, no output, no new names or rows, and the built-in link command.
struct ReadCase {
  const char *label;
  // Files of the fixture directory (@DIR@ in the text is its path); the
  // first is the one read.
  std::vector<std::pair<const char *, const char *>> files;
  // In a main file a line starting with a percent sign is an ordinary entry and not a directive.
  bool main_p = false;
  bool user_p = false;
  bool verbose = false;
  // Start with no list at all instead of the built-in one.
  bool no_list = false;
  // Read this path (after @DIR@ substitution) instead of the first file.
  const char *path = nullptr;

  // A fatal error: the whole standard error output.
  const char *fatal = nullptr;
  // Otherwise: standard error, the names now ahead of the old head, some
  // values, the rows appended to the compilers table and the link command
  // (NULL: the built-in one).
  const char *err = "";
  // Newest first, since each new name goes to the head: a file that defines a and then b gives b,
  // a.
  std::vector<const char *> head = {};
  std::vector<Value> values = {};
  std::vector<std::pair<const char *, const char *>> rows = {};
  // The comparison is made for each case that does not end in a fatal error, so a case that
  // changes the link command must fill this in.
  const char *link = nullptr;
};

// Builds the complete output of a fatal error. It is compared as a whole, so an additional message
// in front of the error makes the case fail.
std::string fatal_text(const std::string &message) {
  return "xolxx: fatal error: " + message + "\ncompilation terminated.\n";
}

const std::string cpp_plus_dx = std::string(builtin_cpp) + " -DX";

// Builds the table in a function because designated initializers with vectors are easiest to
// append one by one; the order of the cases has no meaning, as each starts from a fresh state.
std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> c;
  auto add = [&](ReadCase rc) { c.push_back(std::move(rc)); };

  // Line ends.
  add({.label = "crlf",
       .files = {{"f", "*a:\r\nx\r\n\r\n*b:\r\ny\r\n"}},
       .head = {"b", "a"},
       .values = {{"a", "x", false}, {"b", "y", false}}});
  // Each newline and carriage return pair folds into one newline, so the empty line between the
  // two entries is still one empty line.
  add({.label = "lfcr",
       .files = {{"f", "*a:\n\rx\n\r\n\r*b:\n\ry\n\r"}},
       .head = {"b", "a"},
       .values = {{"a", "x", false}, {"b", "y", false}}});
  add({.label = "lone cr",
       .files = {{"f", "*a:\rx\r\r*b:\ry\r"}},
       .head = {"b", "a"},
       .values = {{"a", "x", false}, {"b", "y", false}}});
  // After folding, the second name is at characters 7 and 8 and the newline that stands where a
  // colon is needed is at 9. Counted in the raw file, with its three extra carriage returns, it
  // would be 12.
  add({.label = "offsets count the folded text",
       .files = {{"f", "*a:\r\nx\r\n\r\n*b\r\n"}},
       .fatal = "specs file malformed after 9 characters"});
  // Three newlines keep the middle one as a delimiter...
  add({.label = "empty value",
       .files = {{"f", "*a:\n\n\n*b:\ny\n"}},
       .head = {"b", "a"},
       .values = {{"a", "", false}, {"b", "y", false}}});
  // ...so two blank lines between entries leave an entry starting at a
  // newline.
  add({.label = "three newlines after a body",
       .files = {{"f", "*a:\nx\n\n\n*b:\ny\n"}},
       .fatal = "specs file malformed after 6 characters"});
  // Two newlines are both skipped as white space before the body, so the next entry is swallowed
  // as the value of a. It takes three to leave an empty value.
  add({.label = "one blank line after an empty entry",
       .files = {{"f", "*a:\n\n*b:\nx\n"}},
       .head = {"a"},
       .values = {{"a", "*b:\nx", false}}});

  // Appending.
  add({.label = "plus blank appends",
       .files = {{"f", "*cpp:\n+ -DX\n"}},
       .values = {{"cpp", "@CPP@ -DX", false}}});
  add({.label = "plus tab appends",
       .files = {{"f", "*cpp:\n+\t-DX\n"}},
       .values = {{"cpp", "@CPP@\t-DX", false}}});
  // The plus has no white space behind it and therefore becomes part of the new value.
  add({.label = "plus alone replaces",
       .files = {{"f", "*cpp:\n+-DX\n"}},
       .values = {{"cpp", "+-DX", false}}});

  // Entries.
  add({.label = "new name at the head",
       .files = {{"f", "*cpp:\nc\n\n*newname:\nv\n"}},
       .user_p = true,
       .head = {"newname"},
       .values = {{"newname", "v", true}, {"cpp", "c", true}}});
  // White space after the colon is skipped whatever its kind, so a body may start indented on the
  // next line or on the line of the name.
  add({.label = "body on the next line",
       .files = {{"f", "*a:\n\t  value\n\n*b:   same line\n"}},
       .head = {"b", "a"},
       .values = {{"a", "value", false}, {"b", "same line", false}}});
  // A backslash directly before a newline joins the lines; other backslashes are kept. The last
  // one in b stays because the newline after it ends the body and is not part of it.
  add({.label = "backslash-newline",
       .files = {{"f", "*a:\nfoo\\\nbar\n\n*b:\nx\\y \\\\z\\\n"}},
       .head = {"b", "a"},
       .values = {{"a", "foobar", false}, {"b", "x\\y \\\\z\\", false}}});
  // A comment is cut up to its newline but the newline stays, so the first body keeps both its
  // lines. In b the newline after x is followed by a comment, not by the end of the text, so it
  // belongs to the body and remains.
  add({.label = "comments",
       .files = {{"f", "# lead\n#\n*a:\nfoo # note\nbar\n\n# between\n*b:\n#c\nx\n# end"}},
       .head = {"b", "a"},
       .values = {{"a", "foo \nbar", false}, {"b", "x\n", false}}});
  // A body runs to an empty line or the end of the text. Single newlines and the indentation
  // behind them are kept, and the final newline may be missing.
  add({.label = "multi-line body",
       .files = {{"f", "*a:\nl1\nl2\n  l3\n\n*b:\nxy"}},
       .head = {"b", "a"},
       .values = {{"a", "l1\nl2\n  l3", false}, {"b", "xy", false}}});
  // The body needs at least two characters, counting a newline. Here x at offset 4 is the last
  // character, which is an error; the next case has one more and is read.
  add({.label = "one-character body at the end",
       .files = {{"f", "*a:\nx"}},
       .fatal = "specs file malformed after 4 characters"});
  add({.label = "two-character body at the end",
       .files = {{"f", "*a:\nxy"}},
       .head = {"a"},
       .values = {{"a", "xy", false}}});
  add({.label = "no body", .files = {{"f", "*a:\n"}}, .fatal = "specs file malformed after 4 characters"});
  add({.label = "no body at the end", .files = {{"f", "*a:"}}, .fatal = "specs file malformed after 3 characters"});
  // The name is searched for its colon only up to the end of its line. The newline after the
  // second name is at offset 9, and that is what the message reports.
  add({.label = "missing colon",
       .files = {{"f", "*a:\nx\n\n*b\nfoo\n"}},
       .fatal = "specs file malformed after 9 characters"});
  add({.label = "missing colon at the end", .files = {{"f", "*a"}}, .fatal = "specs file malformed after 2 characters"});
  add({.label = "empty file", .files = {{"f", ""}}});
  add({.label = "only comments", .files = {{"f", "# one\n\n  # two"}}});

  // Compilers rows and the link command.
  add({.label = "suffix entry",
       .files = {{"f", ".cc:\nmine\n\n.zz \t:\nz\n"}},
       .rows = {{".cc", "mine"}, {".zz", "z"}}});
  // Sets the variable and makes no row in the list, so no new name is expected at the head.
  add({.label = "link command",
       .files = {{"f", "*link_command:\nld it\n"}},
       .link = "ld it"});
  // An entry with nothing before the colon has two effects: it is appended to the compilers table
  // with an empty suffix, and it becomes the link command.
  add({.label = "empty name",
       .files = {{"f", ":\nfoo\n"}},
       .rows = {{"", "foo"}},
       .link = "foo"});

  // %include.
  add({.label = "include",
       .files = {{"main", "%include <@DIR@/inc>\n*b:\ny\n"}, {"inc", "*a:\nx\n"}},
       .user_p = true,
       .verbose = true,
       .err = "Reading specs from @DIR@/main\nReading specs from @DIR@/inc\n",
       .head = {"b", "a"},
       .values = {{"a", "x", true}, {"b", "y", true}}});
  // The included file takes over the flag of the file that includes it; the case before shows it
  // set, this one shows it clear. A tab may stand before the name, and the line needs no newline
  // at the end of the file.
  add({.label = "include keeps user_p off",
       .files = {{"main", "%include\t<@DIR@/inc>"}, {"inc", "*a:\nx\n"}},
       .head = {"a"},
       .values = {{"a", "x", false}}});
  // The number in the message is two more than the offset where the opening bracket belongs: here
  // that is offset 9, which gives 11.
  add({.label = "include without <",
       .files = {{"f", "%include inc\n"}},
       .fatal = "specs %include syntax malformed after 11 characters"});
  // The position reported is that of the opening bracket even though the closing one is missing:
  // the bracket is at offset 17, plus 2 gives 19.
  add({.label = "include without >",
       .files = {{"f", "*a:\nx\n\n%include  <inc\n"}},
       .fatal = "specs %include syntax malformed after 19 characters"});
  add({.label = "include of a missing file",
       .files = {{"f", "%include <@DIR@/nope>\n"}},
       .fatal = "cannot read spec file '@DIR@/nope': No such file or directory"});
  add({.label = "include of a missing relative name",
       .files = {{"f", "%include <no/such/file>\n"}},
       .fatal = "cannot read spec file 'no/such/file': No such file or directory"});
  add({.label = "include_noerr",
       .files = {{"main", "%include_noerr <@DIR@/inc>\n"}, {"inc", "*a:\nx\n"}},
       .user_p = true,
       .head = {"a"},
       .values = {{"a", "x", true}}});
  // A missing file is passed over and reading goes on with the next entry, where plain %include
  // would have ended the program.
  add({.label = "include_noerr of a missing file",
       .files = {{"f", "%include_noerr <@DIR@/nope>\n*a:\nx\n"}},
       .head = {"a"},
       .values = {{"a", "x", false}}});
  add({.label = "include_noerr of a missing file with -v",
       .files = {{"f", "%include_noerr <@DIR@/nope>\n"}},
       .verbose = true,
       .err = "Reading specs from @DIR@/f\ncould not find specs file @DIR@/nope\n"});
  // The directive forgives only a missing file. Bad syntax is still fatal, with the same count as
  // above: offset 15 plus 2.
  add({.label = "include_noerr without <",
       .files = {{"f", "%include_noerr nope\n"}},
       .fatal = "specs %include syntax malformed after 17 characters"});

  // %rename.
  add({.label = "rename",
       .files = {{"f", "%rename cpp mycpp\n"}},
       .user_p = true,
       .verbose = true,
       .err = "Reading specs from @DIR@/f\nrename spec cpp to mycpp\n",
       .head = {"mycpp"},
       .values = {{"mycpp", "@CPP@", true}, {"cpp", "", false}}});
  // The old spec is not removed: it stays in the list with an empty value, and the new name goes
  // to the head with the old value. Tabs and blanks may be mixed between the names.
  add({.label = "rename of a spec the file set",
       .files = {{"f", "*zz:\nv\n\n%rename\tzz\t yy"}},
       .head = {"yy", "zz"},
       .values = {{"yy", "v", false}, {"zz", "", false}}});
  // Renaming onto the same name has to be caught early, as the usual steps would leave the spec
  // empty or report it as already defined.
  add({.label = "rename onto itself", .files = {{"f", "%rename cpp cpp\n"}}, .values = {{"cpp", "@CPP@", false}}});
  // The old name takes up offsets 8 to 10, so the newline at 11 is where a blank and the new name
  // were expected.
  add({.label = "rename: old name at the line end",
       .files = {{"f", "%rename\tcpp\n"}},
       .fatal = "specs %rename syntax malformed after 11 characters"});
  add({.label = "rename: old name at the end",
       .files = {{"f", "%rename cpp"}},
       .fatal = "specs %rename syntax malformed after 11 characters"});
  add({.label = "rename: old name not a letter",
       .files = {{"f", "%rename 1cpp x\n"}},
       .fatal = "specs %rename syntax malformed after 8 characters"});
  // A name must begin with a letter. The digit that breaks the rule for the new name is at offset
  // 12.
  add({.label = "rename: new name not a letter",
       .files = {{"f", "%rename cpp 1x\n"}},
       .fatal = "specs %rename syntax malformed after 12 characters"});
  add({.label = "rename: more after the new name",
       .files = {{"f", "%rename cpp x y\n"}},
       .fatal = "specs %rename syntax malformed after 13 characters"});
  // Nothing may follow the new name on its line, not even a blank: x is at offset 12 and the blank
  // at 13 is already an error.
  add({.label = "rename: trailing blank",
       .files = {{"f", "%rename cpp x \n"}},
       .fatal = "specs %rename syntax malformed after 13 characters"});
  add({.label = "rename: no such spec",
       .files = {{"f", "%rename nosuch x\n"}},
       .fatal = "specs nosuch spec was not found to be renamed"});
  add({.label = "rename: onto a defined spec",
       .files = {{"f", "%rename cpp asm\n"}},
       .fatal = "@DIR@/f: attempt to rename spec 'cpp' to already defined spec 'asm'"});

  // Other directives, and directives in a main file.
  add({.label = "unknown directive", .files = {{"f", "%foo\n"}}, .fatal = "specs unknown % command after 0 characters"});
  // The directive name must be followed by a blank or a tab. A longer word that merely starts with
  // it is unknown, reported at the offset of its percent sign.
  add({.label = "directive name without a blank",
       .files = {{"f", "*a:\nx\n\n%includex <y>\n"}},
       .fatal = "specs unknown % command after 7 characters"});
  // As a main file has no directives, the text up to the colon is taken for a name. It has no
  // asterisk in front, so the entry goes to the compilers table.
  add({.label = "include line in a main file",
       .files = {{"f", "%include <x>:body\n"}},
       .main_p = true,
       .rows = {{"%include <x>", "body"}}});
  // Taken as an entry, the line has no colon; its newline is at offset 11.
  add({.label = "rename line in a main file",
       .files = {{"f", "%rename a b\n"}},
       .main_p = true,
       .fatal = "specs file malformed after 11 characters"});

  // Files that cannot be read.
  add({.label = "a directory",
       .files = {{"f", ""}},
       .path = "@DIR@",
       .fatal = "cannot read spec file '@DIR@': Is a directory"});
  add({.label = "a device that never ends", .files = {{"f", ""}}, .path = "/dev/zero"});
  // The outcome expected is the same as for an empty file: no message, no new names and no new
  // rows.
  add({.label = "a file whose size is 0 but that has text", .files = {{"f", ""}}, .path = "/proc/self/status"});
  return c;
}

// Kept apart from the test so that the same steps run either in the test's own process or in the
// child of a death test. An explicit path wins over the first file of the case.
void run_read_case(const ReadCase &c, const std::string &dir) {
  verbose_flag = c.verbose;
  std::string path = c.path != nullptr ? replace_all(c.path, "@DIR@", dir) : dir + "/" + c.files[0].first;
  read_specs(path.c_str(), c.main_p, c.user_p);
}

// Runs the cases within one test, calling SetUp and TearDown by hand so that each has its own
// directory and a fresh driver state.
TEST_F(Specs, ReadSpecsTable) {
  for (const ReadCase &c : read_cases()) {
    SCOPED_TRACE(c.label);
    SetUp();
    if (!c.no_list)
      init_spec();
    for (auto &[name, text] : c.files)
      write_file(m_dir + "/" + name, replace_all(text, "@DIR@", m_dir));
    // Has to be taken after init_spec and before the read, because the expected list is the new
    // names followed by exactly these.
    std::vector<std::string> old_names = list_names();

    if (c.fatal != nullptr) {
      // The read runs in a child process, so whatever it changes before the error is gone
      // afterwards and the parent has no results to look at. Eq compares the whole error output
      // instead of searching it for a pattern.
      EXPECT_EXIT(run_read_case(c, m_dir), ::testing::ExitedWithCode(1),
                  ::testing::Eq(fatal_text(replace_all(c.fatal, "@DIR@", m_dir))));
      TearDown();
      continue;
    }

    ::testing::internal::CaptureStderr();
    run_read_case(c, m_dir);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), replace_all(c.err, "@DIR@", m_dir));

    std::vector<std::string> want(c.head.begin(), c.head.end());
    // Checks that new specs were put ahead of the old head and that the old rows kept their order.
    want.insert(want.end(), old_names.begin(), old_names.end());
    EXPECT_EQ(list_names(), want);
    for (const Value &v : c.values) {
      EXPECT_EQ(value(v.name), replace_all(v.text, "@CPP@", builtin_cpp)) << v.name;
      // A missing spec has already failed the comparison above; the test only avoids following a
      // null pointer.
      if (find(v.name) != nullptr)
        EXPECT_EQ(find(v.name)->user_p, v.user_p) << v.name;
    }

    // The 88 built-in rows come first, so the rows of a case are found from index 88 on in the
    // order of the file.
    EXPECT_EQ(n_compilers, 88 + (int)c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); i++) {
      EXPECT_STREQ(compilers[88 + i].suffix, c.rows[i].first);
      EXPECT_STREQ(compilers[88 + i].spec, c.rows[i].second);
      EXPECT_EQ(compilers[88 + i].cpp_spec, nullptr);
      EXPECT_EQ(compilers[88 + i].combinable, 0);
      EXPECT_EQ(compilers[88 + i].needs_preprocessing, 0);
    }
    // The table ends with an empty row. Appending must move that end mark along, or a walk over
    // the table would run past the last row.
    EXPECT_EQ(compilers[n_compilers].suffix, nullptr);
    EXPECT_EQ(compilers[n_compilers].spec, nullptr);
    EXPECT_STREQ(link_command_spec, c.link != nullptr ? c.link : builtin_link_command);
    // Each file that was opened, included ones among them, must have given its level back, or
    // later reads would reach the nesting limit too soon.
    EXPECT_EQ(specs_nesting_depth, 0);
    TearDown();
  }
}

// The check for a link command comes after the whole file was read, so the file itself can supply
// one. The first read happens in a child process and leaves the null pointer in place here for the
// second.
TEST_F(Specs, NoLinkCommandIsFatal) {
  write_file(m_dir + "/f", "*a:\nx\n");
  link_command_spec = nullptr;
  EXPECT_EXIT(read_specs((m_dir + "/f").c_str(), false, false), ::testing::ExitedWithCode(1),
              ::testing::Eq(fatal_text("spec file has no spec for linking")));
  // An empty name supplies it.
  write_file(m_dir + "/g", ":\nld\n");
  read_specs((m_dir + "/g").c_str(), false, false);
  EXPECT_STREQ(link_command_spec, "ld");
}

// ---------------------------------------------------------------------------
// Nesting.

TEST_F(Specs, ASelfIncludingFileIsNestedTooDeeply) {
  // The file includes itself by its full path, so only the nesting limit can stop the read.
  std::string path = m_dir + "/self";
  write_file(path, "%include <" + path + ">\n");
  EXPECT_EXIT(read_specs(path.c_str(), false, false), ::testing::ExitedWithCode(1),
              ::testing::Eq(fatal_text("spec file '" + path + "' is nested too deeply")));
}

// Files f1 ... fN, each including the next; the last defines a spec.
void write_chain(const std::string &dir, int n) {
  // For n = 64 this writes f1 to f63 as includes and f64 with the spec. For n = 1 the loop does
  // nothing and f1 holds the spec itself.
  for (int i = 1; i < n; i++)
    write_file(dir + "/f" + std::to_string(i),
               "%include_noerr <" + dir + "/f" + std::to_string(i + 1) + ">\n");
  write_file(dir + "/f" + std::to_string(n), "*deep:\nyes\n");
}

TEST_F(Specs, SixtyFourNestedFilesAreRead) {
  write_chain(m_dir, 64);
  // The user flag is given to f1 only and has to pass through 63 includes to reach the spec in
  // f64.
  read_specs((m_dir + "/f1").c_str(), false, true);
  EXPECT_EQ(value("deep"), "yes");
  EXPECT_TRUE(find("deep")->user_p);
  EXPECT_EQ(specs_nesting_depth, 0);
  // The depth counts open files, not files read: the chain reads again.
  read_specs((m_dir + "/f1").c_str(), false, true);
}

// The 65th open file is refused, and the message names that file, not the first one. The chain
// uses %include_noerr, so this also shows that the directive does not soften the nesting error.
TEST_F(Specs, SixtyFiveNestedFilesAreTooMany) {
  write_chain(m_dir, 65);
  EXPECT_EXIT(read_specs((m_dir + "/f1").c_str(), false, false), ::testing::ExitedWithCode(1),
              ::testing::Eq(fatal_text("spec file '" + m_dir + "/f65' is nested too deeply")));
}

// ---------------------------------------------------------------------------
// Helpers.

TEST(ConvertWhiteSpace, Table) {
  // Each blank or tab gets its own backslash, so two blanks in a row become two escaped blanks.
  const std::pair<const char *, const char *> cases[] = {
      {"/opt/a b/x", "/opt/a\\ b/x"},
      {"/opt/a\tb", "/opt/a\\\tb"},
      {" a  b\t", "\\ a\\ \\ b\\\t"},
  };
  for (auto &[in, want] : cases) {
    char *path = strdup(in);
    char *out = convert_white_space(path);
    EXPECT_STREQ(out, want);
    // When something was escaped the result is a different string from the argument. With nothing
    // to escape, as checked below, the argument itself comes back, so a caller must not free both
    // without comparing them.
    EXPECT_NE(out, path);
    std::free(out);
  }
  char *path = strdup("/opt/x");
  EXPECT_EQ(convert_white_space(path), path);
  std::free(path);
}

// The length says how many characters to copy, and a terminator is added behind them. A length of
// 0 gives an empty string that still has to be freed.
TEST(SaveString, CopiesAPrefix) {
  char *s = save_string("abcdef", 3);
  EXPECT_STREQ(s, "abc");
  std::free(s);
  s = save_string("abc", 0);
  EXPECT_STREQ(s, "");
  std::free(s);
}

// Two newlines are skipped, but of three in a row only the first, which leaves the empty line as a
// delimiter. A comment takes its own newline with it: in the case with offset 6 two newlines
// remain after the second comment, too few to stop at. A comment without a newline ends at the end
// of the text.
TEST(SkipWhitespace, Table) {
  const std::pair<const char *, int> cases[] = {
      {"  \t\nx", 4},  {"\n\n\nx", 1}, {" \n\n\nx", 2}, {"\n\nx", 2},
      {"# c\n x", 5},  {"# c", 3},     {"#\n#\n\n\nx", 6}, {"", 0},
      {"\v x", 0},
  };
  for (auto &[text, offset] : cases) {
    // Copies the literal into writable memory for a function that works on plain char pointers;
    // the result points into this copy, so it is compared as an offset.
    std::string s = text;
    char *p = s.data();
    EXPECT_EQ(skip_whitespace(p) - p, offset) << testing::PrintToString(text);
  }
}

}  // namespace
