// Stand-ins for the character-set layer while it is being written in its
// own file, charset.cc, which replaces this file whole: every entry point
// of that layer under its final name.  Only the default encoding is final
// here; no converter is ever opened in a build with this file, so there is
// nothing for _cpp_destroy_iconv to close.
#include "diagnostics/diagnostic.h"
#include "preprocessor/internal.h"

// The stand-ins of the two classes touch none of their fields.
#pragma clang diagnostic ignored "-Wunused-private-field"

const char *_cpp_default_encoding() { return "UTF-8"; }

void cpp_init_iconv(cpp_reader *) { fancy_abort(__FILE__, __LINE__, __func__); }

void _cpp_destroy_iconv(cpp_reader *pfile) {
  const cset_converter *descs[] = {&pfile->narrow_cset_desc, &pfile->utf8_cset_desc, &pfile->char16_cset_desc,
                                   &pfile->char32_cset_desc, &pfile->wide_cset_desc};
  for (const cset_converter *d : descs)
    if (d->func != nullptr)
      fancy_abort(__FILE__, __LINE__, __func__);
}

cppchar_t cpp_host_to_exec_charset(cpp_reader *, cppchar_t) { fancy_abort(__FILE__, __LINE__, __func__); }

unsigned char *_cpp_convert_input(cpp_reader *, const char *, unsigned char *, std::size_t, std::size_t,
                                  const unsigned char **, off_t *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

bool _cpp_valid_ucn(cpp_reader *, const unsigned char **, const unsigned char *, int, normalize_state *, cppchar_t *,
                    source_range *, cpp_string_location_reader *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

cpp_hashnode *_cpp_interpret_identifier(cpp_reader *, const unsigned char *, std::size_t) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

bool cpp_interpret_string(cpp_reader *, const cpp_string *, std::size_t, cpp_string *, cpp_ttype) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

bool cpp_interpret_string_notranslate(cpp_reader *, const cpp_string *, std::size_t, cpp_string *, cpp_ttype) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

cppchar_t cpp_interpret_charconst(cpp_reader *, const cpp_token *, unsigned int *, int *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

const char *cpp_interpret_string_ranges(cpp_reader *, const cpp_string *, cpp_string_location_reader *, std::size_t,
                                        cpp_substring_ranges *, cpp_ttype) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

cpp_substring_ranges::cpp_substring_ranges() { fancy_abort(__FILE__, __LINE__, __func__); }

cpp_substring_ranges::~cpp_substring_ranges() { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_substring_ranges::add_range(source_range) { fancy_abort(__FILE__, __LINE__, __func__); }

void cpp_substring_ranges::add_n_ranges(int, cpp_string_location_reader &) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

cpp_string_location_reader::cpp_string_location_reader(location_t, line_maps *) {
  fancy_abort(__FILE__, __LINE__, __func__);
}

source_range cpp_string_location_reader::get_next() { fancy_abort(__FILE__, __LINE__, __func__); }
